/*
 * Defines the longer methods and helpers of the test actions and makes their classes known to the
 * program. A class is first described to reflection, with its serialized name and stored
 * properties, and the actions get a display name as well. RegisterTestActions then enters them in
 * the registries, and the startup step at the end has it run with the core actions. Tests can
 * therefore create these classes or read them back by name without registering anything
 * themselves.
 */
#include "ActionsTestSupport.h"

#include <mutex>

#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {

void TTestGroupAction::UpdateNamespaceParent() { Relinked().push_back(GetDescription()); }

// One list serves all groups and lasts as long as the process, so entries from an earlier test
// stay in it. The reference is not const, which lets a test clear it first.
std::vector<String>& TTestGroupAction::Relinked() {
  static std::vector<String> updated;
  return updated;
}

bool TTestValidatingAction::Validate(const Ref<IZCActionValidationError>& error) {
  switch (Outcome) {
    case TOutcome::Valid:
      return true;
    case TOutcome::Invalid:
      // The error line goes in before the false result, so the caller finds both; the Raises case
      // leaves no line and no result.
      error->AddError(u"Note", u"must not be empty", nullptr);
      return false;
    case TOutcome::Raises:
      throw EConvertError(u"'x' is not a valid integer value");
  }
  // Reached just for a value outside the enum; the three outcomes have left the switch by then.
  return true;
}

Ref<TStandInProject> MakeProject() {
  auto project = Make<TStandInProject>();
  auto ns = Make<TVariableNamespace>();
  ns->SetName(u"Project");
  ns->SetNameSpaceScope(TVariableScope::vtProject);
  project->Variables = Ref<IVariableNameSpace>(ns.get());
  return project;
}

std::vector<String> ChildDescriptions(const Ref<IZCAction>& action) {
  std::vector<String> out;
  for (Integer i = 0; i < action->GetChildActionCount(); ++i) out.push_back(action->GetChildAction(i)->GetDescription());
  return out;
}

KX_REGISTER_CLASS(TTestAction, TZCAction) {
  // This name identifies the class in serialized data, so it has to differ from those of the other
  // registered classes.
  c.Attribute<SerializeAsAttribute>(u"action.test");
  c.Property(u"Note", &T::Note);
}
KX_ACTION_CLASS(TTestAction, {.ActionName = u"Test Action"});

KX_REGISTER_CLASS(TTestCommentAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.testcomment"); }
KX_ACTION_CLASS(TTestCommentAction, {.ActionName = u"Test Comment", .IsComment = true});

KX_REGISTER_CLASS(TTestRunListAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.testrunlist"); }
KX_ACTION_CLASS(TTestRunListAction, {.ActionName = u"Test Run List"});

KX_REGISTER_CLASS(TTestAsyncAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.testasync"); }
KX_ACTION_CLASS(TTestAsyncAction, {.ActionName = u"Test Async"});

KX_REGISTER_CLASS(TTestSyncOnlyAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.testsynconly"); }
KX_ACTION_CLASS(TTestSyncOnlyAction, {.ActionName = u"Test Sync Only"});

KX_REGISTER_CLASS(TTestGroupAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.testgroup"); }
KX_ACTION_CLASS(TTestGroupAction, {.ActionName = u"Test Group"});

KX_REGISTER_CLASS(TTestResettingAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.testresetting"); }
KX_ACTION_CLASS(TTestResettingAction, {.ActionName = u"Test Resetting"});

KX_REGISTER_CLASS(TTestUserAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.testuser"); }
KX_ACTION_CLASS(TTestUserAction, {.ActionName = u"Test User Action"});

KX_REGISTER_CLASS(TTestValidatingAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.testvalidating"); }
KX_ACTION_CLASS(TTestValidatingAction, {.ActionName = u"Test Validating"});

KX_REGISTER_CLASS(TTestKeptAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.testkept");
  c.Property(u"StoredName", &T::StoredName);
}
KX_ACTION_CLASS(TTestKeptAction, {.ActionName = u"Kept Action"});

// Not an action, so it has no action description and goes to the serialization registry directly,
// not through RegisterActionClass.
KX_REGISTER_CLASS(TTestOtherChild, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"test.other");
  c.Property(u"Label", &T::Label);
}

namespace {
// A test class added above needs a line here too, as describing it and registering it are separate
// steps.
void RegisterTestActions() {
  RegisterActionClass<TTestAction>();
  RegisterActionClass<TTestCommentAction>();
  RegisterActionClass<TTestRunListAction>();
  RegisterActionClass<TTestAsyncAction>();
  RegisterActionClass<TTestSyncOnlyAction>();
  RegisterActionClass<TTestGroupAction>();
  RegisterActionClass<TTestResettingAction>();
  RegisterActionClass<TTestUserAction>();
  RegisterActionClass<TTestValidatingAction>();
  RegisterActionClass<TTestKeptAction>();
  TSerializationRegistry::RegisterClass<TTestOtherChild>();
}
}  // namespace
KX_STARTUP_STEP(TStartupStep::CoreActions, RegisterTestActions);

}  // namespace Kestrix::Testing
