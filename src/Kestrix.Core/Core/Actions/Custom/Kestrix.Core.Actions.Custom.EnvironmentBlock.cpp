/*
 * Guards an environment block with a lock and records whether it was altered. Scripts reach it
 * through the dispatch table, by member name or number; SetEnvironment and Block are not in that
 * table. The class is registered with COM in the ComClasses startup step, so it can be created
 * only after that step has run.
 */
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.EnvironmentBlock.h"

#include "Core/Kestrix.Core.Startup.h"
#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "RTL/Classes.h"
#include "RTL/ComObj.h"

namespace Kestrix {

TCustomEnvironmentBlock::TCustomEnvironmentBlock() : FBlock(Make<TEnvBlock>()) {}

void TCustomEnvironmentBlock::Clear() {
  TLockGuard g(FLock);
  FBlock->Clear();
  // Set even when the block was empty already: the call itself counts as the change.
  FAltered = true;
}

void TCustomEnvironmentBlock::LoadCurrentEnvironmentBlock() {
  TLockGuard g(FLock);
  FBlock->LoadCurrentEnvironmentBlock();
  FAltered = true;
}

void TCustomEnvironmentBlock::AddOrSet(const String& name, const String& value) {
  TLockGuard g(FLock);
  FBlock->AddOrSet(name, value);
  FAltered = true;
}

void TCustomEnvironmentBlock::RemoveVariable(const String& name) {
  TLockGuard g(FLock);
  if (FBlock->RemoveVariable(name)) FAltered = true;
}

Ref<IStringsObject> TCustomEnvironmentBlock::PrivateGetEnvironmentVars() {
  Ref<IStringsObject> vars = CoStringsImpl::Create();
  TLockGuard g(FLock);
  vars->Set_Text(FBlock->GetEnvironmentBlockText());
  return vars;
}

bool TCustomEnvironmentBlock::PrivateGetIsAltered() {
  TLockGuard g(FLock);
  return FAltered;
}

// Null is ignored. The text is split into lines before the lock is taken, so the lock covers only
// the update. FAltered keeps its value, so values applied here do not count as a change.
void TCustomEnvironmentBlock::SetEnvironment(const Ref<IStringsObject>& values) {
  if (!values) return;
  TStringList lines;
  lines.SetText(values->Get_Text());
  TLockGuard g(FLock);
  FBlock->ApplyValues(&lines);
}

Ref<IEnvironmentBlock> TCustomEnvironmentBlock::Block() {
  // Hands out the block itself and not a copy; the lock covers only the reading of the reference,
  // not what the caller does with it later.
  TLockGuard g(FLock);
  return FBlock;
}

const TDispatchTable<TCustomEnvironmentBlock>& TCustomEnvironmentBlock::DispatchMembers() {
  using S = TCustomEnvironmentBlock;
  using A = std::span<Variant>;
  static const TDispatchTable<S> table{
      {u"Clear", 200, dkMethod, 0, [](S& s, A) { return s.Clear(), Variant(); }},
      {u"LoadCurrentEnvironmentBlock", 201, dkMethod, 0, [](S& s, A) { return s.LoadCurrentEnvironmentBlock(), Variant(); }},
      {u"AddOrSet", 202, dkMethod, 2, [](S& s, A a) { return s.AddOrSet(a[0].AsString(), a[1].AsString()), Variant(); }},
      {u"RemoveVariable", 203, dkMethod, 1, [](S& s, A a) { return s.RemoveVariable(a[0].AsString()), Variant(); }},
      {u"PrivateGetEnvironmentVars", 204, dkMethod, 0,
       [](S& s, A) { return Variant::FromDispatch(s.PrivateGetEnvironmentVars()); }},
      {u"PrivateGetIsAltered", 205, dkMethod, 0, [](S& s, A) { return Variant(s.PrivateGetIsAltered()); }},
  };
  return table;
}

namespace {
void RegisterEnvironmentBlockClass() {
  RegisterComClass(CLASS_CoEnvironmentBlock, u"ZC80ActionCtx.EnvironmentBlock",
                   Ref<IClassFactory>(Make<TComClassFactory<TCustomEnvironmentBlock, IDispatch, ICustomEnvironmentBlock,
                                                            ICustomEnvironmentBlockPrivate>>()));
}
KX_STARTUP_STEP(TStartupStep::ComClasses, RegisterEnvironmentBlockClass);
}  // namespace

}  // namespace Kestrix
