// Option definitions: the flags every option has, its found state and the typed value conversions
// (the factories are declared with the interfaces, in Kestrix.CommandLine.Options.h).
#pragma once

#include "Libraries/CommandLine/Kestrix.CommandLine.Options.h"

namespace Kestrix::CommandLine {

// True for "True", "T", "+", "Yes", "Y", "On", "Enable", "Enabled", "1", "-1" and the empty text, false for
// "False", "F", "-", "No", "N", "Off", "Disable", "Disabled", "0" (ignoring case); any other text raises
// "Invalid value, not boolean". (Kestrix::StringToBoolean, for stored values, is another rule.)
bool StringToBoolean(const String& value);

// What every option has; the typed options convert the value in DoInvoke.
class TOptionDefinition : public TInterfacedObject, public virtual IOptionDefinition, public virtual IOptionDefInvoke {
 public:
  TOptionDefinition(const String& longName, const String& shortName, const String& helpText, bool hasValue,
                    bool unnamed);

  String GetLongName() override { return FLongName; }
  String GetShortName() override { return FShortName; }
  bool GetHasValue() override { return FHasValue; }
  void SetHasValue(bool value) override { FHasValue = value && !FUnnamed; }
  String GetHelpText() override { return FHelpText; }
  void SetHelpText(const String& value) override { FHelpText = value; }
  bool GetRequired() override { return FRequired; }
  void SetRequired(bool value) override { FRequired = value; }
  bool GetHidden() override { return FHidden; }
  void SetHidden(bool value) override { FHidden = value; }
  bool GetUsagePlus() override { return FUsagePlus; }
  void SetUsagePlus(bool value) override { FUsagePlus = value; }
  bool GetIsOptionFile() override { return FIsOptionFile; }
  void SetIsOptionFile(bool value) override { FIsOptionFile = value; }
  bool GetIsUnnamed() override { return FUnnamed; }

  void Invoke(const String& value) override;
  bool WasFound() override { return FWasFound; }
  void ClearFound() override;

 protected:
  virtual void DoInvoke(const String& value) = 0;
  virtual void DoClearFound() {}

 private:
  String FLongName;
  String FShortName;
  String FHelpText;
  bool FHasValue;
  bool FUnnamed;
  bool FRequired = false;
  bool FHidden = false;
  bool FUsagePlus = false;
  bool FIsOptionFile = false;
  bool FWasFound = false;
};

}  // namespace Kestrix::CommandLine
