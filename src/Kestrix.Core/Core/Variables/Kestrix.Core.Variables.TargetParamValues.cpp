/*
 * Keeps an ordered list of parameter values in memory and ties it to the serializer. Items are
 * held by reference, so a list filled through Apply shares its items with the source, and a change
 * to one shows in both. The list itself has no properties to store: its items travel as child
 * objects, handed out by GetChildren and appended again by AddChildObject, which keeps their
 * order.
 */
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"

#include <algorithm>

#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Reflection.h"

namespace Kestrix {

TTargetParamValueList::~TTargetParamValueList() { Clear(); }

Integer TTargetParamValueList::GetCount() { return static_cast<Integer>(FList.size()); }

Ref<ITargetParamValue> TTargetParamValueList::GetParameterValueItem(Integer index) {
  // With three items, 0 to 2 pass and 3 throws; negatives are refused before the cast to size_t
  // could wrap them.
  if (index < 0 || index >= GetCount())
    throw EArgumentOutOfRangeException(u"Argument out of range");
  return FList[static_cast<size_t>(index)];
}

// Names are not checked for duplicates; IndexOfName then finds the earlier item. OutVariableName
// stays empty.
void TTargetParamValueList::AddParamValue(const String& name, const String& value) {
  Ref<ITargetParamValue> item(Make<TTargetParamValue>());
  item->SetVariableName(name);
  item->SetValue(value);
  FList.push_back(item);
}

void TTargetParamValueList::Add(const Ref<ITargetParamValue>& value) { FList.push_back(value); }

void TTargetParamValueList::Remove(const Ref<ITargetParamValue>& value) {
  auto it = std::find(FList.begin(), FList.end(), value);
  // Erases only the first match if the item was added twice; an absent item changes nothing.
  if (it != FList.end()) FList.erase(it);
}

Integer TTargetParamValueList::IndexOfName(const String& name) {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i]->GetVariableName() == name) return static_cast<Integer>(i);
  return -1;
}

void TTargetParamValueList::Clear() { FList.clear(); }

TTargetParamValues TTargetParamValueList::ToList() { return FList; }

void TTargetParamValueList::Apply(const Ref<ITargetParamValueList>& source) {
  // A null source empties the list. ToList returns a copy, so applying a list to itself keeps its
  // items.
  TTargetParamValues items = source ? source->ToList() : TTargetParamValues();
  FList = std::move(items);
}

void TTargetParamValueList::GetChildren(const TSerializeChildProc& proc) {
  TSerializableObject::GetChildren(proc);
  // Walks a copy, so proc may change FList without invalidating the loop.
  for (const Ref<ITargetParamValue>& item : TTargetParamValues(FList))
    if (Ref<ISerializable> s = Supports<ISerializable>(item)) proc(s);
}

void TTargetParamValueList::AddChildObject(const Ref<ISerializable>& child) {
  if (Ref<ITargetParamValue> item = Supports<ITargetParamValue>(child))
    FList.push_back(item);
  else
    TSerializableObject::AddChildObject(child);
}

KX_REGISTER_CLASS(TTargetParamValue, TSerializableObject) {
  c.Attribute<SerializeAsAliasAttribute>(u"target.argvalue");
  c.Property(u"VariableName", &T::GetVariableName, &T::SetVariableName);
  c.Property(u"Value", &T::GetValue, &T::SetValue);
  c.Property(u"OutVariableName", &T::GetOutVariableName, &T::SetOutVariableName);
}

KX_REGISTER_CLASS(TTargetParamValueList, TSerializableObject) {
  c.Attribute<SerializeAsAliasAttribute>(u"target.argvalues");
}

namespace Core::Variables::TargetParamValues {
// Both classes under their class names, also found under the names of the older form when read.
void RegisterTypes() {
  for (TClass cls : {ClassInfo<TTargetParamValue>(), ClassInfo<TTargetParamValueList>()})
    TSerializationRegistry::RegisterClass(cls, cls->ClassName());
}
KX_STARTUP_STEP(TStartupStep::TargetParamValues, RegisterTypes);
}  // namespace Core::Variables::TargetParamValues

}  // namespace Kestrix
