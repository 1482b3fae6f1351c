// The CLR hosting settings: the framework version hosted by default, whether the engine runs managed code
// in an application domain of its own and whether that domain is unloaded when a build ends.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"

namespace Kestrix {

struct IZCCLROptions : virtual IInterface {
  KX_INTERFACE(IZCCLROptions, "{0F388084-CBC3-4C25-86C6-A514B356E9EC}")
  virtual String GetHostedFrameworkVersion() = 0;
  virtual void SetHostedFrameworkVersion(const String& value) = 0;
  virtual bool GetUseCustomAppDomain() = 0;
  virtual void SetUseCustomAppDomain(bool value) = 0;
  virtual bool GetUnloadOnBuildEnd() = 0;
  virtual void SetUnloadOnBuildEnd(bool value) = 0;
};

class TZCCLROptions : public TZCOptionsObject, public virtual IZCCLROptions {
 public:
  static String GetName() { return u".NET Framework Version"; }
  static String GetCategory() { return u"Lumacron"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCCLROptions>(); }
  String GetOptionKey() override { return u"CLRHOST"; }
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;

  String GetHostedFrameworkVersion() override { return Get(FHostedFrameworkVersion); }
  void SetHostedFrameworkVersion(const String& value) override { Set(FHostedFrameworkVersion, value); }
  bool GetUseCustomAppDomain() override { return Get(FCustomAppDomain); }
  void SetUseCustomAppDomain(bool value) override { Set(FCustomAppDomain, value); }
  bool GetUnloadOnBuildEnd() override { return Get(FUnloadOnBuildEnd); }
  void SetUnloadOnBuildEnd(bool value) override { Set(FUnloadOnBuildEnd, value); }

 private:
  // A new object says "4.0"; one read from a store without the value says "v4.0".
  String FHostedFrameworkVersion = u"4.0";
  bool FCustomAppDomain = true;
  bool FUnloadOnBuildEnd = false;
};

// Registers the CLR options with the options service; the CLR start-up calls it.
void RegisterCLROptions();
// Nil when they are not registered.
KX_API Ref<IZCCLROptions> CLROptions();
String GetHostedVersion();
// "UseCustomAppDomain" of the per-machine options file, read directly (true when absent or unreadable):
// what the assembly cache needs before the option objects are loaded.
bool GetUseCustomAppDomain();

}  // namespace Kestrix
