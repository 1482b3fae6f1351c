/*
 * Builds a chain of four nested variable namespaces and checks what callers rely on: lookups that
 * climb the chain, changes and the records they send, resets ordered by dependency, copies, clones
 * and proxies, locking between threads, and password masking. A test adds variables to some level,
 * acts through the same or an inner namespace, and then looks at the owner. Resets are checked
 * through the final values or through the order in which defaults reach the expander. Change
 * records are read back from a recording channel set on the project namespace.
 */
#include <atomic>
#include <map>
#include <thread>

#include "Core/Variables/Kestrix.Core.Variables.Exceptions.h"
#include "Kestrix.Core/Core/Variables/VariablesTestSupport.h"
#include "RTL/Classes.h"

namespace Kestrix {
namespace {

using Testing::MessageOf;
using Testing::NewGuard;
using Testing::NamespaceExpander;
using Testing::TRecordingChannel;

// Environment <- Application <- Project <- Local, as a run chains them.
class NamespaceTest : public Testing::VariablesTest {
 protected:
  // The outer namespaces are made first because each one is handed to the next as its parent.
  void SetUp() override {
    VariablesTest::SetUp();
    Environment = MakeNamespace(u"Environment", TVariableScope::vtEnvironment);
    Application = MakeNamespace(u"Application", TVariableScope::vtSystem, Environment);
    Project = MakeNamespace(u"Project", TVariableScope::vtProject, Application);
    Local = MakeNamespace(u"Local", TVariableScope::vtLocal, Project);
  }
  // Uses an expander that resolves references, so values afterwards hold expanded text. The seeing
  // variant below returns the text untouched and is for checking order only.
  void ResetProject() {
    Project->ResetVariables(NamespaceExpander(), NewGuard(), true, TVariableScopes(), true);
  }
  // Resets the project; the defaults in the order they reached the expander.
  TStringDynArray ResetProjectSeeingDefaults() {
    TStringDynArray seen;
    // The callback stands in for the expander and hands each default back unexpanded. After this
    // reset a value such as "%B%-x" still contains its reference.
    Project->ResetVariables(
        [&](bool, const Ref<IVariableNameSpace>&, const Ref<IVariableAntiRecursion>&, const String& text, bool) {
          seen.push_back(text);
          return text;
        },
        NewGuard(), true, TVariableScopes(), true);
    return seen;
  }
  // A child does not keep its parent alive, so the fixture holds a reference to every level.
  // Dropping one of the outer three would cut the chain for the levels inside it.
  Ref<IVariableNameSpace> Environment, Application, Project, Local;
};

// ---- Lookups ------------------------------------------------------------------------------------------------

TEST_F(NamespaceTest, NamesIgnoreCaseAndAReplacementTakesTheSlot) {
  // The slot is found without regard to case, but the name reported is that of the variable now in
  // it. Adding "FOO" over "Foo" leaves one variable, called "FOO".
  Add(Project, u"Foo", u"1");
  EXPECT_TRUE(Project->GetVariable(u"FOO"));
  Add(Project, u"FOO", u"2");
  EXPECT_EQ(1, Project->GetCount());
  EXPECT_EQ(u"FOO", Project->GetVariable(u"foo")->GetName());
  EXPECT_EQ(u"Project.FOO", Project->GetVariable(u"foo")->GetFullName());
}

// An unqualified name is sought from the starting namespace outwards and the first hit wins. A
// namespace name or a scope before it picks one level directly, so "Application" yields "app"
// although Local and Project define the name too.
TEST_F(NamespaceTest, LookupsGoUpTheChainAndTheNearestDefinitionWins) {
  Add(Application, u"Shared", u"app");
  Add(Project, u"Shared", u"project");
  Add(Local, u"Shared", u"local");
  Add(Project, u"OnlyProject", u"p");
  EXPECT_EQ(u"local", Local->ResolveVariable(u"shared")->GetAsString());
  EXPECT_EQ(u"p", VarToStr(Local->GetVariableValue(u"OnlyProject")));
  EXPECT_EQ(u"app", Local->ResolveVariable(u"Application", u"Shared")->GetAsString());
  EXPECT_EQ(u"project", Local->ResolveVariable(TVariableScope::vtProject, u"Shared")->GetAsString());
  EXPECT_FALSE(Local->ResolveVariable(u"Nowhere", u"Shared"));
  // A missing name is not an error when read: the value converts to empty text and the type is
  // reported as btVariant. Callers that must tell missing from empty have to resolve the variable
  // and test the result.
  EXPECT_EQ(u"", VarToStr(Local->GetVariableValue(u"Missing")));
  EXPECT_EQ(TVariableType::btVariant, Local->GetVariableType(u"Missing"));
  EXPECT_FALSE(Local->CanConvertToString(u"Missing"));

  EXPECT_TRUE(Local->IsVariableOverriding(u"Shared"));
  EXPECT_TRUE(Project->IsVariableOverridden(Local, u"Shared"));
  EXPECT_FALSE(Project->IsVariableOverridden(Local, u"OnlyProject"));
  // This name is defined nowhere, so the query answers false for an unknown name instead of
  // raising.
  EXPECT_FALSE(Local->IsVariableOverriding(u"OnlyLocal"));

  Ref<IVariable> hidden;
  // The hidden variable is the next definition outwards, not the outermost: Local hides "project",
  // which in turn hides "app".
  ASSERT_TRUE(Local->TryFindOverridden(Local->GetVariable(u"Shared"), hidden));
  EXPECT_EQ(u"project", hidden->GetAsString());

  EXPECT_EQ(Project, Local->ResolveNamespace(u"PROJECT"));
  EXPECT_EQ(Application, Local->ResolveNamespace(TVariableScope::vtSystem));
  EXPECT_EQ(Environment, Local->GetRootVariableNamespace());
}

// Within a namespace the names are sorted ignoring case, and an outer name is dropped when a
// nearer namespace has it. Project.a is therefore missing from the full list, hidden by Local.A.
TEST_F(NamespaceTest, AllVariablesListsTheNearestNamespaceFirstAndHidesOuterNames) {
  Add(Local, u"b", u"");
  Add(Local, u"A", u"");
  Add(Project, u"a", u"");
  Add(Project, u"P", u"");
  Add(Application, u"App", u"");
  Add(Environment, u"Env", u"");
  std::vector<String> names;
  for (const Ref<IVariable>& v : Local->AllVariables(TVariableScopes())) names.push_back(v->GetFullName());
  EXPECT_EQ((std::vector<String>{u"Local.A", u"Local.b", u"Project.P", u"Application.App", u"Environment.Env"}), names);
  names.clear();
  // The scope set selects here, and an empty set means every scope. Filtering comes before hiding:
  // with Local left out, Project.a is listed again. ResetVariables reads its set the other way
  // round, as scopes to skip.
  for (const Ref<IVariable>& v : Local->AllVariables({TVariableScope::vtProject})) names.push_back(v->GetFullName());
  EXPECT_EQ((std::vector<String>{u"Project.a", u"Project.P"}), names);
}

// "Paths" and "PATHS" count as one group and the empty group name is left out, so four variables
// give two groups. The target list is cleared first, which is why "stale" disappears.
TEST_F(NamespaceTest, GroupNamesAreDistinctIgnoringCase) {
  Project->AddVariable(u"A", u"Paths", TVariableType::btString, u"", u"", false, false, false, u"", u"");
  Project->AddVariable(u"B", u"PATHS", TVariableType::btString, u"", u"", false, false, false, u"", u"");
  Project->AddVariable(u"C", u"", TVariableType::btString, u"", u"", false, false, false, u"", u"");
  Project->AddVariable(u"D", u"Other", TVariableType::btString, u"", u"", false, false, false, u"", u"");
  TStringList groups;
  groups.Add(u"stale");
  Project->GetVariableGroupNames(&groups);
  EXPECT_EQ(2, groups.Count());
  EXPECT_EQ(-1, groups.IndexOf(u"stale"));
}

// The link from child to parent does not own the parent. When the inner block ends, the last
// reference to the parent goes, and lookups from the child then stop at the child instead of
// failing.
TEST_F(NamespaceTest, AChildWhoseParentIsGoneSeesOnlyItsOwnVariables) {
  Ref<IVariableNameSpace> child;
  {
    Ref<IVariableNameSpace> parent = MakeNamespace(u"Parent", TVariableScope::vtProject);
    Add(parent, u"Outer", u"x");
    child = MakeNamespace(u"Child", TVariableScope::vtLocal, parent);
    Add(child, u"Inner", u"y");
    ASSERT_TRUE(child->ResolveVariable(u"Outer"));
  }
  EXPECT_FALSE(child->GetParentNamespace());
  EXPECT_FALSE(child->ResolveVariable(u"Outer"));
  EXPECT_TRUE(child->ResolveVariable(u"Inner"));
}

// Both misuses raise at the call. A namespace that was its own parent would make any walk up the
// chain endless.
TEST_F(NamespaceTest, ANamespaceCannotBeItsOwnParent) {
  EXPECT_EQ(u"Variable Namespace assigned as it's own parent!", MessageOf([&] { Project->SetParentNamespace(Project); }));
  EXPECT_EQ(u"Assertion failure", MessageOf([&] { Project->AddVariable(Ref<IVariable>()); }));
}

// ---- Changes ------------------------------------------------------------------------------------------------

TEST_F(NamespaceTest, AddingSetsTheTypedValueAndTheObjectId) {
  // The value text "12" is given to a btVariant variable, which stores it as an integer and not as
  // a string. The scope is not passed in; the variable reports that of the namespace it was added
  // to.
  Ref<IVariable> v =
      Project->AddVariable(u"N", u"G", TVariableType::btVariant, u"", u"12", false, false, true, u"{ID}", u"why");
  EXPECT_EQ(varInteger, VarType(v->GetAsVariant()));
  EXPECT_EQ(TVariableScope::vtProject, v->GetVariableScope());
  EXPECT_EQ(u"{ID}", Supports<ISerializable>(v)->GetObjectID());
  EXPECT_EQ(u"why", v->GetComment());
  EXPECT_TRUE(v->GetIsPersistent());
}

// The call climbs from Local to the namespace of scope vtSystem and adds the variable there, typed
// from its text: "True" becomes a boolean. A chain without such a namespace raises an error, as
// the lonely one shows.
TEST_F(NamespaceTest, SystemVariablesGoToTheApplicationNamespace) {
  Local->AddSystemVariable(u"SYSFLAG", u"True", u"a flag");
  Ref<IVariable> v = Application->GetVariable(u"sysflag");
  ASSERT_TRUE(v);
  EXPECT_EQ(varBoolean, VarType(v->GetAsVariant()));
  EXPECT_EQ(TVariableScope::vtSystem, v->GetVariableScope());
  Ref<IVariableNameSpace> lonely = MakeNamespace(u"Lonely", TVariableScope::vtLocal);
  EXPECT_EQ(u"Application Variable Namespace not found", MessageOf([&] { lonely->AddSystemVariable(u"X", u"", u""); }));
}

// Setting, appending to or removing a name that no level defines raises nothing. A caller that
// needs to know whether the change took effect must look the name up first.
TEST_F(NamespaceTest, SettingAnUnknownNameChangesNothing) {
  EXPECT_NO_THROW(Local->SetVariableValue(u"Unknown", Variant(1)));
  EXPECT_NO_THROW(Local->AppendToVariable(u"Unknown", u";", u"x"));
  EXPECT_NO_THROW(Local->RemoveVariable(u"Unknown"));
}

// The change is made in the namespace that holds the variable, and no copy appears in Local. The
// separator is put only between texts: appending "a" to an empty value gives "a", and then "b"
// gives "a;b".
TEST_F(NamespaceTest, SettingThroughTheChainReachesTheOwningNamespace) {
  Add(Project, u"Path", u"", TVariableType::btString);
  Local->AppendToVariable(u"Path", u";", u"a");
  Local->AppendToVariable(u"Path", u";", u"b");
  EXPECT_EQ(u"a;b", Project->GetVariable(u"Path")->GetAsString());
  Local->SetVariableValue(u"path", Variant(String(u"c")));
  EXPECT_EQ(u"c", Project->GetVariable(u"Path")->GetAsString());
}

// Three changes each yield their own record plus one for the macro Upper, hence six. Upper is
// refreshed even after a change to Pass, which it does not mention. Adding the variables sends no
// record, although the channel is already set.
TEST_F(NamespaceTest, ChangeRecordsMaskPasswords) {
  Ref<TRecordingChannel> channel = Make<TRecordingChannel>();
  Project->SetMessageChannel(Ref<IMessageChannel>(channel));
  EXPECT_EQ(Ref<IMessageChannel>(channel), Local->GetMessageChannel());
  Add(Project, u"Pass", u"secret", TVariableType::btPassword);
  Add(Project, u"Plain", u"open", TVariableType::btString);
  Add(Project, u"Upper", u"[%Plain%]", TVariableType::btString, true);

  Project->SetVariableValue(u"Pass", Variant(String(u"new secret")));
  Project->AppendToVariable(u"Pass", u"-", u"more");
  Project->SetVariableValue(u"Plain", Variant(String(u"shown")));
  std::vector<TCoreVariableChangeMessage> records = channel->Records();
  // Each set is followed by one refresh record per macro of the chain.
  ASSERT_EQ(6u, records.size());
  EXPECT_EQ(TCoreVariableChangeMessage::ID, records[0].MsgID);
  EXPECT_EQ(u"Pass", records[0].Name);
  // A password in a record of a set or an append is shown as five asterisks, while its record from
  // a reset has four. Code that compares these texts has to allow for both.
  EXPECT_EQ(u"*****", VarToStr(records[0].Value));
  EXPECT_FALSE(records[0].IsReset);
  EXPECT_EQ(u"{OWNER}", records[0].ProjectID);
  EXPECT_EQ(TVariableScope::vtProject, records[0].VariableScope);
  EXPECT_EQ(u"Upper", records[1].Name);
  EXPECT_EQ(u"[open]", VarToStr(records[1].Value));
  EXPECT_EQ(u"*****", VarToStr(records[2].Value));
  EXPECT_EQ(u"shown", VarToStr(records[4].Value));
  EXPECT_EQ(u"[shown]", VarToStr(records[5].Value));

  channel->ClearRecords();
  ResetProject();
  records = channel->Records();
  // A reset sends one record for each of the three variables. Unlike a set, it adds no further
  // refresh record for the macro.
  ASSERT_EQ(3u, records.size());
  for (const TCoreVariableChangeMessage& r : records) {
    EXPECT_TRUE(r.IsReset);
    if (r.Name == u"Pass") {
      EXPECT_EQ(u"****", VarToStr(r.Value));
    }
    // Checked on every record, so that the default of Pass cannot reach the channel through
    // another variable either.
    EXPECT_EQ(String::npos, VarToStr(r.Value).find(u"secret"));
  }

  channel->ClearRecords();
  channel->SetEnabled(false);
  Project->SetVariableValue(u"Plain", Variant(String(u"quiet")));
  EXPECT_TRUE(channel->Records().empty());
}

// A value that a password went into is recorded as the masked expansion of its default, on a reset and when
// a macro is refreshed; the value itself holds the password.
TEST_F(NamespaceTest, RecordsOfExpandedDefaultsMaskThePasswordsInThem) {
  Ref<TRecordingChannel> channel = Make<TRecordingChannel>();
  Project->SetMessageChannel(Ref<IMessageChannel>(channel));
  Add(Project, u"P", u"secret", TVariableType::btPassword);
  Add(Project, u"A", u"pw=%P%", TVariableType::btString);
  Add(Local, u"Via", u"[%A%]", TVariableType::btString);
  Add(Project, u"M", u"m:%P%", TVariableType::btString, true);
  Add(Project, u"N", u"%Plain%", TVariableType::btVariant);
  Add(Project, u"Plain", u"12", TVariableType::btString);
  // With the last argument false the reset also covers the outer namespaces, and these come first.
  // A must hold "pw=secret" before Via in Local is expanded from it.
  Local->ResetVariables(NamespaceExpander(), NewGuard(), true, TVariableScopes(), false);
  EXPECT_EQ(u"pw=secret", Project->GetVariable(u"A")->GetAsString());
  EXPECT_EQ(u"[pw=secret]", Local->GetVariable(u"Via")->GetAsString());
  std::map<String, Variant> shown;
  // Later records overwrite earlier ones of the same name, so the map keeps the last value shown
  // for each variable.
  for (const TCoreVariableChangeMessage& r : channel->Records()) shown[r.Name] = r.Value;
  EXPECT_EQ(u"pw=*****", VarToStr(shown[u"A"]));
  EXPECT_EQ(u"m:*****", VarToStr(shown[u"M"]));
  EXPECT_EQ(u"****", VarToStr(shown[u"P"]));
  // A value of another variable is text already: only a password reached while expanding is masked.
  EXPECT_EQ(u"[pw=secret]", VarToStr(shown[u"Via"]));
  // Without a password the value is recorded as it is, typed.
  EXPECT_EQ(varInteger, VarType(shown[u"N"]));

  channel->ClearRecords();
  // Only the macro M is refreshed beside the changed variable, which makes two records. A and N
  // also have references in their defaults, but they are not macros and keep their values until
  // the next reset.
  Project->SetVariableValue(u"Plain", Variant(String(u"x")));
  const std::vector<TCoreVariableChangeMessage> records = channel->Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(u"M", records[1].Name);
  EXPECT_EQ(u"m:*****", VarToStr(records[1].Value));
}

// Bad is an integer macro whose default "abc" cannot be converted. The set itself succeeds;
// refreshing the macro fails, and the failure becomes the text of the second record instead of an
// exception to the caller.
TEST_F(NamespaceTest, AnUnreadableValueIsReportedAsErrorText) {
  Ref<TRecordingChannel> channel = Make<TRecordingChannel>();
  Project->SetMessageChannel(Ref<IMessageChannel>(channel));
  Add(Project, u"Bad", u"abc", TVariableType::btInteger, true);
  Project->SetVariableValue(u"Bad", Variant(1));
  const std::vector<TCoreVariableChangeMessage> records = channel->Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_TRUE(StartsStr(u"Error : ", VarToStr(records[1].Value)));
}

// ---- Reset --------------------------------------------------------------------------------------------------

TEST_F(NamespaceTest, ResetFollowsTheDependencies) {
  Add(Project, u"A", u"%B%-x", TVariableType::btString);
  Add(Project, u"B", u"y", TVariableType::btString);
  // Gives B a value that differs from its default, so a wrong order shows: A would become
  // "stale-x" instead of "y-x".
  Project->GetVariable(u"B")->SetAsString(u"stale");
  ResetProject();
  EXPECT_EQ(u"y-x", Project->GetVariable(u"A")->GetAsString()) << "A reset before B would read stale";

  // The order in which the defaults reach the expander.
  struct Case {
    // The default of A for this case; B always has the default "y", so the position of "y" in the
    // order tells whether A waited for B.
    const char16_t* DefaultA;
    TStringDynArray Order;
  };
  const Case cases[] = {
      {u"%B%-x", {u"y", u"%B%-x"}},
      {u"$(B)-x", {u"y", u"$(B)-x"}},
      {u"$$(B)-x", {u"$$(B)-x", u"y"}},  // an escaped dollar refers to nothing
      {u"%b%-x", {u"%b%-x", u"y"}},      // the order list matches names exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.DefaultA));
    // The cases reuse the same names, so variables of the previous one must go first.
    Project->Clear();
    Add(Project, u"A", c.DefaultA, TVariableType::btString);
    Add(Project, u"B", u"y", TVariableType::btString);
    EXPECT_EQ(c.Order, ResetProjectSeeingDefaults());
  }
}

TEST_F(NamespaceTest, ResetOrdersChainsAcrossSeveralVariables) {
  Add(Project, u"A", u"%B%+", TVariableType::btString);
  Add(Project, u"B", u"%C%+", TVariableType::btString);
  Add(Project, u"C", u"%D%+", TVariableType::btString);
  Add(Project, u"D", u"d", TVariableType::btString);
  // Every link gets a stale value, so one variable expanded too early would carry "stale" into A.
  // In the right order D gives "d", C "d+", B "d++" and A "d+++".
  for (const char16_t* n : {u"A", u"B", u"C", u"D"}) Project->GetVariable(n)->SetAsString(u"stale");
  ResetProject();
  EXPECT_EQ(u"d+++", Project->GetVariable(u"A")->GetAsString());
}

// The exact order of a reset where several defaults share, repeat or miss references, and where names were
// renamed or are not ASCII: the order in which the defaults reach the expander.
TEST_F(NamespaceTest, ResetOrderWithSharedAndRepeatedReferences) {
  struct Var {
    const char16_t* Name;
    const char16_t* Default;
    // Null keeps the name the variable was added under.
    const char16_t* RenamedTo = nullptr;
  };
  struct Case {
    const char* What;
    std::vector<Var> Vars;
    std::vector<const char16_t*> Order;  // the defaults
  };
  // In the first case A needs both D and B, and B comes out first although A names D first. That
  // gives E, B, C, D, A and F. E is reset once in spite of three references to it, and F adds
  // nothing new because A and C are already done. An exact order is expected, so a different but
  // equally valid ordering would fail here.
  const Case cases[] = {
      {"shared and repeated",
       {{u"A", u"%D%-%B%"}, {u"B", u"%E%"}, {u"C", u"c"}, {u"D", u"%E%%C%%E%"}, {u"E", u"e"}, {u"F", u"%A%%C%"}},
       {u"e", u"%E%", u"c", u"%E%%C%%E%", u"%D%-%B%", u"%A%%C%"}},
      {"two roots",
       {{u"A", u"%C%"}, {u"B", u"%A%%C%"}, {u"C", u"%D%"}, {u"D", u"d"}, {u"E", u"%B%%D%"}},
       {u"d", u"%D%", u"%C%", u"%A%%C%", u"%B%%D%"}},
      {"unknown and escaped", {{u"A", u"%Z% %B%"}, {u"B", u"b"}, {u"C", u"%%A%% %B%"}}, {u"b", u"%Z% %B%", u"%%A%% %B%"}},
      // A look-up of the new name misses the renamed variable, so it is not reset.
      {"renamed", {{u"A", u"%Gamma%%Delta%"}, {u"B", u"b"}, {u"Gamma", u"g", u"Delta"}}, {u"%Gamma%%Delta%", u"b"}},
      {"not ASCII", {{u"A", u"%\u00C9toile%"}, {u"B", u"b"}, {u"\u00C9toile", u"e"}}, {u"e", u"%\u00C9toile%", u"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Project->Clear();
    for (const Var& v : c.Vars) {
      Add(Project, v.Name, v.Default, TVariableType::btString);
      // The rename happens after the add and does not move the variable to a slot for its new
      // name. In the renamed case neither reference of A therefore holds A back, and the default
      // "g" never reaches the expander.
      if (v.RenamedTo) Project->GetVariable(v.Name)->SetName(v.RenamedTo);
    }
    EXPECT_EQ(TStringDynArray(c.Order.begin(), c.Order.end()), ResetProjectSeeingDefaults());
  }
}

// The loop A, B, C, A mixes both reference styles, so the $(A) form has to count as a dependency
// for the cycle to be seen.
TEST_F(NamespaceTest, ACycleOfDefaultsIsFound) {
  Add(Project, u"A", u"%B%", TVariableType::btString);
  Add(Project, u"B", u"%C%", TVariableType::btString);
  Add(Project, u"C", u"$(A)", TVariableType::btString);
  try {
    ResetProject();
    FAIL() << "no exception";
  } catch (const EZCVariableRecursionException& e) {
    EXPECT_EQ(u"Infinite loop in TZCVariablesNameSpace.ResetVariables - probably a recursive variable reference!",
              e.Message());
  }
}

TEST_F(NamespaceTest, ManyIndependentVariablesResetFine) {
  // Few of these variables refer to each other, so the count alone must not be taken for an
  // endless loop. The changed value of V7 proves that the reset really ran.
  for (int i = 0; i < 1500; ++i) Add(Project, u"V" + IntToStr(i), IntToStr(i));
  Add(Project, u"Sum", u"%V1499%/%V0%", TVariableType::btString);
  Project->GetVariable(u"V7")->SetAsVariant(Variant(-1));
  EXPECT_NO_THROW(ResetProject());
  EXPECT_EQ(7, Project->GetVariable(u"V7")->GetAsVariant().AsInteger());
  EXPECT_EQ(u"1499/0", Project->GetVariable(u"Sum")->GetAsString());
}

TEST_F(NamespaceTest, AnUnclosedDollarReferenceStopsTheReset) {
  Add(Project, u"A", u"$(B and some more text after it", TVariableType::btString);
  try {
    ResetProject();
    FAIL() << "no exception";
  } catch (const EVariableException& e) {
    // The message quotes the text after the opening parenthesis, cut to 20 characters, which is
    // why it ends at "text" and leaves out " after it".
    EXPECT_EQ(u"Missing end ) after : B and some more text", e.Message());
  }
}

TEST(NamespaceText, DollarReferencesBecomePercentReferences) {
  // Parentheses inside a name are paired, so the reference ends at the last one: "$(A(1))" becomes
  // "%A(1)%". A doubled dollar is an escape and leaves a plain "$(A)". With the last argument
  // false an unclosed reference is converted as far as it goes instead of raising.
  EXPECT_EQ(u"%A(1)%", TVariableNamespace::FixDollarReferences(u"$(A(1))", true));
  EXPECT_EQ(u"x%A%y%B%", TVariableNamespace::FixDollarReferences(u"x$(A)y$(B)", true));
  EXPECT_EQ(u"$(A)", TVariableNamespace::FixDollarReferences(u"$$(A)", true));
  EXPECT_EQ(u"%open", TVariableNamespace::FixDollarReferences(u"$(open", false));
  TStringDynArray refs;
  // A doubled percent sign is an escape and neither opens nor closes a reference. Names are listed
  // in text order and keep their namespace prefix, as in "NS.B".
  TVariableNamespace::BuildVariableDependancyList(u"100%% of %A% and %NS.B% %% %%", refs);
  EXPECT_EQ((TStringDynArray{u"A", u"NS.B"}), refs);
}

TEST_F(NamespaceTest, ResetGoesOutermostFirstAndLeavesFilteredScopesAlone) {
  Add(Project, u"P", u"p", TVariableType::btString)->SetAsString(u"changed");
  Add(Local, u"L", u"l", TVariableType::btString)->SetAsString(u"changed");
  // The scope set names what to leave out: Local is skipped, yet its parent Project is still reset
  // because the last argument is false.
  Local->ResetVariables(NamespaceExpander(), NewGuard(), true, {TVariableScope::vtLocal}, false);
  EXPECT_EQ(u"p", Project->GetVariable(u"P")->GetAsString());
  EXPECT_EQ(u"changed", Local->GetVariable(u"L")->GetAsString());
  Local->ResetVariables(NamespaceExpander(), NewGuard(), true, TVariableScopes(), true);
  EXPECT_EQ(u"l", Local->GetVariable(u"L")->GetAsString());
}

// ---- Copies, clones, proxies --------------------------------------------------------------------------------

TEST_F(NamespaceTest, AThreadSafeCloneSharesNothingWithItsSource) {
  Add(Project, u"V", u"original", TVariableType::btString);
  Ref<IVariableNameSpace> clone = Project->ThreadSafeClone();
  EXPECT_EQ(u"Project", clone->GetName());
  EXPECT_EQ(TVariableScope::vtProject, clone->GetNameSpaceScope());
  // The clone has variables of its own but the same parent object, so a lookup that climbs past
  // the clone still reaches the shared outer namespaces.
  EXPECT_EQ(Application, clone->GetParentNamespace());
  EXPECT_NE(Project->GetID(), clone->GetID());
  clone->SetVariableValue(u"V", Variant(String(u"in clone")));
  Add(clone, u"Extra", u"");
  EXPECT_EQ(u"original", Project->GetVariable(u"V")->GetAsString());
  EXPECT_FALSE(Project->GetVariable(u"Extra"));
  EXPECT_EQ(u"Project.V", clone->GetVariable(u"V")->GetFullName());

  // Unlike the clone, a copy holds the same variable objects, so setting a value through it
  // changes the source as well.
  Ref<IVariableNameSpace> copy = Project->Copy();
  copy->SetVariableValue(u"V", Variant(String(u"in copy")));
  EXPECT_EQ(u"in copy", Project->GetVariable(u"V")->GetAsString());
}

TEST_F(NamespaceTest, AssignTakesTheSameVariables) {
  Add(Project, u"V", u"v");
  Ref<IVariableNameSpace> other = MakeNamespace(u"Other", TVariableScope::vtLocal);
  Add(other, u"Gone", u"");
  // Name and scope are taken over too, and what the target held before is dropped. The variables
  // are not duplicated: both namespaces then refer to the same objects.
  other->Assign(Project);
  EXPECT_EQ(u"Project", other->GetName());
  EXPECT_EQ(TVariableScope::vtProject, other->GetNameSpaceScope());
  EXPECT_FALSE(other->GetVariable(u"Gone"));
  EXPECT_EQ(Project->GetVariable(u"V"), other->GetVariable(u"V"));
}

TEST_F(NamespaceTest, AProxyOverridesAndIsRemovedAgain) {
  Add(Project, u"Target", u"project value", TVariableType::btString);
  Ref<IVariable> own = Add(Local, u"Target", u"local value", TVariableType::btString);
  // The proxy takes the slot of the project's own variable and the call returns the one it
  // displaced. The proxy reports the scope of its new place, while the variable behind it keeps
  // vtLocal and receives the values set through the proxy.
  Ref<IVariable> replaced = Project->InsertProxyOf(own, TVariableScope::vtProject);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(u"project value", replaced->GetAsString());
  Ref<IVariable> proxy = Project->GetVariable(u"Target");
  ASSERT_TRUE(proxy->GetIsProxy());
  EXPECT_EQ(TVariableScope::vtProject, proxy->GetVariableScope());
  Project->SetVariableValue(u"Target", Variant(String(u"through proxy")));
  EXPECT_EQ(u"through proxy", own->GetAsString());
  EXPECT_EQ(TVariableScope::vtLocal, own->GetVariableScope());
  // Removing the proxy empties the slot; the displaced variable is not put back. A caller that
  // wants it again has to keep the returned reference and add it itself.
  Project->RemoveProxies();
  EXPECT_FALSE(Project->GetVariable(u"Target"));
  EXPECT_EQ(u"Invalid namespace was choosen for overriding proxy variable into.",
            MessageOf([&] { Project->InsertProxyOf(own, TVariableScope::vtParameters); }));
}

TEST_F(NamespaceTest, TheStoredChildrenAreTheVariablesInNameOrder) {
  Add(Project, u"b", u"");
  Add(Project, u"A", u"");
  std::vector<String> names;
  Supports<ISerializable>(Project)->GetChildren(
      [&](const Ref<ISerializable>& child) { names.push_back(Supports<IVariable>(child)->GetName()); });
  EXPECT_EQ((std::vector<String>{u"A", u"b"}), names);
  Ref<IVariableNameSpace> read = MakeNamespace(u"Read", TVariableScope::vtProject);
  // A variable that arrives as a stored child is added like any other and counts at once.
  Supports<ISerializable>(read)->AddChildObject(Supports<ISerializable>(TVariableFactory::Create()));
  EXPECT_EQ(1, read->GetCount());
  // The class is registered under its own name, and the second name is an alias for it, so either
  // one in stored data leads to this class.
  EXPECT_EQ(ClassInfo<TVariableNamespace>(), TSerializationRegistry::FindClass(u"TVariableNamespace"));
  EXPECT_EQ(u"TVariableNamespace", TSerializationRegistry::GetClassAlias(u"TZCVariablesCollection"));
}

// ---- Threads ------------------------------------------------------------------------------------------------

class NamespaceConcurrency : public NamespaceTest {};

TEST_F(NamespaceConcurrency, ConcurrentReadsAndWritesThroughTheChain) {
  Ref<TRecordingChannel> channel = Make<TRecordingChannel>();
  Project->SetMessageChannel(Ref<IMessageChannel>(channel));
  Add(Project, u"Counter", u"0", TVariableType::btInteger);
  Add(Project, u"Text", u"", TVariableType::btString);
  Add(Project, u"Shown", u"%Text%!", TVariableType::btString, true);
  // The clone hangs on the same Project as Local, so the reader goes through a namespace of its
  // own but meets the writer at the shared variables.
  Ref<IVariableNameSpace> branch = Local->ThreadSafeClone();
  std::atomic<bool> failed{false};
  auto writer = [&] {
    try {
      for (int i = 0; i < 300; ++i) {
        Local->SetVariableValue(u"Counter", Variant(i));
        Local->AppendToVariable(u"Text", u",", IntToStr(i));
        Add(Project, u"Tmp" + IntToStr(i % 7), IntToStr(i));
        // Removes the name added four rounds earlier: round 4 removes Tmp0 from round 0. In the
        // first rounds the name does not exist yet and the call does nothing. The set of variables
        // keeps changing while the reader lists it.
        Project->RemoveVariable(u"Tmp" + IntToStr((i + 3) % 7));
        if (i % 50 == 0) Project->Copy();
      }
    } catch (...) {
      // An exception that left the thread function would end the whole process, so it is turned
      // into a flag that the test checks after the join.
      failed = true;
    }
  };
  auto reader = [&] {
    try {
      for (int i = 0; i < 300; ++i) {
        (void)branch->GetVariableValue(u"Counter");
        (void)branch->GetVariableValue(u"Shown");
        (void)Project->AllVariables(TVariableScopes());
        (void)Project->GetVariable(u"Text")->GetAsString();
        // Only a clone is reset. Resetting Project itself would put Counter and Text back to their
        // defaults and spoil the final values checked below.
        if (i % 50 == 0) Project->ThreadSafeClone()->ResetVariables(NamespaceExpander(), NewGuard(), true, {}, true);
      }
    } catch (...) {
      failed = true;
    }
  };
  std::thread a(writer), b(reader);
  a.join();
  b.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(299, Project->GetVariable(u"Counter")->GetAsVariant().AsInteger());
  String expected;
  // Builds "0,1,2" and so on up to 299. The first append meets an empty text and gets no
  // separator.
  for (int i = 0; i < 300; ++i) expected += (i ? u"," : u"") + IntToStr(i);
  EXPECT_EQ(expected, Project->GetVariable(u"Text")->GetAsString());
}

// Two branches append to a project variable, each through a local namespace of its own: the append reads and
// writes under the lock of the namespace that holds the variable, so no text is lost.
TEST_F(NamespaceConcurrency, AppendsThroughSiblingNamespacesLoseNothing) {
  Add(Project, u"Text", u"", TVariableType::btString);
  Ref<IVariableNameSpace> other = MakeNamespace(u"Local", TVariableScope::vtLocal, Project);
  auto appender = [](const Ref<IVariableNameSpace>& ns) {
    // The separator is empty and each append adds one character, so the final length is the number
    // of appends that survived: twice 500.
    for (int i = 0; i < 500; ++i) ns->AppendToVariable(u"Text", u"", u"x");
  };
  std::thread a(appender, Local), b(appender, other);
  a.join();
  b.join();
  EXPECT_EQ(Project->GetVariable(u"Text")->GetAsString().size(), 1000u);
}

}  // namespace
}  // namespace Kestrix

namespace Kestrix {
namespace {

// The name order is kept between calls; a variable renamed since it was added still sorts by its name.
TEST_F(NamespaceTest, VariablesFollowTheNamesAsTheyAreNow) {
  Ref<IVariableNameSpace> ns = MakeNamespace(u"Project", TVariableScope::vtProject);
  for (const char16_t* n : {u"b", u"Stra\u00DFe", u"A", u"\u00C9t\u00E9", u"strasse2", u"c"}) Add(ns, n, u"");
  auto names = [&] {
    std::vector<String> out;
    for (const Ref<IVariable>& v : ns->Variables()) out.push_back(v->GetName());
    return out;
  };
  // Full case folding: Straße sorts as strasse.
  const std::vector<String> expected{u"A", u"b", u"c", u"Stra\u00DFe", u"strasse2", u"\u00C9t\u00E9"};
  EXPECT_EQ(expected, names());
  // The second call has to give the same list from the kept order, before the rename shows that a
  // kept order is not trusted blindly.
  EXPECT_EQ(expected, names());
  ns->GetVariable(u"c")->SetName(u"0c");
  EXPECT_EQ((std::vector<String>{u"0c", u"A", u"b", u"Stra\u00DFe", u"strasse2", u"\u00C9t\u00E9"}), names());
  // Removing and adding must both be reflected in the kept order: "b" goes and "B2" takes its
  // place between "A" and "Straße".
  ns->RemoveVariable(u"b");
  Add(ns, u"B2", u"");
  EXPECT_EQ((std::vector<String>{u"0c", u"A", u"B2", u"Stra\u00DFe", u"strasse2", u"\u00C9t\u00E9"}), names());
}

// Long chains of defaults are ordered in one pass; a long cycle is still found.
TEST_F(NamespaceTest, LongChainsOfDefaults) {
  Ref<IVariableNameSpace> ns = MakeNamespace(u"Project", TVariableScope::vtProject);
  const int n = 3000;
  for (int i = 0; i < n; ++i)
    Add(ns, u"V" + IntToStr(i), i + 1 < n ? u"%V" + IntToStr(i + 1) + u"%." : String(u"end"), TVariableType::btString);
  ns->ResetVariables(Testing::NamespaceExpander(), Testing::NewGuard(), true, TVariableScopes(), true);
  // V2999 is "end" and each variable before it adds one dot, so V0 ends with 2999 dots.
  EXPECT_EQ(u"end" + String(n - 1, u'.'), ns->GetVariable(u"V0")->GetAsString());
  // Points the end of the chain back at its start, which makes a cycle of all 3000 variables.
  ns->GetVariable(u"V" + IntToStr(n - 1))->SetDefaultValue(u"$(V0)");
  EXPECT_EQ(u"Infinite loop in TZCVariablesNameSpace.ResetVariables - probably a recursive variable reference!",
            Testing::MessageOf([&] {
              ns->ResetVariables(Testing::NamespaceExpander(), Testing::NewGuard(), true, TVariableScopes(), true);
            }));
}

// ---- Masking shown texts -----------------------------------------------------------------------------------

// Every password value of the chain becomes "****" wherever it stands, the longer of two overlapping values
// whole; values of asterisks or empty hide nothing, and a text without a value is returned as it was.
TEST_F(NamespaceTest, APasswordMaskHidesEveryPasswordValueOfTheChain) {
  Add(Application, u"AppKey", u"k-app", TVariableType::btPassword);
  Add(Project, u"Short", u"abc", TVariableType::btPassword);
  Add(Project, u"Long", u"abcdef", TVariableType::btPassword);
  Add(Project, u"Stars", u"**", TVariableType::btPassword);
  Add(Project, u"Empty", u"", TVariableType::btPassword);
  Add(Project, u"Plain", u"open", TVariableType::btString);
  Add(Local, u"Mine", u"m1ne", TVariableType::btPassword);
  const Ref<IVariableNameSpace> other = MakeNamespace(u"Other", TVariableScope::vtLocal, Project);
  Add(other, u"Theirs", u"th3irs", TVariableType::btPassword);
  struct TCase {
    const char16_t* Text;
    // In "abcdef then abcd" the longer value goes first, which gives "****" for the whole word. In
    // "abcd" only "abc" matches, so the "d" stays. "th3irs" stays readable because it belongs to a
    // sibling of Local and not to its chain.
    const char16_t* Shown;
  } cases[] = {
      {u"", u""},
      {u"nothing secret, open and ** here", u"nothing secret, open and ** here"},
      {u"-p abc -q abc", u"-p **** -q ****"},
      {u"abcdef then abcd", u"**** then ****d"},
      {u"k-app/m1ne/th3irs", u"****/****/th3irs"},
      {u"abcabc", u"********"},
  };
  // One mask serves all calls because it keeps its list of values between them; the loop and the
  // switch to another chain test that list.
  TPasswordMask mask;
  for (int pass = 0; pass < 2; ++pass)  // the second from the kept list
    for (const TCase& c : cases) EXPECT_EQ(String(c.Shown), mask.Apply(Local, c.Text)) << StringToUTF8(c.Text);
  // Another chain, the same mask: that chain's values.
  EXPECT_EQ(u"**** m1ne", mask.Apply(other, u"th3irs m1ne"));
  // Without a namespace there are no values to hide, so the text comes back unchanged.
  EXPECT_EQ(u"abc", mask.Apply(nullptr, u"abc"));
}

// The mask follows the run: a value set later, a password added to an outer namespace and a variable turned
// into a password are hidden from the next text on; a variable that stops being one is shown again.
TEST_F(NamespaceTest, APasswordMaskFollowsValuesAndTypesAsTheyChange) {
  TPasswordMask mask;
  Add(Project, u"Pass", u"first", TVariableType::btPassword);
  EXPECT_EQ(u"****", mask.Apply(Local, u"first"));
  // The default stays a password beside the value.
  Project->SetVariableValue(u"Pass", Variant(String(u"second")));
  EXPECT_EQ(u"**** ****", mask.Apply(Local, u"first second"));
  Add(Application, u"Later", u"later", TVariableType::btPassword);
  EXPECT_EQ(u"****", mask.Apply(Local, u"later"));
  Ref<IVariable> turned = Add(Local, u"Turned", u"turned", TVariableType::btString);
  EXPECT_EQ(u"turned", mask.Apply(Local, u"turned"));
  // Only the type changes here, not the value or the set of variables, so the mask has to notice
  // type changes as well.
  turned->SetVariableType(TVariableType::btPassword);
  EXPECT_EQ(u"****", mask.Apply(Local, u"turned"));
  turned->SetVariableType(TVariableType::btString);
  EXPECT_EQ(u"turned", mask.Apply(Local, u"turned"));
  // Once the variable is gone, neither its default nor its last value is hidden any more.
  Project->RemoveVariable(u"Pass");
  EXPECT_EQ(u"first second", mask.Apply(Local, u"first second"));
}

}  // namespace
}  // namespace Kestrix
