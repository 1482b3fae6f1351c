// The variable actions: the modifiers, the typed stores and their messages, append, reset, the defined test
// and the run-time definition of project variables.
#include "Core/Actions/Kestrix.Core.Actions.VariableActions.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "DataActionsTestSupport.h"
#include "RTL/DateUtils.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {
namespace {

using Lines = std::vector<String>;

class VariableActionsRun : public ::testing::Test {
 protected:
  VariableActionsRun() {
    AddVariable(Project->Variables, u"V", TVariableType::btString, u"World");
    AddVariable(Project->Variables, u"P", TVariableType::btPassword, u"");
    AddVariable(Project->Variables, u"D", TVariableType::btVariant, u"");
    // A date-time counts days, so adding 0.5 gives noon on 29 February 2024. It is stored as a
    // variant because text would lose the date type that the copy test checks.
    Project->Variables->GetVariable(u"D")->SetAsVariant(Variant::FromDateTime(EncodeDate(2024, 2, 29) + 0.5));
  }
  // Properties are set in the order listed. That matters where one setter feeds another, as Token
  // does NewValue.
  template <class T>
  Ref<T> Action(std::initializer_list<std::pair<const char16_t*, const char16_t*>> props) {
    Ref<T> a = Make<T>();
    a->SetRootObject(Ref<ISerializable>(Project.get()));
    for (const auto& [name, value] : props) SetPropAsString(a.get(), name, value);
    return a;
  }
  Variant Value(const String& name) { return Project->Variables->GetVariableValue(name); }

