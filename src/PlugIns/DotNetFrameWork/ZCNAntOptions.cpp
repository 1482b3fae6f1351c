/*
 * Keeps the folder or file text for NAnt in the options store: the load and save methods use one
 * key, and NAntOptions looks the registered object up by category and name.
 */
#include "ZCNAntOptions.h"

#include "RTL/Reflection.h"

namespace ZCDotNetFrameWork {

void TZCNAntOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  // A missing key reads as an empty string, and SaveOptions must keep using the same key.
  SetNAntLocation(reader->ReadString(u"NAntLocation", u""));
}

void TZCNAntOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  writer->WriteString(u"NAntLocation", GetNAntLocation());
}

Ref<IZCNAntOptions> NAntOptions() {
  return Supports<IZCNAntOptions>(
      OptionsService()->LookupOptionsObject(TZCNAntOptions::GetCategory(), TZCNAntOptions::GetName()).get());
}

void RegisterNAntOptions() { OptionsService()->RegisterOptionsClass(OptionsClassOf<TZCNAntOptions>(), u"NANTICON"); }

KX_REGISTER_CLASS(TZCNAntOptions, TZCOptionsObject) {
  c.Property(u"NAntLocation", &T::GetNAntLocation, &T::SetNAntLocation);
}

}  // namespace ZCDotNetFrameWork
