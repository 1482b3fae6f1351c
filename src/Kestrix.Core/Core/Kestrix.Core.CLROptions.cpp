/*
 * Keeps the CLR hosting settings in the options store and gives access to them in two ways:
 * through the object registered with the options service, or, for the custom-domain flag alone, by
 * a direct read of the machine store. Save and load share the value names, and both hold
 * FFieldLock while they touch the fields.
 */
#include "Core/Kestrix.Core.CLROptions.h"

#include "RTL/Reflection.h"

namespace Kestrix {

KX_REGISTER_CLASS(TZCCLROptions, TZCOptionsObject) {}

namespace {
// Same text as GetOptionKey; GetUseCustomAppDomain opens the section by this name without an
// options object.
constexpr const char16_t* cCLRSection = u"CLRHOST";
constexpr const char16_t* cCLRCustomAppDomain = u"UseCustomAppDomain";
}  // namespace

void TZCCLROptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  std::lock_guard<std::mutex> g(FFieldLock);
  writer->WriteString(u"HostedFrameworkVersion", FHostedFrameworkVersion);
  writer->WriteBool(cCLRCustomAppDomain, FCustomAppDomain);
  writer->WriteBool(u"UnloadOnBuildEnd", FUnloadOnBuildEnd);
}

void TZCCLROptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  std::lock_guard<std::mutex> g(FFieldLock);
  FHostedFrameworkVersion = reader->ReadString(u"HostedFrameworkVersion", u"v4.0");
  FCustomAppDomain = reader->ReadBool(cCLRCustomAppDomain, true);
  FUnloadOnBuildEnd = reader->ReadBool(u"UnloadOnBuildEnd", false);
}

void RegisterCLROptions() {
  OptionsService()->RegisterOptionsClass(OptionsClassOf<TZCCLROptions>(), u"DOTNETOPT");
}

Ref<IZCCLROptions> CLROptions() {
  return Supports<IZCCLROptions>(
      OptionsService()->LookupOptionsObject(TZCCLROptions::GetCategory(), TZCCLROptions::GetName()).get());
}

// Fixed text; changing FHostedFrameworkVersion does not affect it.
String GetHostedVersion() { return u"4.0"; }

bool GetUseCustomAppDomain() {
  try {
    Ref<IZCOptionsReader> reader = NewOptionsReader(ktMachine);
    reader->SetKey(cCLRSection, false);
    return reader->ReadBool(cCLRCustomAppDomain, true);
  } catch (const Exception&) {
    return true;
  }
}

}  // namespace Kestrix
