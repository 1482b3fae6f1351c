// Where demeanor.exe is: a per-machine path, looked for in the tool's registrations when none is stored.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

struct IZCDemeanorOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCDemeanorOptions)
  virtual String GetDemeanorExe() = 0;
  virtual void SetDemeanorExe(const String& value) = 0;
};

class TZCDemeanorOptions : public TZCOptionsObject, public virtual IZCDemeanorOptions {
 public:
  static String GetName() { return u"Demeanor"; }
  static String GetCategory() { return u".Net Tools"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCDemeanorOptions>(); }
  String GetOptionKey() override { return u"Demeanor"; }
  // A path found in the registrations is no change of the user's.
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;

  String GetDemeanorExe() override { return Get(FDemeanorExe); }
  void SetDemeanorExe(const String& value) override { Set(FDemeanorExe, value); }

 private:
  String FDemeanorExe;
};

// The registered option object; nil when it is not registered.
Ref<IZCDemeanorOptions> DemeanorOptions();
// Registers the option object (every host); its option page is the editor's.
void RegisterDemeanorOptions();

}  // namespace ZCDotNetFrameWork
