// Get DateTime Difference: the time between two dates as whole units or as a readable text in one of six
// layouts, into a variable.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TEndDateSource, Byte, dsNow, dsVariable)
KX_ENUM(TResultType, Byte, Formatted, Years, Months, Days, Hours, Minutes, Seconds, MilliSeconds)
KX_ENUM(TTimeFormat, Byte, Default, Full, ShortAbbreviated, ShortColon, ShortColonPadded, FullTimeAbbreviated)

// A span of milliseconds (negative when the end comes first) in the layout.
String FormatTimeSpan(Int64 milliseconds, TTimeFormat layout);

class TDateDiffAction : public TZCAction {
  KX_REFLECT(TDateDiffAction)

 public:
  bool Execute() override;

 private:
  TVariableName FStartDateVariableName;
  TVariableName FEndDateVariableName;
  TEndDateSource FEndDateSource = TEndDateSource::dsNow;
  TVariableName FResultVariableName;
  TResultType FResultType = TResultType::Formatted;
  TTimeFormat FTimeFormat = TTimeFormat::Default;
};

}  // namespace ZCFile
