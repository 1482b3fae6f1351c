// Property-set actions: saving to and loading from an INI file, the registry and the project's info file,
// defaults, increments, the joined variable, the define action's naming and two branches on one INI file.
#include "Core/Actions/Kestrix.Core.Actions.PropertySetActions.h"

#include <thread>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Versions.h"
#include "Core/Utils/Kestrix.Core.Utils.RegistryStore.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "DataActionsTestSupport.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {
namespace {

using Lines = std::vector<String>;
using Props = std::initializer_list<std::pair<const char16_t*, const char16_t*>>;

class PropertySetActions : public ::testing::Test {
 public:
  PropertySetActions() {
    FEnv.Set("LUMACRON_APPDATA", (Dir.Path() / "user").string()).Set("LUMACRON_COMMON_APPDATA", (Dir.Path() / "common").string());
    AddVariable(Project->GetVariables(), u"OUT", TVariableType::btVariant, u"");
    AddVariable(Project->GetVariables(), u"DIR", TVariableType::btString, Dir.Text());
    Set = Define(u"VER");
    SetValues({{u"MajorVersion", u"1"}, {u"MinorVersion", u"2"}, {u"ReleaseVersion", u"3"}, {u"BuildVersion", u"4"}});
  }
  ~PropertySetActions() override {
    // This body runs before any member is destroyed, so the define actions get the call while
    // Project and their sets are still held.
    for (auto& d : Defines) d->BeforeDeletion();
  }
  // Returns only the set; the define action behind it is kept in Defines, so that it lives as long
  // as the fixture and gets the destructor's BeforeDeletion call.
  Ref<IPropertySet> Define(const String& name) {
    auto d = Make<TZCPropertySetDefineAction>();
    d->SetRootObject(Supports<ISerializable>(Project));
    d->SetPropertySetName(name);
    d->AddChildObject(Ref<ISerializable>(Make<TZCWin32VersionNumberPropertySetObject>().get()));
    Defines.push_back(d);
    return d->GetPropertySet();
  }
  // Writes to VER only, even after a test has defined further sets.
  void SetValues(Props values) {
    for (const auto& [name, value] : values) Set->SetPropertyAsString(name, value, true);
  }
  String Values() {
    String text;
    for (const char16_t* name : {u"MajorVersion", u"MinorVersion", u"ReleaseVersion", u"BuildVersion"})
      text += (text.empty() ? u"" : u".") + Set->GetPropertyAsString(name, true);
    return text;
  }
  // Properties are set by name from text, in the order given and after PropertySetName, so a test
  // can replace VER by setting that name again.
  template <class T>
  Ref<T> Action(Props props) {
    Ref<T> a = Make<T>();
    a->SetRootObject(Supports<ISerializable>(Project));
    SetPropAsString(a.get(), u"PropertySetName", u"VER");
    for (const auto& [name, value] : props) SetPropAsString(a.get(), name, value);
    return a;
  }
  TActionRun Run(TZCAction* a) { return RunAction(a, Project); }
  String File(const char* name) { return FromUTF8((Dir.Path() / name).string()); }