  Ref<TStandInProject> Project = MakeProject();
};

TEST_F(VariableActionsRun, EachModifierChangesTheValueAndSaysSo) {
  // Each row is one modifier applied to one input. The result is what must be stored in V and also
  // what the log must quote.
  struct Case {
    const char16_t* modifier;
    const char16_t* value;
    const char16_t* result;
    const char16_t* message;  // "I:" or "W:" and the modifier's text
  };
  // Some rows mark limits. Excluding a trailing delimiter takes off one, so two backslashes leave
  // one. A dot in a folder name is no extension: "/a.b/c" has none to extract or remove. Quotes
  // are stripped only as a matching pair with something inside, so '' and 'ab" stay as they are.
  // Adding single quotes to "abc" replaces the double ones already there.
  const Case cases[] = {
      {u"smTrim", u"  a b  ", u"a b", u"I:Value trimmed."},
      {u"smTrimLeft", u"  a ", u"a ", u"I:Value left trimmed."},
      {u"smTrimRight", u"  a ", u"  a", u"I:Value right trimmed."},
      {u"smIncludeTrailingBackSlash", u"/tmp/x", u"/tmp/x/", u"I:Included trailing path delimiter on value."},
      {u"smIncludeTrailingBackSlash", u"C:\\dir\\", u"C:\\dir\\", u"I:Included trailing path delimiter on value."},
      {u"smExcludeTrailingBackSlash", u"/tmp/x/", u"/tmp/x", u"I:Excluded trailing path delimiter on value."},
      {u"smExcludeTrailingBackSlash", u"C:\\dir\\\\", u"C:\\dir\\", u"I:Excluded trailing path delimiter on value."},
      {u"smExtractFileName", u"C:\\dir\\file.txt", u"file.txt", u"I:Extracted filename from value."},
      {u"smExtractFileName", u"C:file.txt", u"file.txt", u"I:Extracted filename from value."},
      {u"smExtractFilePath", u"/a/b.c", u"/a/", u"I:Extracted file path from value."},
      {u"smExtractFileDrive", u"C:\\dir\\f", u"C:", u"I:Extracted file drive from value."},
      {u"smExtractFileDrive", u"//srv/share/x/y", u"//srv/share", u"I:Extracted file drive from value."},
      {u"smExtractFileDrive", u"/usr/lib", u"", u"I:Extracted file drive from value."},
      {u"smExtractFileExt", u"/a.b/c.tar.gz", u".gz", u"I:Extracted file extension from value."},
      {u"smExtractFileExt", u"/a.b/c", u"", u"I:Extracted file extension from value."},
      {u"smShortFileName", u"/a/long name.txt", u"/a/long name.txt", u"I:Converted to short file name."},
      {u"smShortFileName", u"a;;b", u"a", u"I:Converted to short file name."},
      {u"smShortFileName", u"\"x y\";z", u"x y;z", u"I:Converted to short file name."},
      {u"smAddQuotes", u"\"abc\"", u"'abc'", u"I:Quoted value."},
      {u"smAddDoubleQuotes", u"abc", u"\"abc\"", u"I:Double quoted value."},
      {u"smStripQuotes", u"'ab'", u"ab", u"I:Quotes stripped from value."},
      {u"smStripQuotes", u"''", u"''", u"I:Quotes stripped from value."},
      {u"smStripQuotes", u"'ab\"", u"'ab\"", u"I:Quotes stripped from value."},
      {u"smIncrement", u"41", u"42", u"I:Value incremented."},
      {u"smIncrement", u"-653268", u"-653268", u"W:Value not incremented as it does not seem to be an integer"},
      {u"smDeincrement", u"1", u"0", u"I:Value decremented."},
      {u"smDeincrement", u"x", u"x", u"W:Value not decremented as it does not seem to be an integer"},
      {u"smLowerCase", u"ÄBC", u"äbc", u"I:Converted value to lower case."},
      {u"smUpperCase", u"äbc", u"ÄBC", u"I:Converted value to upper case."},
      {u"smEncrypt", u"", u"", u"I:Encrypted value."},
      {u"smDecrypt", u"", u"", u"I:Decrypted value."},
      {u"smRemoveFileExt", u"/a.b/c.txt", u"/a.b/c", u"I:Removed file extension from value."},
      {u"smRemoveFileExt", u"/a.b/c", u"/a.b/c", u"I:Removed file extension from value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.modifier) + u" " + c.value));
    // Expansion is off so that the modifier gets the text exactly as the row has it, and ftString
    // keeps "42" from being stored as an integer. NewValue is given each time, so what the
    // previous row left in V has no effect.
    auto a = Action<TSetVariableAction>({{u"VariableName", u"V"},
                                         {u"NewValue", c.value},
                                         {u"Modifier", c.modifier},
                                         {u"ForceType", u"ftString"},
                                         {u"DoExpandExpression", u"False"}});
    const TActionRun run = RunAction(a.get());
    // Holds for the "W:" rows too: a value that cannot be incremented or decremented is stored
    // unchanged and the action still succeeds.
    EXPECT_TRUE(run.Result);
    // The order is fixed: the modifier reports first, then the store quotes the value after
    // modification, then success.
    EXPECT_EQ(Lines({c.message, u"I:Variable V set to (string): " + String(c.result), u"S:Success"}), run.Messages);
    EXPECT_EQ(String(c.result), VarToStr(Value(u"V")));
  }
}

TEST_F(VariableActionsRun, EncryptAndDecryptUseTheSettingKey) {
  // The key belongs to the engine and not to this test, so it is kept here to be put back after
  // another one has been tried.
  const String key = GetSetVariableEncryptionKey();
  EXPECT_EQ(u"mzq7rtw2hpxn@kbyc8s", key);
  auto encrypt = Action<TSetVariableAction>(
      {{u"VariableName", u"V"}, {u"NewValue", u"secret"}, {u"Modifier", u"smEncrypt"}, {u"ForceType", u"ftString"}});
  ASSERT_TRUE(RunAction(encrypt.get()).Result);
  const String cipher = VarToStr(Value(u"V"));
  EXPECT_NE(u"secret", cipher);
  // The modifier must give the same cipher as a direct call with the setting key. This can be
  // compared because equal text and key give equal output.
  EXPECT_EQ(cipher, TCryptoUtils::EncryptStringWithKey(TCryptoAlgorithm::Blowfish, u"secret", key));
  // With ApplyToExisting the modifier works on what V already holds, here the cipher from the step
  // above, so no NewValue is given. The same action is run again further down.
  auto decrypt = Action<TSetVariableAction>({{u"VariableName", u"V"}, {u"ApplyToExisting", u"True"},
                                             {u"Modifier", u"smDecrypt"}, {u"ForceType", u"ftString"}});
  ASSERT_TRUE(RunAction(decrypt.get()).Result);
  EXPECT_EQ(u"secret", VarToStr(Value(u"V")));

  // Another key set for the engine takes over, and the old cipher no longer opens to the text.
  SetSetVariableEncryptionKey(u"another key");
  // The first decryption left "secret" in V, so the cipher has to go back before the second
  // attempt.
  Project->Variables->SetVariableValue(u"V", Variant(cipher));
  // The result is left unchecked, as the test asks only that V does not end up holding the plain
  // text.
  RunAction(decrypt.get());
  // Put back before the remaining checks, because later tests in this process use the same key.
  SetSetVariableEncryptionKey(key);
  EXPECT_NE(u"secret", VarToStr(Value(u"V")));
  // An empty key is refused with an exception instead of being set.
  EXPECT_THROW(SetSetVariableEncryptionKey(u""), EArgumentException);
}

TEST(CreateValueType, PicksTheBestFittingType) {
  struct Case {
    const char16_t* text;
    TVarType type;
    const char16_t* shown;
  };
  // Numbers are preferred to booleans and text, and text is what remains when nothing else fits,
  // the empty string included. Boolean words match in either case and are shown as "True" or
  // "False". "-989898999" is the odd row: it would fit a 32-bit integer, yet it must come back as
  // a double.
  const Case cases[] = {
      {u"42", varInteger, u"42"},           {u"4.5", varDouble, u"4.5"},     {u"true", varBoolean, u"True"},
      {u"abc", varUString, u"abc"},         {u"", varUString, u""},          {u"-989898999", varDouble, u"-989898999"},
      {u"FALSE", varBoolean, u"False"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.text));
    const Variant v = CreateValueType(Variant(c.text));
    // Type and text are both checked, since 42 looks the same as an integer and as a string.
    EXPECT_EQ(c.type, VarType(v));
    EXPECT_EQ(String(c.shown), VarToStr(v));
  }
  // Null is turned into a string variant and does not stay null.
  EXPECT_EQ(varUString, VarType(CreateValueType(Variant::Null())));
}

TEST_F(VariableActionsRun, TypedStoresAndTheirMessages) {
  // A variant variable keeps whatever type it is given, so the type read back is the one the
  // action chose and not one imposed by the variable.
  AddVariable(Project->Variables, u"ANY", TVariableType::btVariant, u"");
  struct Case {
    const char16_t* force;
    const char16_t* value;
    TVarType type;
    const char16_t* message;
  };
  // ftDefault picks the type from the text and names none in its message; the forced types are
  // named in brackets. The message quotes the text as entered, so the boolean row says "true" and
  // not "True". A forced password is stored as a plain string and masked only in the log.
  const Case cases[] = {
      {u"ftDefault", u"42", varInteger, u"I:Variable ANY set to: 42"},
      {u"ftDefault", u"4.5", varDouble, u"I:Variable ANY set to: 4.5"},
      {u"ftDefault", u"abc", varUString, u"I:Variable ANY set to: abc"},
      {u"ftString", u"42", varUString, u"I:Variable ANY set to (string): 42"},
      {u"ftInteger", u"42", varInteger, u"I:Variable ANY set to (integer): 42"},
      {u"ftFloat", u"2.5", varDouble, u"I:Variable ANY set to (float): 2.5"},
      {u"ftBoolean", u"true", varBoolean, u"I:Variable ANY set to (boolean): true"},
      {u"ftPassword", u"hunter2", varUString, u"I:Variable ANY set to (password): ****"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.force) + u" " + c.value));
    auto a = Action<TSetVariableAction>({{u"VariableName", u"ANY"}, {u"NewValue", c.value}, {u"ForceType", c.force}});
    const TActionRun run = RunAction(a.get());
    EXPECT_TRUE(run.Result);
    EXPECT_EQ(Lines({c.message, u"S:Success"}), run.Messages);
    // Read as a variant because the type is the point: rows one and four both hold 42, first as an
    // integer and then as a string.
    const Variant v = Project->Variables->GetVariable(u"ANY")->GetAsVariant();
    EXPECT_EQ(c.type, VarType(v));
  }
}

