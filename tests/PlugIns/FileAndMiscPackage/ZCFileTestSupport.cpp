/*
 * Makes actions from the registry by display name, sets their properties as text and runs them
 * against a recording context, from which a test reads what was reported. TActionRun keeps one
 * project for its whole life but takes a new recording context for each run, so variables carry
 * over between runs while messages, progress and groups belong to the last run. Those readers
 * filter the recorded calls by operation name and keep their order. WithFileSizeLimit runs its
 * body in a child process, so the limits and signal settings stay out of the test process.
 */
#include "ZCFileTestSupport.h"

#include <signal.h>
#include <sys/resource.h>

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"

namespace ZCFile::Testing {

Ref<IZCAction> NewAction(const String& name) {
  TZCActionClass cls = ActionService()->FindActionClass(name);
  if (!cls) {
    // This records a failure without stopping the test, so the caller gets null and must check it
    // before using the action.
    ADD_FAILURE() << "not registered: " << StringToUTF8(name);
    return nullptr;
  }
  return cls->Create();
}

void Set(const Ref<IZCAction>& action, StringView property, const String& value) {
  SetPropAsString(action->GetObjectImplmentation(), property, value);
}

String Get(const Ref<IZCAction>& action, StringView property) {
  return GetPropAsString(action->GetObjectImplmentation(), property);
}

std::vector<String> RegisteredActions(StringView package) {
  std::vector<String> registered;
  Ref<ICoreActionServiceEx> service = Supports<ICoreActionServiceEx>(ActionService());
  if (!service) {
    ADD_FAILURE() << "no action service";
    return registered;
  }
  for (const auto& category : service->GetCategories())
    for (const auto& info : category->GetActions())
      if (info->GetPackage().find(package) != String::npos)
        registered.push_back(category->GetName() + u"|" + info->GetClassName());
  return registered;
}

void ExpectFoundByIDAndName(const String& storedID, const String& className, const String& actionName) {
  SCOPED_TRACE(StringToUTF8(className));
  TClass cls = TSerializationRegistry::FindClass(storedID);
  // A fatal assertion leaves only this function, so a caller that checks several classes goes on
  // to the next one.
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->ClassName(), className);
  Ref<IZCAction> action = NewAction(actionName);
  ASSERT_TRUE(action);
  EXPECT_EQ(ClassNameOf(action->GetObjectImplmentation()), className);
}

String TagName(TStatusTag tag) {
  switch (tag) {
    case TStatusTag::Information: return u"Information";
    case TStatusTag::Success: return u"Success";
    case TStatusTag::Warning: return u"Warning";
    case TStatusTag::Error: return u"Error";
    case TStatusTag::Debug: return u"Debug";
  }
  return u"?";
}

TActionRun::TActionRun() : Project(Make<TStandInProject>()), Context(Make<TRecordingActionContext>()) {
  // The namespace is in place before any run because AddVariable and Variable go straight to
  // Project->Variables.
  auto ns = Make<TVariableNamespace>();
  ns->SetName(u"Project");
  ns->SetNameSpaceScope(TVariableScope::vtProject);
  Project->Variables = Ref<IVariableNameSpace>(ns.get());
}

TActionRun::~TActionRun() = default;

bool TActionRun::Run(const Ref<IZCAction>& action) {
  Context = Make<TRecordingActionContext>();
  Context->Project = Ref<IZCProject>(Project.get());
  // The project becomes the root object before StartAction, so the action has both its project and
  // its context by the time it starts.
  Supports<ISerializable>(action)->SetRootObject(Ref<ISerializable>(Project.get()));
  action->StartAction(Ref<IZCActionContext>(Context.get()));
  bool result = false;
  try {
    result = action->DoExecute();
  } catch (...) {
    // An action that throws is still ended, as failed, so StartAction has its matching EndAction;
    // the exception then goes on to the test.
    action->EndAction(false);
    throw;
  }
  action->EndAction(result);
  return result;
}

std::vector<String> TActionRun::Messages() const {
  std::vector<String> out;
  for (const auto& c : Context->Calls())
    if (c.Operation == u"SendMessage") out.push_back(TagName(c.Tag) + u": " + c.Text);
  return out;
}

std::vector<String> TActionRun::Texts(TStatusTag tag) const {
  std::vector<String> out;
  for (const auto& c : Context->Calls())
    if (c.Operation == u"SendMessage" && c.Tag == tag) out.push_back(c.Text);
  return out;
}

std::vector<String> TActionRun::Progress() const {
  std::vector<String> out;
  for (const auto& c : Context->Calls())
    if (c.Operation == u"SendProgress") out.push_back(IntToStr(c.Number) + u" " + c.Text);
  return out;
}

std::vector<String> TActionRun::Groups() const {
  std::vector<String> out;
  for (const auto& c : Context->Calls()) {
    if (c.Operation == u"SendStartMessageGroup") out.push_back(u"start " + c.Text);
    if (c.Operation == u"SendEndMessageGroup") out.push_back(u"end " + c.Text);
  }
  return out;
}

void TTerminatingContext::SendProgress(const Ref<IZCAction>& action, const String& text, Integer percent) {
  // The report is recorded before the check, so the one that terminates the action shows in
  // Progress too. With the default of -1 a report of 0 already terminates; with 50, a report of 50
  // passes and 51 terminates.
  TRecordingActionContext::SendProgress(action, text, percent);
  if (percent > FAbove) action->TerminateAction();
}

bool WithFileSizeLimit(long limit, const std::function<bool()>& body, bool killed) {
  const pid_t child = SpawnChild([&] {
    // Crossing the limit raises SIGXFSZ, which by default kills the process with a core dump; the
    // zero core limit prevents the dump. With the signal ignored, the write fails instead and body
    // can look at the error.
    if (killed) {
      const rlimit none{0, 0};
      ::setrlimit(RLIMIT_CORE, &none);
    } else {
      ::signal(SIGXFSZ, SIG_IGN);
    }
    // The limit holds for any file the child writes, not just the one under test, so body should
    // write little else.
    const rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    ::setrlimit(RLIMIT_FSIZE, &r);
    return body();
  });
  return WaitChild(child) == 0;
}

void TActionRun::AddVariable(const String& name, const String& value) {
  Project->Variables->AddVariable(name, u"", TVariableType::btString, u"", value, false, false, false, u"", u"");
}

String TActionRun::Variable(const String& name) {
  Ref<IVariable> v = Project->Variables->GetVariable(name);
  // The marker tells a missing variable from one whose value is empty, and makes a failed
  // comparison readable.
  return v ? v->GetAsString() : String(u"<undefined>");
}

}  // namespace ZCFile::Testing
