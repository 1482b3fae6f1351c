// File Compare: two files compared by date, size and MD5; the outcome fails the action or decides whether
// its child actions run.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

class TZCFileCompareAction : public TZCAction {
  KX_REFLECT(TZCFileCompareAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\FileCompare.html"; }
  Integer GetHelpTopicID() override { return 6090; }

  // Published state (the class block describes it).
  String FFileA;
  String FFileB;
  bool FCompareDate = false;
  bool FCompareSize = false;
  bool FCompareMD5 = true;
  bool FFail = false;
  bool FInverted = false;

 protected:
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;

 private:
  // Whether the last run decided to run the children (without Fail).
  bool FRunChildren = true;
};

}  // namespace ZCFile
