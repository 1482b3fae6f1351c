#include "ZCReplaceVariablesAction.h"

#include "Core/Kestrix.Core.ExpressionExpander.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/AtomicFile.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {
// The text as lines in the encoding it was read with, replacing the file once it is whole.
void ReplaceVarsSave(TKestrixStringList& list, const String& text, const String& path) {
  try {
    TAtomicFileWriter writer(path);
    list.SaveTextToStream(text, &writer.Stream());
    writer.Commit();
  } catch (const Exception& e) {
    throw EReplaceVarException(u"Could not save file: " + e.Message());
  }
}
}  // namespace

bool TZCReplaceVariablesAction::Execute() {
  try {
    return Replace();
  } catch (const EReplaceVarException& e) {
    SendMessage(e.Message(), TStatusTag::Error);
  } catch (const Exception& e) {
    SendMessage(u"An error occurred:", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
  }
  return false;
}

bool TZCReplaceVariablesAction::Replace() {
  // The list keeps the source's encoding for the save; the text is never split into its lines, which cost
  // more than the expansion of a large file.
  TKestrixStringList list;
  String source, sourcePath;
  if (FSourceType == TZCReplaceDataType::rfVariable) {
    if (!IsVariableDefined(FSourceVariable)) throw EReplaceVarException(u"Variable not defined: " + FSourceVariable);
    SendMessage(u"Loading data from variable " + FSourceVariable, TStatusTag::Information);
    source = GetVariableAsString(FSourceVariable);
    TKestrixStringList::NormalizeLineBreaks(source);
  } else {
    if (!TryExpandExpression(u"Source File Path", FSourceFile, sourcePath, true)) return false;
    if (!TPathUtils::FileExists(sourcePath)) throw EReplaceVarException(u"Source file not found: " + sourcePath);
    SendMessage(u"Loading data from file " + sourcePath + u"...", TStatusTag::Information);
    source = list.LoadTextFromFile(sourcePath);
  }
  Ref<IExpressionExpanderOptions> options = TExpressionExpander::CreateOptions();
  options->SetIgnoreDollarExpressions(FIgnoreDollarExpressions);
  options->SetIgnorePercentExpressions(FIgnorePercentExpressions);
  String text;
  try {
    text = TExpressionExpander::ExpandExpressionWithOptions(options, GetProject(), GetVariableNameSpace(), source,
                                                            FFailOnVariableErrors);
  } catch (const Exception& e) {
    throw EReplaceVarException(u"Could not expand variables: " + e.Message());
  }
  if (EndsStr(u"\r\n", text)) text.resize(text.size() - 2);
  if (FWriteToLog) {
    SendMessage(u"Contents with Replaced Variables:", TStatusTag::Information);
    SendMessage(text, TStatusTag::Information);
  }
  if (FWriteBackToSource) {
    if (FSourceType == TZCReplaceDataType::rfVariable) {
      SendMessage(u"Writing result to source variable.", TStatusTag::Information);
      SetVariable(FSourceVariable, Variant(text));
    } else {
      SendMessage(u"Writing result back to source file.", TStatusTag::Information);
      ReplaceVarsSave(list, text, sourcePath);
    }
  } else if (FDestType == TZCReplaceDataType::rfVariable) {
    if (!IsVariableDefined(FDestVariable))
      throw EReplaceVarException(u"Destination variable not defined: " + FDestVariable);
    SendMessage(u"Writing result to variable " + FDestVariable, TStatusTag::Information);
    SetVariable(FDestVariable, Variant(text));
  } else {
    String destPath;
    if (!TryExpandExpression(u"Destination File Path", FDestFile, destPath, true)) return false;
    SendMessage(u"Writing result to file " + destPath, TStatusTag::Information);
    ReplaceVarsSave(list, text, destPath);
  }
  return true;
}

String TZCReplaceVariablesAction::GetFormattedDescription() {
  String text = TZCAction::GetFormattedDescription() + u" [ " +
                (FSourceType == TZCReplaceDataType::rfVariable ? u"Source Variable: " + FSourceVariable
                                                                : u"Source File: " + FSourceFile);
  if (!FWriteBackToSource) text += u" => " + (FDestType == TZCReplaceDataType::rfVariable ? FDestVariable : FDestFile);
  return text + u" ]";
}

KX_REGISTER_CLASS(TZCReplaceVariablesAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.variable.replace");
  c.Property(u"SourceFile", &T::FSourceFile);
  c.Property(u"SourceType", &T::FSourceType).Default(TZCReplaceDataType::rfFile);
  c.Property(u"SourceVariable", &T::FSourceVariable);
  c.Property(u"WriteBackToSource", &T::FWriteBackToSource).Default(true);
  c.Property(u"DestType", &T::FDestType).Default(TZCReplaceDataType::rfFile);
  c.Property(u"DestFile", &T::FDestFile);
  c.Property(u"DestVariable", &T::FDestVariable);
  c.Property(u"FailOnVariableErrors", &T::FFailOnVariableErrors).Default(true);
  c.Property(u"WriteToLog", &T::FWriteToLog).Default(false);
  c.Property(u"IgnoreDollarExpressions", &T::FIgnoreDollarExpressions).Default(false);
  c.Property(u"IgnorePercentExpressions", &T::FIgnorePercentExpressions).Default(false);
}
KX_ACTION_CLASS(TZCReplaceVariablesAction, {.ActionName = u"Replace Variables"});

}  // namespace ZCFile
