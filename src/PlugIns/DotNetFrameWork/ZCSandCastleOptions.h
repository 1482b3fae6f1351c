// Where the three Sandcastle tools are: per-machine paths, defaulting to the tools' own install folder.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

struct IZCSandCastleOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCSandCastleOptions)
  virtual String GetMRefBuilderPath() = 0;
  virtual void SetMRefBuilderPath(const String& value) = 0;
  virtual String GetBuildAssemblerPath() = 0;
  virtual void SetBuildAssemblerPath(const String& value) = 0;
  virtual String GetXslTransformPath() = 0;
  virtual void SetXslTransformPath(const String& value) = 0;
};

class TZCSandCastleOptions : public TZCOptionsObject, public virtual IZCSandCastleOptions {
 public:
  static String GetName() { return u"SandCastle"; }
  static String GetCategory() { return u".Net Tools"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCSandCastleOptions>(); }
  String GetOptionKey() override { return u"SandCastle"; }
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;

  String GetMRefBuilderPath() override { return Get(FMRefBuilderPath); }
  void SetMRefBuilderPath(const String& value) override { Set(FMRefBuilderPath, value); }
  String GetBuildAssemblerPath() override { return Get(FBuildAssemblerPath); }
  void SetBuildAssemblerPath(const String& value) override { Set(FBuildAssemblerPath, value); }
  String GetXslTransformPath() override { return Get(FXslTransformPath); }
  void SetXslTransformPath(const String& value) override { Set(FXslTransformPath, value); }

  // The tool in Sandcastle's production-tools folder under PROGRAMFILES, when it is there; else empty.
  static String GetInstallPath(const String& tool);

 private:
  String FMRefBuilderPath;
  String FBuildAssemblerPath;
  String FXslTransformPath;
};

// The registered option object; nil when it is not registered.
Ref<IZCSandCastleOptions> SandCastleOptions();
// Registers the option object (every host); its option page is the editor's.
void RegisterSandCastleOptions();

}  // namespace ZCDotNetFrameWork