TEST_F(VariableActionsRun, FailuresNameTheVariableThenTheReason) {
  // A failing row lists two messages: the first gives the variable and the value, the second the
  // reason. An empty name leaves two spaces in the first, as nothing stands between "Variable :"
  // and "to".
  struct Case {
    const char16_t* name;
    const char16_t* force;
    const char16_t* value;
    Lines messages;
  };
  const Case cases[] = {
      {u"X", u"ftString", u"v", {u"E:Unable to Set Variable : X to : v", u"E:Variable X no longer defined."}},
      {u"", u"ftString", u"v", {u"E:Unable to Set Variable :  to : v", u"E:No Variable specified"}},
      {u"V", u"ftInteger", u"abc", {u"E:Unable to Set Variable : V to : abc", u"E:'abc' is not a valid integer value"}},
      // A password target never shows its value, whichever type is forced.
      {u"P", u"ftInteger", u"hunter2", {u"E:Unable to Set Variable : P to : ****", u"E:'****' is not a valid integer value"}},
      {u"V", u"ftPassword", u"abc", {u"I:Variable V set to (password): ****", u"S:Success"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.name) + u" " + c.force));
    auto a = Action<TSetVariableAction>({{u"VariableName", c.name}, {u"NewValue", c.value}, {u"ForceType", c.force}});
    const TActionRun run = RunAction(a.get());
    // The expected result is read off the last message, so a row meant to succeed has to end in
    // "S:Success".
    EXPECT_EQ(c.messages.back() == u"S:Success", run.Result);
    EXPECT_EQ(c.messages, run.Messages);
  }
}

