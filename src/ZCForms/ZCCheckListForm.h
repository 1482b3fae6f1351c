// The model of the check-list dialog: one box per line "name=text|1" or "name=text|0" (the defaults), and on OK
// only the boxes that differ from their defaults, as "name=1" or "name=0".
#pragma once

#include <vector>

#include "ZCFormsCommon.h"

namespace Kestrix {
class TStrings;
}

namespace ZCForms {

struct TCheckListBox {
  String Name;
  String Text;
  bool Default = false;
  bool Checked = false;
};

class TZCCheckListDialog {
 public:
  // changes, when given, holds "name=value" lines applied to the boxes: a value that is no Boolean inverts
  // the box; an unknown name is ignored.
  TZCCheckListDialog(const String& caption, Integer helpContext, const Kestrix::TStrings* changes,
                     const Kestrix::TStrings& list);

  std::vector<TCheckListBox> Boxes;
  const String& Caption() const { return FCaption; }
  Integer HelpContext() const { return FHelpContext; }

  void Defaults();
  // Replaces changes by the boxes that differ from their defaults, in the defaults' order.
  void GetChanges(Kestrix::TStrings* changes) const;
  // The defaults with each value as the text followed by "|1" or "|0" for the box as it is now.
  void GetList(Kestrix::TStrings* list) const;

 private:
  String FCaption;
  Integer FHelpContext;
};

// The dialog needs an IDE host: this raises here (never false, which would read as Cancel).
bool DisplayCheckListForm(void* owner, const String& caption, Integer helpContext, Kestrix::TStrings* changes,
                          const Kestrix::TStrings& list);

}  // namespace ZCForms
