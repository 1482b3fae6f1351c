// The credential actions over the per-user store, on a temporary home.
#include "Core/Actions/Kestrix.Core.Actions.CredentialActions.h"

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "DataActionsTestSupport.h"
#include "Kestrix.Core/Core/Messaging/RecordingChannel.h"
#include "TestSupport.h"
#include "Windows/Kestrix.Windows.CredentialManager.h"

namespace Kestrix::Testing {
namespace {

using Lines = std::vector<String>;

// Each test gets its own temporary home, so an entry one test writes can't be found by another.
// Write, Read and Action build an action on Project and run it. Value then shows what a variable
// holds, and Records shows what its change records carried, which for secrets is not the same.
class CredentialActions : public ::testing::Test {
 protected:
  // APP holds the target name so that the actions have to expand %APP% themselves. The channel is
  // attached after the four variables are added, which keeps their initial values out of the
  // records; Records(u"USER") can then expect exactly one line after one read.
  CredentialActions() : Env("LUMACRON_APPDATA", Home.Str()) {
    AddVariable(Project->Variables, u"APP", TVariableType::btString, u"Lumacron:deploy");
    AddVariable(Project->Variables, u"USER", TVariableType::btString, u"");
    AddVariable(Project->Variables, u"PASS", TVariableType::btPassword, u"");
    AddVariable(Project->Variables, u"PLAIN", TVariableType::btString, u"");
    Project->Variables->SetMessageChannel(Ref<IMessageChannel>(Channel.get()));
  }
  // Channel is declared after Project and is therefore released first, so the namespace lets go of
  // it here, while both still exist.
  ~CredentialActions() override { Project->Variables->SetMessageChannel(nullptr); }
  // The project is set as root because RunAction is called without one in these tests: the action
  // reaches the variables through its own root.
  template <class T>
  Ref<T> Action(std::initializer_list<std::pair<const char16_t*, String>> props) {
    Ref<T> a = Make<T>();
    a->SetRootObject(Ref<ISerializable>(Project.get()));
    for (const auto& [name, value] : props) SetPropAsString(a.get(), name, value);
    return a;
  }
  TActionRun Write(const String& secret, const String& type = u"Generic") {
    return RunAction(Action<TWindowsCredentialWriteAction>(
                         {{u"Application", u"%APP%"}, {u"UserName", u"builder"}, {u"Secret", secret},
                          {u"CredentialType", type}})
                         .get());
  }
  // Both arguments are names of variables to fill, not values. No credential type is set, and the
  // tests show that this default finds what Write stored as Generic.
  TActionRun Read(const String& secretVariable, const String& userVariable = u"USER") {
    return RunAction(Action<TWindowsCredentialReadAction>({{u"Application", u"%APP%"},
                                                           {u"UserNameVariable", userVariable},
                                                           {u"SecretVariable", secretVariable}})
                         .get());
  }
  String Value(const String& name) { return VarToStr(Project->Variables->GetVariableValue(name)); }
  // The values the change records of that variable carried, in order.
  Lines Records(const String& name) {
    Lines out;
    for (const auto& r : Channel->Records())
      if (r.Name == name) out.push_back(VarToStr(r.Value));
    return out;
  }

