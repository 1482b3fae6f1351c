// What an action reads and writes of the variables it sees, how it expands its texts, encrypts its secrets and
// keeps values of its own in the project's side file.
#include <thread>

#include "ActionsTestSupport.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"

namespace Kestrix::Testing {
namespace {

Ref<IZCProject> RealProject() { return TCoreIoC::Resolve<IZCProject>(); }

template <class T>
void PutInto(const Ref<T>& action, const Ref<IZCProject>& project) {
  action->SetRootObject(Supports<ISerializable>(project));
}

class ActionVariables : public ::testing::Test {
 protected:
  ActionVariables() {
    Project->Variables->AddVariable(u"WHO", u"", TVariableType::btString, u"", u"World", false, false, false, u"", u"");
    Project->Variables->AddVariable(u"WHEN", u"", TVariableType::btDateTime, u"", u"2025-01-01", false, false, false, u"", u"");
    FSystem->SetName(u"Application");
    FSystem->SetNameSpaceScope(TVariableScope::vtSystem);
    FSystem->AddVariable(u"SYS", u"", TVariableType::btString, u"", u"system value", false, false, false, u"", u"");
    Project->Variables->SetParentNamespace(Ref<IVariableNameSpace>(FSystem.get()));
    Action->SetRootObject(Ref<ISerializable>(Project.get()));
    Action->StartAction(Ref<IZCActionContext>(Context.get()));
  }
  ~ActionVariables() override { Action->EndAction(true); }

