// Folder Iterator: one item per folder below a starting folder, depth first.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"

namespace Kestrix {
class TFolderGuard;
class TStringList;
}  // namespace Kestrix

namespace ZCFile {

using namespace Kestrix;

class TFolderIterator : public TZCBaseIterator {
  KX_REFLECT(TFolderIterator)

 public:
  TFolderIterator();
  // Defined in the .cpp, where TStringList is complete: the unique_ptr needs the full type to
  // delete it.
  ~TFolderIterator() override;
  bool BeforeFirstIteration() override;
  void AfterLastIteration() override;
  void GetCurrentValue(Variant& value) override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\FolderIterator.html"; }
  Integer GetHelpTopicID() override { return 3210; }

  bool GetRecurse() const { return FRecurse; }
  void SetRecurse(bool value);
  bool GetIncludeFolderPath() const { return FIncludeFolderPath; }
  void SetIncludeFolderPath(bool value);

 private:
  // The guard is shared by all levels of one search.
  void SearchFolders(const String& folder, TFolderGuard& guard);
  // Filled before the first iteration, emptied after the last; holds full paths or bare names as
  // FIncludeFolderPath says.
  std::unique_ptr<TStringList> FItems;
  String FStartingFolder;
  // Not true while FIncludeFolderPath is false; the setters of the two keep it so, and a direct
  // write would bypass that.
  bool FRecurse = false;
  bool FIncludeFolderPath = true;
  bool FIncludeHiddenSystem = false;
};

}  // namespace ZCFile
