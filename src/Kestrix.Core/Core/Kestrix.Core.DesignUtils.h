// The browse helpers of the actions' property pages. The dialogs belong to an IDE host, which this engine does
// not have: what the helpers decide before and after a dialog is kept as pure functions, and the dialog entry
// points raise.
#pragma once

#include <vector>

#include "RTL/System.h"

namespace Kestrix {

struct IStringExpand;
struct IZCAction;

namespace DesignUtils {

// The start path with its variable references expanded, exceptions off; unchanged without an expander.
String ExpandStartPath(IStringExpand* expander, const String& path);
// Where a dialog opens: an existing folder opens as itself with no file name, anything else splits into its
// folder (no trailing separator) and its file name. Both "/" and "\" separate.
void SplitStartPath(const String& path, String& initialFolder, String& fileName);
// The first pattern of a dialog filter ("Text|*.txt;*.log|..." gives "*.txt"); "*.*" without a "|".
String FirstFilterPattern(const String& filter);
// The default extension as given, or else the first pattern's from its last "." (".txt", ".*").
String DefaultExtension(const String& defaultExt, const String& filter);
// A chosen name without an extension gets the pattern of the chosen filter entry (1-based index) with its "*"
// removed, after one trailing "." is dropped; a name with an extension, or an index past the filter, stays.
String CompleteFileName(const String& name, const String& filter, Integer filterIndex);
// The names of a multi-select, each followed by CR LF.
String JoinSelectedFiles(const std::vector<String>& names);

}  // namespace DesignUtils

// What every dialog entry point raises here: operation + ": file and folder dialogs need an IDE host, ...".
[[noreturn]] KX_API void NoDialogs(const char16_t* operation);

// The browse dialogs of the property pages. No host here shows dialogs, so each raises.
class TUIFunctions {
 public:
  static bool BrowseForFile(IStringExpand* expander, const String& currentfileName, String& newfileName,
                            const String& filter, const String& title, const String& defaultExt,
                            Cardinal OpenOptions, Cardinal OpenOptionsEx, Integer HelpContext);
  static bool ActionBrowseForFile(IZCAction* action, const String& currentfileName, String& newfileName,
                                  const String& filter, const String& title, const String& defaultExt,
                                  Cardinal OpenOptions, Cardinal OpenOptionsEx, Integer HelpContext);
  static bool BrowseForDirectory(IStringExpand* expander, const String& currentDir, String& newDir,
                                 const String& title);
  static bool ActionBrowseForDirectory(IZCAction* action, const String& currentDir, String& newDir,
                                       const String& title);
};

// The hook an IDE host installs to show an action's property page of that name. Nothing here installs one.
struct TZCShowActionPropertiesMethod {
  void* Object = nullptr;
  void (*Procedure)(void* object, const String& page) = nullptr;
  explicit operator bool() const { return Procedure != nullptr; }
};
extern TZCShowActionPropertiesMethod ZCShowActionPropertiesMethod;

}  // namespace Kestrix
