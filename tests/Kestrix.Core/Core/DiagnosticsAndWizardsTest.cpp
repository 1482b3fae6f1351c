/*
 * Checks two static front ends that pass calls on to a replaceable object: the diagnostics log and
 * the wizard service. Recording fakes turn calls into lines of text, so one comparison covers both
 * the arguments and the order. The installed object is shared by the whole process, so a test that
 * installs a fake ends by setting null again. With nothing installed, log calls reach a null
 * logger and wizard calls give fixed neutral answers.
 */
#include "Core/Kestrix.Core.Diagnostics.h"
#include "Core/Kestrix.Core.Wizards.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

// Keeps Debug and Info lines in one list, prefixed with their level, so their relative order can
// be checked; the other calls are dropped.
class TRecordingLogger : public TInterfacedObject, public virtual ILogger {
 public:
  void Debug(StringView m) override { Lines.push_back(u"debug " + String(m)); }
  void Verbose(StringView) override {}
  void Info(StringView m) override { Lines.push_back(u"info " + String(m)); }
  void Warning(StringView) override {}
  void Error(StringView) override {}
  void Fatal(StringView) override {}
  void EnterMethod(StringView) override {}
  void ExitMethod(StringView) override {}
  std::vector<String> Lines;
};

TEST(Diagnostics, NullLoggerUntilTheHostInstallsOne) {
  ASSERT_TRUE(TDiagnostics::Log());
  // Holds only while no earlier test in the process has left a logger installed.
  EXPECT_TRUE(Supports<TNullLogger>(TDiagnostics::Log().get()));
  TDiagnostics::Log()->Info(u"goes nowhere");
  Ref<TRecordingLogger> mine = Make<TRecordingLogger>();
  TDiagnostics::SetLog(Ref<ILogger>(mine.get()));
  TDiagnostics::Log()->Info(u"hello");
  TDiagnostics::Log()->Debug(u"x");
  EXPECT_EQ((std::vector<String>{u"info hello", u"debug x"}), mine->Lines);
  // Setting null brings the null logger back, so Log() still returns an object that can be called.
  TDiagnostics::SetLog(nullptr);
  EXPECT_TRUE(Supports<TNullLogger>(TDiagnostics::Log().get()));
}

// Needs no members: its typeid differs from TObject's, which tells the fake's answer from the
// fixed one.
class TTestAction : public TObject {};

class TRecordingWizardService : public TInterfacedObject, public virtual IWizardService {
 public:
  TClassRef GetActionClass(StringView name) override {
    Calls.push_back(u"class " + String(name));
    return &typeid(TTestAction);
  }
  Integer InsertActionsInCurrentList(const std::vector<Ref<IInterface>>& list, Integer count) override {
    Calls.push_back(u"insert " + IntToStr(static_cast<Int64>(list.size())) + u" " + IntToStr(count));
    // Unrelated to the list size and the count, so a 7 at the caller can only have come from here.
    return 7;
  }
  void DefineProjectVariable(StringView name, StringView group, StringView def) override {
    Calls.push_back(u"define " + String(name) + u"," + String(group) + u"," + String(def));
  }
  void RegisterWizardClass(TClassRef, StringView text, StringView hint, StringView bitmap, bool needsProject) override {
    Calls.push_back(u"register " + String(text) + u"," + String(hint) + u"," + String(bitmap) + u"," +
                    BoolToStr(needsProject, true));
  }
  // Leaves no line in Calls and hands out the address of a member, valid only as long as this
  // service lives.
  std::vector<TObject*> GetActionsOfType(TClassRef) override { return {&Action}; }
  void MarkSelectedProjectAsModified() override { Calls.push_back(u"modified"); }
  std::vector<String> Calls;
  TTestAction Action;
};

TEST(WizardService, FixedAnswersWithoutAService) {
  TWizardServiceImpl::SetService(nullptr);
  EXPECT_TRUE(TCoreWizardService::GetActionsOfType(&typeid(TTestAction)).empty());
  EXPECT_EQ(0, TCoreWizardService::InsertActionsInCurrentList({}, 3));
  EXPECT_EQ(&typeid(TObject), TCoreWizardService::GetActionClass(u"Copy Files"));
  // These three return nothing; the check is that they come back without a service to call.
  TCoreWizardService::DefineProjectVariable(u"A", u"G", u"1");
  TCoreWizardService::RegisterWizardClass(nullptr, u"m", u"h", u"b", true);
  TCoreWizardService::MarkSelectedProjectAsModified();
}

TEST(WizardService, ForwardsToTheInstalledService) {
  Ref<TRecordingWizardService> svc = Make<TRecordingWizardService>();
  TWizardServiceImpl::SetService(Ref<IWizardService>(svc.get()));
  EXPECT_EQ(&typeid(TTestAction), TCoreWizardService::GetActionClass(u"Copy Files"));
  EXPECT_EQ(7, TCoreWizardService::InsertActionsInCurrentList({nullptr, nullptr}, 2));
  TCoreWizardService::DefineProjectVariable(u"Name", u"Group", u"Def");
  TCoreWizardService::RegisterWizardClass(nullptr, u"Menu", u"Hint", u"BMP", false);
  TCoreWizardService::MarkSelectedProjectAsModified();
  const auto actions = TCoreWizardService::GetActionsOfType(&typeid(TTestAction));
  ASSERT_EQ(1u, actions.size());
  EXPECT_EQ(&svc->Action, actions[0]);
  EXPECT_EQ((std::vector<String>{u"class Copy Files", u"insert 2 2", u"define Name,Group,Def",
                                 u"register Menu,Hint,BMP,False", u"modified"}),
            svc->Calls);
  TWizardServiceImpl::SetService(nullptr);
  // A 0 instead of the fake's 7 shows that the service is no longer reached.
  EXPECT_EQ(0, TCoreWizardService::InsertActionsInCurrentList({}, 1));
}

}  // namespace
}  // namespace Kestrix
