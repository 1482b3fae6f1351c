// Replace Variables: expands the variable references inside a file's or a variable's text and writes the
// result back or elsewhere.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TZCReplaceDataType, Byte, rfVariable, rfFile)

// The replace action's own errors, reported with their message alone.
KX_DECLARE_EXCEPTION(EReplaceVarException)

class TZCReplaceVariablesAction : public TZCAction {
  KX_REFLECT(TZCReplaceVariablesAction)

 public:
  bool Execute() override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\ReplaceVars.html"; }
  Integer GetHelpTopicID() override { return 7770; }

 private:
  bool Replace();
  String FSourceFile;
  TZCReplaceDataType FSourceType = TZCReplaceDataType::rfFile;
  TVariableName FSourceVariable;
  bool FWriteBackToSource = true;
  TZCReplaceDataType FDestType = TZCReplaceDataType::rfFile;
  String FDestFile;
  TVariableName FDestVariable;
  bool FFailOnVariableErrors = true;
  bool FWriteToLog = false;
  bool FIgnoreDollarExpressions = false;
  bool FIgnorePercentExpressions = false;
};

}  // namespace ZCFile
