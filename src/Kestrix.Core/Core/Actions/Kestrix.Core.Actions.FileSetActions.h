// File-set actions: the define action that holds and resolves a file set, and the item actions that put its
// files into a variable, log them, refresh the set and delete its files (with their folders when purging).
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"

namespace Kestrix {

class KX_API TZCFileSetDefineAction : public TZCAction {
  KX_REFLECT(TZCFileSetDefineAction)

 public:
  TZCFileSetDefineAction();
  ~TZCFileSetDefineAction() override;
  bool Execute() override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 6230; }
  String GetQuickHelpFilename() override { return u"FileSets.html"; }
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;
  void Loaded() override;
  void BeforeDeletion() override;
  void TerminateAction() override;
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  bool ShowInCodeCompleteEx(const String& typeName, const String& propertyName) override;

  String GetFileSetName() const { return FFileSetName; }
  void SetFileSetName(const String& value);
  Ref<IZCFileSet> GetFileSetObject() { return FFileSet; }
  String GetBaseDirectory();
  void SetBaseDirectory(const String& value);
  // The set as a script object; null without a set.
  Variant GetFileSetVariant();
  // Unregisters and drops the set.
  void CleanUpFileSetObj();

 private:
  // The listing of the files in blocks; a stop cuts it short.
  void ListFiles();
  String FFileSetName;
  Ref<IZCFileSet> FFileSet;
  bool FFailIfNoFiles = false;
  bool FIncludeDateSizeInLog = true;
  TProjectObjectRegistration FRegistration{cFileSetObjectCategory};
};

// The base of the item actions (plug-ins reuse it): acquires the set by name for one execution.
class KX_API TFileSetBaseAction : public TZCAction {
  KX_REFLECT(TFileSetBaseAction)

 public:
  bool Execute() override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"FileSets.html"; }
  virtual bool DoFileSetOperation(const Ref<IZCFileSet>& set);
  // The registered set without acquiring it; nil for an empty name or none.
  Ref<IZCFileSet> GetFileSet();

 protected:
  String FFileSetName;
};

class TZCFileSetToVariableAction : public TFileSetBaseAction {
  KX_REFLECT(TZCFileSetToVariableAction)

 public:
  bool DoFileSetOperation(const Ref<IZCFileSet>& set) override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 6240; }

 private:
  TVariableName FZCVariable;
  TFileSetQuoteType FQuoteType = TFileSetQuoteType::qtDouble;
  bool FUseDefaultQuote = false;
  TFileSetSepType FSeparatorType = TFileSetSepType::spCRLF;
  String FSeparatorChar;
  bool FUseDefaultSeparator = false;
};

class TZCFileSetLogFilesAction : public TFileSetBaseAction {
  KX_REFLECT(TZCFileSetLogFilesAction)
 public:
  bool DoFileSetOperation(const Ref<IZCFileSet>& set) override;
  Integer GetHelpTopicID() override { return 6250; }
};

class TZCFileSetRefreshAction : public TFileSetBaseAction {
  KX_REFLECT(TZCFileSetRefreshAction)
 public:
  bool DoFileSetOperation(const Ref<IZCFileSet>& set) override;
  Integer GetHelpTopicID() override { return 6260; }
};

class TZCFileSetDeleteAction : public TFileSetBaseAction {
  KX_REFLECT(TZCFileSetDeleteAction)

 public:
  bool DoFileSetOperation(const Ref<IZCFileSet>& set) override;
  Integer GetHelpTopicID() override { return 7570; }
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  // Deletes what mask (a folder, a delimiter and a wildcard) matches and, below plain folders, everything;
  // links are removed, never followed. False after the first entry that cannot go (its error in error).
  bool DelTree(const String& mask, bool log, Integer& counter, bool pause, bool clearAttributes, Integer& error);

 private:
  bool FIgnoreDeleteFailures = false;
  bool FLogEachFileDelete = false;
  bool FPurgeFolders = false;
};

// The registration routines, one per row of the core registration.
namespace FileSetActions {
void RegisterDefineAction();
void RegisterToVariableAction();
void RegisterLogFilesAction();
void RegisterRefreshAction();
void RegisterDeleteAction();
}  // namespace FileSetActions

}  // namespace Kestrix
