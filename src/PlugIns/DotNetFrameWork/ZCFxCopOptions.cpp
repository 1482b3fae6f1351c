/*
 * Stores the path of FxCopCmd.exe and looks for it on demand. Loading only reads the stored value;
 * the first request that finds it empty searches the stand-alone registrations, then those of
 * Visual Studio, and keeps a hit in the same field. ReplaceFxCopDir uses that path to turn the
 * folder token in a setting into a real folder, so it can set off the search too.
 */
#include "ZCFxCopOptions.h"

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/SysUtils.h"
#include "RTL/Reflection.h"
#include "ZCDotNetUtils.h"

namespace ZCDotNetFrameWork {

namespace {

// The default value named by a value path; empty when the key or value is missing.
String FxCopRegValue(HKEY root, const String& key, const String& name, bool& keyOpened) {
  // Reported apart from the value, so a caller can tell a missing key from a key without the
  // value.
  keyOpened = RegKeyExists(root, key + u"\\");
  String value;
  if (keyOpened) RegGetString(root, key + u"\\" + name, value);
  return value;
}

}  // namespace

void TZCFxCopOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  const String path = reader->ReadString(u"FxCopExe", u"");
  std::lock_guard<std::mutex> g(FFieldLock);
  FFxCopExe = path;
}

void TZCFxCopOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  // Reads the field itself, not GetFxCopExe, so saving never starts a search; a path found earlier
  // is in the field and gets written.
  writer->WriteString(u"FxCopExe", Get(FFxCopExe));
}

// An installer registration wins and is taken without a file test; otherwise the InstallRoot
// folder is tried.
void TZCFxCopOptions::FindStandAlone() {
  const String assembly =
      ZCDotNetUtils::FindAssemblyPath(u"FxCopCmd.exe", HKEY_CURRENT_USER, u"\\SOFTWARE\\Microsoft\\Installer\\Assemblies");
  if (!assembly.empty()) {
    SetFxCopExe(assembly);
    return;
  }
  bool opened = false;
  String root = FxCopRegValue(HKEY_CURRENT_USER, u"\\Software\\Microsoft\\FxCop", u"InstallRoot", opened);
  // Depends on the key, not the value: the machine-wide key is read only if the user's key does
  // not exist.
  if (!opened) root = FxCopRegValue(HKEY_LOCAL_MACHINE, u"\\Software\\Microsoft\\FxCop", u"InstallRoot", opened);
  if (!opened) return;
  const String candidate = TPathUtils::IncludeTrailingDelimiter(root) + u"FxCopCmd.exe";
  // Without the file the option is set to empty, which lets GetFxCopExe go on to the Visual Studio
  // folders.
  SetFxCopExe(TPathUtils::FileExists(candidate) ? candidate : String());
}

// Tries the keys in the order listed and stops at the first folder that really holds FxCopCmd.exe;
// with no hit the option stays as it was.
void TZCFxCopOptions::FindVisualStudios() {
  for (const char16_t* key : {u"Software\\Microsoft\\VisualStudio\\9.0\\Setup\\EDev",
                              u"Software\\Microsoft\\VisualStudio\\8.0\\Setup\\EDev",
                              u"Software\\Microsoft\\VisualStudio\\8.0Exp\\Setup\\EDev"}) {
    bool opened = false;
    const String folder = FxCopRegValue(HKEY_LOCAL_MACHINE, key, u"FxCopDir", opened);
    // Covers a missing key as well as a missing value, so opened needs no test of its own.
    if (folder.empty()) continue;
    const String candidate = TPathUtils::IncludeTrailingDelimiter(folder) + u"FxCopCmd.exe";
    if (TPathUtils::FileExists(candidate)) {
      SetFxCopExe(candidate);
      return;
    }
  }
}

// More than a plain getter: while the field is empty, each call searches again, so a tool
// installed later is found without reloading the options. The second search runs only if the first
// left the field empty.
String TZCFxCopOptions::GetFxCopExe() {
  if (Get(FFxCopExe).empty()) FindStandAlone();
  if (Get(FFxCopExe).empty()) FindVisualStudios();
  return Get(FFxCopExe);
}

String TZCFxCopOptions::ReplaceFxCopDir(const String& text) {
  static const String token = u"$(FxCopDir)";
  // Returns before GetFxCopExe is called, so plain text costs no registry search.
  if (text.find(u'$') == String::npos) return text;
  // ExtractFilePath keeps the trailing delimiter. Without a known program the folder is empty and
  // the token simply disappears.
  const String folder = TPathUtils::ExtractFilePath(GetFxCopExe());
  // ASCII folding keeps the positions of both texts the same.
  const String upper = UpperCase(text), upperToken = UpperCase(token);
  String result;
  size_t from = 0;
  // With the program in C:\Fx\, "$(fxcopdir)\Rules" matches at 0, from moves to 11 and then past
  // the backslash to 12, and the result is C:\Fx\Rules.
  for (size_t at; (at = upper.find(upperToken, from)) != String::npos;) {
    result += text.substr(from, at - from) + folder;
    from = at + token.size();
    // The folder ends in the native delimiter; one written after the token would double it.
    if (!folder.empty() && from < text.size() && (text[from] == u'\\' || text[from] == u'/')) ++from;
  }
  // from is at most the text's length, where substr gives "", so a token at the very end is fine.
  return result + text.substr(from);
}

Ref<IZCFxCopOptions> FxCopOptions() {
  return Supports<IZCFxCopOptions>(
      OptionsService()->LookupOptionsObject(TZCFxCopOptions::GetCategory(), TZCFxCopOptions::GetName()).get());
}

void RegisterFxCopOptions() { OptionsService()->RegisterOptionsClass(OptionsClassOf<TZCFxCopOptions>(), u"FXCOPICON"); }

// The property reads through GetFxCopExe, so even inspecting it can start the search.
KX_REGISTER_CLASS(TZCFxCopOptions, TZCOptionsObject) {
  c.Property(u"FxCopExe", &T::GetFxCopExe, &T::SetFxCopExe);
}

}  // namespace ZCDotNetFrameWork
