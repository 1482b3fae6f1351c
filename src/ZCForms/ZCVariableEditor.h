// The request to the host to open its variable editor.
#pragma once

#include <functional>

#include "RTL/SyncObjs.h"

namespace ZCForms {

// Filled by a host that has a variable editor; empty otherwise.
extern Kestrix::TLockedValue<std::function<void()>> VariableEditorHook;

// Calls the host's hook; without one nothing happens. No key event is sent to any window.
void ShowVariableEditor();

}  // namespace ZCForms
