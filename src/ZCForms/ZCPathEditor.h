// The model of the path-list editor: entries of a text with a separator between them, edited in order.
#pragma once

#include <vector>

#include "ZCFormsCommon.h"

namespace Kestrix {
struct IZCAction;
}

namespace ZCForms {

enum class TZCPathEditOption { poSelectDir, poSelectFile };
using TZCPathEditOptions = TZCPathEditOption;

// Every part before a separator is an entry, empty ones included; a non-empty rest is the last.
std::vector<String> SplitPathList(const String& text, char16_t separator);
String JoinPathList(const std::vector<String>& entries, char16_t separator);

class TZCPathEditModel {
 public:
  TZCPathEditModel(const String& path, char16_t separator, Kestrix::IZCAction* action = nullptr);

  std::vector<String> Entries;
  Integer Selected = -1;
  String EditText;

  String Path() const { return JoinPathList(Entries, FSeparator); }
  void ClickEntry(Integer index);
  // Refuses a text already listed (compared ignoring case, as the list control's search does).
  TFormsMessage Add();
  void Replace();
  void Delete();
  void MoveUp();
  void MoveDown();

  bool CanAdd() const { return !EditText.empty(); }
  bool CanReplace() const { return !EditText.empty() && HasSelection(); }
  bool CanDelete() const { return HasSelection(); }
  bool CanMoveUp() const { return HasSelection() && Selected > 0; }
  bool CanMoveDown() const { return HasSelection() && Selected < static_cast<Integer>(Entries.size()) - 1; }

  // The hint of an edit field holding text: expanded for the action when it offers an expander.
  TFormsHint Hint(const String& text) const;

 private:
  bool HasSelection() const { return Selected >= 0 && Selected < static_cast<Integer>(Entries.size()); }
  char16_t FSeparator;
  Kestrix::IZCAction* FAction;
};

// The form needs an IDE host: this raises here (never false, which would read as Cancel).
bool EditPath(Kestrix::IZCAction* action, String& path, const String& caption, const String& title,
              const String& fileFilter, Integer helpContext, char16_t separator, TZCPathEditOptions options,
              bool hideBrowse);

}  // namespace ZCForms
