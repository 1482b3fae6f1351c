/*
 * Does the string work around file and folder dialogs: where one opens, which pattern and
 * extension it offers, and how a chosen name is completed. The helpers keep no state and depend
 * only on their arguments and, for the start folder, on the disk. The TUIFunctions entry points
 * end in NoDialogs, which throws, so they leave their output parameters untouched.
 */
#include "Core/Kestrix.Core.DesignUtils.h"

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

TZCShowActionPropertiesMethod ZCShowActionPropertiesMethod;

namespace DesignUtils {

namespace {

size_t LastSeparator(const String& path) { return path.find_last_of(u"/\\"); }

}  // namespace

String ExpandStartPath(IStringExpand* expander, const String& path) {
  return expander ? expander->ExpandString(path, false) : path;
}

void SplitStartPath(const String& path, String& initialFolder, String& fileName) {
  if (!path.empty() && TPathUtils::DirectoryExists(path)) {
    initialFolder = path;
    fileName.clear();
    return;
  }
  size_t sep = LastSeparator(path);
  if (sep == String::npos) {
    initialFolder.clear();
    fileName = path;
    return;
  }
  // "/tmp/a.txt" splits at index 4 into "/tmp" and "a.txt"; a path that ends in a separator gives
  // an empty file name.
  fileName = path.substr(sep + 1);
  // The root keeps its separator; any other folder loses it.
  initialFolder = sep == 0 ? path.substr(0, 1) : path.substr(0, sep);
}

String FirstFilterPattern(const String& filter) {
  if (filter.find(u'|') == String::npos) return u"*.*";
  // With semicolons turned into bars, one search finds the end of the pattern, whichever of the
  // two follows it.
  String copy = StringReplaceAll(filter, u";", u"|");
  size_t start = copy.find(u'|') + 1;
  size_t end = copy.find(u'|', start);
  return copy.substr(start, end == String::npos ? String::npos : end - start);
}

String DefaultExtension(const String& defaultExt, const String& filter) {
  if (!defaultExt.empty()) return defaultExt;
  String pattern = FirstFilterPattern(filter);
  size_t dot = pattern.rfind(u'.');
  return dot == String::npos ? String() : pattern.substr(dot);
}

String CompleteFileName(const String& name, const String& filter, Integer filterIndex) {
  if (filter.empty() || filterIndex < 1) return name;
  size_t sep = LastSeparator(name);
  // Only the last component is searched, so the dot of a folder, as in "v1.2/report", is not taken
  // for an extension.
  String base = sep == String::npos ? name : name.substr(sep + 1);
  size_t dot = base.rfind(u'.');
  // "report." has no extension: nothing follows its dot.
  if (dot != String::npos && dot + 1 < base.size()) return name;
  std::vector<String> parts;
  size_t start = 0;
  for (size_t bar; (bar = filter.find(u'|', start)) != String::npos; start = bar + 1)
    parts.push_back(filter.substr(start, bar - start));
  if (start < filter.size()) parts.push_back(filter.substr(start));
  // Texts and patterns alternate, so entry n needs 2n parts; the 64-bit product cannot overflow.
  if (static_cast<Int64>(parts.size()) < 2 * static_cast<Int64>(filterIndex)) return name;
  String result = name;
  if (!result.empty() && result.back() == u'.') result.pop_back();
  // Index 1 takes parts[1]: "report" with "Text|*.txt" becomes "report.txt".
  return result + StringReplaceAll(parts[static_cast<size_t>(2 * filterIndex - 1)], u"*", u"");
}

String JoinSelectedFiles(const std::vector<String>& names) {
  String result;
  for (const String& n : names) result += n + u"\r\n";
  return result;
}

}  // namespace DesignUtils

void NoDialogs(const char16_t* operation) {
  throw Exception(String(operation) + u": file and folder dialogs need an IDE host, and this host has none");
}

bool TUIFunctions::BrowseForFile(IStringExpand*, const String&, String&, const String&, const String&,
                                 const String&, Cardinal, Cardinal, Integer) {
  // NoDialogs is declared [[noreturn]], so these bool functions need no return statement.
  NoDialogs(u"BrowseForFile");
}

bool TUIFunctions::ActionBrowseForFile(IZCAction*, const String&, String&, const String&, const String&,
                                       const String&, Cardinal, Cardinal, Integer) {
  NoDialogs(u"ActionBrowseForFile");
}

bool TUIFunctions::BrowseForDirectory(IStringExpand*, const String&, String&, const String&) {
  NoDialogs(u"BrowseForDirectory");
}

bool TUIFunctions::ActionBrowseForDirectory(IZCAction*, const String&, String&, const String&) {
  NoDialogs(u"ActionBrowseForDirectory");
}

}  // namespace Kestrix
