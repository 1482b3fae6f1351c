// Where robocopy is: a per-machine option, shown on an option page of its own.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"

namespace ZCFile {

using namespace Kestrix;

struct IZCRobocopyOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCRobocopyOptions)
  virtual String GetRobocopyPath() = 0;
  virtual void SetRobocopyPath(const String& value) = 0;
};

class TZCRobocopyOptions : public TZCOptionsObject, public virtual IZCRobocopyOptions {
 public:
  TZCRobocopyOptions() { FOptionType = ktMachine; }

  static String GetName() { return u"Robocopy"; }
  static String GetCategory() { return u"Archivers"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCRobocopyOptions>(); }
  String GetOptionKey() override { return u"Robocopy"; }
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;
  // An empty "Location" falls back to robocopy in the system folder when it is there.
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;

  String GetRobocopyPath() override { return Get(FRobocopyPath); }
  void SetRobocopyPath(const String& value) override { Set(FRobocopyPath, value); }

 private:
  String FRobocopyPath;
};

// The registered option object; nil when it is not registered.
Ref<IZCRobocopyOptions> RobocopyOptions();
// Registers the option object (every host); its option page is the editor's.
void RegisterRobocopyOptions(bool isIDE);

}  // namespace ZCFile
