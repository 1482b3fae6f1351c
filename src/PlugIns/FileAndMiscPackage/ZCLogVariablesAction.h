// Log Variable Values: the values of listed (or all) variables in the log, passwords masked.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "RTL/Classes.h"

namespace ZCFile {

using namespace Kestrix;

class TZCLogVariablesAction : public TZCAction, public virtual IActionRenameVariableReferences {
  KX_REFLECT(TZCLogVariablesAction)

 public:
  TZCLogVariablesAction();
  ~TZCLogVariablesAction() override;
  bool Execute() override;
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;
  void GetReadOnlyProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\LogVariableValues.html"; }
  Integer GetHelpTopicID() override { return 6170; }
  void RenameVariableReference(TStrings* pairs) override;

  TStrings* GetVariablesToLog() { return FVariablesToLog.get(); }
  void SetVariablesToLog(TStrings* value);
  String GetVariableStorageString();
  void SetVariableStorageString(const String& value);

 private:
  // name = value, a password as the masking expansion shows it; missing when the value has no text form.
  bool VariableLine(const String& name, String& line);
  std::unique_ptr<TStringList> FVariablesToLog;
  bool FFailIfNotDefined = true;
  bool FLogAllVariables = false;
};

}  // namespace ZCFile
