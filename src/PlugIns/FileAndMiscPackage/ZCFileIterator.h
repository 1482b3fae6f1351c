// File/Fileset Iterator: one item per file matching a file pattern (subfolders too), or per file of a file set.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"

namespace Kestrix {
class TFolderGuard;
class TStringList;
}  // namespace Kestrix

namespace ZCFile {

using namespace Kestrix;

// Stored in one byte. The class below keeps this three-way choice and also shows it as a yes/no
// property.
KX_ENUM(TIncludedAttributes, Byte, FilesOnly, DirectoriesOnly, FilesAndDirectories)

class TCustomFileIterator : public TZCBaseIterator {
  KX_REFLECT(TCustomFileIterator)

 public:
  TCustomFileIterator();
  // Declared here and defined elsewhere because FItems is a unique_ptr to TStringList, which this
  // header only forward-declares; destroying it needs the complete type.
  ~TCustomFileIterator() override;
  bool BeforeFirstIteration() override;
  void AfterEachIteration() override;
  void AfterLastIteration() override;
  void GetCurrentValue(Variant& value) override;
  void ResetBuildStatus() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\FileIterator.html"; }
  Integer GetHelpTopicID() override { return 950; }

  bool GetRecurse() const { return FRecurse; }
  void SetRecurse(bool value);
  bool GetIncludeFilePath() const { return FIncludeFilePath; }
  void SetIncludeFilePath(bool value);
  bool GetIncludeRelativePath() const { return FIncludeRelativePath; }
  void SetIncludeRelativePath(bool value);
  Integer GetFileCount() const;
  // Zero-based position derived from the iteration number: iteration 1 gives index 0, iteration 3
  // gives 2.
  Integer GetFileIndex() const { return GetCurrentIteration() - 1; }
  // FilesOnly and FilesAndDirectories both read as false, so a false result does not tell whether
  // folders are included.
  bool GetDirectoriesOnly() const { return FIncludedAttributes == TIncludedAttributes::DirectoriesOnly; }
  void SetDirectoriesOnly(bool value);

 private:
  // The file set's lines in stored form; initial replaces the list, else the changes are merged after the
  // current entry.
  void ReadFileSet(bool initial);
  void SearchFiles(const String& pattern, TFolderGuard& guard);
  std::unique_ptr<TStringList> FItems;
  String FFileSpec;
  bool FRecurse = false;
  bool FIncludeFilePath = true;
  bool FFindAnyFile = false;
  bool FUseFileSet = false;
  String FFileSetName;
  bool FFileSetRefreshBefore = true;
  bool FFileSetRefreshAfterEach = false;
  bool FStrictExtensionMatch = false;
  bool FIncludeRelativePath = false;
  // The single store behind GetDirectoriesOnly(), so there is no second flag to keep in step.
  TIncludedAttributes FIncludedAttributes = TIncludedAttributes::FilesAndDirectories;
};

// Adds no members of its own. This is the class that the plug-in's action table lists under
// Iterators, with its script Reset enabled.
class TFileIterator : public TCustomFileIterator {
  KX_REFLECT(TFileIterator)
};

}  // namespace ZCFile
