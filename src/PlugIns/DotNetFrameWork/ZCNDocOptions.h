// Where the two NDoc console programs are, and the version the option page offers first.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "RTL/TypInfo.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

KX_ENUM(TNDocVersion, Byte, NDoc12, NDoc13)

struct IZCNDocOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCNDocOptions)
  virtual String GetNDocLocation() = 0;
  virtual void SetNDocLocation(const String& value) = 0;
  virtual String GetNDoc13Location() = 0;
  virtual void SetNDoc13Location(const String& value) = 0;
  virtual TNDocVersion GetDefaultNDocVer() = 0;
  virtual void SetDefaultNDocVer(TNDocVersion value) = 0;
};

class TZCNDocOptions : public TZCOptionsObject, public virtual IZCNDocOptions {
 public:
  static String GetName() { return u"NDoc"; }
  static String GetCategory() { return u"Help Compilers"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCNDocOptions>(); }
  String GetOptionKey() override { return u"NDoc"; }
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;

  String GetNDocLocation() override { return Get(FNDocLocation); }
  void SetNDocLocation(const String& value) override { Set(FNDocLocation, value); }
  String GetNDoc13Location() override { return Get(FNDoc13Location); }
  void SetNDoc13Location(const String& value) override { Set(FNDoc13Location, value); }
  TNDocVersion GetDefaultNDocVer() override { return Get(FDefaultNDocVer); }
  void SetDefaultNDocVer(TNDocVersion value) override { Set(FDefaultNDocVer, value); }

 private:
  String FNDocLocation;
  String FNDoc13Location;
  TNDocVersion FDefaultNDocVer = TNDocVersion::NDoc12;
};

// The registered option object; nil when it is not registered.
Ref<IZCNDocOptions> NDocOptions();
// Registers the option object (every host); its option page is the editor's.
void RegisterNDocOptions();

}  // namespace ZCDotNetFrameWork
