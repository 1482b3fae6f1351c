/*
 * Implements file-set patterns and their ordered list, and makes both known to the serializer, the
 * IoC container and the scripting service. The engine, a script or the serializer puts patterns
 * into the list; Prepare then turns a pattern's item into the expanded text that GetExpandedItem
 * returns, so it has to run before that text is read. Scripts see patterns as dispatch wrappers,
 * which are mapped back to the native object when passed in.
 */
#include "Core/FileSets/Kestrix.Core.FileSets.Patterns.h"

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "RTL/Reflection.h"
#include "RTL/Variants.h"

namespace Kestrix {

Variant EmptyParamValue() { return Variant::FromError(DISP_E_PARAMNOTFOUND); }

// The false argument asks for a wrapper that does not own the object, so the object has to outlive
// the script's use of it. A null object returns early with a null dispatch.
Ref<IDispatch> ScriptDispatchOf(TObject* object) {
  if (!object) return nullptr;
  return Supports<IDispatch>(VariantInterface(CoreScriptingService()->GetDispatchWrapper(object, false)));
}

TObject* ScriptObjectOf(const Variant& value) { return CoreScriptingService()->ObjectFromVar(value); }

// ---- Pattern ------------------------------------------------------------------------------------------------

bool TZCFileSetPattern::Prepare(const Ref<IZCActionInternal>& action, bool include) {
  // Without an action the item is taken literally and the result is true, even for an empty item.
  if (!action) {
    FExpandedItem = FItem;
    return true;
  }
  // The comment names the pattern if there is one, otherwise the item does: an include pattern
  // *.txt without a comment is labelled Include pattern "*.txt".
  const String label = String(include ? u"Include" : u"Exclude") + u" pattern \"" +
                       (FComment.empty() ? FItem : FComment) + u"\"";
  String expanded;
  const bool ok = action->TryExpandExpression(label, FItem, expanded, true);
  // Assigned even when the expansion fails, so the text of an earlier preparation does not linger;
  // callers have to go by the returned flag.
  FExpandedItem = expanded;
  return ok;
}

void TZCFileSetPattern::SetDirectoriesOnly(bool value) {
  // False selects FilesOnly, not the default FilesAndDirectories. Writing back a false that was
  // read from a new pattern therefore changes it.
  FIncludedAttributes = value ? TIncludedAttributes::DirectoriesOnly : TIncludedAttributes::FilesOnly;
}

Ref<IDispatch> TZCFileSetPattern::GetDispatch() { return ScriptDispatchOf(this); }

KX_REGISTER_CLASS(TZCFileSetPattern, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"fileset.pattern");
  c.Property(u"Item", &T::GetItem, &T::SetItem);
  c.Property(u"Comment", &T::GetComment, &T::SetComment);
  c.Property(u"Recurse", &T::GetRecurse, &T::SetRecurse);
  c.ReadOnly(u"AsDispatch", &T::GetDispatch).Stored(false);
  // Not stored, because it is a view of the same field as IncludedAttributes; loading it as well
  // could overwrite a stored FilesAndDirectories with FilesOnly.
  c.Property(u"DirectoriesOnly", &T::GetDirectoriesOnly, &T::SetDirectoriesOnly).Stored(false);
  c.Property(u"IncludedAttributes", &T::GetIncludedAttributes, &T::SetIncludedAttributes);
}

// ---- Pattern list -------------------------------------------------------------------------------------------

void TZCFileSetPatternList::GetChildren(const TSerializeChildProc& proc) {
  TSerializableObject::GetChildren(proc);
  for (const auto& p : FPatterns)
    if (auto s = Supports<ISerializable>(p)) proc(s);
}

void TZCFileSetPatternList::AddChildObject(const Ref<ISerializable>& child) {
  TSerializableObject::AddChildObject(child);
  // Children that are not patterns still go to the base class but do not enter the list.
  if (auto p = Supports<IZCFileSetPattern>(child)) FPatterns.push_back(p);
}

Ref<IZCFileSetPattern> TZCFileSetPatternList::GetFileSetPattern(Integer index) {
  if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
  return FPatterns[static_cast<size_t>(index)];
}

Ref<IZCFileSetPattern> TZCFileSetPatternList::AddFileSetPattern() {
  Ref<IZCFileSetPattern> p(New<TZCFileSetPattern>());
  FPatterns.push_back(p);
  return p;
}

Ref<IDispatch> TZCFileSetPatternList::GetDispatch() { return ScriptDispatchOf(this); }

Variant TZCFileSetPatternList::AddPattern() { return Variant::FromDispatch(AddFileSetPattern()->GetDispatch()); }

void TZCFileSetPatternList::Delete(Integer index) {
  if (index < 0 || index >= GetCount()) return;
  FPatterns.erase(FPatterns.begin() + index);
}

Integer TZCFileSetPatternList::IndexOf(const Variant& pattern) {
  // Matches by identity, not by text: two patterns with equal items are different. Comparing
  // addresses works because the interface is a virtual base, so each pattern has just one such
  // subobject.
  auto* p = dynamic_cast<IZCFileSetPattern*>(ScriptObjectOf(pattern));
  if (!p) return -1;
  for (size_t i = 0; i < FPatterns.size(); ++i)
    if (FPatterns[i].get() == p) return static_cast<Integer>(i);
  return -1;
}

Variant TZCFileSetPatternList::GetPattern(Integer index) {
  if (index < 0 || index >= GetCount()) return EmptyParamValue();
  return Variant::FromDispatch(FPatterns[static_cast<size_t>(index)]->GetDispatch());
}

KX_REGISTER_CLASS(TZCFileSetPatternList, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"fileset.patternlist");
  c.ReadOnly(u"AsIDispatch", &T::GetDispatch).Stored(false);
  c.Property(u"Name", &T::GetName, &T::SetName);
  c.ReadOnly(u"Count", &T::GetCount);
  c.Method(u"AddPattern", &T::AddPattern);
  c.Method(u"Clear", &T::ScriptClear);
  c.Method(u"Delete", &T::Delete, {u"Index"});
  c.Method(u"IndexOf", &T::IndexOf, {u"Pattern"});
  c.Method(u"GetPattern", &T::GetPattern, {u"Index"});
}

namespace {
void RegisterScriptFunctions() {
  Ref<ICoreScriptingService> scripting = CoreScriptingService();
  // These names have to match the methods registered for the class above.
  for (const char16_t* m : {u"AddPattern", u"Clear", u"Delete", u"IndexOf", u"GetPattern"})
    scripting->RegisterMethod(ClassInfo<TZCFileSetPatternList>(), m, String());
}
KX_STARTUP_SCRIPTING_STEP(TStartupStep::FileSetPatternScriptFunctions, RegisterScriptFunctions);
}  // namespace

// Ahead of the ordered steps, as the patterns are needed by every file set.
namespace {
void RegisterPatterns() {
  TSerializationRegistry::RegisterClass<TZCFileSetPattern>();
  TSerializationRegistry::RegisterClass<TZCFileSetPatternList>();
  TCoreIoCRegister::RegisterType<IZCFileSetPattern, TZCFileSetPattern>(false);
  TCoreIoCRegister::RegisterType<IZCFileSetPatternList, TZCFileSetPatternList>(false);
}
KX_STARTUP_STEP(TStartupStep::UnitRegistrations, RegisterPatterns);
}  // namespace

}  // namespace Kestrix