TEST_F(VariableActionsRun, APasswordVariableIsNeverLoggedInClear) {
  // No type is forced here, so the masking comes from P being a password variable.
  auto a = Action<TSetVariableAction>({{u"VariableName", u"P"}, {u"NewValue", u"hunter2"}, {u"Modifier", u"smTrim"}});
  const TActionRun run = RunAction(a.get());
  EXPECT_TRUE(run.Result);
  EXPECT_EQ(Lines({u"I:Value trimmed.", u"I:Variable P set to: ****", u"S:Success"}), run.Messages);
  // Masking affects the message alone; the variable must hold the real text.
  EXPECT_EQ(u"hunter2", VarToStr(Project->Variables->GetVariable(u"P")->GetAsVariant()));
}

// Copying a password into a plain variable copies the value; every message that would quote it, the error
// text the run keeps included, shows "****".
TEST_F(VariableActionsRun, CopyingAPasswordShowsItMaskedInEveryMessage) {
  // A single reference copies a password's default, an expansion its value: both are the password.
  Ref<IVariable> password = Project->Variables->GetVariable(u"P");
  password->SetDefaultValue(u"hunter2");
  Project->Variables->SetVariableValue(u"P", Variant(String(u"hunter2")));
  struct Case {
    const char16_t* force;
    const char16_t* value;
    const char16_t* stored;  // empty: the set fails
    Lines messages;
  };
  // The first row is a lone reference, the second an expansion inside other text, where just the
  // password parts are masked. In the third, the first message quotes %P% as written, and the
  // reason would quote the expanded value, so it is masked there.
  const Case cases[] = {
      {u"ftDefault", u"%P%", u"hunter2", {u"I:Variable V set to: ****", u"S:Success"}},
      {u"ftString", u"[$(P)] and %P%", u"[hunter2] and hunter2",
       {u"I:Variable V set to (string): [****] and ****", u"S:Success"}},
      {u"ftInteger", u"%P%", u"", {u"E:Unable to Set Variable : V to : %P%", u"E:'****' is not a valid integer value"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.force) + u" " + c.value));
    // Resets V for each row. The failing row must find "World" untouched, not "[hunter2] and
    // hunter2" from the row before.
    Project->Variables->SetVariableValue(u"V", Variant(String(u"World")));
    auto a = Action<TSetVariableAction>({{u"VariableName", u"V"}, {u"NewValue", c.value}, {u"ForceType", c.force}});
    const TActionRun run = RunAction(a.get());
    EXPECT_EQ(String(c.stored).empty(), !run.Result);
    EXPECT_EQ(c.messages, run.Messages);
    // The action keeps its error text apart from the logged messages, so masking one would not
    // cover the other.
    EXPECT_EQ(String::npos, a->GetErrors().find(u"hunter2")) << StringToUTF8(a->GetErrors());
    // On failure V must still have the value it had before the run.
    EXPECT_EQ(String(c.stored).empty() ? String(u"World") : String(c.stored), VarToStr(Value(u"V")));
  }
  password->SetDefaultValue(String());
  Project->Variables->SetVariableValue(u"P", Variant(String()));
}

