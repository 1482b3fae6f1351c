// The disc-burning options: burner aliases with their burner strings, and the default image size limit.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "ZCCDBurnerUtils.h"

namespace ZCCDBurner {

// The lists are returned by value, so a caller can walk its copy while another thread stores a new
// list.
class TZCCDOptions : public TZCOptionsObject, public virtual IZCCDOptions {
 public:
  TZCCDOptions() { FOptionType = ktMachine; }

  // CDOptions() looks the object up by this name and category, so both must stay the constants
  // used there.
  static String GetName() { return cCDOptionsName; }
  static String GetCategory() { return cCDOptionsCategory; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCCDOptions>(); }
  String GetOptionKey() override { return u"CDBurning"; }
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;

  std::vector<String> GetBurnerAliases() override { return Get(FBurnerAliases); }
  std::vector<String> GetBurnerList() override { return Get(FBurnerList); }
  void SetBurnerAliases(const std::vector<String>& value) override;
  void SetBurnerList(const std::vector<String>& value) override;
  bool GetCaptureAllDebugMsgs() override { return Get(FCaptureAllDebugMsgs); }
  void SetCaptureAllDebugMsgs(bool value) override { Set(FCaptureAllDebugMsgs, value); }
  Integer GetDefaultMaxImageSize() override { return Get(FDefaultMaxImageSize); }
  void SetDefaultMaxImageSize(Integer value) override { Set(FDefaultMaxImageSize, value); }

 private:
  bool FCaptureAllDebugMsgs = false;
  // Entry i belongs to the burner string at entry i of FBurnerList; AliasToBurner and SaveOptions
  // stop at the end of the shorter list.
  std::vector<String> FBurnerAliases;
  std::vector<String> FBurnerList;
  // LoadOptions uses the same 640 as its fallback, so a change belongs in both places.
  Integer FDefaultMaxImageSize = 640;
};

// Registers the option object with its icon (every host).
void RegisterOptions();

}  // namespace ZCCDBurner
