/*
 * Moves the values of a package-declared option group between the options store and a property
 * store. SetOptionTypeID has to come first, since it fetches the definition, takes the group's
 * name and category from it and adds the properties. LoadOptions, SaveOptions and IsModified then
 * walk those properties and choose the reader or writer call by property type. Other types are
 * handled as text, with line breaks replaced by a mark and declared secrets encrypted.
 */
#include "Core/Options/Kestrix.Core.Options.Custom.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "RTL/Reflection.h"

namespace Kestrix {

KX_REGISTER_CLASS(TZCUserOptionsObject, TZCOptionsObject) {}

namespace {

// Line breaks of package texts are kept out of the store's own line-break form.
constexpr const char16_t* cLineBreakMark = u"##_1310_##";

// Text that is not an integer counts as 0, so saving and comparing need no error path. The Boolean
// and float helpers fall back to false and 0 in the same way.
Integer TextAsInteger(const String& text) {
  Integer value = 0;
  return TryStrToInt(text, value) ? value : 0;
}

bool TextAsBool(const String& text) {
  bool value = false;
  return TryStrToBool(text, value) && value;
}

double TextAsFloat(const String& text) {
  double value = 0;
  return TryStrToFloat(text, value) ? value : 0;
}

bool TryTextAsDateTime(const String& text, TDateTime& value) { return TryStrToDateTime(text, value); }

}  // namespace

TZCUserOptionsObject::TZCUserOptionsObject() : FPropertyStore(CoPropertyStoreImpl::Create()) {}

TZCUserOptionsObject::~TZCUserOptionsObject() = default;

String TZCUserOptionsObject::GetOptionsName() { return Get(FName); }

String TZCUserOptionsObject::GetOptionsCategory() { return Get(FCategory); }

String TZCUserOptionsObject::GetOptionKey() { return Get(FName); }

void TZCUserOptionsObject::SetOptionTypeID(const String& value) {
  WriteLocked(FFieldLock, FOptionTypeID, value);
  Ref<IZCUserOptionsDef> definition = TCoreCustomActions::Services()->GetOptionsDef(value);
  // An unknown ID is still stored above, but the definition, name, category and properties stay as
  // they were.
  if (!definition) return;
  {
    // Definition, name and category describe the same group, so they change together under one
    // lock.
    std::lock_guard<std::mutex> g(FFieldLock);
    FDefinition = definition;
    FName = definition->GetOptionTitle();
    FCategory = definition->GetCategory();
  }
  Ref<IPropertyStoreBuilder> builder = Supports<IPropertyStoreBuilder>(FPropertyStore.get());
  if (!builder) return;
  const Integer count = definition->GetPropertyCount();
  for (Integer i = 0; i < count; ++i) {
    Ref<IZCUserActionPropertyDef> property = definition->GetProperty(i);
    // The table is indexed by the property type's ordinal, so its order must follow the enum. The
    // default given here remains the value until LoadOptions finds a stored one.
    builder->AddProperty(property->GetName(), UserPropTypeToConst[static_cast<Integer>(property->GetPropertyType())],
                         Variant(property->GetDefaultValue()));
  }
}

void TZCUserOptionsObject::SetOptionType(TZCOptionType value) { WriteLocked(FFieldLock, FOptionType, value); }

// Without a definition, or for a property the definition does not declare, the answer is false and
// the text is stored unencrypted.
bool TZCUserOptionsObject::IsEncrypted(const Ref<IProperty>& property) {
  Ref<IZCUserOptionsDef> definition = Get(FDefinition);
  if (!definition) return false;
  Ref<IZCUserActionPropertyDef> declared = definition->FindProperty(property->Get_Name());
  return declared && declared->GetEncrypted();
}

String TZCUserOptionsObject::DecodeText(const String& stored, bool encrypted) {
  // Decryption comes first because SaveOptions encrypts text that already holds the marks;
  // searching the encrypted form would not find them.
  return StringReplaceAll(encrypted ? DecryptString(stored) : stored, cLineBreakMark, u"\r\n");
}

void TZCUserOptionsObject::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  const Integer count = FPropertyStore->Get_Count();
  for (Integer i = 0; i < count; ++i) {
    Ref<IProperty> property = FPropertyStore->Get_Item(i);
    const String name = property->Get_Name();
    // A value missing from the section keeps the property's current value.
    if (!reader->ValueExists(name)) continue;
    // IsModified reads with the same fallback values as these cases. Keep both in step, or a value
    // that falls back could count as modified right after loading.
    switch (property->Get_PropType()) {
      case cPropTypeInteger:
        property->Set_Value(Variant(reader->ReadInteger(name, 0)));
        break;
      case cPropTypeBoolean:
        property->Set_Value(Variant(reader->ReadBool(name, true)));
        break;
      case cPropTypeDateTime:
        property->Set_Value(VarFromDateTime(reader->ReadDateTime(name, Clock().Now())));
        break;
      case cPropTypeDouble:
        property->Set_Value(Variant(reader->ReadFloat(name, 0)));
        break;
      default:
        property->Set_ValueAsString(DecodeText(reader->ReadString(name, u""), IsEncrypted(property)));
        break;
    }
  }
}

