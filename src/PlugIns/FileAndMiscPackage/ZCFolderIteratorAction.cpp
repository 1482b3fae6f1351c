/*
 * Gathers the folders below a starting folder into a list up front, then hands them out one per
 * iteration. BeforeFirstIteration expands the starting folder, has SearchFolders fill the list and
 * takes the iteration count from its length. GetCurrentValue then picks the item by iteration
 * number, and AfterLastIteration empties the list. As the list is complete before the first
 * iteration, folders created or deleted by the loop's own steps do not alter it.
 */
#include "ZCFolderIteratorAction.h"

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

TFolderIterator::TFolderIterator() : FItems(std::make_unique<TStringList>()) {}
TFolderIterator::~TFolderIterator() = default;

// Recursing forces full paths, since bare names from different levels could not be told apart.
// With SetIncludeFolderPath this keeps the rule that FRecurse implies FIncludeFolderPath; both
// write the other's field directly, so neither setter calls the other.
void TFolderIterator::SetRecurse(bool value) {
  FRecurse = value;
  if (value) FIncludeFolderPath = true;
}

void TFolderIterator::SetIncludeFolderPath(bool value) {
  FIncludeFolderPath = value;
  if (!value) FRecurse = false;
}

// A folder is added before its subfolders, so a/b comes straight after a and before a's next
// sibling. A folder that cannot be listed ends its branch without an error.
void TFolderIterator::SearchFolders(const String& folder, TFolderGuard& guard) {
  TDirectoryListing listing(folder);
  // A folder reached a second way (a link back up the tree) is not listed again.
  if (!listing.Ok() || !guard.Enter(listing)) return;
  for (Integer i = 0; i < listing.Count(); ++i) {
    // A hidden folder that is left out takes its whole subtree with it, since the descent below is
    // skipped too.
    if (!listing.IsDirectory(i) || (listing.IsHidden(i) && !FIncludeHiddenSystem)) continue;
    if (IsStopSignalled()) throw EIteratorException(u"Stopping folder search.");
    const String path = JoinPath(folder, listing.Name(i));
    FItems->Add(FIncludeFolderPath ? path : listing.Name(i));
    if (FRecurse) SearchFolders(path, guard);
  }
}

bool TFolderIterator::BeforeFirstIteration() {
  String folder;
  if (!TryExpandExpression(u"Starting Folder", FStartingFolder, folder, true)) return false;
  try {
    SendMessage(u"Searching for Folders...", TStatusTag::Information);
    FItems->Clear();
    while (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
    // A fresh guard for each run; one kept from an earlier run would refuse the folders it has
    // already seen.
    TFolderGuard guard;
    SearchFolders(folder, guard);
    StartMessageGroup(u"Found " + IntToStr(FItems->Count()) + u" Folders", TMessageGroupType::gtMessages,
                      TStatusTag::Information);
    SendMessage(FItems->Text(), TStatusTag::Information);
    EndMessageGroup();
    SetIterationCount(FItems->Count());
    return true;
  } catch (const EIteratorException& e) {
    // Passed on with its text alone, so a stop does not get the error prefix the next handler
    // adds.
    throw EIteratorException(e.Message());
  } catch (const Exception& e) {
    throw EIteratorException(u"Error while searching for folders : " + e.Message());
  }
}

void TFolderIterator::AfterLastIteration() {
  FItems->Clear();
}

// Iterations count from 1 and the list from 0: iteration 1 reads item 0.
void TFolderIterator::GetCurrentValue(Variant& value) { value = Variant(FItems->Get(GetCurrentIteration() - 1)); }

bool TFolderIterator::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FStartingFolder.empty()) return true;
  error->AddError(u"Starting Folder", u"A starting folder has not been set", nullptr);
  return false;
}

String TFolderIterator::GetFormattedDescription() {
  return TZCBaseIterator::GetFormattedDescription() + u" [ " + FStartingFolder + u" ]";
}

void TFolderIterator::GetPropertyAlias(TStrings* list) {
  TZCBaseIterator::GetPropertyAlias(list);
  for (const char16_t* line : {u"VariableName=Iterator Variable", u"StartingFolder=Starting Folder",
                               u"Recurse=Recurse", u"IncludeFolderPath=Include Folder Path",
                               u"IncludeHiddenSystem=Include Hidden and System"})
    list->Add(line);
}

void TFolderIterator::GetPropertyHelp(TStrings* list) {
  TZCBaseIterator::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"VariableName=The name of the variable to set to the folder name for each iteration",
        u"StartingFolder=Enter the root folder to begin the search from.",
        u"Recurse=Select recurse to recurse into subfolders.",
        u"IncludeFolderPath=If this property is set then the variable will be set to the complete path to the "
        u"folder. eg. c:\\temp\\myfolder, otherwise it will be set to the folder name only eg. myfolder",
        u"IncludeHiddenSystem=Set this option to also include directories marked with the hidden and/or system "
        u"attributes."})
    list->Add(line);
}

KX_REGISTER_CLASS(TFolderIterator, TZCBaseIterator) {
  c.Attribute<SerializeAsAttribute>(u"action.folder.iterator");
  c.Property(u"VariableName", &T::GetZCVariable, &T::SetZCVariable).Stored(false);
  c.Property(u"StartingFolder", &T::FStartingFolder);
  c.Property(u"Recurse", &T::GetRecurse, &T::SetRecurse).Default(false);
  c.Property(u"IncludeFolderPath", &T::GetIncludeFolderPath, &T::SetIncludeFolderPath).Default(true);
  c.Property(u"IncludeHiddenSystem", &T::FIncludeHiddenSystem).Default(false);
  c.Method(u"Reset", &T::Reset);
}
KX_ACTION_CLASS(TFolderIterator, {.ActionName = u"Folder Iterator"});

}  // namespace ZCFile
