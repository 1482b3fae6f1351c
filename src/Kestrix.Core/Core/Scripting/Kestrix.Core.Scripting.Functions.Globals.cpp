/*
 * Gives scripts their global functions, constants and action methods. A script call lands in a
 * method of TGlobalScriptFunctionsWrapper, which converts arguments and hands the work to the
 * path, INI, process and crypto helpers or to a hook held in a global atomic. Where no hook is
 * set, a function raises an error, does nothing or falls back to another output, depending on
 * whether the script needs its effect. At startup RegisterScriptFunctions passes the action
 * methods, the wrapper class and the constants to the scripting service. The wrapper keeps no
 * state of its own; the current run is found through TScriptRunScope.
 */
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.h"

// The script functions: the global functions and constants every script sees and the script methods of
// actions, which call the engine (actions, INI files, paths, processes, encryption) and so stand above the
// script engines; the unit's hooks and run scope lie below both.

#include <cstdio>
#include <filesystem>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Classes/Kestrix.Core.Classes.IniFile.h"
#include "Core/Kestrix.Core.DesignUtils.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Process/Kestrix.Core.Process.RunProcess.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx_TLB.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/Reflection.h"
#include "RTL/SysUtils.h"
#include "RTL/Variants.h"

namespace Kestrix {

namespace {

const char16_t* const cNotFromCommandLine = u"This function is not available when running from the command line.";

// Being noreturn, it lets callers test the hook and then call it on the next line without an else.
[[noreturn]] void NotFromCommandLine() { throw Exception(cNotFromCommandLine); }

// The part of a version text between the dot number `first` (0: the start) and the next dot, or the end when
// toEnd; empty when the text has fewer than `needed` dots.
String VersionPart(const String& value, size_t first, size_t needed, bool toEnd) {
  std::vector<size_t> dots;
  for (size_t i = 0; i < value.size(); ++i)
    if (value[i] == u'.') dots.push_back(i);
  // The dot count is checked for the whole text, so "7" has no major part by this rule:
  // ExtractMajorVer asks for one dot. Callers must pass a needed of at least first, or dots[first
  // - 1] below would read past the end.
  if (dots.size() < needed) return String();
  const size_t from = first == 0 ? 0 : dots[first - 1] + 1;
  // Without a closing dot the part runs to the end, so "1.2.3" gives "3" for first 2. With toEnd
  // later dots are kept: "1.2.3.4.5" gives "4.5" for first 3. A text ending in the dot gives an
  // empty part, as substr accepts a start equal to the size.
  if (toEnd || first >= dots.size()) return value.substr(from);
  return value.substr(from, dots[first] - from);
}

// The two characters must be the same delimiter; a backslash followed by a slash does not count.
bool StartsWithTwoDelimiters(const String& path) {
  return path.size() >= 2 && (path.compare(0, 2, u"\\\\") == 0 || path.compare(0, 2, u"//") == 0);
}

// The number comes from a script and is cast straight to the enumeration, so the range is checked
// first. A new algorithm needs the upper bound raised, and reordering the enumeration would change
// what existing scripts select.
TCryptoAlgorithm ScriptCryptoAlgorithm(Integer algorithm) {
  if (algorithm < 0 || algorithm > 1) throw EArgumentException(u"Unknown crypto algorithm " + IntToStr(algorithm));
  return static_cast<TCryptoAlgorithm>(algorithm);
}

Variant InterfaceToScript(const Ref<IInterface>& object) { return Variant::FromDispatch(object); }

}  // namespace

// The global script functions: each public method is a bare global name in every script.
class TGlobalScriptFunctionsWrapper : public TGlobalWrapper {
 public:
  // An empty result stands for a dialog that returned false, so scripts test for an empty string
  // instead of catching an error.
  String BrowseForDirectory(const String& CurrentDir, const String& Title) {
    String chosen;
    return TUIFunctions::BrowseForDirectory(nullptr, CurrentDir, chosen, Title) ? chosen : String();
  }
  Integer MessageBox(const String& Text, const String& Title, Cardinal Style) {
    // The hook is loaded once into a local, so the pointer tested is the pointer called even if
    // another thread changes the global in between. The other hook functions do the same.
    TMessageBoxMethod hook = MessageBoxMethod.load();
    if (!hook) NotFromCommandLine();
    return hook(Text, Title, Style);
  }
  // Tries the message box hook, then the log of the running action, then standard error. Unlike
  // MessageBox it has no answer to return, so it can work without a window.
  void alert(const Variant& Text) {
    String text;
    // A value that has no text form is replaced by a fixed message, so the conversion error does
    // not end the script.
    try {
      text = VarToStr(Text);
    } catch (const std::exception&) {
      text = u"Error converting Variant value to string";
    }
    if (TMessageBoxMethod hook = MessageBoxMethod.load()) {
      hook(text, u"Lumacron", 0);
      return;
    }
    // No window to show it in: the run log of the action, or standard error outside actions.
    TScriptRunScope* run = TScriptRunScope::Current();
    // There may be no run at all, or a run without an action; both cases go on to standard error.
    if (run && run->Action()) {
      run->Action()->SendMessage(text, TStatusTag::Information);
      return;
    }
    const std::string bytes = StringToUTF8(text) + "\n";
    // fwrite with an explicit length writes the bytes as they are, so a percent sign in the text
    // is not read as a format.
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  }
  // Without a hook the call does nothing, so a script that sets a caption also runs from the
  // command line. The progress and build status functions below follow the same rule.
  void ZCSetCaption(const String& value) {
    if (TSetMainFormCaptionMethod hook = SetCaptionMethod.load()) hook(value);
  }
  String GetErrorMessage(Integer ErrorCode) { return SysErrorMessage(ErrorCode); }
  void SetEstimatedProgressTotal(Integer value) {
    if (TSetEstimatedProgressTotalMethod hook = SetEstimatedProgressTotalMethod.load()) hook(value);
  }
  void SetBuildStatusMethodCall(const String& value) {
    if (TSetBuildStatusMethod hook = Kestrix::SetBuildStatusMethod.load()) hook(value);
  }
  void SetBuildStatusMethodExCall(const String& value, bool setColour, TColor colour, bool setBold, bool isBold) {
    if (TSetBuildStatusMethodEx hook = Kestrix::SetBuildStatusMethodEx.load())
      hook(value, setColour, colour, setBold, isBold);
  }
  // Raises an error when there is no hook, because a script that went on would take the project
  // for saved.
  void SaveProject() {
    TSaveProjectMethod hook = SaveProjectFromScriptMethod.load();
    if (!hook) NotFromCommandLine();
    hook();
  }
  void Sleep(Cardinal milliseconds) { ScriptSleep(milliseconds); }
  // The four version functions differ in the dots they ask for. "1.2.3" gives "1", "2" and "3" and
  // an empty build, which needs a third dot; "1.2" gives the major "1" and an empty minor, which
  // needs two.
  String ExtractMajorVer(const String& value) { return VersionPart(value, 0, 1, false); }
  String ExtractMinorVer(const String& value) { return VersionPart(value, 1, 2, false); }
  String ExtractReleaseVer(const String& value) { return VersionPart(value, 2, 2, false); }
  String ExtractBuildVer(const String& value) { return VersionPart(value, 3, 3, true); }
  String GetValueFromIniFile(const String& AIniFile, const String& ASection, const String& AKey,
                             const String& ADefault) {
    TKestrixIniFile ini(AIniFile);
    return ini.ReadString(ASection, AKey, ADefault);
  }
  void SetValueInIniFile(const String& AIniFile, const String& ASection, const String& AKey, const String& AValue) {
    // The lock is taken before the INI file object is created and, as locals are destroyed in
    // reverse order, released after that object is gone. Swapping the two lines would leave the
    // object's creation and destruction outside the lock.
    TIniFileLock lock(AIniFile);
    TKestrixIniFile ini(AIniFile);
    ini.WriteString(ASection, AKey, AValue);
  }
  String ExpandRelativePath(const String& filePath, const String& directory) {
    // One path starting with two delimiters is enough to allow a UNC result, whichever of the two
    // it is.
    const bool allowUNC = StartsWithTwoDelimiters(directory) || StartsWithTwoDelimiters(filePath);
    return TPathUtils::ExpandRelativePath(filePath, directory, allowUNC);
  }
  String ExtractRelativePath(const String& filePath, const String& basePath) {
    return TPathUtils::ExtractRelativePath(filePath, basePath);
  }
  String CanonicalizePath(const String& filePath) { return TPathUtils::CompressRelativePath(filePath); }
  String CanonicalizePathWithBase(const String& basePath, const String& filePath) {
    return TPathUtils::CompressRelativePath(basePath, filePath);
  }
  // The value may be anything VarToDateTime can convert, not just a date; a failed conversion
  // reaches the script as an error.
  String ZCFormatDateTime(const String& format, const Variant& value) {
    return FormatDateTime(format, VarToDateTime(value));
  }
  String RunProcess(const String& AppPath, const String& AppParams, bool HideWin, bool MustWait,
                    const String& startDir) {
    TStringList output;
    // The event may be null, which is why it is tested again below. It is passed on so that the
    // run's interrupt can reach the process call.
    TEvent* interrupt = TScriptRunScope::CurrentInterruptEvent();
    // The namespace is spelled out because the plain name would find this method itself.
    // StrToDate, NewGUIDString, ChangeFileExt and ExpandFileName need it for the same reason.
    const Cardinal code = Kestrix::RunProcess(AppPath, AppParams, HideWin, MustWait, startDir, &output, interrupt);
    // A nonzero exit code becomes an exception, and the output collected so far is not returned to
    // the script.
    if (code != 0) {
      // WaitFor(0) looks at the event without waiting. An interrupted run also ends with a nonzero
      // code here, so the interrupt is handled before the exit code is reported as a process
      // error.
      if (interrupt && interrupt->WaitFor(0) == TWaitResult::wrSignaled) TScriptRunScope::Current()->Interrupted();
      throw Exception(u"Error running process, exit code: " + IntToStr(static_cast<Int64>(code)));
    }
    return output.Text();
  }
  double StrToDate(const String& strDate) { return Kestrix::StrToDate(strDate); }
  double StrToDateTime(const String& strDate) { return Kestrix::StrToDateTime(strDate); }
  // Stays registered so that a script calling it gets this explanation instead of an unknown name;
  // the argument is not looked at.
  void SetImpersonationLevel(const Variant&) {
    throw Exception(u"SetImpersonationLevel: there is no COM runtime here to set a proxy's security blanket");
  }
  String GetClipBoardText() {
    TZCGetClipBoardText hook = ZCGetClipBoardTextMethod.load();
    if (!hook) NotFromCommandLine();
    return hook();
  }
  void CopyToClipBoard(const String& value) {
    TZCCopyToClipBoard hook = ZCCopyToClipBoardMethod.load();
    if (!hook) NotFromCommandLine();
    hook(value);
  }
  // As in BrowseForDirectory, a dialog that returns false gives an empty string.
  String BrowseForFile(const String& InitialFile, const String& Filter, const String& Title,
                       const String& DefaultExt) {
    String chosen;
    return TUIFunctions::BrowseForFile(nullptr, InitialFile, chosen, Filter, Title, DefaultExt, 0, 0, 0) ? chosen
                                                                                                       : String();
  }
  String NewGUIDString() { return Kestrix::NewGUIDString(); }
  String ExtractFilePath(const String& FileName) { return TPathUtils::ExtractFilePath(FileName); }
  String ExtractFileName(const String& FileName) { return TPathUtils::ExtractFileName(FileName); }
  String ExtractFileDrive(const String& FileName) { return TPathUtils::ExtractFileDrive(FileName); }
  String ExtractFileExt(const String& FileName) { return TPathUtils::ExtractFileExt(FileName); }
  String ChangeFileExt(const String& FileName, const String& Extension) {
    return Kestrix::ChangeFileExt(FileName, Extension);
  }
  String IncludeTrailingPathDelimiter(const String& S) { return TPathUtils::IncludeTrailingDelimiter(S); }
  String ExcludeTrailingPathDelimiter(const String& S) { return TPathUtils::ExcludeTrailingDelimiter(S); }
  String ExpandFileName(const String& FileName) { return Kestrix::ExpandFileName(FileName); }
  bool FileExists(const String& FileName) { return TPathUtils::FileExists(FileName); }
  String GetCurrentDir() {
    std::error_code ec;
    // The error_code form does not throw when the folder cannot be read, for instance after it was
    // deleted; the script then gets an empty string.
    const auto folder = std::filesystem::current_path(ec);
    return ec ? String() : UTF8ToString(folder.string());
  }
  // Moves the folder of the whole process, every run thread's included.
  bool SetCurrentDir(const String& Dir) {
    // An empty name is refused before the file system is asked. Other failures, such as a missing
    // folder, come back through ec as false, so the script has to check the result.
    if (Dir.empty()) return false;
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::path(StringToUTF8(Dir)), ec);
    return !ec;
  }
  // EncryptString and DecryptString must name the same algorithm: changing one alone would leave
  // texts already encrypted unreadable.
  String EncryptString(const String& Value) { return TCryptoUtils::EncryptString(TCryptoAlgorithm::Blowfish, Value); }
  String DecryptString(const String& Value) { return TCryptoUtils::DecryptString(TCryptoAlgorithm::Blowfish, Value); }
  // The algorithm is given as 0 or 1, and decrypting needs the same number and key as encrypting.
  // Another number raises an error before the text is touched.
  String EncryptStringWithKey(Integer algorithm, const String& Value, const String& Key) {
    return TCryptoUtils::EncryptStringWithKey(ScriptCryptoAlgorithm(algorithm), Value, Key);
  }
  String DecryptStringWithKey(Integer algorithm, const String& Value, const String& Key) {
    return TCryptoUtils::DecryptStringWithKey(ScriptCryptoAlgorithm(algorithm), Value, Key);
  }
  Variant FileToStringsObject(const String& fileName) {
    // Checked first so that the error names the file the script asked for.
    if (!TPathUtils::FileExists(fileName)) throw EFileNotFoundException(u"File [" + fileName + u"] not found");
    Ref<IStringsObject> strings = CoStringsImpl::Create();
    // Loading belongs to the extended interface, so the object is asked for it. Both references
    // point to the same object, and what is loaded through one is seen through the other.
    Ref<IStringsObjectEx> loadable = Supports<IStringsObjectEx>(Ref<IInterface>(strings.get()));
    if (!loadable) throw Exception(u"The strings object cannot load files");
    loadable->LoadFromFile(fileName);
    return InterfaceToScript(Ref<IInterface>(strings.get()));
  }
  Variant CreateFileReader() { return InterfaceToScript(Ref<IInterface>(CoFileReaderImpl::Create().get())); }
};