TEST_F(VariableActionsRun, ASingleDateTimeReferenceIsCopiedUnchanged) {
  const Variant before = Value(u"D");
  AddVariable(Project->Variables, u"W", TVariableType::btVariant, u"");
  // Both ways of writing a reference must take the same path, which copies the variant and not its
  // text.
  for (const char16_t* reference : {u"%D%", u"$(D)"}) {
    SCOPED_TRACE(StringToUTF8(reference));
    // An upper-case modifier is set on purpose. The single message expected below shows that it is
    // passed over here, as a modifier that ran would log a line of its own.
    auto a = Action<TSetVariableAction>({{u"VariableName", u"W"},
                                         {u"NewValue", reference},
                                         {u"Modifier", u"smUpperCase"},
                                         {u"ForceType", u"ftDateTime"}});
    const TActionRun run = RunAction(a.get());
    EXPECT_TRUE(run.Result);
    ASSERT_EQ(1u, run.Messages.size());
    // Checks only the start of the message, because the rest is a date written as text, whose form
    // can depend on locale settings.
    EXPECT_EQ(0u, run.Messages[0].find(u"I:Variable W set to (datetime): ")) << StringToUTF8(run.Messages[0]);
    EXPECT_EQ(varDate, VarType(Value(u"W")));
    // Exact equality is fair here, since the value is copied and makes no trip through text.
    EXPECT_EQ(before.AsDateTime(), Value(u"W").AsDateTime());
  }
}

TEST_F(VariableActionsRun, APasswordActionStoresItsTokenAlone) {
  auto a = Action<TSetVariableAction>({{u"VariableName", u"V"}, {u"NewValue", u"hunter2"}, {u"ForceType", u"ftPassword"}});
  // IsStored tells whether a property would be written when the action is saved. For a password
  // action Token is and NewValue is not, so the clear text stays out of the saved project.
  TClass cls = ClassInfo<TSetVariableAction>();
  EXPECT_TRUE(cls->FindProperty(u"Token")->IsStored(a.get()));
  EXPECT_FALSE(cls->FindProperty(u"NewValue")->IsStored(a.get()));
  const String token = GetPropAsString(a.get(), u"Token");
  // The token is made with EncryptString, which takes no key argument, so it does not depend on
  // the key used by the smEncrypt modifier.
  EXPECT_EQ(token, TCryptoUtils::EncryptString(TCryptoAlgorithm::Blowfish, u"hunter2"));
  // The value is masked in the description as well, with five stars where the messages use four.
  // The empty brackets are the place of a modifier.
  EXPECT_EQ(u"Set Variable V to *****[  ]", a->GetFormattedDescription());

  // Plays the part of loading a saved action: setting Token alone must bring NewValue back, even
  // though ForceType is set after it.
  auto b = Action<TSetVariableAction>({{u"Token", token.c_str()}, {u"ForceType", u"ftPassword"}});
  EXPECT_EQ(u"hunter2", GetPropAsString(b.get(), u"NewValue"));
  // Which of the two is stored follows the current ForceType, so switching the type on a loaded
  // action swaps them.
  SetPropAsString(b.get(), u"ForceType", u"ftString");
  EXPECT_FALSE(cls->FindProperty(u"Token")->IsStored(b.get()));
  EXPECT_TRUE(cls->FindProperty(u"NewValue")->IsStored(b.get()));
}

TEST_F(VariableActionsRun, Descriptions) {
  struct Case {
    // An initializer_list does not own its elements. They live as long as the local table does, so
    // a row's list must not be kept beyond the test.
    std::initializer_list<std::pair<const char16_t*, const char16_t*>> props;
    const char16_t* description;
  };
  // Three forms: a new value followed by its modifier, a modifier applied to the existing value,
  // and, with a type forced and no modifier, the wording about forcing the variable.
  const Case cases[] = {
      {{{u"VariableName", u"V"}, {u"NewValue", u"x"}, {u"Modifier", u"smTrim"}}, u"Set Variable V to x[ Trim ]"},
      {{{u"VariableName", u"V"}, {u"ApplyToExisting", u"True"}, {u"Modifier", u"smTrim"}},
       u"Set Variable [ Trim variable V ]"},
      {{{u"VariableName", u"V"}, {u"ApplyToExisting", u"True"}, {u"ForceType", u"ftFloat"}},
       u"Force variable V to a Float"},
  };
  // Each description is built without running the action, from its properties alone.
  for (const Case& c : cases) EXPECT_EQ(String(c.description), Action<TSetVariableAction>(c.props)->GetFormattedDescription());
  EXPECT_EQ(u"Append To Variable[V]", Action<TAppendToVariableAction>({{u"VariableName", u"V"}})->GetFormattedDescription());
  EXPECT_EQ(u"Reset variable V to default", Action<TZCResetVariableAction>({{u"ZCVariable", u"V"}})->GetFormattedDescription());
  EXPECT_EQ(u"If Variable Defined [V]", Action<TZCIfVariableDefined>({{u"ZCVariable", u"V"}})->GetFormattedDescription());
  EXPECT_EQ(u"Define Variable (Deprecated) [ Project : N]",
            Action<TZCDefineVariableAction>({{u"ZCVariable", u"N"}})->GetFormattedDescription());
}

