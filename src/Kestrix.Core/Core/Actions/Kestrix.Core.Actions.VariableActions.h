// The actions that change variables during a run: Set Variable, Append To Variable, Reset Variable to Default,
// If Variable Defined and the deprecated Define Variable.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

KX_ENUM(TZCSetVariableModifier, Byte, smNone, smTrim, smTrimLeft, smTrimRight, smIncludeTrailingBackSlash,
        smExcludeTrailingBackSlash, smExtractFileName, smExtractFilePath, smExtractFileDrive, smExtractFileExt,
        smShortFileName, smAddQuotes, smAddDoubleQuotes, smStripQuotes, smIncrement, smDeincrement, smLowerCase,
        smUpperCase, smEncrypt, smDecrypt, smRemoveFileExt)
KX_ENUM(TZCSetVariableForceType, Byte, ftDefault, ftString, ftInteger, ftFloat, ftBoolean, ftDateTime, ftPassword)
KX_ENUM(TAppendSeparator, Byte, sepNone, sepCRLF, sepTab)

// Display names, by ordinal.
extern const char16_t* const SetVariableForceType[7];
extern const char16_t* const SetVariableModifierStrings[21];
extern const char16_t* const SetVariableExtendedModifierStrings[21];

// The key of the Encrypt and Decrypt modifiers: a process-wide setting, never logged or shown. An empty key
// raises EArgumentException.
String GetSetVariableEncryptionKey();
void SetSetVariableEncryptionKey(const String& key);

// The text as its best-fitting type: an integer, else a double, else a Boolean, else the text itself.
Variant CreateValueType(const Variant& value);

class TSetVariableAction : public TZCAction {
  KX_REFLECT(TSetVariableAction)

 public:
  bool Execute() override;
  String GetFormattedDescription() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  Integer GetHelpTopicID() override { return 510; }
  String GetQuickHelpFilename() override { return u"Plugins\\SetVariable.html"; }
  // The modifier's effect on value; sends the modifier's message.
  String ApplyModifier(const String& value);

 private:
  bool IsNewValueStored() { return FForceType != TZCSetVariableForceType::ftPassword; }
  bool IsTokenStored() { return FForceType == TZCSetVariableForceType::ftPassword; }
  String GetToken();
  void SetToken(const String& value);
  // The value or "****" for a password target, for messages.
  String Shown(const String& text);
  bool TargetIsPassword();

  String FNewValue;
  TVariableName FVariableName;
  TZCSetVariableModifier FModifier = TZCSetVariableModifier::smNone;
  bool FApplyToExisting = false;
  TZCSetVariableForceType FForceType = TZCSetVariableForceType::ftDefault;
  bool FDoExpandExpression = true;
};

class TAppendToVariableAction : public TZCAction {
  KX_REFLECT(TAppendToVariableAction)

 public:
  bool Execute() override;
  void Loaded() override;
  String GetFormattedDescription() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetQuickHelpFilename() override { return u"Plugins\\AppendVariable.html"; }

 private:
  String FNewValue;
  TVariableName FVariableName;
  TAppendSeparator FSeparator = TAppendSeparator::sepNone;
  bool FExpandVariables = true;
  // Read from older projects only.
  bool FSeparateWithCRLF = false;
  bool FSeparateWithTAB = false;
};

class TZCResetVariableAction : public TZCAction {
  KX_REFLECT(TZCResetVariableAction)

 public:
  bool Execute() override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 5250; }
  String GetQuickHelpFilename() override { return u"ResetVariable.html"; }

 private:
  TVariableName FZCVariable;
};

class TZCIfVariableDefined : public TZCAction, public virtual IDecisionAction {
  KX_REFLECT(TZCIfVariableDefined)

 public:
  bool Execute() override;
  TZCActionType GetActionType() override { return TZCActionType::atIfThenAction; }
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;
  bool TestResult() override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 5190; }
  String GetQuickHelpFilename() override { return u"IfVariableDefined.html"; }

 private:
  bool FFailIfNotDefined = false;
  TVariableName FZCVariable;
  bool FInvert = false;
  std::atomic<bool> FDefined{false};
};

class TZCDefineVariableAction : public TZCAction {
  KX_REFLECT(TZCDefineVariableAction)

 public:
  bool Execute() override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  Integer GetHelpTopicID() override { return 5240; }
  String GetQuickHelpFilename() override { return u"DefineVariable.html"; }
  bool AddVariableToProject(const String& name, const String& defaultValue, const Ref<IVariableNameSpace>& nameSpace,
                            const Ref<IZCProject>& project);

 private:
  String FZCVariable;
  String FDefaultValue;
  bool FEnvironmentVariable = false;
  bool FMacro = false;
  bool FPersistent = false;
  bool FFailIfAlreadyDefined = false;
  bool FSetDefaultIfUndefined = true;
  bool FSetOptionsIfDefined = false;
  bool FExpandExpressionBeforeSetting = false;
  TVariableType FBasicType = TVariableType::btVariant;
  String FFormatString;
};

// The registration routines, one per row of the core registration (they stand apart there).
namespace VariableActions {
void RegisterAppendToVariable();
void RegisterSetVariable();
void RegisterIfVariableDefined();
void RegisterResetVariable();
void RegisterDefineVariable();
}  // namespace VariableActions

}  // namespace Kestrix
