/*
 * Builds an edit field's hint, turning a Kestrix::Exception from the expander into a flagged
 * message so that it doesn't reach the caller.
 */
#include "ZCFormsCommon.h"

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/SysUtils.h"

namespace ZCForms {

TFormsHint ExpansionHint(Kestrix::IStringExpand* expander, const String& text) {
  if (text.empty()) return {};
  if (!expander) return {text, false};
  try {
    return {expander->ExpandString(text, true), false};
  } catch (const Kestrix::Exception& e) {
    return {e.Message(), true};
  }
}

}  // namespace ZCForms
