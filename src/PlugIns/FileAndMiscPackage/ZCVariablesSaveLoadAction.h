// Save Variables to INI and Load Variables from INI: variable values in one section of an INI file, optionally
// encrypted with a key of the user's.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "RTL/Classes.h"

namespace ZCFile {

using namespace Kestrix;

// Holds what saving and loading share: the file, the section, the list of variables and the key.
// Each derived class brings its own Execute and adds its own options to this state.
class TZCVariablesSaveLoadAction : public TZCAction,
                                   public virtual IActionRenameVariableReferences,
                                   public virtual IZCCustomUnusedVariableSearch {
  KX_REFLECT(TZCVariablesSaveLoadAction)

 public:
  TZCVariablesSaveLoadAction();
  ~TZCVariablesSaveLoadAction() override;
  String GetFormattedDescription() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\VariablesSaveLoad.html"; }
  void RenameVariableReference(TStrings* pairs) override;
  // The variables of Variables are used.
  void RemoveUsedVariables(TStrings* candidates) override;

  // Lends the list that FVariables owns. Callers must not free it, and the pointer is good only
  // while this action keeps that list.
  TStrings* GetVariables() { return FVariables.get(); }
  void SetVariables(TStrings* value);
  String GetEncryptionKey() { return FEncryptionKey; }
  // Stores the key exactly as given; nothing is checked or expanded here.
  void SetEncryptionKey(const String& value) { FEncryptionKey = value; }

 protected:
  // The file and the section, expanded; false after the failure was reported.
  bool ExpandFileAndSection(String& path, String& section);
  String FIniFile;
  std::unique_ptr<TStringList> FVariables;
  // An action whose section is never set uses this name, so changing it would point such actions
  // at a different section of their files.
  String FSectionName = u"LMVariables";
  String FEncryptionKey;
};

class TZCVariablesSaveAction : public TZCVariablesSaveLoadAction {
  KX_REFLECT(TZCVariablesSaveAction)

 public:
  bool Execute() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  // The help topic differs per action, 3170 here and 3180 for loading, while both inherit one
  // quick help file.
  Integer GetHelpTopicID() override { return 3170; }

 private:
  bool FEraseSection = true;
  bool FSaveAll = false;
};

class TZCVariablesLoadAction : public TZCVariablesSaveLoadAction {
  KX_REFLECT(TZCVariablesLoadAction)

 public:
  TZCVariablesLoadAction();
  ~TZCVariablesLoadAction() override;
  bool Execute() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  Integer GetHelpTopicID() override { return 3180; }

  // Lent on the same terms as GetVariables: the action keeps ownership.
  TStrings* GetVariableTypes() { return FVariableTypes.get(); }
  void SetVariableTypes(TStrings* value);

 private:
  // The two failure flags start on and the two lenient ones below start off, so an action is
  // strict unless its settings relax it.
  bool FFailIfVariableNotDefined = true;
  bool FFailIfVariableNotInIniFile = true;
  std::unique_ptr<TStringList> FVariableTypes;
  bool FCreateVarInINIifNotExists = false;
  bool FIgnoreFileNotFound = false;
};

}  // namespace ZCFile