TEST_F(VariableActionsRun, AppendGoesThroughTheNamespace) {
  struct Case {
    const char16_t* separator;
    const char16_t* result;
  };
  const Case cases[] = {{u"sepNone", u"ab"}, {u"sepCRLF", u"a\r\nb"}, {u"sepTab", u"a\tb"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.separator));
    // Starts again from "a" in each row, as the append builds on the current value: without this
    // the second row would give "ab\r\nb".
    Project->Variables->SetVariableValue(u"V", Variant(u"a"));
    auto a = Action<TAppendToVariableAction>({{u"VariableName", u"V"}, {u"NewValue", u"b"}, {u"Separator", c.separator}});
    const TActionRun run = RunAction(a.get());
    EXPECT_TRUE(run.Result);
    // The success message names the variable but not the value.
    EXPECT_EQ(Lines({u"S:Value appended to variable : V"}), run.Messages);
    EXPECT_EQ(String(c.result), VarToStr(Value(u"V")));
  }
  // X does not exist, so the append must fail and not create it. The message quotes %V% as
  // written, unlike a successful append, which uses the expanded text.
  auto missing = Action<TAppendToVariableAction>({{u"VariableName", u"X"}, {u"NewValue", u"%V%"}});
  const TActionRun run = RunAction(missing.get());
  EXPECT_FALSE(run.Result);
  EXPECT_EQ(Lines({u"E:Unable to Append to Variable : X to : %V%", u"E:Variable X is not defined or in scope."}),
            run.Messages);
}

TEST_F(VariableActionsRun, ResetPutsTheDefaultBack) {
  // Moves the current value away from the default first, so that finding "World" afterwards can
  // only come from the reset.
  Project->Variables->SetVariableValue(u"V", Variant(u"changed"));
  auto a = Action<TZCResetVariableAction>({{u"ZCVariable", u"V"}});
  EXPECT_TRUE(RunAction(a.get()).Result);
  EXPECT_EQ(u"World", VarToStr(Value(u"V")));
}

TEST_F(VariableActionsRun, IfVariableDefinedDecidesAndSkips) {
  // Two outcomes are kept apart: result says whether the action succeeded, test whether its
  // children should run. A missing variable normally gives true and false, as a condition that
  // does not hold is no failure.
  struct Case {
    const char16_t* name;
    bool invert;
    bool failIfNotDefined;
    bool result;
    bool test;
    Lines messages;
  };
  // Invert turns the test round but not the message, which still states whether the variable is
  // defined. FailIfNotDefined makes a false test a failure, so combined with Invert it fails
  // because V is defined. An empty name fails before any lookup.
  const Case cases[] = {
      {u"V", false, false, true, true, {u"I:Variable V is defined."}},
      {u"X", false, false, true, false, {u"I:Variable X is not defined."}},
      {u"V", true, false, true, false, {u"I:Variable V is defined."}},
      {u"V", true, true, false, false, {u"I:Variable V is defined.", u"E:Failing because variable is already defined."}},
      {u"X", false, true, false, false, {u"I:Variable X is not defined.", u"E:Failing because variable is not defined."}},
      {u"", false, false, false, false, {u"E:Variable Name is empty"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.name) + (c.invert ? u" invert" : u"") + (c.failIfNotDefined ? u" fail" : u"")));
    auto a = Action<TZCIfVariableDefined>({{u"ZCVariable", c.name},
                                           {u"Invert", c.invert ? u"True" : u"False"},
                                           {u"FailIfNotDefined", c.failIfNotDefined ? u"True" : u"False"}});
    // Gives the action a running status to start from, so that the skipped status checked below is
    // a change it made itself.
    a->SetActionStatus(TZCActionStatus::bsRunning);
    const TActionRun run = RunAction(a.get());
    EXPECT_EQ(c.result, run.Result);
    EXPECT_EQ(c.messages, run.Messages);
    EXPECT_EQ(c.test, a->TestResult());
    TZCNextAction next = TZCNextAction::naFirstChild;
    // Asks where to go before the children run. A true test enters the first child; a false one
    // moves on to the parent's next sibling, past the whole block.
    a->GetNextActionSource(TZCNextActionSourceState::nsBeforeChildren, next);
    EXPECT_EQ(c.test ? TZCNextAction::naFirstChild : TZCNextAction::naParentNextSibling, next);
    // Checked only where the action succeeded with a false test, since a failed run is not a
    // skipped one.
    if (c.result && !c.test) {
      EXPECT_EQ(TZCActionStatus::bsCompletedSkipped, a->GetActionStatus());
    }
  }
  EXPECT_EQ(TZCActionType::atIfThenAction, Make<TZCIfVariableDefined>()->GetActionType());
}