  Ref<TVariableNamespace> FSystem = Make<TVariableNamespace>();
  Ref<TStandInProject> Project = MakeProject();
  Ref<TTestAction> Action = MakeAction();
  Ref<TRecordingActionContext> Context = Make<TRecordingActionContext>();
};

TEST_F(ActionVariables, TryExpandExpressionAnswersAndReports) {
  struct Case {
    const char16_t* text;
    bool failIfBlank;
    bool answer;
    const char16_t* result;
    const char16_t* error;  // the start of the one Error sent, or none
  };
  const Case cases[] = {
      {u"Hello %WHO%", true, true, u"Hello World", nullptr},
      {u"", false, true, u"", nullptr},
      {u"", true, false, u"", u"Source is empty"},
      {u"%NOBODY%", false, false, nullptr, u"Error expanding Source : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.text));
    auto context = Make<TRecordingActionContext>();
    Action->EndAction(true);
    Action->StartAction(Ref<IZCActionContext>(context.get()));
    Project->Variables->GetVariable(u"WHO")->SetAsString(u"World");
    String result = u"before";
    EXPECT_EQ(c.answer, Action->TryExpandExpression(u"Source", c.text, result, c.failIfBlank));
    if (c.result) {
      EXPECT_EQ(String(c.result), result);
    }
    const auto errors = context->Errors();
    if (!c.error) {
      EXPECT_TRUE(errors.empty());
    } else {
      ASSERT_EQ(1u, errors.size());
      EXPECT_EQ(0u, errors[0].find(c.error)) << StringToUTF8(errors[0]);
    }
  }
}

TEST_F(ActionVariables, ReadingAndWritingVariables) {
  Action->SetVariable(u"WHO", Variant(u"Ann"));
  EXPECT_EQ(u"Ann", Action->GetVariableAsString(u"who"));
  EXPECT_EQ(u"", Action->GetVariableAsString(u"NOBODY"));
  EXPECT_EQ(TVariableType::btDateTime, Action->GetVariableType(u"WHEN"));
  EXPECT_EQ(u"World", Action->GetVariableDefaultValue(u"WHO"));
  EXPECT_EQ(u"", Action->GetVariableDefaultValue(u"NOBODY"));
  Action->SetVariableDefaultValue(u"WHO", u"Bob");
  EXPECT_EQ(u"Bob", Action->GetVariableDefaultValue(u"WHO"));
  Action->SetVariableDefaultValue(u"NOBODY", u"x");  // no such variable: nothing
  EXPECT_FALSE(Action->IsVariableDefined(u"NOBODY"));

  String value = u"stale";
  EXPECT_TRUE(Action->ResolveVariable(u"WHO", value));
  EXPECT_EQ(u"Ann", value);
  EXPECT_FALSE(Action->ResolveVariable(u"NOBODY", value));
  EXPECT_EQ(u"", value);

  EXPECT_EQ(u"Ann", VarToStr(Action->ExpandExpressionFromScript({Variant(u"%WHO%")})));
  EXPECT_NO_THROW(Action->ExpandExpressionFromScript({Variant(u"%NOBODY%"), Variant(false)}));
  EXPECT_THROW(Action->ExpandExpressionFromScript({Variant(u"%NOBODY%"), Variant(true)}), Exception);
  EXPECT_EQ(u"", VarToStr(Action->ExpandExpressionFromScript({})));
  EXPECT_EQ(u"Bob", Action->ExpandExpressionDefaults(u"%WHO%", true));

  Action->SetVariable(u"ISINTERACTIVE", Variant(true));  // not defined: the namespace decides
  EXPECT_FALSE(Action->GetIsInteractive());
}

TEST_F(ActionVariables, VariableListsLeaveOutTheSystemScopeForEditing) {
  TStringList list;
  list.Add(u"old entry");
  Action->GetVariablesList(&list, true, TVariableScopes{}, false, TVariableTypes{});
  EXPECT_EQ(u"WHEN,WHO", list.CommaText());
  Action->GetVariablesList(&list, false, TVariableScopes{}, false, TVariableTypes{});
  EXPECT_NE(-1, list.IndexOf(u"SYS"));
  Action->GetVariablesList(&list, true, TVariableScopes{}, true, TVariableTypes{TVariableType::btDateTime});
  EXPECT_EQ(u"WHEN=DateTime", list.CommaText());

  TStringList dates;
  Action->GetDateTimeVariables(&dates, true);
  EXPECT_EQ(u"WHEN=DateTime", dates.CommaText());

  TStringList pairs;
  Action->GetVariablesNameDefaultValuePairs(&pairs);
  EXPECT_NE(-1, pairs.IndexOf(u"WHO=World"));  // empty value: its default
  EXPECT_NE(-1, pairs.IndexOf(u"SYS=system value"));
}

TEST(ActionEncryption, TheProjectAlgorithmWithItsDefaultKeyOrTheOneGiven) {
  // Known answers computed outside this code base (see the crypto tests).
  struct Case {
    TCryptoAlgorithm algorithm;
    const char16_t* value;
    const char16_t* key;  // empty: the default key
    const char16_t* text;
  };
  const Case cases[] = {
      {TCryptoAlgorithm::Blowfish, u"Hello, World!", u"", u"IhF6kMIR2Sjz0uJOrQ=="},
      {TCryptoAlgorithm::Blowfish, u"secret", u"Schl\u00FCssel\u20AC", u"80MMrUog"},
      {TCryptoAlgorithm::AES256, u"12345678", u"", u"4sRcjrbcVwtBxeap5yRLysFHJjp/tyxOuB8PQcMmO2o="},
      {TCryptoAlgorithm::AES256, u"secret", u"p\u00E4ssw\u00F6rd\u20AC", u"asAsd1xEeXoxR0rGtdfDtA=="},
  };
  Ref<IZCProject> project = RealProject();
  auto action = MakeAction();
  PutInto(action, project);
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.text));
    project->SetCryptoAlgorithm(c.algorithm);
    EXPECT_EQ(c.algorithm, action->GetProjectCryptoAlgorithm());
    EXPECT_EQ(String(c.value), action->DecryptStringWithKey(c.text, c.key));
    EXPECT_EQ(String(c.text), action->EncryptStringWithKey(c.value, c.key));
    if (String(c.key).empty()) {
      EXPECT_EQ(String(c.value), action->DecryptString(c.text));
      EXPECT_EQ(String(c.text), action->EncryptString(c.value));
    }
    EXPECT_EQ(u"", action->EncryptStringWithKey(u"", u"any key"));
    EXPECT_EQ(u"", action->EncryptString(u""));
  }
}

