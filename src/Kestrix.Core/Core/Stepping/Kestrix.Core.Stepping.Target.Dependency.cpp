/*
 * Stores the dependency records of an action list and moves them to and from their serialized
 * form. A record creates its parameter list once and afterwards refills that same object, while
 * the list class keeps shared references to records in order and finds them by target id, ignoring
 * case. When a tree is read, AddChildObject sorts the children by the interface they support;
 * GetChildren hands the same children out again for writing. Both classes are registered in the
 * Targets startup step.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Dependency.h"

#include <algorithm>

#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// ---- One record ---------------------------------------------------------------------------------------------

TTargetDependency::TTargetDependency() : FParams(Make<TTargetParamValueList>()) {}

// The default constructor runs first, so the parameter list exists before Apply fills it. A null
// AParams leaves it empty.
TTargetDependency::TTargetDependency(const String& ATargetID, const Ref<ITargetParamValueList>& AParams,
                                     bool AResetDependencyChain, bool AEnabled)
    : TTargetDependency() {
  FTargetID = ATargetID;
  if (AParams) FParams->Apply(AParams);
  FResetDependencyChain = AResetDependencyChain;
  FEnabled = AEnabled;
}

void TTargetDependency::SetParams(const Ref<ITargetParamValueList>& AParams) {
  // Without this test, passing in the record's own list would clear it before its values were
  // read.
  if (AParams.get() == FParams.get()) return;
  FParams->Clear();
  if (AParams)
    for (const auto& value : AParams->ToList()) FParams->Add(value);
}

Ref<ITargetDependency> TTargetDependency::Clone() {
  // The constructor fills a new parameter list from this one, so the two records never hold the
  // same list object.
  return Ref<ITargetDependency>(Make<TTargetDependency>(FTargetID, FParams, FResetDependencyChain, FEnabled));
}

void TTargetDependency::GetChildren(const TSerializeChildProc& proc) {
  TSerializableObject::GetChildren(proc);
  for (const auto& value : FParams->ToList())
    if (Ref<ISerializable> s = Supports<ISerializable>(value)) proc(s);
}

// Parameter values are added to those already held; any other child is left to the base class.
void TTargetDependency::AddChildObject(const Ref<ISerializable>& child) {
  if (Ref<ITargetParamValue> value = Supports<ITargetParamValue>(child))
    FParams->Add(value);
  else
    TSerializableObject::AddChildObject(child);
}

KX_REGISTER_CLASS(TTargetDependency, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"target.dependency");
  c.Property(u"TargetID", &T::GetTargetID, &T::SetTargetID);
  c.Property(u"Params", &T::GetParams, &T::SetParams);
  c.Property(u"Enabled", &T::GetEnabled, &T::SetEnabled);
  c.Property(u"ResetDependencyChain", &T::GetResetDependencyChain, &T::SetResetDependencyChain);
}

// ---- The records of a list ----------------------------------------------------------------------------------

Ref<ITargetDependency> TTargetDependencies::GetItem(Integer AIndex) {
  // With three records the indexes 0 to 2 pass, while -1 and 3 end in RaiseListIndexError.
  if (AIndex < 0 || AIndex >= GetCount()) RaiseListIndexError(AIndex);
  return FDependencies[static_cast<size_t>(AIndex)];
}

void TTargetDependencies::SetItem(Integer AIndex, const Ref<ITargetDependency>& ATargetDependency) {
  if (AIndex < 0 || AIndex >= GetCount()) RaiseListIndexError(AIndex);
  FDependencies[static_cast<size_t>(AIndex)] = ATargetDependency;
}

void TTargetDependencies::Assign(const Ref<ITargetDependencies>& ATargetDependencies) {
  if (ATargetDependencies.get() == this) return;
  FDependencies.clear();
  // This copies references, not records: after Assign, disabling a record in one list disables it
  // in the other. Clone gives independent records.
  if (ATargetDependencies) FDependencies = ATargetDependencies->GetItems();
}

Integer TTargetDependencies::IndexOf(const String& AKey) {
  // The first match wins, so if "abc" and "ABC" are both present, the earlier one is returned.
  for (size_t i = 0; i < FDependencies.size(); ++i)
    if (SameText(FDependencies[i]->GetTargetID(), AKey)) return static_cast<Integer>(i);
  return -1;
}

void TTargetDependencies::Delete(const Ref<ITargetDependency>& ATargetDependency) {
  auto it = std::find(FDependencies.begin(), FDependencies.end(), ATargetDependency);
  if (it != FDependencies.end()) FDependencies.erase(it);
}

Ref<ITargetDependency> TTargetDependencies::Add(const String& ATargetID, const Ref<ITargetParamValueList>& AParams,
                                                bool AResetDependencyChain, bool AEnabled) {
  // No look-up is done first, so adding an id twice gives two records.
  Ref<ITargetDependency> record = Make<TTargetDependency>(ATargetID, AParams, AResetDependencyChain, AEnabled);
  FDependencies.push_back(record);
  return record;
}

Ref<ITargetDependencies> TTargetDependencies::Clone() {
  Ref<TTargetDependencies> copy = Make<TTargetDependencies>();
  for (const auto& record : FDependencies) copy->FDependencies.push_back(record->Clone());
  return Ref<ITargetDependencies>(copy);
}

void TTargetDependencies::GetChildren(const TSerializeChildProc& proc) {
  TSerializableObject::GetChildren(proc);
  for (const auto& record : FDependencies)
    if (Ref<ISerializable> s = Supports<ISerializable>(record)) proc(s);
}

void TTargetDependencies::AddChildObject(const Ref<ISerializable>& child) {
  if (Ref<ITargetDependency> record = Supports<ITargetDependency>(child))
    FDependencies.push_back(record);
  else
    TSerializableObject::AddChildObject(child);
}

KX_REGISTER_CLASS(TTargetDependencies, TSerializableObject) { c.Attribute<SerializeAsAttribute>(u"target.dependencies"); }

namespace {
void RegisterTypes() {
  TSerializationRegistry::RegisterClass<TTargetDependency>();
  TSerializationRegistry::RegisterClass<TTargetDependencies>();
}
}  // namespace
KX_STARTUP_STEP(TStartupStep::Targets, RegisterTypes);

}  // namespace Kestrix
