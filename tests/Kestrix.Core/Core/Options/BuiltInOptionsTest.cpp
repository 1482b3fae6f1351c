/*
 * Loads and saves the built-in option groups against real option files and compares both the
 * values and the exact text. A test puts stored text in place first, then registers the groups and
 * asks for their objects, whose values come from the files or from the load defaults. Logging is
 * kept in the machine file and the other groups in the user file. A test that moves to another
 * home registers its group again, and one that wants to see stored values in the same home resets
 * the registered list first.
 */
#include "Core/Options/Kestrix.Core.Options.Crypto.h"
#include "Core/Options/Kestrix.Core.Options.General.h"
#include "Core/Options/Kestrix.Core.Options.Logging.h"
#include "OptionsTestSupport.h"
#include "RTL/Classes.h"

namespace Kestrix {
namespace {

using enum TZCVariableSenseListType;
using Testing::OptionsTest;

// Adds the registration of all five groups and a reader for one section to the shared options
// fixture.
class BuiltInOptions : public OptionsTest {
 protected:
  // The order matters: the options list returns the groups by index in this order, and the table
  // in the first test relies on it.
  void RegisterAll() {
    Register<TZCVariableOptions>(u"VARIABLESOPT");
    Register<TZCValidateOptions>(u"VALIDATEOPTS");
    Register<TZCScriptDebuggerOptions>(u"SCRIPTDEBUGOPT");
    Register<TZCLogOptions>(u"LOGOPT");
    Register<TCryptoOptionsObject>(u"LOGOPT");
  }
  // The section of the file as text, from its header to the next section.
  static std::string Section(const std::string& file, const std::string& name) {
    // Brackets and line end are part of the search text, so a name that is only the beginning of
    // another section's name does not match.
    const size_t start = file.find("[" + name + "]\r\n");
    if (start == std::string::npos) return std::string();
    // A section ends at a line that starts with a bracket. A value such as "=[vsLocal" does not
    // end it, because no line break comes before that bracket.
    const size_t end = file.find("\r\n[", start);
    // The 2 keeps the line break of the last value. In "[A]\r\nx=1\r\n[B]" the match is at 8, so
    // 10 characters are returned, up to but not including "[B]".
    return file.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
  }
};

// No option file is written beforehand, so each value here is what loading gives when nothing is
// stored.
TEST_F(BuiltInOptions, AFreshInstallationGivesTheLoadDefaults) {
  RegisterAll();
  Ref<IZCLogOptions> log = Object<TZCLogOptions, IZCLogOptions>();
  EXPECT_EQ(25, log->GetLogHistoryCount());
  EXPECT_TRUE(log->GetIncludeActionStartTime());
  EXPECT_TRUE(log->GetIncludeActionEndTime());
  EXPECT_TRUE(log->GetIncludeActionType());
  EXPECT_TRUE(log->GetShowMessagesError() && log->GetShowMessagesInfo() && log->GetShowMessagesSuccess() &&
              log->GetShowMessagesWarning() && log->GetShowMessageHierarchy());
  EXPECT_FALSE(log->GetShowHiddenActions() || log->GetLiveLogging() || log->GetOnlyIncludeErrorAction());
  EXPECT_EQ(efHTML, log->GetDefExportFormat());
  EXPECT_EQ(TLogExportHtmlTheme::Light, log->GetDefLogExportHtmlTheme());  // the host's theme is unset too
  EXPECT_EQ(TLogExportHTMLStyle::Flat, log->GetDefLogExportHtmlStyle());
  EXPECT_EQ(u"ConvertLogToHTML.xsl", log->GetDefaultHTMLExportTemplate());
  EXPECT_EQ(0, log->GetOtherXMLOptions()->Count());

  Ref<IZCVariableOptions> variables = Object<TZCVariableOptions, IZCVariableOptions>();
  EXPECT_TRUE(variables->GetResetVarsOnRunFromCurrent());
  EXPECT_EQ(85, variables->GetVariablesEditDlgCommentPos());
  // Compared as a set. A kind can be valid without being a default, as vsParameters is.
  EXPECT_EQ((TZCVariableSenseListTypes{vsLocal, vsProject, vsSystem, vsEnvironment, vsPropertySet, vsFileSet,
                                       vsActionListParameters}),
            variables->GetVariableSenseListTypes());

  Ref<IZCValidateOptions> validate = Object<TZCValidateOptions, IZCValidateOptions>();
  EXPECT_TRUE(validate->GetAutoValidation() && validate->GetValidateOnRun() && validate->GetValidateOnRunSel() &&
              validate->GetValidateOnRunFrom());

  Ref<IZCScriptOptions> script = Object<TZCScriptDebuggerOptions, IZCScriptOptions>();
  EXPECT_TRUE(script->GetScriptDebugging());
  EXPECT_FALSE(script->GetOptionExplicit());
  EXPECT_TRUE(script->GetAddVariablesToGlobalScope());

  // The extra parentheses keep the comma between the template arguments from being read as a
  // separator of macro arguments.
  EXPECT_EQ(TCryptoAlgorithm::Blowfish, (Object<TCryptoOptionsObject, ICryptoOptions>()->GetDefaultCryptoAlgorithm()));
  // Filling in defaults while loading must not count as a change by the user.
  EXPECT_FALSE(service->OptionsList()->IsModified());

  // Each group's kind and section.
  const struct {
    // The name finds the object within its category, the key is the section it is stored under,
    // and the kind decides between the user and the machine file. The name and the key can differ,
    // as for "Script Options" and "Scripting".
    const char16_t* name;
    const char16_t* key;
    TZCOptionType kind;
  } groups[] = {
      {u"Variables", u"Variables", ktUser},
      {u"Validation", u"Validation", ktUser},
      {u"Script Options", u"Scripting", ktUser},
      {u"Logging", u"Lumacron\\Logging", ktMachine},
      {u"Encryption", u"Lumacron\\Encryption", ktUser},
  };
  Ref<IZCOptionsList> list = service->OptionsList();
  // Ends the test on a wrong count, since the loop reads both the list and the table by index.
  ASSERT_EQ(5, list->GetCount());
  for (Integer i = 0; i < 5; ++i) {
    Ref<IZCOptionsObject> o = list->GetOptionsObjectByIndex(i);
    EXPECT_EQ(groups[i].name, o->GetOptionsName());
    EXPECT_EQ(u"Lumacron", o->GetOptionsCategory());
    EXPECT_EQ(groups[i].key, o->GetOptionKey());
    EXPECT_EQ(groups[i].kind, o->GetOptionType());
    EXPECT_EQ(u"|" + String(groups[i].name) + u"|", o->GetScriptOptionsName());
  }
}

// Every value under its name, in the order of writing.
TEST_F(BuiltInOptions, DefaultsAreWrittenUnderTheirNamesInOrder) {
  RegisterAll();
  // Nothing was changed after loading, and the save still writes every stored value with its
  // default.
  service->OptionsList()->SaveOptions(false, false);
  const std::string user = Testing::ReadFileBytes(UserFile());
  EXPECT_EQ(
      "[Variables]\r\nResetVarsOnRunSelected=1\r\nResetVarsOnRunSelectedAndChild=1\r\nResetVarsOnRunFromCurrent=1\r\n"
      "ShowCurrentValueInToolTips=0\r\nVariablesEditDlgProjectWidth=0\r\nVariablesEditDlgSystemWidth=0\r\n"
      "VariablesEditDlgCommentPos=85\r\nEnableVariableSense=1\r\nVariableSenseListTypes=[vsLocal,vsProject,vsSystem,"
      "vsEnvironment,vsPropertySet,vsFileSet,vsActionListParameters]\r\n",
      Section(user, "Variables"));
  // ValidateOnRunFrom has no line here: it is an option that lives only as long as its object.
  EXPECT_EQ("[Validation]\r\nAutoValidation=1\r\nValidateOnRun=1\r\nValidateOnRunSel=1\r\n", Section(user, "Validation"));
  EXPECT_EQ("[Scripting]\r\nEnableScriptDebugging=1\r\nOptionExplicit=0\r\nPythonLibraryDir=\r\n"
            "AddVariablesToGlobalScope=1\r\n",
            Section(user, "Scripting"));
  // The algorithm is stored as its ordinal: 0 is Blowfish, and a later test finds 1 for AES256.
  EXPECT_EQ("[Lumacron\\Encryption]\r\nDefaultCryptoAlgorithm=0\r\n", Section(user, "Lumacron\\Encryption"));
  // The whole file is compared, byte order mark included, so Logging is also shown to be its only
  // section. Enumerations appear as ordinals: format 1 is efHTML, theme 1 is Light and style 0 is
  // Flat. The theme is written although it was never set.
  EXPECT_EQ(
      OptionsTest::Bom() +
          "[Lumacron\\Logging]\r\nConfirmClearLogFile=1\r\nConfirmDeleteRunLog=1\r\nIncludeActionOutput=1\r\n"
          "OnlyIncludeErrorAction=0\r\nLogHistoryCount=25\r\nDefExportFormat=1\r\nDefExportHtmlTheme=1\r\n"
          "DefExportHtmlStyle=0\r\nDefaultHTMLExportTemplate=ConvertLogToHTML.xsl\r\nIncludeActionRunTime=1\r\n"
          "IncludeActionStartTime=1\r\nIncludeActionEndTime=1\r\nIncludeActionType=1\r\nIncludeSummary=1\r\n"
          "IncludeHeading=1\r\nIncludeLineNumbers=1\r\nIncludeSearch=1\r\nIncludeOtherXMLOptions=\r\nAutoCollapse=1\r\n"
          "LiveLogging=0\r\nShowMessagesError=1\r\nShowMessagesInfo=1\r\nShowMessagesSuccess=1\r\n"
          "ShowMessagesWarning=1\r\nShowMessageHierarchy=1\r\nShowHiddenActions=0\r\n"
          "SwitchToLiveLoggingTabIfEnabled=1\r\n",
      Testing::ReadFileBytes(MachineFile()));
}

// A stored theme of 0 (Dark) or 1 (Light) wins. A missing value or 2 means unset, and then the
// host's Theme decides: 1 or no value gives Light, while 0 and 3 give Dark.
TEST_F(BuiltInOptions, AnUnsetExportThemeFollowsTheHostsTheme) {
  const struct {
    const char* user;
    const char* machine;
    TLogExportHtmlTheme theme;
  } cases[] = {
      {"", "", TLogExportHtmlTheme::Light},
      {"[IDEDesignTime]\r\nTheme=1\r\n", "", TLogExportHtmlTheme::Light},
      {"[IDEDesignTime]\r\nTheme=0\r\n", "", TLogExportHtmlTheme::Dark},
      {"[IDEDesignTime]\r\nTheme=3\r\n", "", TLogExportHtmlTheme::Dark},
      {"[IDEDesignTime]\r\nTheme=0\r\n", "[Lumacron\\Logging]\r\nDefExportHtmlTheme=2\r\n", TLogExportHtmlTheme::Dark},
      // a theme of its own stays
      {"[IDEDesignTime]\r\nTheme=0\r\n", "[Lumacron\\Logging]\r\nDefExportHtmlTheme=1\r\n", TLogExportHtmlTheme::Light},
      {"", "[Lumacron\\Logging]\r\nDefExportHtmlTheme=0\r\n", TLogExportHtmlTheme::Dark},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a home of its own, so no file from the case before can supply a value.
    UseHome("case" + std::to_string(n++));
    WriteUserFile(c.user);
    WriteMachineFile(c.machine);
    Register<TZCLogOptions>();
    EXPECT_EQ(c.theme, (Object<TZCLogOptions, IZCLogOptions>()->GetDefLogExportHtmlTheme())) << c.user << c.machine;
  }
}

// Without a stored style, a template other than the standard one gives Custom, while an empty name
// or the standard name in any letter case gives Flat. A valid stored style wins over this: with
// Mine.xsl and style 1 the result is Tree.
TEST_F(BuiltInOptions, TheExportStyleDefaultFollowsTheTemplate) {
  const struct {
    const char* machine;
    TLogExportHTMLStyle style;
  } cases[] = {
      {"DefaultHTMLExportTemplate=Mine.xsl\r\n", TLogExportHTMLStyle::Custom},
      {"DefaultHTMLExportTemplate=convertlogtohtml.XSL\r\n", TLogExportHTMLStyle::Flat},
      {"DefaultHTMLExportTemplate=\r\n", TLogExportHTMLStyle::Flat},
      {"DefaultHTMLExportTemplate=Mine.xsl\r\nDefExportHtmlStyle=1\r\n", TLogExportHTMLStyle::Tree},
      {"DefExportHtmlStyle=7\r\n", TLogExportHTMLStyle::Flat},  // no such style: the default
  };
  int n = 0;
  for (const auto& c : cases) {
    UseHome("case" + std::to_string(n++));
    // Each case holds only the lines of the section, so the header is put in front here; without
    // it the values would belong to no section.
    WriteMachineFile(std::string("[Lumacron\\Logging]\r\n") + c.machine);
    Register<TZCLogOptions>();
    EXPECT_EQ(c.style, (Object<TZCLogOptions, IZCLogOptions>()->GetDefLogExportHtmlStyle())) << c.machine;
  }
}

// The retired vsUser is skipped wherever it stands in the list, and the other kinds are kept. A
// list of vsUser alone gives an empty set, not the defaults, whereas a name that was never known
// brings back the whole default set.
TEST_F(BuiltInOptions, OldCompletionKindsAreDroppedWithoutError) {
  const struct {
    const char* stored;
    TZCVariableSenseListTypes types;
  } cases[] = {
      {"[vsLocal,vsUser,vsProject]", {vsLocal, vsProject}},
      {"[vsUser,vsLocal]", {vsLocal}},
      {"[vsLocal,vsUser]", {vsLocal}},
      {"[vsUser]", {}},
      {"[vsParameters]", {vsParameters}},
      {"[vsNoSuchKind]",
       {vsLocal, vsProject, vsSystem, vsEnvironment, vsPropertySet, vsFileSet, vsActionListParameters}},
  };
  int n = 0;
  for (const auto& c : cases) {
    UseHome("case" + std::to_string(n++));
    WriteUserFile(std::string("[Variables]\r\nVariableSenseListTypes=") + c.stored + "\r\n");
    Register<TZCVariableOptions>();
    EXPECT_EQ(c.types, (Object<TZCVariableOptions, IZCVariableOptions>()->GetVariableSenseListTypes())) << c.stored;
  }
}

// Only the old value is there: it decides, and the object writes the new one beside it without touching the
// old one. (A save of the whole list clears the section first, as it does for every group.)
TEST_F(BuiltInOptions, ScriptDebuggingFollowsTheOldValueWhenTheNewOneIsMissing) {
  // The old switch is off while the default is on, so a false result below can only come from the
  // old value.
  WriteUserFile("[Scripting]\r\nDebugDisplayScriptError=0\r\n");
  Register<TZCScriptDebuggerOptions>();
  Ref<IZCOptionsObject> object = service->LookupOptionsObject(u"Lumacron", u"Script Options");
  EXPECT_FALSE((Object<TZCScriptDebuggerOptions, IZCScriptOptions>()->GetScriptDebugging()));
  Ref<IZCOptionsWriter> store = NewOptionsWriter(ktUser);
  // The object writes under the key the store is set to, so the section is chosen first, and the
  // file is compared only after Commit.
  store->SetKey(u"Scripting", false);
  object->SaveOptions(store);
  store->Commit();
  EXPECT_EQ(OptionsTest::Bom() +
                "[Scripting]\r\nDebugDisplayScriptError=0\r\nEnableScriptDebugging=0\r\nOptionExplicit=0\r\n"
                "PythonLibraryDir=\r\nAddVariablesToGlobalScope=1\r\n",
            Testing::ReadFileBytes(UserFile()));
}

// The section an older version wrote is read once, then replaced by the new one at the next save.
TEST_F(BuiltInOptions, ScriptOptionsAreUpgradedFromTheOldSection) {
  // The first two values are the opposite of their defaults, which shows that they were really
  // taken over. AddVariablesToGlobalScope is absent and therefore gets its default of 1 in the
  // saved text.
  WriteUserFile("[Lumacron_General]\r\nEnableScriptDebugging=0\r\nOptionExplicit=1\r\nPythonLibraryDir=C:\\Py\r\n");
  Register<TZCScriptDebuggerOptions>();
  Ref<IZCOptionsObject> object = service->LookupOptionsObject(u"Lumacron", u"Script Options");
  Ref<IZCScriptOptions> script = Object<TZCScriptDebuggerOptions, IZCScriptOptions>();
  EXPECT_TRUE(object->GetWasUpgraded());
  EXPECT_FALSE(script->GetScriptDebugging());
  EXPECT_TRUE(script->GetOptionExplicit());
  EXPECT_EQ(u"C:\\Py", script->GetPythonLibraryDir());
  service->OptionsList()->SaveOptions(false, false);
  // Comparing the whole file also proves that the old section is gone.
  EXPECT_EQ(OptionsTest::Bom() +
                "[Scripting]\r\nEnableScriptDebugging=0\r\nOptionExplicit=1\r\nPythonLibraryDir=C:\\Py\r\n"
                "AddVariablesToGlobalScope=1\r\n",
            Testing::ReadFileBytes(UserFile()));
}

TEST_F(BuiltInOptions, ValuesThatAreNotStoredComeBackAsTheyStarted) {
  RegisterAll();
  Ref<IZCValidateOptions> validate = Object<TZCValidateOptions, IZCValidateOptions>();
  // Both options are turned off, but only ValidateOnRun is stored. After the reload it is still
  // off, while ValidateOnRunFrom is back to its starting value of true.
  validate->SetValidateOnRunFrom(false);
  validate->SetValidateOnRun(false);
  service->OptionsList()->SaveOptions(false, false);
  service->ResetRegisteredOptionsList();
  // Asked for again because the reference still points to the object from before the reset, which
  // holds the values just set.
  validate = Object<TZCValidateOptions, IZCValidateOptions>();
  EXPECT_TRUE(validate->GetValidateOnRunFrom());
  EXPECT_FALSE(validate->GetValidateOnRun());

  // A one-run override of live logging marks nothing, nor does assigning the list it already holds.
  Ref<TZCLogOptions> log = Object<TZCLogOptions>();
  log->SetLiveLoggingForThisRun(true);
  EXPECT_TRUE(log->GetLiveLogging());
  log->AssignOtherXMLOptions(u"");
  // This one check covers both calls above, so it has to come before the assignment that does mark
  // the object.
  EXPECT_FALSE(log->IsModified());
  log->AssignOtherXMLOptions(u"one\r\ntwo");
  EXPECT_TRUE(log->IsModified());
}

// The extra export options travel as one TAB-delimited line; blanks separate items unless quoted.
TEST_F(BuiltInOptions, TheExtraExportOptionsRoundTrip) {
  Register<TZCLogOptions>();
  Ref<TZCLogOptions> log = Object<TZCLogOptions>();
  // One item of each sort: one that needs no quotes, one that needs them for its blank, and one
  // that contains quotes itself.
  TStringList items;
  items.Add(u"plain");
  items.Add(u"with blank");
  items.Add(u"say \"hi\"");
  log->SetOtherXMLOptions(&items);
  // Search is included by default, so a false value after the reload must have come from the file.
  log->SetIncludeSearch(false);
  service->OptionsList()->SaveOptions(false, false);
  const std::string file = Testing::ReadFileBytes(MachineFile());
  EXPECT_NE(std::string::npos, file.find("IncludeSearch=0\r\n"));
  // An item with a blank is put in quotes, and quotes inside an item are doubled, so the third one
  // is stored as "say ""hi""".
  EXPECT_NE(std::string::npos, file.find("IncludeOtherXMLOptions=plain\t\"with blank\"\t\"say \"\"hi\"\"\"\r\n")) << file;
  service->ResetRegisteredOptionsList();
  log = Object<TZCLogOptions>();
  EXPECT_FALSE(log->GetIncludeSearch());
  EXPECT_EQ(u"plain\r\nwith blank\r\nsay \"hi\"\r\n", log->GetOtherXMLOptions()->Text());

  UseHome("unquoted");
  // Without quotes a blank separates items just as the tab does, so this line yields three items
  // and not two.
  WriteMachineFile("[Lumacron\\Logging]\r\nIncludeOtherXMLOptions=a b\tc\r\n");
  Register<TZCLogOptions>();
  EXPECT_EQ(u"a\r\nb\r\nc\r\n", Object<TZCLogOptions>()->GetOtherXMLOptions()->Text());
}

// The encryption options hold no value of their own: they switch what every option object encrypts with.
TEST_F(BuiltInOptions, TheEncryptionOptionsSwitchTheAlgorithmOfAllOptionObjects) {
  RegisterAll();
  Ref<ICryptoOptions> crypto = Object<TCryptoOptionsObject, ICryptoOptions>();
  Ref<TZCLogOptions> other = Object<TZCLogOptions>();
  const String blowfish = other->EncryptString(u"secret");
  // Decrypting with an explicitly named algorithm shows which one was used; the object's own
  // method would follow the current setting.
  EXPECT_EQ(u"secret", TCryptoUtils::DecryptString(TCryptoAlgorithm::Blowfish, blowfish));
  crypto->SetDefaultCryptoAlgorithm(TCryptoAlgorithm::AES256);
  EXPECT_TRUE(Object<TCryptoOptionsObject>()->IsModified());
  // The change was made through the encryption options, yet this separate object encrypts with
  // AES256 from now on, because the algorithm is shared by all option objects.
  const String aes = other->EncryptString(u"secret");
  EXPECT_EQ(u"secret", TCryptoUtils::DecryptString(TCryptoAlgorithm::AES256, aes));
  EXPECT_EQ(u"secret", other->DecryptString(aes));
  service->OptionsList()->SaveOptions(false, false);
  EXPECT_NE(std::string::npos,
            Testing::ReadFileBytes(UserFile()).find("[Lumacron\\Encryption]\r\nDefaultCryptoAlgorithm=1\r\n"));

  // Loading sets it again; an ordinal this version does not know means Blowfish.
  TZCOptionsObject::AssignDefaultCryptoAlgorithm(TCryptoAlgorithm::Blowfish);
  service->ResetRegisteredOptionsList();
  // Called for its effect and not its result: asking for the list loads the objects, and loading
  // the encryption group sets the shared algorithm. It was put back to Blowfish above, so AES256
  // can only come from the file.
  service->OptionsList();
  EXPECT_EQ(TCryptoAlgorithm::AES256, TZCOptionsObject::DefaultCryptoAlgorithm());
  UseHome("unknown");
  WriteUserFile("[Lumacron\\Encryption]\r\nDefaultCryptoAlgorithm=9\r\n");
  Register<TCryptoOptionsObject>();
  // The shared algorithm is still AES256 at this point, so finding Blowfish afterwards shows that
  // the unknown ordinal 9 replaces the setting and does not just leave it alone.
  service->OptionsList();
  EXPECT_EQ(TCryptoAlgorithm::Blowfish, TZCOptionsObject::DefaultCryptoAlgorithm());
}

}  // namespace
}  // namespace Kestrix
