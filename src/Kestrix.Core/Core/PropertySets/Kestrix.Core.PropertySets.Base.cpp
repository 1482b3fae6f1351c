/*
 * Implements property sets whose values are the object's own published properties, read and
 * written as text through reflection, and the list that hands such sets to scripts. The public
 * value methods forward to virtual Internal methods, which derived classes replace to keep values
 * elsewhere. Excluded names are shut out of lists, reads and writes, while hidden names are only
 * left out of lists. IDispatch requests are passed on to a script object that is requested anew
 * for each call.
 */
#include "Core/PropertySets/Kestrix.Core.PropertySets.Base.h"

#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/Classes.h"
#include "RTL/ComObj.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// Puts each name in quotes and a comma between them: names A and B give "A","B". The names are
// inserted unchanged, so they must not contain quotes.
String GetWin32PropertySetsStrs() {
  return u"\"" + String(cWin32VersionNumbersTypeName) + u"\",\"" + cWin32VersionInfoTypeName + u"\"";
}

String GetDotNetPropertySetStrs() {
  return u"\"" + String(cDotNetAssemblyNumbersTypeName) + u"\",\"" + cDotNetAssemblyInfoTypeName + u"\"";
}

KX_REGISTER_CLASS(TZCPropertySetObject, TSerializableObject) {
  c.Attribute<ExposeMethodsAttribute>(false, true, true);
  c.Attribute<ExposePropertiesAttribute>(false, false, true);
  c.Property(u"Name", &T::GetName, &T::SetName);
  // Registered as public, while FindPublishedProperty accepts only published members, so Category
  // is not one of the set's values.
  c.ReadOnly(u"Category", &T::GetCategory).Public();
  c.Method(u"TypeNameForScripting", &T::TypeNameForScripting).Attribute<MemberAliasAttribute>(u"TypeName");
  c.Method(u"GetPropertyAsStringForScripting", &T::GetPropertyAsStringForScripting,
           {u"APropertyName", u"RaiseExceptions"})
      .Attribute<MemberAliasAttribute>(u"GetPropertyAsString");
  c.Method(u"HasPropertyForScripting", &T::HasPropertyForScripting, {u"APropertyName"})
      .Attribute<MemberAliasAttribute>(u"HasProperty");
  c.Method(u"SetPropertyAsStringForScripting", &T::SetPropertyAsStringForScripting,
           {u"AName", u"Value", u"RaiseExceptions"})
      .Attribute<MemberAliasAttribute>(u"SetPropertyAsString");
}

// Both lists exist from the start, so the methods below use them without testing for nil.
TZCPropertySetObject::TZCPropertySetObject()
    : FExcludedProperties(CoStringsImpl::Create()), FHiddenProperties(std::make_unique<TStringList>()) {}

TZCPropertySetObject::~TZCPropertySetObject() = default;

void TZCPropertySetObject::AfterConstruction() {
  TSerializableObject::AfterConstruction();
  // InternalReset is virtual. Called from the constructor it would stop at this class's empty
  // version; called here, after construction, it reaches the derived class's one.
  InternalReset();
}

void TZCPropertySetObject::HideProperty(const String& name) {
  // The test keeps each name in the list once, so hiding a name again changes nothing.
  if (FHiddenProperties->IndexOf(name) < 0) FHiddenProperties->Add(name);
}

// Values of the base live in published properties, so there is no store to return; callers must
// expect nil.
Ref<IPropertyStore> TZCPropertySetObject::GetPropertyStore() { return nullptr; }

// ---- IProjectObject: result codes, never exceptions -----------------------------------------------------------

HRESULT TZCPropertySetObject::Get_Category(String& value) {
  value = GetCategory();
  return S_OK;
}

HRESULT TZCPropertySetObject::Get_Name(String& value) {
  value = FName;
  return S_OK;
}

HRESULT TZCPropertySetObject::Set_Name(const String& value) {
  FName = value;
  return S_OK;
}

HRESULT TZCPropertySetObject::Reset() {
  // A derived InternalReset may throw. The other methods of this group only copy strings, so this
  // is the one that needs the conversion to a result code.
  try {
    InternalReset();
    return S_OK;
  } catch (...) {
    return HandleSafeCallException(std::current_exception(), IPropertySet::IID);
  }
}

// ---- Names ----------------------------------------------------------------------------------------------------

bool TZCPropertySetObject::IsExcluded(const String& name) { return FExcludedProperties->IndexOf(name) >= 0; }

const TPropInfo* TZCPropertySetObject::FindPublishedProperty(const String& name) {
  // The lookup starts at the object's actual class, so properties declared by derived sets are
  // found from this base code. A missing class record, an unknown name and a property that is not
  // published all give nil.
  TClass cls = ClassOf(static_cast<TObject*>(this));
  const TPropInfo* prop = cls ? cls->FindProperty(name) : nullptr;
  return prop && prop->Visibility() == TMemberVisibility::mvPublished ? prop : nullptr;
}