// The first argument of each entry is the name scripts use, and it may differ from the C++ name:
// SetBuildStatusMethod leads to SetBuildStatusMethodCall. Renaming an entry breaks scripts, while
// renaming the C++ method does not. The names in braces follow the order of the C++ parameters.
KX_REGISTER_CLASS(TGlobalScriptFunctionsWrapper, TGlobalWrapper) {
  c.Method(u"BrowseForDirectory", &T::BrowseForDirectory, {u"CurrentDir", u"Title"}).Published();
  c.Method(u"MessageBox", &T::MessageBox, {u"Text", u"Title", u"Style"}).Published();
  c.Method(u"alert", &T::alert, {u"Text"}).Published();
  c.Method(u"ZCSetCaption", &T::ZCSetCaption, {u"value"}).Published();
  c.Method(u"GetErrorMessage", &T::GetErrorMessage, {u"ErrorCode"}).Published();
  c.Method(u"SetEstimatedProgressTotal", &T::SetEstimatedProgressTotal, {u"value"}).Published();
  c.Method(u"SetBuildStatusMethod", &T::SetBuildStatusMethodCall, {u"value"}).Published();
  c.Method(u"SetBuildStatusMethodEx", &T::SetBuildStatusMethodExCall,
           {u"value", u"setColour", u"colour", u"setBold", u"isBold"})
      .Published();
  c.Method(u"SaveProject", &T::SaveProject).Published();
  c.Method(u"Sleep", &T::Sleep, {u"milliseconds"}).Published();
  c.Method(u"ExtractMajorVer", &T::ExtractMajorVer, {u"value"}).Published();
  c.Method(u"ExtractMinorVer", &T::ExtractMinorVer, {u"value"}).Published();
  c.Method(u"ExtractReleaseVer", &T::ExtractReleaseVer, {u"value"}).Published();
  c.Method(u"ExtractBuildVer", &T::ExtractBuildVer, {u"value"}).Published();
  c.Method(u"GetValueFromIniFile", &T::GetValueFromIniFile, {u"AIniFile", u"ASection", u"AKey", u"ADefault"})
      .Published();
  c.Method(u"SetValueInIniFile", &T::SetValueInIniFile, {u"AIniFile", u"ASection", u"AKey", u"AValue"}).Published();
  c.Method(u"ExpandRelativePath", &T::ExpandRelativePath, {u"filePath", u"directory"}).Published();
  c.Method(u"ExtractRelativePath", &T::ExtractRelativePath, {u"filePath", u"basePath"}).Published();
  c.Method(u"CanonicalizePath", &T::CanonicalizePath, {u"filePath"}).Published();
  c.Method(u"CanonicalizePathWithBase", &T::CanonicalizePathWithBase, {u"basePath", u"filePath"}).Published();
  c.Method(u"ZCFormatDateTime", &T::ZCFormatDateTime, {u"format", u"value"}).Published();
  c.Method(u"RunProcess", &T::RunProcess, {u"AppPath", u"AppParams", u"HideWin", u"MustWait", u"startDir"})
      .Published();
  // A second script name for the same method, so the two behave alike, errors and interrupts
  // included.
  c.Method(u"ScriptRunProcess", &T::RunProcess, {u"AppPath", u"AppParams", u"HideWin", u"MustWait", u"startDir"})
      .Published();
  c.Method(u"StrToDate", &T::StrToDate, {u"strDate"}).Published();
  c.Method(u"StrToDateTime", &T::StrToDateTime, {u"strDate"}).Published();
  c.Method(u"SetImpersonationLevel", &T::SetImpersonationLevel, {u"proxy"}).Published();
  c.Method(u"GetClipBoardText", &T::GetClipBoardText).Published();
  c.Method(u"CopyToClipBoard", &T::CopyToClipBoard, {u"value"}).Published();
  c.Method(u"BrowseForFile", &T::BrowseForFile, {u"InitialFile", u"Filter", u"Title", u"DefaultExt"}).Published();
  c.Method(u"NewGUIDString", &T::NewGUIDString).Published();
  c.Method(u"ExtractFilePath", &T::ExtractFilePath, {u"FileName"}).Published();
  c.Method(u"ExtractFileName", &T::ExtractFileName, {u"FileName"}).Published();
  c.Method(u"ExtractFileDrive", &T::ExtractFileDrive, {u"FileName"}).Published();
  c.Method(u"ExtractFileExt", &T::ExtractFileExt, {u"FileName"}).Published();
  c.Method(u"ChangeFileExt", &T::ChangeFileExt, {u"FileName", u"Extension"}).Published();
  c.Method(u"IncludeTrailingPathDelimiter", &T::IncludeTrailingPathDelimiter, {u"S"}).Published();
  c.Method(u"ExcludeTrailingPathDelimiter", &T::ExcludeTrailingPathDelimiter, {u"S"}).Published();
  c.Method(u"ExpandFileName", &T::ExpandFileName, {u"FileName"}).Published();
  // Shares the method of ExpandFileName, so a script gets the same result under both names.
  c.Method(u"ExpandUNCFileName", &T::ExpandFileName, {u"FileName"}).Published();
  c.Method(u"FileExists", &T::FileExists, {u"FileName"}).Published();
  c.Method(u"GetCurrentDir", &T::GetCurrentDir).Published();
  c.Method(u"SetCurrentDir", &T::SetCurrentDir, {u"Dir"}).Published();
  c.Method(u"EncryptString", &T::EncryptString, {u"Value"}).Published();
  c.Method(u"DecryptString", &T::DecryptString, {u"Value"}).Published();
  c.Method(u"EncryptStringWithKey", &T::EncryptStringWithKey, {u"algorithm", u"Value", u"Key"}).Published();
  c.Method(u"DecryptStringWithKey", &T::DecryptStringWithKey, {u"algorithm", u"Value", u"Key"}).Published();
  c.Method(u"FileToStringsObject", &T::FileToStringsObject, {u"fileName"}).Published();
  c.Method(u"CreateFileReader", &T::CreateFileReader).Published();
}

