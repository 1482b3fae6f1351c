/*
 * Holds an edit text that a file choice fills and Accept splits into new entries of Lines.
 */
#include "ZCFileListEdit.h"

#include "Core/Kestrix.Core.DesignUtils.h"
#include "RTL/Classes.h"

namespace ZCForms {

using namespace Kestrix;

void TFileListEditor::SetChosenFiles(const std::vector<String>& files) {
  if (files.size() == 1) {
    EditText = files.front();
    return;
  }
  TStringList names;
  names.AddStrings(files);
  EditText = names.CommaText();
}

void TFileListEditor::Accept() {
  TStringList items;
  // Without a comma the text is split at line breaks only; the comma text rules apply once it
  // holds one.
  if (EditText.find(u',') == String::npos)
    items.SetText(EditText);
  else
    items.SetCommaText(EditText);
  for (Integer i = 0; i < items.Count(); ++i) Lines.push_back(items[i]);
}

void TFileListEditor::Browse() { NoDialogs(u"Browse"); }

}  // namespace ZCForms
