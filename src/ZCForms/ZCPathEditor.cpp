/*
 * Splits a separated text into entries, edits them through one selected index and one edit text,
 * and joins them again. ClickEntry sets both the index and the text; the other edits check the
 * index through the Can methods or HasSelection before they use it.
 */
#include "ZCPathEditor.h"

#include <utility>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Kestrix.Core.DesignUtils.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/SysUtils.h"

namespace ZCForms {

using namespace Kestrix;

std::vector<String> SplitPathList(const String& text, char16_t separator) {
  std::vector<String> entries;
  size_t start = 0;
  for (size_t at = text.find(separator); at != String::npos; at = text.find(separator, start)) {
    entries.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  // With ';' as separator, "a;;b;" gives "a", "" and "b": the empty middle entry stays, while the
  // final separator adds none, so joining gives "a;;b".
  if (start < text.size()) entries.push_back(text.substr(start));
  return entries;
}

String JoinPathList(const std::vector<String>& entries, char16_t separator) {
  String text;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += separator;
    text += entries[i];
  }
  return text;
}

// Entries is initialised before FSeparator, so the split has to use the parameter and not the
// member.
TZCPathEditModel::TZCPathEditModel(const String& path, char16_t separator, IZCAction* action)
    : Entries(SplitPathList(path, separator)), FSeparator(separator), FAction(action) {}

void TZCPathEditModel::ClickEntry(Integer index) {
  if (index < 0 || index >= static_cast<Integer>(Entries.size())) return;
  Selected = index;
  EditText = Entries[index];
}

TFormsMessage TZCPathEditModel::Add() {
  if (EditText.empty()) return {};
  for (const String& entry : Entries)
    if (AnsiSameText(entry, EditText)) return {true, u"You can't add duplicate items"};
  Entries.push_back(EditText);
  EditText.clear();
  return {};
}

void TZCPathEditModel::Replace() {
  if (CanReplace()) Entries[Selected] = EditText;
}

void TZCPathEditModel::Delete() {
  if (!HasSelection()) return;
  Entries.erase(Entries.begin() + Selected);
  const Integer count = static_cast<Integer>(Entries.size());
  // Deleting the last entry selects the new last one; once the list is empty, count - 1 is -1,
  // which means no selection.
  if (Selected >= count) Selected = count - 1;
}

void TZCPathEditModel::MoveUp() {
  if (!CanMoveUp()) return;
  std::swap(Entries[Selected], Entries[Selected - 1]);
  // The selection follows the moved entry, so repeated calls carry the same one upwards.
  --Selected;
}

void TZCPathEditModel::MoveDown() {
  if (!CanMoveDown()) return;
  std::swap(Entries[Selected], Entries[Selected + 1]);
  ++Selected;
}

TFormsHint TZCPathEditModel::Hint(const String& text) const {
  // The local Ref holds the expander while the text is expanded.
  Ref<IStringExpand> expander = Supports<IStringExpand>(FAction);
  return ExpansionHint(expander.get(), text);
}

bool EditPath(IZCAction*, String&, const String&, const String&, const String&, Integer, char16_t,
              TZCPathEditOptions, bool) {
  NoDialogs(u"EditPath");
}

}  // namespace ZCForms