namespace {

struct TScriptConstant {
  const char16_t* Name;
  Integer Value;
};

// The mb values are meant to be added up for the Style of MessageBox: mbYESNOCANCEL,
// mbICONQUESTION and mbDEFBUTTON2 give 3 + 32 + 256 = 291. The groups use separate bits, so take
// one value from each. The st values are cast from TStatusTag and follow it if its numbers change.
constexpr TScriptConstant cScriptConstants[] = {
    {u"lfXML", 0},
    {u"lfHTML", 1},
    {u"lfText", 2},
    {u"mbOK", 0},
    {u"mbOKCANCEL", 1},
    {u"mbABORTRETRYIGNORE", 2},
    {u"mbYESNOCANCEL", 3},
    {u"mbRETRYCANCEL", 5},
    {u"mbICONHAND", 16},
    {u"mbICONQUESTION", 32},
    {u"mbICONEXCLAMATION", 48},
    {u"mbICONASTERISK", 64},
    {u"mbDEFBUTTON1", 0},
    {u"mbDEFBUTTON2", 256},
    {u"mbDEFBUTTON3", 512},
    {u"mbDEFBUTTON4", 768},
    {u"mrOK", 1},
    {u"mrCANCEL", 2},
    {u"mrABORT", 3},
    {u"mrRETRY", 4},
    {u"mrIGNORE", 5},
    {u"mrYES", 6},
    {u"mrNO", 7},
    {u"mrCLOSE", 8},
    {u"mrHELP", 9},
    {u"btFull", 0},
    {u"btFromCurrent", 1},
    {u"btSelected", 2},
    {u"btSelectedAndChilren", 3},
    {u"ForReading", 1},
    {u"ForWriting", 2},
    {u"ForAppending", 8},
    {u"TristateTrue", -1},
    {u"TristateFalse", 0},
    {u"TristateUseDefault", 2},
    {u"stInformation", static_cast<Integer>(TStatusTag::Information)},
    {u"stSuccess", static_cast<Integer>(TStatusTag::Success)},
    {u"stWarning", static_cast<Integer>(TStatusTag::Warning)},
    {u"stError", static_cast<Integer>(TStatusTag::Error)},
    {u"stDebug", static_cast<Integer>(TStatusTag::Debug)},
};

// The action methods scripts call on "WScript" and other action objects, the global functions and the
// constants. The scripting service keeps one of each, so a second scripting service's run adds nothing twice.
void RegisterScriptFunctions() {
  Ref<ICoreScriptingService> scripting = CoreScriptingService();
  const TClassInfo* action = ClassInfo<TZCAction>();
  // Sleep is a script procedure so that an interrupt or a terminate can end it.
  enum TKind { kProc, kFunc, kMethod };
  // Method is the name of the action's own member and Alias the name given for scripts, so
  // SleepFromScript is called as Sleep. Kind chooses which of the three registration calls below
  // receives the row.
  static constexpr struct {
    TKind Kind;
    const char16_t* Method;
    const char16_t* Alias;
  } kActionMethods[] = {
      {kProc, u"SendMessageFromScript", u"SendLogMessage"},
      {kFunc, u"ExpandExpressionFromScript", u"ExpandExpression"},
      {kMethod, u"SetLogTitle", u""},
      {kMethod, u"SetVariable", u""},
      {kMethod, u"GetChildAction", u"ChildActions"},
      {kMethod, u"GetParent", u"Parent"},
      {kMethod, u"SendProgress", u""},
      {kProc, u"SleepFromScript", u"Sleep"},
      {kMethod, u"Echo", u""},
      {kMethod, u"SendMetricInt", u"SendIntegerMetric"},
      {kMethod, u"SendMetricString", u"SendStringMetric"},
      {kMethod, u"EncryptString", u""},
      {kMethod, u"DecryptString", u""},
  };
  // Each row has exactly one kind, so one of the three calls runs for it. A new kind needs a line
  // here, or its rows would be skipped without an error.
  for (const auto& m : kActionMethods) {
    if (m.Kind == kProc) scripting->RegisterScriptProc(action, m.Method, m.Alias);
    if (m.Kind == kFunc) scripting->RegisterScriptFunction(action, m.Method, m.Alias);
    if (m.Kind == kMethod) scripting->RegisterMethod(action, m.Method, m.Alias);
  }
  // Only the class is handed over here; its functions are those listed in the class registration
  // above, so a new global function needs no change at this place.
  scripting->RegisterGlobalWrapper(ClassInfo<TGlobalScriptFunctionsWrapper>());
  for (const TScriptConstant& constant : cScriptConstants)
    scripting->RegisterConstant(constant.Name, Variant(constant.Value));
}
// Runs the registration as part of startup; RegisterScriptFunctions asks for the scripting service
// at once, so that service has to be available by this step.
KX_STARTUP_SCRIPTING_STEP(TStartupStep::CoreActions, RegisterScriptFunctions);

}  // namespace

}  // namespace Kestrix