// A project object of the test's own, to hold a name.
class TNamedObject : public TInterfacedObject, public virtual IProjectObject {
 public:
  explicit TNamedObject(const String& name) : FName(name) {}
  // The comma expression assigns first and then returns S_OK, so each accessor fits on one line.
  // The category is the one for file sets.
  HRESULT Get_Category(String& value) override { return value = cFileSetObjectCategory, S_OK; }
  HRESULT Get_Name(String& value) override { return value = FName, S_OK; }
  HRESULT Set_Name(const String& value) override { return FName = value, S_OK; }
  HRESULT Reset() override { return S_OK; }

 private:
  String FName;
};

class DefineVariable : public ::testing::Test {
 protected:
  DefineVariable() {
    Vars = Project->GetVariables();
    Vars->AddVariable(u"OLD", u"", TVariableType::btInteger, u"", u"1", false, false, false, u"", u"");
    // Makes the current value 5, so that %OLD% expands to 5 and the rows for an existing variable
    // have a known value to compare.
    Vars->GetVariable(u"OLD")->SetAsString(u"5");
  }
  // The project is the process's own: what a test adds goes again.
  ~DefineVariable() override {
    // NEWVAR exists only after the test that defines it, so each name is checked before it is
    // removed.
    for (const char16_t* name : {u"OLD", u"NEWVAR"})
      if (Vars->ContainsVariable(name)) Vars->RemoveVariable(name);
  }
  Ref<TZCDefineVariableAction> Action(std::initializer_list<std::pair<const char16_t*, const char16_t*>> props) {
    auto a = Make<TZCDefineVariableAction>();
    a->SetRootObject(Supports<ISerializable>(Project));
    for (const auto& [name, value] : props) SetPropAsString(a.get(), name, value);
    return a;
  }
  // Declared before Vars and set before the constructor body, which takes the namespace from it.
  Ref<IZCProject> Project = TCoreIoC::Resolve<IZCProject>();
  Ref<IVariableNameSpace> Vars;
};

TEST_F(DefineVariable, ANewVariableJoinsTheProject) {
  // Expansion happens before the variable is defined: %OLD% gives the current value 5, and the x
  // after it makes "5x", which is then the default.
  auto a = Action({{u"ZCVariable", u"NEWVAR"}, {u"DefaultValue", u"%OLD%x"}, {u"ExpandExpressionBeforeSetting", u"True"},
                   {u"BasicType", u"btString"}, {u"Macro", u"False"}});
  const TActionRun run = RunAction(a.get(), Project);
  EXPECT_TRUE(run.Result);
  EXPECT_EQ(Lines({u"S:New project variable NEWVAR defined.", u"S:Default value : 5x"}), run.Messages);
  Ref<IVariable> v = Vars->GetVariable(u"NEWVAR");
  // Stops the test here if the variable was not created, as the lines below call through the
  // reference.
  ASSERT_TRUE(v);
  // Variables defined during a run are put in a group of their own.
  EXPECT_EQ(u"Runtime Defined", v->GetGroupName());
  EXPECT_EQ(TVariableType::btString, v->GetVariableType());
  // A new variable takes the expanded default as its current value too, so both must read "5x".
  EXPECT_EQ(u"5x", v->GetAsString());
  EXPECT_EQ(u"5x", v->GetDefaultValue());
}

