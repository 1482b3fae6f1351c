// Where FxCopCmd.exe is: a per-machine option, searched for in the tools' registrations when empty.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

struct IZCFxCopOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCFxCopOptions)
  virtual String GetFxCopExe() = 0;
  virtual void SetFxCopExe(const String& value) = 0;
  // Every "$(FxCopDir)" (any case) as the folder of FxCopCmd.exe with a trailing delimiter.
  virtual String ReplaceFxCopDir(const String& text) = 0;
};

class TZCFxCopOptions : public TZCOptionsObject, public virtual IZCFxCopOptions {
 public:
  TZCFxCopOptions() { FOptionType = ktMachine; }

  static String GetName() { return u"FxCop"; }
  static String GetCategory() { return u".Net Tools"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCFxCopOptions>(); }
  String GetOptionKey() override { return u"FxCop"; }
  // Read straight in: loading is no change.
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;

  String GetFxCopExe() override;
  void SetFxCopExe(const String& value) override { Set(FFxCopExe, value); }
  String ReplaceFxCopDir(const String& text) override;

 private:
  void FindStandAlone();
  void FindVisualStudios();

  String FFxCopExe;
};

// The registered option object; nil when it is not registered.
Ref<IZCFxCopOptions> FxCopOptions();
// Registers the option object (every host); its option page is the editor's.
void RegisterFxCopOptions();

}  // namespace ZCDotNetFrameWork
