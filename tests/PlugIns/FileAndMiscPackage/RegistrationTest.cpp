/*
 * Checks what the ZCFile plug-in registers with its host: actions, scripting constants, script
 * methods and an options object. The table kRows is the expectation that most of the tests walk.
 * Some tests look at what the loaded plug-in has left in the shared registries, while others call
 * its ZCRegister entry again with TRegistrationLog standing in for the action and scripting
 * services, so that the exact order of the calls can be compared. That second way needs the
 * library to be in memory already. The last test leaves the table aside and covers which plug-ins
 * the packages list starts with.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Packages/Kestrix.Core.Packages.List.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptingService.h"
#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {
namespace {

// One expected action. Category and ClassName are compared with the registrations and decide which
// extra calls a row brings; StoredID and ActionName are the two keys by which the class must be
// found.
struct TRow {
  const char16_t* Category;
  const char16_t* ClassName;
  const char16_t* StoredID;
  const char16_t* ActionName;
};

// The palette order of all the plug-in's rows.
const TRow kRows[] = {
    {u"Files & Directories", u"TFileExistsAction", u"action.file.exists", u"If File/Folder Exists"},
    {u"Files & Directories", u"TCreateDirectoryAction", u"action.directory.create", u"Create Directory"},
    {u"Files & Directories", u"TDeleteDirectoryAction", u"action.directory.delete", u"Delete Directory"},
    {u"Files & Directories", u"TZCMoveDirectoryAction", u"action.directory.move", u"Move Directory"},
    {u"Files & Directories", u"TCleanDirectoryAction", u"action.directory.clean", u"Clean Directory"},
    {u"Files & Directories", u"TDeleteFilesAction", u"action.files.delete", u"Delete File(s)"},
    {u"Files & Directories", u"TCopyFilesAction", u"action.files.copy", u"Copy File(s)"},
    {u"Files & Directories", u"TMoveFilesAction", u"action.files.move", u"Move File(s)"},
    {u"Files & Directories", u"TSetFileAttributesAction", u"action.file.setattributes", u"Set File Attributes"},
    {u"Iterators", u"TFileIterator", u"action.file.iterator", u"File/Fileset Iterator"},
    {u"Iterators", u"TFolderIterator", u"action.folder.iterator", u"Folder Iterator"},
    {u"Registry & Ini", u"TReadIniFileAction", u"action.ini.read", u"Read Ini File"},
    {u"Registry & Ini", u"TWriteIniFileAction", u"action.ini.write", u"Write Ini File"},
    {u"Registry & Ini", u"TEraseIniFileSectionAction", u"action.ini.section.erase", u"Erase Ini File Section"},
    {u"Misc", u"TZCScriptAction", u"action.script.run", u"Run Script"},
    {u"Files & Directories", u"TTouchFilesAction", u"action.files.touch", u"Touch File(s)"},
    {u"Windows OS", u"TRunProgramAction", u"action.process.execute", u"Execute Program"},
    {u"Windows OS", u"TRunDosCMDAction", u"action.doscmd.execute", u"Run DOS Command / Batch File"},
    {u"Files & Directories", u"TConcatAction", u"action.files.concat", u"Concatenate Files"},
    {u"Disk Management", u"TDiskInfoAction", u"action.disk.getfreespace", u"Get Disk Free Space"},
    {u"Misc", u"TDateTimeAction", u"action.datetime.get", u"Get DateTime"},
    {u"Misc", u"TDateDiffAction", u"action.datetime.diff", u"Get DateTime Difference"},
    {u"Registry & Ini", u"TReadRegValueAction", u"action.registry.read", u"Read Registry Value"},
    {u"Registry & Ini", u"TSetRegValueAction", u"action.registry.write", u"Set Registry Value"},
    {u"Registry & Ini", u"TDeleteRegValueAction", u"action.registry.delete", u"Delete Registry Key/Value"},
    {u"Files & Directories", u"TRenameDirAction", u"action.directory.rename", u"Rename File or Directory"},
    {u"Files & Directories", u"TZCCreateTextFileAction", u"action.textfile.create", u"Create Text File"},
    {u"Files & Directories", u"TZCWriteToTextFileAction", u"action.textfile.write", u"Write to Text File"},
    {u"Files & Directories", u"TZCGetFileSizeAction", u"action.file.getsize", u"Get File Size"},
    {u"Windows OS", u"TZCIfCOMClassRegistered", u"action.comclass.registered", u"If COM Class Registered"},
    {u"Files & Directories", u"TZCXCopyAction", u"action.xcopy", u"XCopy"},
    {u"Files & Directories", u"TZCRobocopyCopyAction", u"action.robocopy.copy", u"Robocopy"},
    {u"Files & Directories", u"TZCRobocopyJobAction", u"action.robocopy.job.execute", u"Run Robocopy Job"},
    {u"Files & Directories", u"TZCRobocopyMoveAction", u"action.robocopy.move", u"Robocopy Move"},
    {u"Files & Directories", u"TZCRobocopyMirrorAction", u"action.robocopy.mirror", u"Robocopy Mirror"},
    {u"Files & Directories", u"TZCReadTextFileAction", u"action.textfile.read", u"Read Text File"},
    {u"Iterators", u"TReadTextFileIterator", u"action.textfile.iterator", u"File Contents Iterator"},
    {u"Iterators", u"TIniFileIterator", u"action.inifile.iterator", u"Ini File Iterator"},
    {u"Files & Directories", u"TZCExtractFileVerInfoAction", u"action.file.versioninfo.extract", u"Extract Version Info"},
    {u"Iterators", u"TZCListIterator", u"action.list.iterator", u"List Iterator"},
    {u"Files & Directories", u"TZCFileCRCAction", u"action.file.crc", u"Calculate File CRC32"},
    {u"Files & Directories", u"TZCFileMD5Action", u"action.file.hash.md5", u"Calculate File MD5"},
    {u"Windows OS", u"TZCShellExecute", u"action.shell.execute", u"Shell Execute"},
    {u"Files & Directories", u"TTextReplaceAction", u"action.textfile.replace", u"Text Replace (Deprecated)"},
    {u"Variables", u"TZCVariablesSaveAction", u"action.variables.savetoini", u"Save Variables to INI"},
    {u"Variables", u"TZCVariablesLoadAction", u"action.variables.loadfromini", u"Load Variables from INI"},
    {u"Misc", u"TZCTextFindAction", u"action.text.findreplace", u"Text Find / Replace"},
    {u"Files & Directories", u"TZCFileCompareAction", u"action.file.compare", u"File Compare"},
    {u"Variables", u"TZCLogVariablesAction", u"action.variables.logvalues", u"Log Variable Values"},
    {u"Windows OS", u"TZCCloseProcessAction", u"action.process.close", u"Close Process"},
    {u"File Sets", u"TZCFileSetCopyMoveAction", u"action.fileset.copymove", u"FileSet Copy/Move"},
    {u"Variables", u"TZCReplaceVariablesAction", u"action.variable.replace", u"Replace Variables"},
    {u"Misc", u"TZCRandomNumberAction", u"action.randomnumber.generate", u"Generate Random Number"},
    {u"Misc", u"TZCSortAction", u"action.textlist.sort", u"Sort Text List"},
    {u"Misc", u"TZCTextGetLineAction", u"action.textlist.getline", u"Get Text At Index"},
    {u"Misc", u"TZCImagesAction", u"action.image.manipulate", u"Image Manipulation"},
    {u"Misc", u"TZCJPEGLosslessTransformAction", u"action.jpeg.lossless.tranform", u"JPEG Lossless Transform"},
    {u"Misc", u"TZCMutexAction", u"action.mutex", u"Mutex/Lock File Action"},
};

// Stops the build when a row is added or lost, so that a change to the table is a deliberate one:
// both numbers have to be changed together.
static_assert(std::size(kRows) == 58);

TEST(ZCFileRegistration, TheLoadedPluginRegisteredItsRowsInTableOrder) {
  // Each entry reads category, a bar and the class name, such as "Misc|TZCMutexAction". The
  // expected list is built in the same form.
  const std::vector<String> registered = RegisteredActions(u"ZCFile");
  std::vector<String> expected;
  for (const TRow& row : kRows) expected.push_back(String(row.Category) + u"|" + row.ClassName);
  // Categories group the palette, so compare within each category in order.
  std::vector<String> sortedExpected = expected, sortedRegistered = registered;
  // The comparison looks just at the text before the bar, and stable_sort keeps equal entries in
  // their old order. So TTouchFilesAction moves up from behind Run Script to the other file
  // actions but stays after TSetFileAttributesAction. A plain sort could mix the rows of one
  // category and hide a wrong order.
  std::stable_sort(sortedExpected.begin(), sortedExpected.end(),
                   [](const String& a, const String& b) { return a.substr(0, a.find(u'|')) < b.substr(0, b.find(u'|')); });
  std::stable_sort(sortedRegistered.begin(), sortedRegistered.end(),
                   [](const String& a, const String& b) { return a.substr(0, a.find(u'|')) < b.substr(0, b.find(u'|')); });
  EXPECT_EQ(sortedExpected, sortedRegistered);
}

TEST(ZCFileRegistration, EachRowIsFoundByItsStoredIDAndDisplayName) {
  // Both keys of a row must lead to the same class, so a changed id or display name fails here.
  for (const TRow& row : kRows) ExpectFoundByIDAndName(row.StoredID, row.ClassName, row.ActionName);
}

TEST(ZCFileRegistration, ConstantsAreUnsignedAndTheRobocopyOptionIsThere) {
  struct Case {
    const char16_t* name;
    TVarType type;
    UInt64 value;
  };
  // The small enumeration values are bytes, and the registry roots are unsigned 32-bit numbers.
  // HKEY_LOCAL_MACHINE is written in decimal: 2147483650 is 0x80000002.
  const Case cases[] = {
      {u"lsCRLF", varByte, 0},              {u"lsTab", varByte, 1},
      {u"lsCharacter", varByte, 2},         {u"rtInteger", varByte, 0},
      {u"rtString", varByte, 1},
      {u"rtDWord", varByte, 2},             {u"rtBoolean", varByte, 3},
      {u"rtExpandString", varByte, 4},      {u"HKEY_CLASSES_ROOT", varLongWord, 0x80000000u},
      {u"HKEY_CURRENT_USER", varLongWord, 0x80000001u}, {u"HKEY_LOCAL_MACHINE", varLongWord, 2147483650u},
      {u"HKEY_USERS", varLongWord, 0x80000003u},        {u"HKEY_CURRENT_CONFIG", varLongWord, 0x80000005u},
  };
  // Kept in a local, so that the iterators compared below all belong to one container.
  const auto constants = TDispatchWrapperData::Constants();
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.name));
    auto it = std::find_if(constants.begin(), constants.end(), [&](const auto& k) { return k.first == c.name; });
    // Must stop the test here, since the lines below read through the iterator.
    ASSERT_NE(it, constants.end());
    EXPECT_EQ(c.type, it->second.VType());
    // Widening to 64 bits exposes a wrong sign: 0x80000000 held as a signed 32-bit number would
    // become 0xFFFFFFFF80000000 and not match.
    EXPECT_EQ(c.value, static_cast<UInt64>(it->second.AsInt64()));
  }
  // No root whose name begins with HKEY_PERF may be offered to scripts.
  EXPECT_EQ(constants.end(), std::find_if(constants.begin(), constants.end(),
                                          [](const auto& k) { return k.first.starts_with(u"HKEY_PERF"); }));
  // The options object is looked up by its group and its name, and must then report the same name
  // as its key and the machine as its scope.
  Ref<IZCOptionsObject> robocopy = OptionsService()->LookupOptionsObject(u"Archivers", u"Robocopy");
  ASSERT_TRUE(robocopy);
  EXPECT_EQ(u"Robocopy", robocopy->GetOptionKey());
  EXPECT_EQ(ktMachine, robocopy->GetOptionType());
}

TEST(ZCFileRegistration, ScriptsMayResetEveryIteratorAndNoOtherAction) {
  for (const TRow& row : kRows) {
    SCOPED_TRACE(StringToUTF8(row.ClassName));
    std::vector<const TMemberData*> members;
    TDispatchWrapperData::GetRegisteredMethodsForClass(FindClassInfo(row.ClassName), members);
    // The method pointer is tested before its name is read, so a member without a method simply
    // doesn't count.
    const bool reset = std::any_of(members.begin(), members.end(), [](const TMemberData* m) {
      return m->Alias == u"Reset" && m->Method && m->Method->Name() == u"Reset";
    });
    // Compares two truth values, so it fails both for an iterator without Reset and for any other
    // action that has it.
    EXPECT_EQ(String(row.Category) == u"Iterators", reset);
  }
}

// The registration entry run again against services that log every call, in order, into one list.
class TRegistrationLog {
 public:
  // Stands in for the action service. It notes class names alone, because the category and the
  // stored names are checked by the tests above.
  class TActions : public TInterfacedObject, public virtual ICoreActionService {
   public:
    explicit TActions(std::vector<String>& log) : FLog(log) {}
    void RegisterAction(const String&, TZCActionClass cls, const String&) override { FLog.push_back(cls->ClassName()); }
    TZCActionClass FindActionClass(const String&) override { return nullptr; }
    // Logged with a fixed word rather than ignored: the expected lists hold neither "page" nor
    // "editor", so a single such call makes the comparison fail.
    void RegisterPropertyPages(TZCActionClass, const std::vector<TPropertyPageClass>&) override { FLog.push_back(u"page"); }
    void RegisterPropertyEditor(const TTypeInfo*, TClass, const String&, TPropertyEditorClass) override {
      FLog.push_back(u"editor");
    }

   private:
    std::vector<String>& FLog;
  };
  class TScripting : public TFakeScriptingService {
   public:
    TScripting(std::vector<String>& log, bool failOnMethod) : FLog(log), FFail(failOnMethod) {}
    void RegisterConstant(const String& name, const Variant& value) override {
      // The value is logged as decimal text, so HKEY_CLASSES_ROOT appears as 2147483648.
      FLog.push_back(name + u"=" + value.AsString());
    }
    void RegisterMethod(const TClassInfo* cls, const String& methodName, const String& alias) override {
      // Thrown before anything is logged, so a refused method leaves no entry behind.
      if (FFail) throw Exception(u"no methods here");
      FLog.push_back(cls->ClassName() + u"." + methodName + u"(" + alias + u")");
    }

   private:
    std::vector<String>& FLog;
    bool FFail;
  };

  // The factories build the logging services when they are asked for and hand both the same Log.
  // They capture this, so the object has to stay where it was made.
  explicit TRegistrationLog(bool failOnMethod)
      : FActions(true, [this] { return Ref<ICoreActionService>(Make<TActions>(Log)); }),
        FScripting(true, [this, failOnMethod] { return Ref<ICoreScriptingService>(Make<TScripting>(Log, failOnMethod)); }) {}

  // ZCRegister's result; error gets its message.
  int Register(String& error) {
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so this never brings in a
    // second copy. It does add a reference, which dlclose gives back without unloading the
    // plug-in. The result -1000 says that the library was not loaded, and -1001 that it has no
    // ZCRegister.
    void* library = ::dlopen(LUMACRON_PLUGIN_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!library) return -1000;
    using TEntry = int (*)(IPackageLoadContext*, String*);
    auto entry = reinterpret_cast<TEntry>(::dlsym(library, "ZCRegister"));
    // The false asks for a context outside the editor, in which no property pages are expected.
    Ref<IPackageLoadContext> context = NewPackageLoadContext(false);
    const int result = entry ? entry(context.get(), &error) : -1001;
    ::dlclose(library);
    return result;
  }

  // Declared before the two overrides, so it is built before them and destroyed after them. The
  // services write to it by reference.
  std::vector<String> Log;

 private:
  // Both overrides last as long as this object. During that time the plug-in's registration goes
  // to the logging services, and afterwards the usual ones answer again.
  TCoreIoC::TScopedOverride<ICoreActionService> FActions;
  TCoreIoC::TScopedOverride<ICoreScriptingService> FScripting;
};

TEST(ZCFileRegistration, RowsMethodsAndConstantsComeInTableOrderWithoutPagesOutsideTheEditor) {
  TRegistrationLog services(false);
  String error;
  ASSERT_EQ(0, services.Register(error)) << StringToUTF8(error);
  std::vector<String> expected;
  // A row's extras must follow it directly, before the next class. For TZCListIterator that means
  // five entries: the class name, TZCListIterator.Reset(), lsCRLF=0, lsTab=1 and lsCharacter=2.
  for (const TRow& row : kRows) {
    expected.push_back(row.ClassName);
    if (String(row.Category) == u"Iterators") expected.push_back(String(row.ClassName) + u".Reset()");
    if (String(row.ClassName) == u"TZCListIterator")
      for (const char16_t* constant : {u"lsCRLF=0", u"lsTab=1", u"lsCharacter=2"}) expected.push_back(constant);
    // The registry constants come with the last of the three registry actions and not with the
    // first one that could use them.
    if (String(row.ClassName) == u"TDeleteRegValueAction")
      for (const char16_t* constant :
           {u"rtInteger=0", u"rtString=1", u"rtDWord=2", u"rtBoolean=3", u"rtExpandString=4",
            u"HKEY_CLASSES_ROOT=2147483648", u"HKEY_CURRENT_USER=2147483649", u"HKEY_LOCAL_MACHINE=2147483650",
            u"HKEY_USERS=2147483651", u"HKEY_CURRENT_CONFIG=2147483653"})
        expected.push_back(constant);
  }
  // One comparison of the whole log, so a missing, extra or misplaced call of any kind fails the
  // test.
  EXPECT_EQ(expected, services.Log);
}

TEST(ZCFileRegistration, AFailingServiceReachesTheLoaderAndEarlierRegistrationsStay) {
  // With true, the first attempt to register a method throws.
  TRegistrationLog services(true);
  String error;
  EXPECT_NE(0, services.Register(error));
  // The exception doesn't leave the entry function: it arrives as a non-zero result, with its
  // message in error.
  EXPECT_EQ(u"no methods here", error);
  std::vector<String> expected;
  // Registration stops at the first iterator. Its class is already logged when its Reset method is
  // refused, so the list holds the nine file rows before it and TFileIterator, ten entries in all,
  // and nothing is taken back.
  for (const TRow& row : kRows) {
    expected.push_back(row.ClassName);
    if (String(row.Category) == u"Iterators") break;
  }
  EXPECT_EQ(expected, services.Log);
}

TEST(ZCFileRegistration, AListNeverWrittenStartsWithTheShippedPluginsAndAWrittenOneStandsAsItIs) {
  TempDir home;
  TScopedEnv env;
  // Both the user's and the common data directory point into the temporary one, so no stored list
  // is found and the real one of whoever runs the tests is not overwritten by Save.
  env.Set("LUMACRON_APPDATA", (home.Path() / "user").string())
      .Set("LUMACRON_COMMON_APPDATA", (home.Path() / "common").string());
  Ref<IZCPackagesList> fresh = GetPackagesList();
  fresh->Load();
  // Looks for the plug-in anywhere in the list, present and enabled, so other plug-ins may be
  // listed beside it.
  bool found = false;
  for (Integer i = 0; i < fresh->GetCount(); ++i)
    found = found || (fresh->GetName(i) == FromUTF8(LUMACRON_PLUGIN_LIBRARY) && fresh->IsEnabledByIndex(i));
  EXPECT_TRUE(found);

  fresh->Clear();
  // The path names no real file. The list keeps the entry as it is given and doesn't need the
  // library to exist.
  fresh->AddKnownPackage(u"/elsewhere/Other.so", u"Other", true);
  fresh->Save();  // the user's own list
  Ref<IZCPackagesList> back = GetPackagesList();
  back->Load();
  // A single entry shows that the shipped plug-ins are not added again once a list has been
  // written. The test must stop here if the count is wrong, since the next line reads entry 0.
  ASSERT_EQ(back->GetCount(), 1);
  EXPECT_EQ(back->GetName(0), u"/elsewhere/Other.so");
}

}  // namespace
}  // namespace ZCFile::Testing
