// Where the XenoCode tools of each generation are, and which generation a new action runs: found in the
// installers' registrations when nothing is stored.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "RTL/TypInfo.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

KX_ENUM(TXenoCodeVersion, Byte, XenoCode2004, XenoCode2005, XenoCode2006, XenoCode2007, XenoCode2008)

struct IZCXenoCodeOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCXenoCodeOptions)
  virtual void SetXenoCode2004Exe(const String& value) = 0;
  virtual String GetXenoCode2004Exe() = 0;
  virtual String GetXenoCode2005Exe() = 0;
  virtual void SetXenoCode2005Exe(const String& value) = 0;
  virtual String GetXenoCode2006Exe() = 0;
  virtual void SetXenoCode2006Exe(const String& value) = 0;
  virtual String GetXenoCode2007Exe() = 0;
  virtual void SetXenoCode2007Exe(const String& value) = 0;
  virtual String GetXenoCode2008Exe() = 0;
  virtual void SetXenoCode2008Exe(const String& value) = 0;
  virtual TXenoCodeVersion GetXenoCodeVersion() = 0;
  virtual void SetXenoCodeVersion(TXenoCodeVersion value) = 0;
  // The tool path of one generation.
  virtual String GetExe(TXenoCodeVersion version) = 0;
};

class TZCXenoCodeOptions : public TZCOptionsObject, public virtual IZCXenoCodeOptions {
 public:
  static String GetName() { return u"XenoCode"; }
  static String GetCategory() { return u".Net Tools"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCXenoCodeOptions>(); }
  String GetOptionKey() override { return u"XenoCode"; }
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;

  void SetXenoCode2004Exe(const String& value) override { SetExe(TXenoCodeVersion::XenoCode2004, value); }
  String GetXenoCode2004Exe() override { return GetExe(TXenoCodeVersion::XenoCode2004); }
  String GetXenoCode2005Exe() override { return GetExe(TXenoCodeVersion::XenoCode2005); }
  void SetXenoCode2005Exe(const String& value) override { SetExe(TXenoCodeVersion::XenoCode2005, value); }
  String GetXenoCode2006Exe() override { return GetExe(TXenoCodeVersion::XenoCode2006); }
  void SetXenoCode2006Exe(const String& value) override { SetExe(TXenoCodeVersion::XenoCode2006, value); }
  String GetXenoCode2007Exe() override { return GetExe(TXenoCodeVersion::XenoCode2007); }
  void SetXenoCode2007Exe(const String& value) override { SetExe(TXenoCodeVersion::XenoCode2007, value); }
  String GetXenoCode2008Exe() override { return GetExe(TXenoCodeVersion::XenoCode2008); }
  void SetXenoCode2008Exe(const String& value) override { SetExe(TXenoCodeVersion::XenoCode2008, value); }
  // Until one is stored or set, the newest generation whose tool is found.
  TXenoCodeVersion GetXenoCodeVersion() override;
  void SetXenoCodeVersion(TXenoCodeVersion value) override;
  // An empty path is looked for in the installers' registrations, and what is found is stored.
  String GetExe(TXenoCodeVersion version) override;

 private:
  void SetExe(TXenoCodeVersion version, const String& value) { Set(FExe[static_cast<size_t>(version)], value); }

  String FExe[5];
  TXenoCodeVersion FVersion = TXenoCodeVersion::XenoCode2007;
  bool FVersionSet = false;
};

// The registered option object; nil when it is not registered.
Ref<IZCXenoCodeOptions> XenoCodeOptions();
// Registers the option object (every host); its option pages are the editor's.
void RegisterXenoCodeOptions();

}  // namespace ZCDotNetFrameWork