void TZCUserOptionsObject::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  const Integer count = FPropertyStore->Get_Count();
  for (Integer i = 0; i < count; ++i) {
    Ref<IProperty> property = FPropertyStore->Get_Item(i);
    const String name = property->Get_Name();
    // Saving starts from the property's text form, and each typed case parses it back before
    // writing.
    const String text = property->Get_ValueAsString();
    switch (property->Get_PropType()) {
      case cPropTypeInteger:
        writer->WriteInteger(name, TextAsInteger(text));
        break;
      case cPropTypeBoolean:
        writer->WriteBool(name, TextAsBool(text));
        break;
      case cPropTypeDateTime: {
        TDateTime value = 0;
        // Text that does not parse as a date is saved as the date value 0.
        writer->WriteDateTime(name, TryTextAsDateTime(text, value) ? value : 0);
        break;
      }
      case cPropTypeDouble:
        writer->WriteFloat(name, TextAsFloat(text));
        break;
      default: {
        // Flattening comes before encryption: "a", a line break and "b" become "a##_1310_##b", and
        // only then is a secret encrypted. DecodeText undoes the two steps in reverse.
        const String flat = StringReplaceAll(text, u"\r\n", cLineBreakMark);
        writer->WriteString(name, IsEncrypted(property) ? EncryptString(flat) : flat);
        break;
      }
    }
  }
}

// Compares the properties with what is stored now instead of relying on a flag, and stops at the
// first difference. A group without properties is never modified.
bool TZCUserOptionsObject::IsModified() {
  const Integer count = FPropertyStore->Get_Count();
  const String key = GetOptionKey();
  for (Integer i = 0; i < count; ++i) {
    Ref<IProperty> property = FPropertyStore->Get_Item(i);
    Ref<IZCOptionsReader> reader = NewOptionsReader(GetOptionType());
    reader->SetKey(key, false);
    const String name = property->Get_Name();
    // A property missing from the store counts as modified even when it still holds its default,
    // so a new group reports a change until it is saved.
    if (!reader->ValueExists(name)) return true;
    const String current = property->Get_ValueAsString();
    switch (property->Get_PropType()) {
      case cPropTypeInteger:
        if (reader->ReadInteger(name, 0) != TextAsInteger(current)) return true;
        break;
      case cPropTypeBoolean:
        if (reader->ReadBool(name, true) != TextAsBool(current)) return true;
        break;
      case cPropTypeDateTime: {
        TDateTime value = 0;
        // A date that cannot be parsed counts as a change whatever is stored, unlike bad number
        // text, which is compared as 0.
        if (!TryTextAsDateTime(current, value)) return true;
        // Compared through the stored text form, which is what a save would write.
        if (DateTimeToStr(reader->ReadDateTime(name, Clock().Now())) != DateTimeToStr(value)) return true;
        break;
      }
      case cPropTypeDouble:
        if (reader->ReadFloat(name, 0) != TextAsFloat(current)) return true;
        break;
      default:
        // The stored text is decoded before the comparison, so neither the line-break mark nor the
        // encryption shows up as a change.
        if (DecodeText(reader->ReadString(name, u""), IsEncrypted(property)) != current) return true;
        break;
    }
  }
  return false;
}

}  // namespace Kestrix
