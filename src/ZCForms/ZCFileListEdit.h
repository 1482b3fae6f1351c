// The model of the free-text file list editor: an edit field whose text is appended to the list.
#pragma once

#include <vector>

#include "ZCFormsCommon.h"

namespace ZCForms {

class TFileListEditor {
 public:
  TFileListEditor() = default;
  // The expander, when given, expands the hints of the edit fields.
  explicit TFileListEditor(Kestrix::IStringExpand* expander) : FExpander(expander) {}

  String Title = u"File List";
  String EditText;
  std::vector<String> Lines;  // the memo

  static String AcceptHint() { return u"Add File To List"; }
  // What the file dialog put into the edit field: one name, or the comma text of several.
  void SetChosenFiles(const std::vector<String>& files);
  // Appends the edit text's lines, or the items of its comma text when it holds a comma.
  void Accept();
  TFormsHint Hint(const String& text) const { return ExpansionHint(FExpander, text); }
  // The file dialog needs an IDE host: this raises here.
  void Browse();

 private:
  Kestrix::IStringExpand* FExpander = nullptr;
};

}  // namespace ZCForms
