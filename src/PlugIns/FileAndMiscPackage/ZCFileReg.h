// The plug-in's registration: its action classes in palette order, with their categories and icons.
#pragma once

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

struct TZCFileActionRow {
  const char16_t* Category;
  Kestrix::TZCActionClass ActionClass;
  const char16_t* Icon;
  // A row without a class runs this registration at its place instead (isIDE: the host is the editor).
  void (*Register)(bool isIDE) = nullptr;
  // An iterator: scripts may call its Reset.
  bool ScriptReset = false;
};

// The rows registered, in registration order.
std::vector<TZCFileActionRow> ActionRows();

}  // namespace ZCFile
