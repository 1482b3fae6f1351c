// Actions that act on the host and the project rather than on files: the estimated progress total and the run
// status line go to the host through its hooks (Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.h), and Save
// Project writes the running project, or a copy of it, back to disk.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Utils/Kestrix.Core.Utils.System.h"

namespace Kestrix {

class TZCSetEstimatedProgressTotalAction : public TZCAction {
  KX_REFLECT(TZCSetEstimatedProgressTotalAction)

 public:
  bool Execute() override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override;
  Integer GetHelpTopicID() override;

 private:
  String FEstimatedProgressTotal = u"100";
};

class TZCSetBuildStatusMessage : public TZCAction {
  KX_REFLECT(TZCSetBuildStatusMessage)

 public:
  bool Execute() override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override;
  Integer GetHelpTopicID() override;

 private:
  String FStatusMessage;
  bool FSetColour = false;
  TColor FTheColour = 0;
  bool FSetBold = false;
  bool FIsBold = false;
};

class TZCSaveProjectAction : public TZCAction {
  KX_REFLECT(TZCSaveProjectAction)

 public:
  bool Execute() override;
  bool CanRunUnderAsync() override { return false; }
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override;
  Integer GetHelpTopicID() override;

 private:
  bool FSaveAs = false;
  String FTargetPath;
};

namespace StatusActions {
void RegisterSaveProjectAction();
// Set Estimated Progress Total, then Set Run Status Message.
void RegisterStatusActions();
}  // namespace StatusActions

}  // namespace Kestrix
