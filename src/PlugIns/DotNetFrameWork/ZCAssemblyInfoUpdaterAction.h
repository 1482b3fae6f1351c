// Sets assembly attributes in AssemblyInfo source files: typed name/value pairs and the version attributes of a
// version property set, with a script event per file and per attribute.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Kestrix.AssemblyInfo.h"

namespace Kestrix {
class TFolderGuard;
class TMask;
}

namespace ZCDotNetFrameWork {

class TZCAssemblyInfoUpdaterAction : public TZCAction,
                                     public virtual IActionRenameVariableReferences,
                                     public virtual IKestrixAssemblyInfoCallBack {
  KX_REFLECT(TZCAssemblyInfoUpdaterAction)

 public:
  TZCAssemblyInfoUpdaterAction();
  ~TZCAssemblyInfoUpdaterAction() override;
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 2500; }
  String GetQuickHelpFilename() override { return u"Plugins\\AssemblyInfoUpdater.html"; }
  void RenameVariableReference(TStrings* pairs) override;

  void OnProcessFile(const String& fileName, const Ref<IKestrixAssemblyInfoUpdater>& updater) override;
  void AssemblyInfoProcessMessage(const String& msg) override;
  void AssemblyInfoProcessEntry(const String& fileName, const String& entryName, String& entryValue) override;

  TStrings* GetSelection();
  void SetSelection(TStrings* value);
  TStrings* GetAttributes();
  void SetAttributes(TStrings* value);

 protected:
  void AddActionScripts() override;
  void InitialiseScriptParams(const Ref<IZCActionScript>& script) override;

 public:
  // Published state (the class block describes it).
  bool FBackupFiles = true;
  bool FRecurse = false;
  bool FFullyQualifyPropSet = false;
  bool FUpdateOnly = false;
  bool FUpdateAssemblyVersion = false;
  bool FUpdateAssemblyFileVersion = false;
  String FPropertySetForVersion;

 private:
  bool BuildFileList();
  void SearchFolder(const String& folder, const TMask& mask, TFolderGuard& guard);
  bool AddEntries(const Ref<IKestrixAssemblyInfoUpdater>& updater);
  bool UpdateFile(const Ref<IKestrixAssemblyInfoUpdater>& updater, const String& file);
  bool HasEventScript(const char16_t* name);

  std::unique_ptr<TStringList> FSelection;
  std::unique_ptr<TStringList> FAttributes;
  // The files of the running update.
  std::unique_ptr<TStringList> FFiles;
};

}  // namespace ZCDotNetFrameWork