  // Home has to stay ahead of Env: members are initialised in declaration order, and Env takes its
  // value from Home.Str().
  TempDir Home;
  TScopedEnv Env;
  Ref<TStandInProject> Project = MakeProject();
  Ref<TRecordingChannel> Channel = Make<TRecordingChannel>();
};

TEST_F(CredentialActions, WriteReadAndDeleteAndTheSecretIsNeverShown) {
  TActionRun write = Write(u"S3cret");
  EXPECT_TRUE(write.Result);
  // The message carries the expanded name, so %APP% was resolved before the store was used.
  EXPECT_EQ(write.Messages, Lines{u"S:Wrote credentials for [Lumacron:deploy] to credential manager"});

  TActionRun read = Read(u"PASS");
  EXPECT_TRUE(read.Result);
  EXPECT_EQ(read.Messages, Lines{u"S:Credential retrevied : Lumacron:deploy"});
  EXPECT_EQ(Value(u"USER"), u"builder");
  EXPECT_EQ(Value(u"PASS"), u"S3cret");
  // Reading changes the variable's value and leaves its type as it was.
  EXPECT_EQ(Project->Variables->GetVariable(u"PASS")->GetVariableType(), TVariableType::btPassword);
  EXPECT_EQ(Records(u"USER"), Lines{u"builder"});
  EXPECT_EQ(Records(u"PASS"), Lines{u"*****"});

  // A plain variable gets the secret, and its change record still does not.
  EXPECT_TRUE(Read(u"PLAIN").Result);
  // The variable itself holds the full text while its record is masked. PLAIN is a btString, so
  // the masking can't depend on the variable being a password.
  EXPECT_EQ(Value(u"PLAIN"), u"S3cret");
  EXPECT_EQ(Records(u"PLAIN"), Lines{u"*****"});

  // The other credential type is another entry.
  TActionRun other = RunAction(Action<TWindowsCredentialReadAction>({{u"Application", u"%APP%"},
                                                                     {u"UserNameVariable", u"USER"},
                                                                     {u"SecretVariable", u"PASS"},
                                                                     {u"CredentialType", u"DomainPassword"}})
                                   .get());
  EXPECT_FALSE(other.Result);
  EXPECT_EQ(other.Messages, Lines{});

  // No type is given here either, so the delete hits the same default entry that the reads found.
  TActionRun del = RunAction(Action<TWindowsCredentialDeleteAction>({{u"Application", u"%APP%"}}).get());
  EXPECT_TRUE(del.Result);
  EXPECT_EQ(del.Messages, Lines{u"S:Deleted credentials for [Lumacron:deploy] from credential manager"});
  // Asks the store directly, so the check doesn't rest on the read action's own way of failing.
  EXPECT_FALSE(TCredentialManager::ReadCredential(u"Lumacron:deploy"));
  for (const auto& m : Channel->Records()) EXPECT_NE(VarToStr(m.Value), u"S3cret") << StringToUTF8(m.Name);
}

TEST_F(CredentialActions, MissingThingsFailWithTheirTexts) {
  // Not there: Read fails without a word, Delete with the store's text.
  TActionRun read = Read(u"PASS");
  EXPECT_FALSE(read.Result);
  EXPECT_EQ(read.Messages, Lines{});
  // The name is a literal without %APP%, and nothing was written in this test, so the store has no
  // such entry.
  TActionRun del = RunAction(Action<TWindowsCredentialDeleteAction>({{u"Application", u"nothing"}}).get());
  EXPECT_FALSE(del.Result);
  EXPECT_EQ(del.Messages, Lines{u"E:Element not found."});

  // Undefined variables are refused before the store is looked at: nothing is made there.
  EXPECT_EQ(Read(u"PASS", u"NOUSER").Messages, Lines{u"E:Variable not defined : NOUSER"});
  // USER exists here and NOPASS does not, the reverse of the line before, so each of the two names
  // is shown to be checked.
  EXPECT_EQ(Read(u"NOPASS").Messages, Lines{u"E:Variable not defined : NOPASS"});
  // The missed read and delete above ran in the same home, so this also shows that a lookup which
  // finds nothing creates no store file.
  EXPECT_FALSE(std::filesystem::exists(ToUTF8(TCredentialManager::StoreFile())));

  // Empty fields.
  EXPECT_EQ(Write(u"").Messages, Lines{u"E:SecretVariable is empty"});
  // An empty variable name in Read gives the same text as an empty secret in Write.
  EXPECT_EQ(Read(u"").Messages, Lines{u"E:SecretVariable is empty"});
  EXPECT_EQ(RunAction(Action<TWindowsCredentialDeleteAction>({}).get()).Messages, Lines{u"E:ApplicationName is empty"});
}

// The limit counts bytes, and a UTF-16 unit takes two: 1280 * 2 = 2560 just fits, 1281 * 2 = 2562
// does not.
TEST_F(CredentialActions, TheSecretMayTakeUpTo2560Bytes) {
  EXPECT_TRUE(Write(String(1280, u'x')).Result);
  TActionRun tooLong = Write(String(1281, u'x'));
  EXPECT_FALSE(tooLong.Result);
  EXPECT_EQ(tooLong.Messages, Lines{u"E:The secret message has exceeded 2560 bytes."});
}

// The actions are fresh, with no property set and no root, so validation has to report every
// required field in one go and not stop at the first. Each expected line reads "property=message",
// and the order counts.
TEST_F(CredentialActions, ValidationNamesEveryEmptyProperty) {
  const struct {
    Ref<TZCAction> action;
    Lines errors;
  } cases[] = {
      {Make<TWindowsCredentialWriteAction>(),
       {u"Application=Application is required", u"UserName=UserName is required", u"Secret=Secret is required"}},
      {Make<TWindowsCredentialReadAction>(),
       {u"Application=Application is required", u"UserNameVariable=UserNameVariable is required",
        u"SecretVariable=SecretVariable is required"}},
      {Make<TWindowsCredentialDeleteAction>(), {u"Application=Application is required"}},
  };
  for (const auto& c : cases) {
    // A new error object per case, otherwise the lines of the previous action would be counted
    // again.
    auto error = Make<TZCActionValidationError>(u"", u"", u"", u"", -1);
    EXPECT_FALSE(c.action->Validate(Ref<IZCActionValidationError>(error.get())));
    Lines got;
    for (Integer i = 0; i < error->GetErrors()->Count(); ++i) got.push_back(error->GetErrors()->Strings(i));
    EXPECT_EQ(got, c.errors) << StringToUTF8(c.action->GetActionName());
  }
}

TEST_F(CredentialActions, TheProjectFileHoldsTheSecretOnlyEncrypted) {
  TempDir dir;
  const String file = FromUTF8((dir.Path() / "cred.lmp5").string());
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  auto write = Make<TWindowsCredentialWriteAction>();
  SetPropAsString(write.get(), u"Secret", u"Hidden-Secret-Text");
  // Hangs the action under the root of the first list, so that it is part of what the writer
  // saves.
  write->SetParent(project->GetActionLists()->GetListByIndex(0)->GetRootAction());
  ASSERT_TRUE(TProjectWriterFactory::CreateWriter(file)->WriteToFile(project, file, nullptr));
  const std::string bytes = ReadFileBytes(dir.Path() / "cred.lmp5");
  // Looks for the secret as single bytes and as UTF-16 little endian. The second form needs its
  // explicit length of 12 (six letters of two bytes): without it the string would end at the first
  // zero byte and search for a lone "H".
  for (const std::string& form : {std::string("Hidden-Secret-Text"), std::string("H\0i\0d\0d\0e\0n\0", 12)})
    EXPECT_EQ(bytes.find(form), std::string::npos);

  Ref<IZCProject> read = TProjectReaderFactory::CreateReader(file)->LoadFromFile(file);
  Ref<IZCAction> again = read->GetActionLists()->GetListByIndex(0)->GetRootAction()->GetChildAction(0);
  // Reading the value back shows that it is in the file in some form; a writer that simply dropped
  // the secret would pass the search above.
  EXPECT_EQ(GetPropAsString(again->GetObjectImplmentation(), u"Secret"), u"Hidden-Secret-Text");
}

}  // namespace
}  // namespace Kestrix::Testing
