// Where Dotfuscator.exe is: a per-machine path, looked for in the tool's registrations when none is stored.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

struct IZCDotfuscatorOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCDotfuscatorOptions)
  virtual String GetDotfuscatorExe() = 0;
  virtual void SetDotfuscatorExe(const String& value) = 0;
};

class TZCDotfuscatorOptions : public TZCOptionsObject, public virtual IZCDotfuscatorOptions {
 public:
  static String GetName() { return u"Dotfuscator"; }
  static String GetCategory() { return u".Net Tools"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCDotfuscatorOptions>(); }
  String GetOptionKey() override { return u"Dotfuscator"; }
  // A path found in the registrations is no change of the user's.
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;

  String GetDotfuscatorExe() override { return Get(FDotfuscatorExe); }
  void SetDotfuscatorExe(const String& value) override { Set(FDotfuscatorExe, value); }

 private:
  String FDotfuscatorExe;
};

// The registered option object; nil when it is not registered.
Ref<IZCDotfuscatorOptions> DotfuscatorOptions();
// Registers the option object (every host); its option page is the editor's.
void RegisterDotfuscatorOptions();

}  // namespace ZCDotNetFrameWork
