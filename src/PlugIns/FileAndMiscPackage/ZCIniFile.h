// Read Ini File, Write Ini File and Erase Ini File Section, over the engine's INI file with the Windows
// profile rules.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TIniValueType, Byte, vtString, vtBool, vtInteger)

class TCustomIniFileAction : public TZCAction {
  KX_REFLECT(TCustomIniFileAction)

 public:
  String GetFormattedDescription() override { return GetActionName() + u" [ " + FIniFile + u" ]"; }
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  TIniValueType GetValueType() { return FValueType; }
  virtual void SetValueType(TIniValueType value) { FValueType = value; }

 protected:
  // Expands text; on an error sends failText + unexpanded text, then the error, and answers false.
  bool Expand(const String& text, const String& failText, String& result);
  // The expanded file, which must name a folder.
  bool ExpandFile(const String& failText, String& path);
  // The expanded section, trimmed; an empty one is an error reported under failText.
  bool ExpandSection(const String& failText, String& section);
  virtual bool NeedsValueName() { return true; }

 public:
  // Published state (the class blocks describe it).
  String FIniFile;
  String FSection;
  String FValueName;
  TIniValueType FValueType = TIniValueType::vtString;
};

class TReadIniFileAction : public TCustomIniFileAction {
  KX_REFLECT(TReadIniFileAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  void SetValueType(TIniValueType value) override;
  String GetQuickHelpFilename() override { return u"Plugins\\ReadIniFile.html"; }
  Integer GetHelpTopicID() override { return 930; }

  TVariableName FVariableName;
  String FDefaultValue;
  bool FExpandVariablesInValue = false;
};

class TWriteIniFileAction : public TCustomIniFileAction {
  KX_REFLECT(TWriteIniFileAction)

 public:
  bool Execute() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\WriteIniFile.html"; }
  Integer GetHelpTopicID() override { return 940; }

  String FNewValue;
  bool FAllowCreate = false;
  bool FDeleteIfBlank = false;
};

class TEraseIniFileSectionAction : public TCustomIniFileAction {
  KX_REFLECT(TEraseIniFileSectionAction)

 public:
  bool Execute() override;

 protected:
  bool NeedsValueName() override { return false; }
};

}  // namespace ZCFile