TEST(ActionPersistedValues, DynamicPropertiesGoToTheSideFileAndComeBack) {
  Ref<IZCProject> project = RealProject();
  auto action = MakeAction(u"Keeps notes");
  PutInto(action, project);
  const String id = action->GetOriginalActionID();
  action->RegisterDynamicProperty(u"Note");
  action->RegisterDynamicProperty(u"note");  // once only
  action->RegisterDynamicProperty(u"Description");
  action->Note = u"first";
  EXPECT_TRUE(action->SaveDynamicProperties());
  EXPECT_EQ(u"first", project->ProjectInfoActionRetrieveValue(id, u"Note"));
  EXPECT_EQ(u"Keeps notes", project->ProjectInfoActionRetrieveValue(id, u"Description"));

  action->Note = u"changed";
  action->LoadDynamicProperties();
  EXPECT_EQ(u"first", action->Note);
  EXPECT_EQ(u"fallback", action->RetrieveValue(u"Missing", u"fallback"));

  action->DeletePersistance();
  action->Note = u"kept";
  action->LoadDynamicProperties();  // nothing stored: the current value stays
  EXPECT_EQ(u"kept", action->Note);

  EXPECT_EQ(MessageOf([&] { action->RegisterDynamicProperty(u"Nope"); }),
            u"Cannot register dynamic property Nope. Property does not exist.");
  action->UnRegisterDynamicProperty(u"Note");
  action->ClearDynamicProperties();
  EXPECT_TRUE(action->SaveDynamicProperties());  // nothing registered
}

TEST(ActionPersistedValues, WithoutAnOriginalIdNothingIsPersisted) {
  Ref<IZCProject> project = RealProject();
  auto action = MakeAction();
  PutInto(action, project);
  auto context = Make<TRecordingActionContext>();
  action->StartAction(Ref<IZCActionContext>(context.get()));
  action->RegisterDynamicProperty(u"Note");
  action->RegisterDynamicProperty(u"ActionComment");
  action->SetOriginalActionID(u"");
  String error;
  EXPECT_FALSE(action->PersistValue(u"", u"Note", error, u"x"));
  EXPECT_FALSE(action->SaveDynamicProperties());
  action->EndAction(false);
  EXPECT_EQ(std::vector<String>{u"Unable to persist property : Note : "}, context->Errors());
}

// Two parallel branches persist values of their own actions in one project.
TEST(ActionPersistedValuesConcurrency, TwoBranchesPersistThroughTheirActions) {
  Ref<IZCProject> project = RealProject();
  constexpr Integer cValues = 200;
  Ref<TTestAction> actions[2] = {MakeAction(u"A"), MakeAction(u"B")};
  for (const auto& a : actions) PutInto(a, project);
  std::vector<std::thread> branches;
  for (int b = 0; b < 2; ++b)
    branches.emplace_back([&, b] {
      for (Integer i = 0; i < cValues; ++i) {
        String error;
        EXPECT_TRUE(actions[b]->PersistValue(i == 0 ? u"branch" : u"", u"V" + IntToStr(i), error, IntToStr(i)));
        (void)actions[1 - b]->RetrieveValue(u"V0", u"");
      }
    });
  for (auto& t : branches) t.join();
  for (const auto& a : actions)
    for (Integer i = 0; i < cValues; ++i) ASSERT_EQ(IntToStr(i), a->RetrieveValue(u"V" + IntToStr(i), u"missing"));
}

}  // namespace
}  // namespace Kestrix::Testing
