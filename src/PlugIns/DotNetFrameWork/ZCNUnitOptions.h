// Where the NUnit console runners are: a per-machine option object of two paths.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

struct IZCNUnitOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCNUnitOptions)
  // Found through the runner's file registration when no path is set.
  virtual String GetNUnitLocation() = 0;
  virtual void SetNUnitLocation(const String& value) = 0;
  virtual String GetNUnit30Location() = 0;
  virtual void SetNUnit30Location(const String& value) = 0;
  virtual TZCOptionsObject* GetImplementation() = 0;
};

class TZCNUnitOptions : public TZCOptionsObject, public virtual IZCNUnitOptions {
 public:
  static String GetName() { return u"NUnit"; }
  static String GetCategory() { return u"Unit Testing"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCNUnitOptions>(); }
  String GetOptionKey() override { return u"NUnit"; }
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;
  TZCOptionsObject* GetImplementation() override { return this; }

  String GetNUnitLocation() override;
  void SetNUnitLocation(const String& value) override { Set(FNUnitLocation, value); }
  String GetNUnit30Location() override { return Get(FNUnit30Location); }
  void SetNUnit30Location(const String& value) override { Set(FNUnit30Location, value); }

 private:
  String FNUnitLocation;
  String FNUnit30Location;
};

// The registered option object; nil when it is not registered.
Ref<IZCNUnitOptions> NUnitOptions();
// Registers the option object (every host); its option page is the editor's.
void RegisterNUnitOptions();

}  // namespace ZCDotNetFrameWork
