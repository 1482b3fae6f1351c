// Generate Random Number: a uniform integer in a range, or a real number in [0, 1), into a variable.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"

namespace ZCFile {

using namespace Kestrix;

class TZCRandomNumberAction : public TZCAction {
  KX_REFLECT(TZCRandomNumberAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\GenerateRandomNumber.html"; }
  Integer GetHelpTopicID() override { return 9000; }

 private:
  TVariableName FVariable;
  bool FRandInt = true;
  Integer FLowerRange = 0;
  Integer FRange = 100;
};

}  // namespace ZCFile
