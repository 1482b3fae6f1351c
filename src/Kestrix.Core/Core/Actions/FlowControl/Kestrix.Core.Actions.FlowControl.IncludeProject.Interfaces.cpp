/*
 * Keeps an ordered list of project parameters and lets it be copied, serialized and read back. A
 * parameter holds its value in two forms: a single string, and an older list of lines that is
 * folded into the string on first read. Assign copies through the interface getters, so a copy
 * receives the folded string. On reading, the serializer hands parameters to the collection
 * through AddChildObject; on writing, GetChildren passes them out in list order.
 */
#include "Core/Actions/FlowControl/Kestrix.Core.Actions.FlowControl.IncludeProject.Interfaces.h"

#include "RTL/Reflection.h"

namespace Kestrix {

TProjectParameter::TProjectParameter() : FValue(std::make_unique<TStringList>()) {}
TProjectParameter::~TProjectParameter() = default;

void TProjectParameter::Assign(const Ref<IProjectParameter>& parameter) {
  FName = parameter->GetName();
  FStrValue = parameter->GetValue();
  FOutVariableName = parameter->GetOutVariableName();
}

String TProjectParameter::GetValue() {
  // The lines count only while the single string is empty. A text of "a\r\nb\r\n" loses its last
  // two characters and becomes "a\r\nb"; the inner break stays.
  if (FStrValue.empty() && FValue->Count() > 0) {
    String text = FValue->Text();
    if (text.ends_with(u"\r\n"))
      text.resize(text.size() - 2);
    else if (text.ends_with(u"\n"))
      text.pop_back();
    // Kept in the field, so later calls skip the conversion and the StrValue property carries the
    // result.
    FStrValue = text;
  }
  return FStrValue;
}

void TProjectParameter::SetValueLines(TStrings* value) {
  FValue->Clear();
  // Nil leaves the lines empty.
  if (value) FValue->AddStrings(*value);
}

Ref<IProjectParameter> TProjectParameterCollection::GetParamByIndex(Integer index) {
  if (index < 0 || index >= Count()) return nullptr;
  return FParameters[static_cast<size_t>(index)];
}

void TProjectParameterCollection::SetParamByIndex(Integer index, const Ref<IProjectParameter>& parameter) {
  // Setting replaces an existing entry and never extends the list: with two parameters, 0 and 1
  // are accepted and 2 throws, where the getter would answer nil.
  if (index < 0 || index >= Count()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  FParameters[static_cast<size_t>(index)] = parameter;
}

void TProjectParameterCollection::Add(const Ref<IProjectParameter>& parameter) { FParameters.push_back(parameter); }

void TProjectParameterCollection::Add(const String& name, const String& value, const String& outVariableName) {
  Ref<TProjectParameter> p = Make<TProjectParameter>();
  p->SetName(name);
  p->SetValue(value);
  p->SetOutVariableName(outVariableName);
  FParameters.push_back(Ref<IProjectParameter>(p.get()));
}

void TProjectParameterCollection::Assign(const Ref<IProjectParameterCollection>& collection) {
  // Built aside and moved in at the end, so a collection can be assigned to itself, and an
  // exception midway leaves the old parameters in place. A nil source gives an empty list.
  std::vector<Ref<IProjectParameter>> copies;
  for (Integer i = 0; collection && i < collection->Count(); ++i) {
    Ref<TProjectParameter> p = Make<TProjectParameter>();
    p->Assign(collection->GetParamByIndex(i));
    copies.push_back(Ref<IProjectParameter>(p.get()));
  }
  FParameters = std::move(copies);
}

void TProjectParameterCollection::GetChildren(const TSerializeChildProc& proc) {
  TSerializableObject::GetChildren(proc);
  // Walks a copy of the list, so a callback that adds or removes parameters does not invalidate
  // the loop.
  for (const Ref<IProjectParameter>& p : std::vector<Ref<IProjectParameter>>(FParameters))
    if (Ref<ISerializable> s = Supports<ISerializable>(p)) proc(s);
}

void TProjectParameterCollection::AddChildObject(const Ref<ISerializable>& child) {
  if (Ref<IProjectParameter> p = Supports<IProjectParameter>(child))
    FParameters.push_back(p);
  else
    TSerializableObject::AddChildObject(child);
}

KX_REGISTER_CLASS(TProjectParameter, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"projectparameter");
  c.Property(u"Name", &T::FName);
  // Stored(false) keeps the lines readable from older data while new data carries only StrValue.
  c.Property(u"Value", &T::GetValueLines, &T::SetValueLines).Stored(false);
  c.Property(u"StrValue", &T::FStrValue);
  c.Property(u"OutOutVariableName", &T::FOutVariableName);
}

KX_REGISTER_CLASS(TProjectParameterCollection, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"projectparametercollection");
}

namespace IncludeProjectParameters {
void RegisterTypes() {
  // The ids repeat those in the SerializeAs attributes above; change both together.
  TSerializationRegistry::RegisterClass(ClassInfo<TProjectParameter>(), u"projectparameter");
  TSerializationRegistry::RegisterClass(ClassInfo<TProjectParameterCollection>(), u"projectparametercollection");
}
}  // namespace IncludeProjectParameters

}  // namespace Kestrix
