/*
 * Loads and saves the two NDoc program paths and the default version, and registers and looks up
 * the object that holds them. TZCNDocAction reads its paths through NDocOptions.
 */
#include "ZCNDocOptions.h"

#include "RTL/Reflection.h"

namespace ZCDotNetFrameWork {

void TZCNDocOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  SetNDocLocation(reader->ReadString(u"NDocLocation", u""));
  SetNDoc13Location(reader->ReadString(u"NDoc13Location", u""));
  // An ordinal outside the enumeration is the first version.
  const Integer version = reader->ReadInteger(u"DefaultVersion", 0);
  // Only 1 selects NDoc13, so a missing entry, read as 0, gives NDoc12.
  SetDefaultNDocVer(version == 1 ? TNDocVersion::NDoc13 : TNDocVersion::NDoc12);
}

void TZCNDocOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  writer->WriteString(u"NDocLocation", GetNDocLocation());
  writer->WriteString(u"NDoc13Location", GetNDoc13Location());
  // Stored as the ordinal that LoadOptions reads back, so the order of the enumeration must not
  // change.
  writer->WriteInteger(u"DefaultVersion", static_cast<Integer>(GetDefaultNDocVer()));
}

Ref<IZCNDocOptions> NDocOptions() {
  return Supports<IZCNDocOptions>(
      OptionsService()->LookupOptionsObject(TZCNDocOptions::GetCategory(), TZCNDocOptions::GetName()).get());
}

void RegisterNDocOptions() { OptionsService()->RegisterOptionsClass(OptionsClassOf<TZCNDocOptions>(), u"NDOC"); }

KX_REGISTER_CLASS(TZCNDocOptions, TZCOptionsObject) {
  c.Property(u"NDocLocation", &T::GetNDocLocation, &T::SetNDocLocation);
  c.Property(u"NDoc13Location", &T::GetNDoc13Location, &T::SetNDoc13Location);
  // The property is called DefaultNDocVer, but the stored key is DefaultVersion.
  c.Property(u"DefaultNDocVer", &T::GetDefaultNDocVer, &T::SetDefaultNDocVer);
}

}  // namespace ZCDotNetFrameWork
