// What tool actions share: options typed by the user as one raw argument, a working folder whose absence
// warns but does not stop the run, and the validation rule for a setting that must not be empty.
#pragma once

#include "RTL/System.h"

#include <initializer_list>

namespace Kestrix {
class TStrings;
class TZCAction;
struct ICommandLineBuilder;
struct IZCActionValidationError;
}  // namespace Kestrix

namespace ZCDotNetFrameWork {

// The expanded options as one value-less argument, unquoted and unsplit (line breaks kept); false when they do
// not expand.
bool AddFreeFormOptions(Kestrix::TZCAction& action, Kestrix::ICommandLineBuilder* builder,
                        const Kestrix::String& options);
// The expanded folder; when it is empty or does not expand, the Warning "Warning: working directory is blank"
// and no folder.
Kestrix::String WorkingFolderOrWarning(Kestrix::TZCAction& action, const Kestrix::String& folder);

// False, with the error (label, message), when value is empty.
bool RequireSetting(const Kestrix::Ref<Kestrix::IZCActionValidationError>& error, const Kestrix::String& value,
                    const char16_t* label, const char16_t* message);

// The tool's exit code as the obfuscators report it: "$" and eight hexadecimal digits.
Kestrix::String ToolExitCodeText(Kestrix::Integer code);
// Appends the alias or help lines of a tool action.
void AddToolLines(Kestrix::TStrings* list, std::initializer_list<const char16_t*> lines);

}  // namespace ZCDotNetFrameWork
