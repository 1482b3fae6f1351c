/*
 * Keeps the rows of a file selection dialog in step with the list behind them. Choosing a tree
 * folder, shell item or row fills the edit fields; AddFromEdits and Update check the destination,
 * then carry the fields into FList and Rows. A row holds no pointer to its selection: display text
 * plus destination is the key that ties the two, so a change to either part has to reach both
 * sides. The enabling methods only read this state.
 */
#include "FileSelectionsForm.h"

#include <algorithm>

#include "Core/Kestrix.Core.DesignUtils.h"
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "FileSelections.h"
#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/SysUtils.h"

namespace ZCForms {

using namespace Kestrix;

namespace {

const char16_t* const FileSelectionsLastPath = u"\\Software\\Kestrix\\Zelcor\\8.0\\Options\\CDBurner\\LastPath";

bool FileSelectionsIsShellFolder(const TShellItem& item) {
  return item.IsFolder && !AnsiSameText(TPathUtils::ExtractFileExt(item.Path), u".zip");
}

}  // namespace

String PathWithoutDrive(const String& path) {
  String rest;
  if (path.size() >= 2 && path[1] == u':' &&
      ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'))) {
    // A drive path keeps what follows the colon, so "C:\Data" gives "\Data" and "C:" alone gives
    // an empty text.
    rest = path.substr(2);
  } else if (path.size() > 2 && path[0] == u'\\' && path[1] == u'\\') {
    // "\\server\share": the rest begins at the separator after the share.
    const size_t share = path.find(u'\\', 2);
    if (share == String::npos) return String();
    // For "\\srv\docs\a" share is 5 and after is 10, which leaves "\a"; "\\srv\docs" has no
    // further separator and leaves nothing.
    const size_t after = path.find(u'\\', share + 1);
    rest = after == String::npos ? String() : path.substr(after);
  } else if (!path.empty() && path[0] == u'/') {
    rest = path;
  } else {
    return String();
  }
  std::replace(rest.begin(), rest.end(), u'/', u'\\');
  return rest;
}

String CheckSelectionDestination(String& destination) {
  // Written back to the caller's field, and needed before destination[0] is read.
  if (destination.empty()) destination = u"\\";
  if (destination[0] != u'\\') return u"The destination must start with a \"\\\"";
  if (destination.find_first_of(u"/:*?\"<>|") != String::npos)
    return u"The destination directory can't contain the following characters:  / : * ? \" < > |";
  return String();
}

// FList holds a list from construction on; the other methods dereference it unchecked.
TFileSelectionsEditor::TFileSelectionsEditor() : FList(std::make_unique<TFileSelectionList>()) {}
TFileSelectionsEditor::~TFileSelectionsEditor() = default;

// Rows stay as they are until Show rebuilds them.
void TFileSelectionsEditor::Initialise(TFileSelectionList* list) {
  if (list) FList = list->Clone();
}

std::unique_ptr<TFileSelectionList> TFileSelectionsEditor::GetFileSelections() { return FList->Clone(); }

String TFileSelectionsEditor::Show() {
  RebuildRows();
  String lastPath;
  if (!RegGetString(HKEY_CURRENT_USER, FileSelectionsLastPath, lastPath)) lastPath.clear();
  return lastPath;
}

void TFileSelectionsEditor::Ok(const String& treeFolder) {
  RegSetString(HKEY_CURRENT_USER, FileSelectionsLastPath, treeFolder);
}

// AddRow leaves the last row selected, hence the reset to the first. It also passes over repeated
// and empty entries, so a row's index need not be its index in FList.
void TFileSelectionsEditor::RebuildRows() {
  Rows.clear();
  for (Integer i = 0; i < FList->GetSelectionCount(); ++i) AddRow(*FList->GetSelectionAtIndex(i));
  for (auto& row : Rows) row.Selected = false;
  if (!Rows.empty()) Rows.front().Selected = true;
}

void TFileSelectionsEditor::AddRow(TFileSelection& selection) {
  const String display = selection.GetSelection();
  if (display.empty()) return;
  for (const auto& row : Rows)
    if (row.Selection == display && row.Destination == selection.FDestination) return;
  for (auto& row : Rows) row.Selected = false;
  TFileSelectionRow row;
  row.IsFolder = selection.FIsFolder;
  row.Recurse = selection.FIsFolder ? (selection.FRecurse ? u"Yes" : u"No") : u"";
  row.Selection = display;
  row.Destination = selection.FDestination;
  row.Size = selection.FSize;
  row.Selected = true;
  Rows.push_back(std::move(row));
}

// The list stores its own copy, made through the line form, and the row is built from that copy. A
// selection whose display text and destination are already listed is dropped silently, even if its
// recurse setting differs.
void TFileSelectionsEditor::Append(TFileSelection& selection) {
  if (FList->DoesSelectionExist(selection.GetSelection(), selection.FDestination)) return;
  AddRow(*FList->AddSelection(selection.AsString()));
}

// Records the two check settings as the baseline CanUpdate compares with, so call it after the
// fields are filled.
void TFileSelectionsEditor::EditsUnchanged() {
  EditsChanged = false;
  FRememberedRecurse = Recurse;
  FRememberedRegularExpression = RegularExpression;
}

// Recurse and RegularExpression keep their values, so they carry over from one tree folder to the
// next.
void TFileSelectionsEditor::ChooseTreeFolder(const String& path) {
  FileFolder = path;
  FileSpec = u"*.*";
  FileSpecEnabled = true;
  Destination = u"\\";
  EditsChanged = false;
}

void TFileSelectionsEditor::ChooseShellItem(const TShellItem& item) {
  FileFolder = item.Path;
  Destination = u"\\";
  const bool folder = FileSelectionsIsShellFolder(item);
  FileSpecEnabled = RecurseEnabled = RegularExpressionEnabled = folder;
  FileSpec = folder ? u"*.*" : u"";
  Recurse = folder;
  RegularExpression = false;
  if (folder) Destination = PathWithoutDrive(item.Path);
  EditsUnchanged();
}

void TFileSelectionsEditor::ClickRow(Integer index) {
  if (index < 0 || index >= static_cast<Integer>(Rows.size())) throw Exception(u"Index out of bounds");
  TFileSelection* selection = FList->FindSelection(Rows[index].Selection, Rows[index].Destination);
  if (!selection) throw Exception(u"The row's selection is missing from the list");
  FileFolder = selection->FPath;
  FileSpec = selection->GetRegExprPattern();
  Recurse = selection->FRecurse;
  RegularExpression = selection->FIsRegExpr;
  Destination = selection->FDestination;
  FileSpecEnabled = RecurseEnabled = RegularExpressionEnabled = selection->FIsFolder;
  EditsUnchanged();
}

void TFileSelectionsEditor::AddShellItems(const std::vector<TShellItem>& items, bool ctrl, bool shift) {
  for (const TShellItem& item : items) {
    const bool folder = FileSelectionsIsShellFolder(item);
    if (folder && ctrl) {
      TStringList files;
      TFileSelection::ProcessFolder(&files, item.Path, u"*.*", !shift, false, true);
      for (Integer i = 0; i < files.Count(); ++i) {
        TFileSelection file;
        file.FPath = files[i];
        Int64 size = 0;
        Integer time = 0;
        // Whole kilobytes, rounded down: 1536 bytes show as "1KB" and 1023 as "0KB". The size
        // stays empty when the entry cannot be read.
        if (GetEntrySizeAndTime(file.FPath, size, time)) file.FSize = IntToStr(size / 1024) + u"KB";
        // A file "/home/a/b.txt" gets "\home\a\" as its destination; one that already ends in a
        // separator, such as a bare "\", is left as it is.
        file.FDestination = PathWithoutDrive(TPathUtils::ExtractFileDir(file.FPath));
        if (file.FDestination.empty() || file.FDestination.back() != u'\\') file.FDestination += u'\\';
        Append(file);
      }
      continue;
    }
    TFileSelection selection;
    selection.FPath = item.Path;
    selection.FSize = item.SizeText;
    selection.FIsFolder = folder;
    selection.FRecurse = folder;
    selection.FDestination = folder ? PathWithoutDrive(item.Path) : u"\\";
    Append(selection);
  }
}

// Gives the fields the same display form the rows carry, so the two can be compared. A cleared
// FileSpec on a folder counts as "*.*".
String TFileSelectionsEditor::EditsSelection() const {
  TFileSelection selection;
  selection.FPath = FileFolder;
  selection.FRegExprPattern = FileSpec;
  selection.FIsFolder = FileSpecEnabled;
  return selection.GetSelection();
}

TFormsMessage TFileSelectionsEditor::AddFromEdits() {
  const String reason = CheckSelectionDestination(Destination);
  if (!reason.empty()) return {true, u"Unable to add/modify selection: \r\n\r\n" + reason};
  TFileSelection selection;
  selection.FPath = FileFolder;
  selection.FRegExprPattern = FileSpec;
  selection.FIsFolder = FileSpecEnabled;
  selection.FRecurse = Recurse;
  selection.FIsRegExpr = RegularExpression;
  selection.FDestination = Destination;
  Append(selection);
  return {};
}

TFormsMessage TFileSelectionsEditor::Update() {
  const String reason = CheckSelectionDestination(Destination);
  if (!reason.empty()) return {true, u"Unable to add/modify selection: \r\n\r\n" + reason};
  if (SelectedCount() != 1) return {};
  TFileSelectionRow& row = Rows[FirstSelected()];
  // Looked up under the old key, before the fields overwrite it; afterwards row and selection
  // change together so that they still match.
  TFileSelection* selection = FList->FindSelection(row.Selection, row.Destination);
  if (!selection) return {};
  selection->FPath = FileFolder;
  selection->FDestination = Destination;
  selection->FRegExprPattern = FileSpec;
  selection->FIsFolder = FileSpecEnabled;
  selection->FRecurse = Recurse;
  selection->FIsRegExpr = RegularExpression;
  // The size described the previous path and is not worked out again here.
  selection->FSize.clear();
  row.IsFolder = selection->FIsFolder;
  row.Recurse = selection->FIsFolder ? (selection->FRecurse ? u"Yes" : u"No") : u"";
  row.Selection = selection->GetSelection();
  row.Destination = selection->FDestination;
  row.Size.clear();
  EditsUnchanged();
  return {};
}

void TFileSelectionsEditor::Remove() {
  FDeleting = true;
  // Runs backwards so that erasing a row does not shift those still to be visited. The list entry
  // goes first, as its key is read from the row.
  for (Integer i = static_cast<Integer>(Rows.size()) - 1; i >= 0; --i) {
    if (!Rows[i].Selected) continue;
    FList->DeleteSelection(Rows[i].Selection, Rows[i].Destination);
    Rows.erase(Rows.begin() + i);
  }
  FDeleting = false;
  if (!Rows.empty()) Rows.front().Selected = true;
}

Integer TFileSelectionsEditor::SelectedCount() const {
  return static_cast<Integer>(std::count_if(Rows.begin(), Rows.end(), [](const auto& r) { return r.Selected; }));
}

Integer TFileSelectionsEditor::FirstSelected() const {
  for (size_t i = 0; i < Rows.size(); ++i)
    if (Rows[i].Selected) return static_cast<Integer>(i);
  return -1;
}

bool TFileSelectionsEditor::CanUpdate(const TFileSelectionsFocus& focus) const {
  if (focus.ShellList || SelectedCount() != 1 || FileFolder.empty()) return false;
  if (EditsChanged) return true;
  // Typing is flagged by the host, but a changed check setting is found here: after a row with
  // Recurse on is loaded, switching it off makes the two values differ and allows the update.
  return EditsSelection() == Rows[FirstSelected()].Selection &&
         (Recurse != FRememberedRecurse || RegularExpression != FRememberedRegularExpression);
}

bool TFileSelectionsEditor::CanAdd(const TFileSelectionsFocus& focus) const {
  // Recurse and RegularExpression are not part of the lookup, so changing only these calls for an
  // update, not an add.
  return !FileFolder.empty() && !focus.SelectionList && !FList->DoesSelectionExist(EditsSelection(), Destination);
}

bool TFileSelectionsEditor::CanRemove(const TFileSelectionsFocus& focus) const {
  const Integer first = FirstSelected();
  return !focus.ShellList && first >= 0 && EditsSelection() == Rows[first].Selection;
}

bool TFileSelectionsEditor::CanSave() const { return FList->GetSelectionCount() > 0; }

TFormsMessage TFileSelectionsEditor::Load(const String& fileName) {
  try {
    // The new list is complete before FList is replaced, so a failed load leaves the old list and
    // its rows in place.
    FList = std::make_unique<TFileSelectionList>(fileName);
  } catch (const Exception& e) {
    return {true, u"Error loading selections: " + e.Message()};
  }
  RebuildRows();
  return {false, u"Selections Loaded."};
}

TFormsMessage TFileSelectionsEditor::Save(const String& fileName) {
  // Unlike Load, lets an exception from writing pass to the caller.
  FList->SaveSelectionsToFile(fileName);
  return {false, u"Selections Saved."};
}

bool EditFileSelections(std::unique_ptr<TFileSelectionList>&) { NoDialogs(u"EditFileSelections"); }

}  // namespace ZCForms