TEST_F(DefineVariable, AnExistingVariable) {
  struct Case {
    std::initializer_list<std::pair<const char16_t*, const char16_t*>> props;
    bool result;
    Lines messages;
    const char16_t* value;
  };
  // The rows share OLD and run in order without a reset. The first two leave its value at 5, one
  // by failing and one by only warning. The third sets the default to 5, and the last changes
  // default, options and value together.
  const Case cases[] = {
      {{{u"FailIfAlreadyDefined", u"True"}}, false, {u"E:Error: Variable OLD is already defined."}, u"5"},
      {{{u"SetDefaultIfUndefined", u"False"}}, true, {u"W:Warning: Variable OLD is already defined."}, u"5"},
      // The current value equals the default once typed alike: the variable is set to it.
      {{{u"DefaultValue", u"5"}},
       true,
       {u"W:Warning: Variable OLD is already defined.", u"I:Setting default to 5"},
       u"5"},
      {{{u"DefaultValue", u"7"}, {u"SetOptionsIfDefined", u"True"}, {u"Persistent", u"True"}},
       true,
       {u"W:Warning: Variable OLD is already defined.", u"I:Setting default to 7", u"I:Setting variable options...",
        u"I:Setting Macro to False", u"I:Setting Persistent to True",
        u"I:Setting \"Make Available as Environment\" to False"},
       // The variable holds a 64-bit integer and the typed default a 32-bit one: types that differ make the
       // current value count as the default, so the variable takes it.
       u"7"},
  };
  for (const Case& c : cases) {
    auto a = Action({{u"ZCVariable", u"OLD"}});
    // Laid over the action after its name is set, so each row lists only the properties it is
    // about.
    for (const auto& [name, value] : c.props) SetPropAsString(a.get(), name, value);
    const TActionRun run = RunAction(a.get(), Project);
    EXPECT_EQ(c.result, run.Result);
    EXPECT_EQ(c.messages, run.Messages);
    // The value is checked after failing rows too, where it must not have moved.
    EXPECT_EQ(String(c.value), Vars->GetVariable(u"OLD")->GetAsString());
  }
  // The default and the persistent flag left by the last row, whose messages announced both.
  EXPECT_EQ(u"7", Vars->GetVariable(u"OLD")->GetDefaultValue());
  EXPECT_TRUE(Vars->GetVariable(u"OLD")->GetIsPersistent());
}

TEST_F(DefineVariable, ANameHeldByAProjectObjectFails) {
  Ref<IProjectObjectService> objects = Project->GetProjectObjectService();
  // Takes its own reference before the temporary one returned by Make goes at the end of the
  // statement.
  Ref<IProjectObject> set(Make<TNamedObject>(u"MYFILES").get());
  objects->RegisterObject(set);
  auto a = Action({{u"ZCVariable", u"MYFILES"}});
  const TActionRun run = RunAction(a.get(), Project);
  // Taken out again before the checks, because the project outlives this test and the name would
  // stay occupied.
  objects->UnRegisterObject(set);
  EXPECT_FALSE(run.Result);
  EXPECT_EQ(Lines({u"E:A project object named MYFILES is already defined in this project."}), run.Messages);
  // The name clash must be found before anything is added, so no variable of that name may be left
  // behind.
  EXPECT_FALSE(Vars->IsVariableDefined(u"MYFILES"));
}

TEST(VariableActionsRegistration, EachRowRegistersItsClassUnderVariables) {
  using namespace Kestrix::VariableActions;
  // Each entry is the category and the display name joined by a bar, in the same order as the
  // functions passed to RegisteredTypes. A renamed, moved or reordered row therefore shows up
  // here.
  EXPECT_EQ(Lines({u"Variables|Append To Variable", u"Variables|Set Variable", u"Variables|If Variable Defined",
                   u"Variables|Reset Variable to Default", u"Variables|Define Variable (Deprecated)"}),
            RegisteredTypes({RegisterAppendToVariable, RegisterSetVariable, RegisterIfVariableDefined,
                             RegisterResetVariable, RegisterDefineVariable}));
}

}  // namespace
}  // namespace Kestrix::Testing
