// Where nant.exe is: a per-machine option object of one path.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

struct IZCNAntOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCNAntOptions)
  virtual String GetNAntLocation() = 0;
  virtual void SetNAntLocation(const String& value) = 0;
};

class TZCNAntOptions : public TZCOptionsObject, public virtual IZCNAntOptions {
 public:
  static String GetName() { return u"NAnt"; }
  static String GetCategory() { return u"Build Tools"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCNAntOptions>(); }
  String GetOptionKey() override { return u"NAnt"; }
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;

  String GetNAntLocation() override { return Get(FNAntLocation); }
  void SetNAntLocation(const String& value) override { Set(FNAntLocation, value); }

 private:
  String FNAntLocation;
};

// The registered option object; nil when it is not registered.
Ref<IZCNAntOptions> NAntOptions();
// Registers the option object (every host); its option page is the editor's.
void RegisterNAntOptions();

}  // namespace ZCDotNetFrameWork
