// Get DateTime: the current local or UTC time, a fixed date or another variable's date, shifted by a number
// of units, into a variable as formatted text (or as the date itself for a DateTime variable).
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"

namespace Kestrix {
struct TFormatSettings;
}

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TDateSource, Byte, UseCurrent, UseSpecified, UseInputVariable, UseUTC)
KX_ENUM(TManipulationType, Byte, Add, Subtract)
KX_ENUM(TManipulationUnit, Byte, Seconds, Minutes, Hours, Days, Weeks, Months, Years)

// The date as the action writes it: "o" (any case) is ISO 8601 ("Z" for a UTC source, else the local offset);
// otherwise the format with the settings' separators, or with forceSeparators "/" and ":" as written.
String FormatActionDate(const String& format, TDateTime date, bool utcSource, bool forceSeparators,
                        const TFormatSettings& settings);
// The date moved by amount units (months and years by the calendar).
TDateTime ShiftDate(TDateTime date, TManipulationUnit unit, Integer amount);

class TCustomDateTimeAction : public TZCAction {
  KX_REFLECT(TCustomDateTimeAction)

 public:
  TCustomDateTimeAction();
  bool Execute() override;
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\GetDateTime.html"; }
  Integer GetHelpTopicID() override { return 1560; }

  bool GetUseNow() { return FDateSource == TDateSource::UseCurrent; }
  void SetUseNow(bool value) { FDateSource = value ? TDateSource::UseCurrent : TDateSource::UseSpecified; }

 private:
  String FDateFormat = u"ddMMyyyy";
  TDateSource FDateSource = TDateSource::UseCurrent;
  TDateTime FTheDate = 0;
  TVariableName FZCVariable;
  bool FForceSeparators = false;
  TVariableName FInputVariable;
  TManipulationType FManipulationType = TManipulationType::Add;
  TManipulationUnit FManipulationUnit = TManipulationUnit::Seconds;
  String FManipulationValue;
};

class TDateTimeAction : public TCustomDateTimeAction {
  KX_REFLECT(TDateTimeAction)
};

}  // namespace ZCFile