TStringList* TZCPropertySetObject::ListedProperties() {
  // The smart pointer frees the list if the filtering throws; release() at the end hands it to the
  // caller.
  std::unique_ptr<TStringList> list(Kestrix::GetPropertyList(this, true));
  // Runs from the end because Delete moves later entries down. With A, B, C, deleting index 1 puts
  // C at 1, and a forward loop would step over it.
  for (Integer i = list->Count() - 1; i >= 0; --i)
    if (IsExcluded(list->Strings(i)) || FHiddenProperties->IndexOf(list->Strings(i)) >= 0) list->Delete(i);
  return list.release();
}

String TZCPropertySetObject::GetObjectPropertyList() {
  std::unique_ptr<TStringList> list(ListedProperties());
  return list->CommaText();
}

// Returns the list in use, not a copy: names added through it are excluded at once.
Ref<IStringsObject> TZCPropertySetObject::Get_ExcludedProperties() { return FExcludedProperties; }

void TZCPropertySetObject::SetExcludedNames(const TStrings& names) {
  // The new list is filled before it replaces the old one, so a failure halfway leaves the old
  // exclusions in force. A reference obtained earlier from Get_ExcludedProperties keeps the old
  // list and no longer affects this set.
  Ref<IStringsObject> list = CoStringsImpl::Create();
  for (Integer i = 0; i < names.Count(); ++i) list->Add(names[i]);
  FExcludedProperties = list;
}

Ref<IStringsObject> TZCPropertySetObject::Get_GetMemberNames() {
  std::unique_ptr<TStringList> list(ListedProperties());
  // A new list for each call, so the caller can change it without touching the set.
  Ref<IStringsObject> names = CoStringsImpl::Create();
  for (Integer i = 0; i < list->Count(); ++i) names->Add(list->Strings(i));
  return names;
}

String TZCPropertySetObject::GetPropertyListEx(bool excludeOptions) {
  // Starts from ListedProperties, not from GetObjectPropertyList, so overriding the latter does
  // not change this result. Derived sets shorten the list through ExcludeOptions.
  std::unique_ptr<TStringList> list(ListedProperties());
  if (excludeOptions) ExcludeOptions(list.get());
  return list->CommaText();
}

void TZCPropertySetObject::ExcludeOptions(TStrings*) {}

String TZCPropertySetObject::GetPropertyAlias(const String& name) { return name; }

// ---- Values ---------------------------------------------------------------------------------------------------

String TZCPropertySetObject::GetPropertyAsString(const String& name, bool raiseExceptions) {
  // This method and the next two only forward. Derived sets change behaviour by overriding the
  // Internal versions.
  return InternalGetPropertyAsString(name, raiseExceptions);
}

void TZCPropertySetObject::SetPropertyAsString(const String& name, const String& value, bool raiseExceptions) {
  InternalSetPropertyAsString(name, value, raiseExceptions);
}

bool TZCPropertySetObject::CanAcceptValue(const String& name, const String& value, String& typeName) {
  return InternalCanAcceptValue(name, value, typeName);
}

bool TZCPropertySetObject::InternalHasProperty(const String& name) {
  // A hidden name still counts as present; an excluded one does not, even though the class has the
  // property.
  return !IsExcluded(name) && FindPublishedProperty(name) != nullptr;
}

String TZCPropertySetObject::InternalGetPropertyAsString(const String& name, bool raiseExceptions) {
  // Thrown whatever raiseExceptions says. The flag only decides about unknown names, which give an
  // empty string when it is false.
  if (IsExcluded(name)) throw EPropertySetException(u"Property " + name + u" is excluded from this property set.");
  if (const TPropInfo* prop = FindPublishedProperty(name)) return GetPropAsString(this, prop);
  if (raiseExceptions) throw EPropertySetException(u"Object does not have a property named : " + name);
  return String();
}

void TZCPropertySetObject::InternalSetPropertyAsString(const String& name, const String& value, bool) {
  // Excluded and unknown names are skipped without an error, as the flag is not used here. An
  // exception from SetPropAsString itself does reach the caller.
  if (IsExcluded(name)) return;
  if (const TPropInfo* prop = FindPublishedProperty(name)) SetPropAsString(this, prop, value);
}

bool TZCPropertySetObject::InternalCanAcceptValue(const String& name, const String& value, String& typeName) {
  // Cleared first, so an excluded or unknown name leaves it empty. For a known type it is filled
  // even when the value is refused: "abc" for an Integer property returns false with typeName
  // "Integer", which lets the caller name the expected type.
  typeName.clear();
  if (IsExcluded(name)) return false;
  const TPropInfo* prop = FindPublishedProperty(name);
  if (!prop) return false;
  const TTypeInfo* type = prop->PropType();
  switch (type->Kind) {
    case TTypeKind::tkInteger:
      typeName = u"Integer";
      return StrIsInt(value);
    case TTypeKind::tkInt64:
      typeName = u"Int64";
      return StrIsInt(value);
    case TTypeKind::tkChar:
      typeName = u"Char";
      return StrIsChr(value);
    case TTypeKind::tkWChar:
      typeName = u"Wide Char";
      return StrIsChr(value);
    case TTypeKind::tkEnumeration:
      // Boolean is matched by its type name; any other enumeration is refused and leaves typeName
      // empty.
      if (type->Name != u"Boolean") return false;
      typeName = u"Boolean";
      // Empty text is accepted for a Boolean without asking StrIsBool.
      return value.empty() || StrIsBool(value);
    case TTypeKind::tkFloat:
      typeName = u"Float";
      return StrIsFloat(value);
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString:
      typeName = u"String";
      return true;
    case TTypeKind::tkVariant:
      // Accepts any text but leaves typeName empty, so an empty type name alone does not mean that
      // the value was refused.
      return true;
    default:
      return false;
  }
}