  // The order of these members matters: they are destroyed from the bottom up, so the sets, define
  // actions and project are released before the environment settings and the folder their paths
  // point into.
  TempDir Dir;
  TScopedEnv FEnv;
  Ref<IZCProject> Project = TCoreIoC::Resolve<IZCProject>();
  std::vector<Ref<TZCPropertySetDefineAction>> Defines;
  Ref<IPropertySet> Set;
};

TEST_F(PropertySetActions, AnIniSaveReplacesItsSectionInOneWrite) {
  // Gone=1 would survive a save that only overwrote matching entries, and MajorVersion=9 must give
  // way to the set's 1.
  WriteFileBytes(Dir.Path() / "v.ini", "[Keep]\r\nk=v\r\n[Ver]\r\nGone=1\r\nMajorVersion=9\r\n");
  auto save = Action<TZCPropertySetSaveToINIAction>({{u"INIFilename", u"%DIR%/v.ini"}, {u"Section", u"Ver"}});
  const TActionRun run = Run(save.get());
  EXPECT_TRUE(run.Result);
  EXPECT_EQ(Lines({u"S:PropertySet saved."}), run.Messages);
  // The set's properties in its own order, the stale entry gone, the other section kept.
  EXPECT_EQ(std::string("[Keep]\r\nk=v\r\n[Ver]\r\nAutoUpdateFileVersionString=True\r\n"
                        "AutoUpdateProductVersionString=True\r\nBuildVersion=4\r\nLinkProductVersion=True\r\n"
                        "MajorVersion=1\r\nMinorVersion=2\r\nReleaseVersion=3\r\n"),
            ReadFileBytes(Dir.Path() / "v.ini"));
  // The description shows the file name as entered, with %DIR% not expanded.
  EXPECT_EQ(u"PropertySet  [ VER ] Save To [ %DIR%/v.ini ]", save->GetFormattedDescription());

  // Nothing is written when a name does not expand.
  auto bad = Action<TZCPropertySetSaveToINIAction>({{u"INIFilename", u"%NOPE%/w.ini"}, {u"Section", u"Ver"}});
  EXPECT_FALSE(Run(bad.get()).Result);
  // The empty section has to stop the action before it touches the file; the check that w.ini does
  // not exist relies on that.
  auto noSection = Action<TZCPropertySetSaveToINIAction>({{u"INIFilename", u"%DIR%/w.ini"}});
  EXPECT_EQ(Lines({u"E:Section is empty"}), Run(noSection.get()).Messages);
  EXPECT_FALSE(std::filesystem::exists(Dir.Path() / "w.ini"));
}

TEST_F(PropertySetActions, LoadingFromAnIniFile) {
  WriteFileBytes(Dir.Path() / "v.ini", "[Ver]\r\nMajorVersion=7\r\nName=ignored\r\nUnknown=1\r\n");
  struct Case {
    const char16_t* file;
    const char16_t* section;
    const char16_t* failIfMissing;
    bool result;
    Lines messages;
    const char16_t* values;
  };
  const Case cases[] = {
      {u"%DIR%/v.ini", u"Ver", u"True", true,
       {u"I:Loading default values", u"I:Property MinorVersion set to 5", u"I:[MajorVersion]", u"S:PropertySet loaded"},
       u"7.5.3.4"},
      {u"%DIR%/none.ini", u"Ver", u"True", false, {u"E:INI file not found: " + Dir.Text() + u"/none.ini"}, u"1.2.3.4"},
      {u"%DIR%/none.ini", u"Ver", u"False", true,
       {u"E:INI file not found: " + Dir.Text() + u"/none.ini", u"I:Loading default values",
        u"I:Property MinorVersion set to 5"},
       u"1.5.3.4"},
      {u"%DIR%/v.ini", u"Other", u"True", false, {u"E:Section not found: Other"}, u"1.2.3.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.file) + u" " + c.section));
    // The cases share one set, and only these two parts are changed by them, so only these are
    // reset.
    SetValues({{u"MajorVersion", u"1"}, {u"MinorVersion", u"2"}});
    auto load = Action<TZCPropertySetLoadFromINIAction>(
        {{u"INIFilename", c.file}, {u"Section", c.section}, {u"FailIfFileMissing", c.failIfMissing}});
    // The two lists pair up by line: MajorVersion=False skips the 8 on line one, and
    // MinorVersion=True takes the 5 on line two.
    load->GetValuesToSet()->SetText(u"MajorVersion=False\r\nMinorVersion=True");
    load->GetSetValuesTo()->SetText(u"8\r\n5");
    const TActionRun run = Run(load.get());
    EXPECT_EQ(c.result, run.Result);
    EXPECT_EQ(c.messages, run.Messages);
    EXPECT_EQ(String(c.values), Values());
  }
  // A default that does not expand makes the defaults fail.
  auto load = Action<TZCPropertySetLoadFromINIAction>({{u"INIFilename", u"%DIR%/none.ini"}, {u"Section", u"Ver"},
                                                       {u"FailIfFileMissing", u"False"}});
  load->GetValuesToSet()->SetText(u"MinorVersion=True");
  // FailIfFileMissing is False here, so the missing file alone would not fail the run; the failure
  // comes from the default value.
  load->GetSetValuesTo()->SetText(u"%NOPE%");
  EXPECT_FALSE(Run(load.get()).Result);
}

TEST_F(PropertySetActions, ANameWithoutAFolderIsBesideTheProject) {
  // The project file is not created; its name alone supplies the folder.
  Project->SetFileName(Dir.Text() + u"/proj.lmp5");
  auto save = Action<TZCPropertySetSaveToINIAction>({{u"INIFilename", u"here.ini"}, {u"Section", u"Ver"}});
  EXPECT_TRUE(Run(save.get()).Result);
  EXPECT_TRUE(std::filesystem::exists(Dir.Path() / "here.ini"));
}

TEST_F(PropertySetActions, RegistryRoundTripAndAMissingKey) {
  // The root key is passed as the decimal text of the handle's value, since the property is set
  // from text.
  const String root = IntToStr(static_cast<Int64>(HKEY_CURRENT_USER));
  auto save = Action<TZCPropertySetSaveToRegAction>({{u"RegRoot", root.c_str()}, {u"RegKey", u"Software\\Test\\Ver"}});
  EXPECT_EQ(Lines({u"S:PropertySet saved"}), Run(save.get()).Messages);
  SetValues({{u"MajorVersion", u"0"}, {u"MinorVersion", u"0"}, {u"ReleaseVersion", u"0"}, {u"BuildVersion", u"0"}});
  // The key is spelled in lower case on purpose: registry key names match without regard to case.
  auto load = Action<TZCPropertySetLoadFromRegAction>({{u"RegRoot", root.c_str()}, {u"RegKey", u"software\\test\\ver"}});
  // The values alone would not prove that this default is left out, because the stored
  // MinorVersion of 2 would overwrite the 5 anyway. The message list shows it, as it has no line
  // about loading defaults.
  load->GetValuesToSet()->SetText(u"MinorVersion=True");
  load->GetSetValuesTo()->SetText(u"5");
  EXPECT_EQ(Lines({u"S:PropertySet loaded"}), Run(load.get()).Messages);
  EXPECT_EQ(u"1.2.3.4", Values());  // the defaults are not used while the key is there

  SetPropAsString(load.get(), u"RegKey", u"Software\\Test\\Missing");
  EXPECT_EQ(Lines({u"E:Registry key not found: Software\\Test\\Missing"}), Run(load.get()).Messages);
  // The same action runs again with only the flag changed: the error is still logged, but the run
  // goes on to the defaults and succeeds.
  SetPropAsString(load.get(), u"FailIfRegKeyMissing", u"False");
  const TActionRun defaults = Run(load.get());
  EXPECT_TRUE(defaults.Result);
  EXPECT_EQ(Lines({u"E:Registry key not found: Software\\Test\\Missing", u"I:Loading default values",
                   u"I:Property MinorVersion set to 5"}),
            defaults.Messages);

  // A key that cannot be opened or created fails the save.
  auto nowhere = Action<TZCPropertySetSaveToRegAction>({{u"RegRoot", u"0"}, {u"RegKey", u"Software\\Test"}});
  const TActionRun failed = Run(nowhere.get());
  EXPECT_FALSE(failed.Result);
  EXPECT_EQ(Lines({u"E:An error occurred trying to save to the registry : ",
                   u"E:Unable to open registry key : Software\\Test"}),
            failed.Messages);
}

TEST_F(PropertySetActions, ProjectInfoKeepsTheSetUnderItsName) {
  auto save = Action<TZCPropertySetSaveToZCDAction>({});
  Run(save.get());
  SetValues({{u"MajorVersion", u"0"}});
  auto load = Action<TZCPropertySetLoadFromZCDAction>({});
  const TActionRun run = Run(load.get());
  EXPECT_TRUE(run.Result);
  EXPECT_EQ(Lines({u"S:PropertySet loaded"}), run.Messages);
  EXPECT_EQ(u"1.2.3.4", Values());
  // Clearing the values removes the section as well, not just its entries.
  Project->ProjectInfoPropertySetClearValues(u"VER");
  EXPECT_FALSE(Project->ProjectInfoPropertySetSectionExists(u"VER"));
}

TEST_F(PropertySetActions, IncrementLogAssignAndJoin) {
  struct Case {
    const char16_t* name;
    // A factory rather than a finished action, so that each action is made inside the loop, after
    // the set and OUT have been reset.
    std::function<Ref<TZCAction>(PropertySetActions&)> make;
    bool result;
    Lines messages;
    const char16_t* values;
  };
  // The inner lambda copies the two pointers, which is enough because they point to string
  // literals that outlive the table.
  auto inc = [](const char16_t* property, const char16_t* by) {
    return [=](PropertySetActions& t) -> Ref<TZCAction> {
      return t.Action<TZCPropertySetIncAction>({{u"TheProperty", property}, {u"IncrementBy", by}});
    };
  };
  // BuildVersion goes from 4 to 6 with an increment of 2. An unknown property is no error: the run
  // succeeds, logs nothing and changes nothing.
  const Case cases[] = {
      {u"inc", inc(u"BuildVersion", u"2"), true, {u"I:Property BuildVersion is now 6"}, u"1.2.3.6"},
      {u"inc unknown", inc(u"Nothing", u"1"), true, {}, u"1.2.3.4"},
      {u"log",
       [](PropertySetActions& t) -> Ref<TZCAction> { return t.Action<TZCPropertySetLogAction>({}); },
       true,
       {u"I:Property AutoUpdateFileVersionString is set to True",
        u"I:Property AutoUpdateProductVersionString is set to True", u"I:Property BuildVersion is set to 4",
        u"I:Property LinkProductVersion is set to True", u"I:Property MajorVersion is set to 1",
        u"I:Property MinorVersion is set to 2", u"I:Property ReleaseVersion is set to 3"},
       u"1.2.3.4"},
      {u"assign",
       [](PropertySetActions& t) -> Ref<TZCAction> {
         auto a = t.Action<TZCPropertySetSetValuesAction>({});
         // Values pair with these names by line. MajorVersion takes the expanded %OUT%9,
         // MinorVersion=False skips the 8, and BuildVersion takes 10, giving 9.2.3.10. The logged
         // count of 3 includes Name, although no line reports it as set.
         a->GetValuesToSet()->SetText(u"MajorVersion=True\r\nMinorVersion=False\r\nName=True\r\nBuildVersion=True");
         a->GetSetValuesTo()->SetText(u"%OUT%9\r\n8\r\nx\r\n10");
         return a;
       },
       true,
       {u"I:Setting 3 property values on PropertySet VER", u"I:Property MajorVersion set to 9",
        u"I:Property BuildVersion set to 10"},
       u"9.2.3.10"},
      {u"not found",
       [](PropertySetActions& t) -> Ref<TZCAction> {
         auto a = t.Action<TZCPropertySetLogAction>({});
         // Replaces the name VER that the helper has already set.
         SetPropAsString(a.get(), u"PropertySetName", u"NOPE");
         return a;
       },
       false,
       {u"E:Property set object not found: NOPE"},
       u"1.2.3.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.name));
    // The increment and assign cases change the shared set, so every case starts again from
    // 1.2.3.4.
    SetValues({{u"MajorVersion", u"1"}, {u"MinorVersion", u"2"}, {u"ReleaseVersion", u"3"}, {u"BuildVersion", u"4"}});
    Project->GetVariables()->SetVariableValue(u"OUT", Variant(u""));
    Ref<TZCAction> a = c.make(*this);
    const TActionRun run = Run(a.get());
    EXPECT_EQ(c.result, run.Result);
    EXPECT_EQ(c.messages, run.Messages);
    EXPECT_EQ(String(c.values), Values());
  }
}

TEST_F(PropertySetActions, IncrementingATextFails) {
  auto set = Make<TZCWin32VersionInfoPropertySet>();
  auto d = Make<TZCPropertySetDefineAction>();
  d->SetRootObject(Supports<ISerializable>(Project));
  d->SetPropertySetName(u"INFO");
  d->AddChildObject(Ref<ISerializable>(set.get()));
  // Registered with the fixture so that its destructor calls BeforeDeletion on this define action
  // too.
  Defines.push_back(d);
  // A text property accepts 1.2, but the increment needs an integer, so the conversion fails and
  // its reason ends up in the message.
  set->SetPropertyAsString(u"CompanyName", u"1.2", true);
  auto a = Make<TZCPropertySetIncAction>();
  a->SetRootObject(Supports<ISerializable>(Project));
  for (const auto& [n, v] : Props{{u"PropertySetName", u"INFO"}, {u"TheProperty", u"CompanyName"}})
    SetPropAsString(a.get(), n, v);
  const TActionRun run = Run(a.get());
  EXPECT_FALSE(run.Result);
  EXPECT_EQ(Lines({u"E:Error converting property value \"1.2\" to integer: '1.2' is not a valid integer value"}),
            run.Messages);
}

TEST_F(PropertySetActions, ToVariablePadsAndJoins) {
  auto a = Action<TZCPropertySetToVariableAction>({{u"ZCVariable", u"OUT"}, {u"Prefix", u"v"}, {u"Separator", u"-"},
                                                   {u"Suffix", u"!"}, {u"PadLength", u"3"}, {u"PadCharacter", u"0"}});
  // The chosen list decides the order of the parts, not the set's own order, in which BuildVersion
  // comes first.
  a->GetChosenProperties()->SetText(u"MajorVersion\r\nBuildVersion");
  // Padding to three turns 7 into 007, while 1234 is already longer and is not cut. With prefix,
  // separator and suffix this makes v007-1234!.
  SetValues({{u"BuildVersion", u"1234"}, {u"MajorVersion", u"7"}});
  const TActionRun run = Run(a.get());
  EXPECT_TRUE(run.Result);
  EXPECT_EQ(Lines({u"I:OUT set to v007-1234!"}), run.Messages);
  EXPECT_EQ(u"v007-1234!", VarToStr(Project->GetVariables()->GetVariableValue(u"OUT")));
  EXPECT_EQ(u"PropertySet  [ VER ] To Variable [ OUT ]", a->GetFormattedDescription());

  auto error = Make<TZCActionValidationError>(u"", u"", u"", u"", -1);
  EXPECT_TRUE(a->Validate(Ref<IZCActionValidationError>(error.get())));
  // PadLength is still 3, so leaving out the character makes the validation fail.
  SetPropAsString(a.get(), u"PadCharacter", u"");
  EXPECT_FALSE(a->Validate(Ref<IZCActionValidationError>(error.get())));
  EXPECT_NE(String::npos, error->GetErrors()->Text().find(u"A Pad Character must be specified"));
  // Running checks the variable itself, without a Validate call first, and reports only this error
  // even though the pad character is still empty.
  SetPropAsString(a.get(), u"ZCVariable", u"");
  EXPECT_EQ(Lines({u"E:ZC Variable has not been set"}), Run(a.get()).Messages);
}

TEST_F(PropertySetActions, DefineRenamesToAFreeNameAndExcludes) {
  // Takes the first name a copy would get, so the rename below has to add the prefix twice.
  Define(u"Copy_of_VER");
  auto d = Make<TZCPropertySetDefineAction>();
  d->SetRootObject(Supports<ISerializable>(Project));
  d->SetPropertySetName(u"OTHER");
  d->AddChildObject(Ref<ISerializable>(Make<TZCWin32VersionNumberPropertySetObject>().get()));
  Defines.push_back(d);
  // VER and Copy_of_VER are both in use, so the name becomes Copy_of_Copy_of_VER. The set was
  // attached under OTHER, and its project object name has to follow the change.
  d->SetPropertySetName(u"VER");
  EXPECT_EQ(u"Copy_of_Copy_of_VER", d->GetPropertySetName());
  EXPECT_EQ(u"Copy_of_Copy_of_VER", ProjectObjectName(d->GetPropertySet().get()));
  // The exclusion is checked after a run of the define action, when BuildVersion must be gone from
  // the property list.
  d->GetExcludedProperties()->SetText(u"BuildVersion");
  EXPECT_TRUE(RunAction(d.get(), Project).Result);
  EXPECT_EQ(String::npos, d->GetPropertySet()->GetPropertyList().find(u"BuildVersion"));
  EXPECT_EQ(u"PropertySet define [ Copy_of_Copy_of_VER ]", d->GetFormattedDescription());

  struct Case {
    const char16_t* name;
    bool withSet;
    const char16_t* error;
  };
  // The first two cases do have a set, so their errors come from the name alone; LONE has a valid
  // name and fails only because no set was added.
  for (const Case& c : {Case{u"", true, u"E:Property set name is blank"},
                        Case{u"A B", true, u"E:PropertySet names cannot contain spaces."},
                        Case{u"LONE", false, u"E:Property set object is nil - have you set the property set name?"}}) {
    auto bad = Make<TZCPropertySetDefineAction>();
    bad->SetPropertySetName(c.name);
    if (c.withSet) bad->AddChildObject(Ref<ISerializable>(Make<TZCWin32VersionNumberPropertySetObject>().get()));
    EXPECT_EQ(Lines({c.error}), RunAction(bad.get()).Messages);
  }
}

TEST(PropertySetActionsRegistration, TheRowsRegisterInOrder) {
  using namespace Kestrix::PropertySetActions;
  // Category and the start of the action name, separated by a bar as in the registered rows.
  const String c = u"Property Sets|PropertySet ";
  // The load and save functions each add three rows, in the order INI file, registry, project
  // info; the other five add one each.
  EXPECT_EQ(Lines({c + u"define", c + u"load from INI file", c + u"load from registry", c + u"load from proj info",
                   c + u"save to INI file", c + u"save to Registry", c + u"save to proj info", c + u"increment value",
                   c + u"log current values", c + u"assign properties", c + u"to Variable"}),
            RegisteredTypes({RegisterDefineAction, RegisterLoadActions, RegisterSaveActions, RegisterIncAction,
                             RegisterLogAction, RegisterSetValuesAction, RegisterToVariableAction}));
}

TEST(PropertySetActionsConcurrency, TwoBranchesSavingToOneIniFileKeepBothSections) {
  TempDir dir;
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  std::vector<Ref<TZCPropertySetDefineAction>> defines;
  std::vector<Ref<TZCPropertySetSaveToINIAction>> saves;
  const String file = FromUTF8((dir.Path() / "shared.ini").string());
  // Each branch gets its own set and its own section, so the INI file is what the two saves have
  // in common.
  for (const char16_t* name : {u"A", u"B"}) {
    auto d = Make<TZCPropertySetDefineAction>();
    d->SetRootObject(Supports<ISerializable>(project));
    d->SetPropertySetName(name);
    d->AddChildObject(Ref<ISerializable>(Make<TZCWin32VersionNumberPropertySetObject>().get()));
    defines.push_back(d);
    auto s = Make<TZCPropertySetSaveToINIAction>();
    s->SetRootObject(Supports<ISerializable>(project));
    SetPropAsString(s.get(), u"PropertySetName", name);
    SetPropAsString(s.get(), u"INIFilename", file);
    SetPropAsString(s.get(), u"Section", name);
    saves.push_back(s);
  }
  std::vector<std::thread> branches;
  // The lambda copies s, so each thread holds its own reference to the action it runs.
  for (auto& s : saves)
    branches.emplace_back([&project, s] {
      // A save must keep the other branch's section, so one that worked from contents read before
      // the other's write would drop it. Twenty rounds give the two threads many chances to
      // overlap.
      for (int i = 0; i < 20; ++i) RunAction(s.get(), project, true);
    });
  // Both threads must have ended before BeforeDeletion is called on the define actions they use
  // and before the file is read.
  for (auto& b : branches) b.join();
  for (auto& d : defines) d->BeforeDeletion();
  const std::string text = ReadFileBytes(dir.Path() / "shared.ini");
  // Only the two section headers are checked here, not the entries below them.
  EXPECT_NE(std::string::npos, text.find("[A]"));
  EXPECT_NE(std::string::npos, text.find("[B]"));
}

}  // namespace
}  // namespace Kestrix::Testing
