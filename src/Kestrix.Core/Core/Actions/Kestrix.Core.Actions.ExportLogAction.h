// The Export Log action writes the log of the run it is part of, as it stands, to a file: as HTML through a style
// sheet, as XML or as text; the whole run, one action list or one action.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.Types.h"
#include "RTL/Classes.h"
#include "Core/Options/Kestrix.Core.Options.Logging.h"

namespace Kestrix {

class TCustomExportLogAction : public TZCAction, public virtual IZCExportLogFragment {
  KX_REFLECT(TCustomExportLogAction)

 public:
  // The defaults come from the logging options as they are now.
  TCustomExportLogAction();
  ~TCustomExportLogAction() override;

  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  void GetHiddenProperties(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"ExportLog.html"; }
  Integer GetHelpTopicID() override { return 1340; }
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void Loaded() override;

  TExportFormat GetExportFormat() const { return FExportFormat; }
  void SetExportFormat(TExportFormat value) { FExportFormat = value; }
  String GetOutputFile() const { return FOutputFile; }
  void SetOutputFile(const String& value) { FOutputFile = value; }
  TStrings* GetOtherParameters() { return FOtherParameters.get(); }
  void SetOtherParameters(TStrings* value);
  // IZCExportLogFragment
  TExportFragment GetExportFragment() override { return FExportFragment; }
  String GetActionListID() override { return FActionListID; }
  void SetActionListID(const String& value) override { FActionListID = value; }
  String GetFragmentActionID() { return FFragmentActionID; }
  void SetFragmentActionID(const String& value) { FFragmentActionID = value; }

 protected:
  bool Execute() override;

 private:
  TZCLogExportOptions ExportOptions() const;

  String FOutputFile;
  TExportFormat FExportFormat = efHTML;
  bool FIncludeOutput = false;
  bool FErrorActionsOnly = false;
  bool FIncludeActionType = false;
  bool FIncludeActionStartTime = false;
  bool FIncludeActionEndTime = false;
  bool FIncludeActionRunTime = false;
  bool FIncludeHiddenActions = false;
  bool FIncludeSummary = false;
  bool FIncludeHeading = false;
  bool FIncludeLineNumbers = false;
  bool FIncludeSearch = false;
  std::unique_ptr<TStringList> FOtherParameters;
  String FTemplateFile;
  TExportFragment FExportFragment = TExportFragment::expFull;
  String FActionListID;
  String FFragmentActionID;
  bool FRecursiveActions = true;
  bool FNoHeaderForFragment = false;
  bool FExportFromRoot = false;
  bool FExportFromParentTarget = false;
  TLogExportHTMLStyle FHTMLStyle = TLogExportHTMLStyle::Flat;
  TLogExportHtmlTheme FHTMLTheme = TLogExportHtmlTheme::Dark;
};

class TExportLogAction : public TCustomExportLogAction {
  KX_REFLECT(TExportLogAction)
};

namespace ExportLogAction {
void RegisterActions();
}  // namespace ExportLogAction

}  // namespace Kestrix
