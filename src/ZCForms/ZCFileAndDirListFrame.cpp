/*
 * Keeps a list of file names and wildcards that grows through a chooser set by the host. The Add
 * methods ask the chooser, skip a name already listed, let CheckFileName alter or refuse it, and
 * append it. Items and Selected run in parallel, so whatever changes one must change the other at
 * the same index.
 */
#include "ZCFileAndDirListFrame.h"

#include "Core/Kestrix.Core.DesignUtils.h"
#include "RTL/SysUtils.h"

namespace ZCForms {

using namespace Kestrix;

void TFilesAndDirListFrame::SetupDialog(const String& heading, const String& defaultOtherWildCard,
                                        const String& defaultFolderWildCard) {
  SetHeading(heading);
  FDefaultOtherWildCard = defaultOtherWildCard;
  FDefaultFolderWildCard = defaultFolderWildCard;
}

TFilesAndDirMenu TFilesAndDirListFrame::AddMenu() const {
  return {FAllowFiles, FAllowFolders, FAllowOther, FMultiSelect ? u"Files..." : u"File..."};
}

// Raises through NoDialogs when no chooser is set, so the dereference is reached only with one.
IFilesAndDirChooser& TFilesAndDirListFrame::Chooser(const char16_t* operation) const {
  if (!FChooser) NoDialogs(operation);
  return *FChooser;
}

bool TFilesAndDirListFrame::Listed(const String& name) const {
  for (const String& item : Items)
    if (AnsiSameText(item, name)) return true;
  return false;
}

void TFilesAndDirListFrame::Append(const String& name) {
  // Evens out Selected first, so that the new flag lands at the new item's index.
  Selected.resize(Items.size());
  Items.push_back(name);
  Selected.push_back(false);
}

bool TFilesAndDirListFrame::CheckFileName(String&) { return true; }

void TFilesAndDirListFrame::AddFiles() {
  std::vector<String> files;
  if (!Chooser(u"AddFiles").ChooseFiles(FFilter, FMultiSelect, files)) return;
  // Copied, because CheckFileName takes the name by reference and may change it.
  for (String name : files)
    if (!Listed(name) && CheckFileName(name)) Append(name);
}

void TFilesAndDirListFrame::AddFolder() {
  String folder;
  if (!Chooser(u"AddFolder").ChooseFolder(FAction, u"Select a folder", folder)) return;
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  String name = folder + FDefaultFolderWildCard;
  if (!Listed(name) && CheckFileName(name)) Append(name);
}

void TFilesAndDirListFrame::AddOther() {
  String name = FDefaultOtherWildCard;
  if (!Chooser(u"AddOther").InputQuery(u"Other Filespec", u"Filespec:", name)) return;
  if (!name.empty() && !Listed(name) && CheckFileName(name)) Append(name);
}

void TFilesAndDirListFrame::Edit() {
  if (ItemIndex < 0 || ItemIndex >= static_cast<Integer>(Items.size())) return;
  String name = Items[ItemIndex];
  if (!Chooser(u"Edit").InputQuery(u"Edit value", u"New value:", name) || !CheckFileName(name)) return;
  Items.erase(Items.begin() + ItemIndex);
  // Items is already one shorter, so + 1 gives the length Selected needs before its own erase.
  Selected.resize(Items.size() + 1);
  Selected.erase(Selected.begin() + ItemIndex);
  ItemIndex = -1;
  if (name.empty()) return;
  Append(name);
  // The edited entry has moved to the end, and the current index follows it.
  ItemIndex = static_cast<Integer>(Items.size()) - 1;
}

void TFilesAndDirListFrame::Delete() {
  Selected.resize(Items.size());
  // Runs backwards, so that an erase shifts only entries already visited.
  for (Integer i = static_cast<Integer>(Items.size()) - 1; i >= 0; --i) {
    if (!Selected[i]) continue;
    Items.erase(Items.begin() + i);
    Selected.erase(Selected.begin() + i);
    if (ItemIndex >= static_cast<Integer>(Items.size())) ItemIndex = static_cast<Integer>(Items.size()) - 1;
  }
}

}  // namespace ZCForms
