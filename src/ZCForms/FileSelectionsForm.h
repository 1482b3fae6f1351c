// The model of the file selection dialog: its own copy of a selection list, the rows shown for it, the edit
// fields of the current selection and every rule of adding, updating, removing, loading and saving. The
// shell views and the dialog itself belong to an IDE host; a host hands in what the user chose.
#pragma once

#include <memory>
#include <vector>

#include "ZCFormsCommon.h"

namespace ZCForms {

using Kestrix::Integer;
using Kestrix::String;
class TFileSelection;
class TFileSelectionList;

// The destination inside the target for a folder of this machine: "X:" and "\\server\share" go as syntax, a
// rooted path is kept whole with "\" for "/", and a relative path gives an empty text.
String PathWithoutDrive(const String& path);
// An empty destination becomes "\". Empty when it is acceptable, else why not.
String CheckSelectionDestination(String& destination);

// An item of the host's shell list.
struct TShellItem {
  String Path;
  bool IsFolder = false;  // as the shell shows it: a ".zip" counts as a file all the same
  String SizeText;
};

struct TFileSelectionRow {
  bool IsFolder = false;
  String Recurse;  // "Yes" / "No" for a folder, empty for a file
  String Selection;
  String Destination;
  String Size;
  bool Selected = false;
};

// Where the keyboard focus is when the actions' enabling is evaluated.
struct TFileSelectionsFocus {
  bool ShellList = false;
  bool SelectionList = false;
};

class TFileSelectionsEditor {
 public:
  TFileSelectionsEditor();
  ~TFileSelectionsEditor();

  // The editor works on a copy; a null list leaves it empty.
  void Initialise(TFileSelectionList* list);
  std::unique_ptr<TFileSelectionList> GetFileSelections();
  TFileSelectionList& Selections() { return *FList; }

  // Builds the rows, the first selected; answers the remembered tree folder ("LastPath"), empty when none.
  String Show();
  // Remembers the tree's folder for the next time.
  void Ok(const String& treeFolder);

  // The edit fields; EditsChanged is set by the host when the user types into one of the three edits.
  String FileFolder, FileSpec, Destination;
  bool FileSpecEnabled = false;
  bool Recurse = false, RecurseEnabled = false;
  bool RegularExpression = false, RegularExpressionEnabled = false;
  bool EditsChanged = false;

  std::vector<TFileSelectionRow> Rows;

  void ChooseTreeFolder(const String& path);
  void ChooseShellItem(const TShellItem& item);
  void ClickRow(Integer index);

  // Items of the shell list; with ctrl a folder stands for its files, those of its subfolders unless shift.
  void AddShellItems(const std::vector<TShellItem>& items, bool ctrl, bool shift);
  TFormsMessage AddFromEdits();
  TFormsMessage Update();
  void Remove();

  bool CanUpdate(const TFileSelectionsFocus& focus) const;
  bool CanAdd(const TFileSelectionsFocus& focus) const;
  bool CanRemove(const TFileSelectionsFocus& focus) const;
  bool CanSave() const;

  TFormsMessage Load(const String& fileName);
  TFormsMessage Save(const String& fileName);

 private:
  String EditsSelection() const;
  Integer SelectedCount() const;
  Integer FirstSelected() const;
  void AddRow(TFileSelection& selection);
  void RebuildRows();
  void Append(TFileSelection& selection);
  void EditsUnchanged();

  std::unique_ptr<TFileSelectionList> FList;
  bool FDeleting = false;
  bool FRememberedRecurse = false;
  bool FRememberedRegularExpression = false;
};

// The dialog needs an IDE host: this raises here (never false, which would read as Cancel).
bool EditFileSelections(std::unique_ptr<TFileSelectionList>& list);

}  // namespace ZCForms