// Derived sets assign their default values here. It runs once after construction and again on each
// Reset.
void TZCPropertySetObject::InternalReset() {}

String TZCPropertySetObject::ToString() { throw EPropertySetException(u"ToString not implemented"); }

// ---- Script objects -------------------------------------------------------------------------------------------

Ref<IDispatch> TZCPropertySetObject::GetDispatchObject() {
  // The wrapper arrives in a Variant and is asked for IDispatch; the result is nil if it does not
  // support that interface.
  return Supports<IDispatch>(VariantInterface(CoreScriptingService()->GetDispatchWrapper(this, false)));
}

// The scripting service's wrapper, also for sets whose own script object is another one.
Ref<IDispatch> TZCPropertySetObject::GetObject() { return TZCPropertySetObject::GetDispatchObject(); }

// Each request asks for the script object anew: it must not hold the set, and the set must not hold it.
template <class F>
HRESULT TZCPropertySetObject::ForwardToScriptObject(F&& call) {
  try {
    // Virtual, so a derived set can answer with a script object of its own. The local reference
    // keeps that object alive until the call returns.
    Ref<IDispatch> d = GetDispatchObject();
    return d ? call(*d) : E_NOTIMPL;
  } catch (...) {
    return HandleSafeCallException(std::current_exception(), IPropertySet::IID);
  }
}

HRESULT TZCPropertySetObject::GetTypeInfoCount(Integer& count) {
  // Set before forwarding, so the caller gets a defined value even when there is no script object
  // or the call fails.
  count = 0;
  return ForwardToScriptObject([&](IDispatch& d) { return d.GetTypeInfoCount(count); });
}

HRESULT TZCPropertySetObject::GetTypeInfo(Integer index, LCID localeID, Ref<IInterface>& typeInfo) {
  typeInfo = nullptr;
  return ForwardToScriptObject([&](IDispatch& d) { return d.GetTypeInfo(index, localeID, typeInfo); });
}

HRESULT TZCPropertySetObject::GetIDsOfNames(const TGUID& iid, const String* names, Integer nameCount, LCID localeID,
                                            DISPID* dispIDs) {
  // The ids found here are later passed to Invoke, which requests the script object again.
  // Successive script objects of a set must therefore number their members alike.
  return ForwardToScriptObject(
      [&](IDispatch& d) { return d.GetIDsOfNames(iid, names, nameCount, localeID, dispIDs); });
}

HRESULT TZCPropertySetObject::Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                                     Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) {
  return ForwardToScriptObject(
      [&](IDispatch& d) { return d.Invoke(dispID, iid, localeID, flags, params, varResult, excepInfo, argErr); });
}

// ---- The list ----------------------------------------------------------------------------------------------

namespace {
// The list is the service registry's transient IPropertySetList.
void RegisterPropertySetList() { TCoreIoCRegister::RegisterType<IPropertySetList, TZCPropertySetList>(false); }
KX_STARTUP_STEP(TStartupStep::UnitRegistrations, RegisterPropertySetList);
}  // namespace

Ref<IPropertySet> TZCPropertySetList::FindPropertySetByName(const String& name) {
  // Compares without regard to case and returns the first match. Add does not check for
  // duplicates, so of two sets with the same name the one added first is found.
  for (const Ref<IPropertySet>& set : FList)
    if (AnsiSameText(ProjectObjectName(set.get()), name)) return set;
  return nullptr;
}

Ref<IPropertySet> TZCPropertySetList::PropertySets(Integer index) {
  // Indexes start at 0: with two sets, 0 and 1 are valid, while -1 and 2 raise the index error.
  // The check must come before the cast below, which would turn a negative index into a huge one.
  if (index < 0 || index >= static_cast<Integer>(FList.size()))
    RaiseListIndexError(index);
  return FList[static_cast<size_t>(index)];
}

// PropertySets is registered as a property with one argument, the index, and Count as one with
// none.
const TDispatchTable<TZCPropertySetList>& TZCPropertySetList::DispatchMembers() {
  using S = TZCPropertySetList;
  using A = std::span<Variant>;
  // Property sets are no dispatch interfaces: they travel as plain interfaces, unlike the file-set objects.
  static const TDispatchTable<S> table{
      {u"Count", 201, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Count()); }},
      {u"FindPropertySetByName", 202, dkMethod, 1, [](S& s, A a) { return Variant(s.FindPropertySetByName(VarToStr(a[0]))); }},
      {u"PropertySets", 203, dkProperty, 1, [](S& s, A a) { return Variant(s.PropertySets(a[0].AsInteger())); }},
  };
  return table;
}

}  // namespace Kestrix
