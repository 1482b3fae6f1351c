#include "ZCVariableEditor.h"

namespace ZCForms {

Kestrix::TLockedValue<std::function<void()>> VariableEditorHook;

void ShowVariableEditor() {
  // Called outside the slot's lock, so the host may open a modal editor.
  if (auto hook = VariableEditorHook.Get()) hook();
}

}  // namespace ZCForms
