/*
 * Shared helpers for the tool actions: they expand user text through the action passed in, report
 * blank settings and format output. None keeps state, so the order of calls is free.
 */
#include "ZCDotNetToolSupport.h"

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "RTL/Classes.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

bool AddFreeFormOptions(TZCAction& action, ICommandLineBuilder* builder, const String& options) {
  String expanded;
  if (!action.TryExpandExpression(u"Options", options, expanded, false)) return false;
  // The whole text goes in the option's place with an empty value; as a value it could not stand
  // alone. Empty options still reach this call.
  builder->AddArgument(expanded, String(), TQuoted::qtNone);
  return true;
}

String WorkingFolderOrWarning(TZCAction& action, const String& folder) {
  String expanded;
  if (action.TryExpandExpression(u"Working Directory", folder, expanded, true)) return expanded;
  action.SendMessage(u"Warning: working directory is blank", TStatusTag::Warning);
  return String();
}

bool RequireSetting(const Ref<IZCActionValidationError>& error, const String& value, const char16_t* label,
                    const char16_t* message) {
  // Tests the raw text, so an expression that later expands to nothing passes here and is caught
  // only on expansion.
  if (!value.empty()) return true;
  error->AddError(label, message, nullptr);
  return false;
}

// The cast to unsigned keeps negative codes to eight digits: -1 becomes $FFFFFFFF and 1 becomes
// $00000001.
String ToolExitCodeText(Integer code) { return u"$" + IntToHex(static_cast<Cardinal>(code), 8); }

void AddToolLines(TStrings* list, std::initializer_list<const char16_t*> lines) {
  for (const char16_t* line : lines) list->Add(line);
}

}  // namespace ZCDotNetFrameWork
