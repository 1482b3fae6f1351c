/*
 * Turns "name=text|1" lines into check boxes and writes their state back, either as the
 * differences from the defaults or as the whole list. Boxes is the state that all the methods
 * share: the constructor fills it and then lays the changes over it, and both writers clear the
 * target list before adding to it.
 */
#include "ZCCheckListForm.h"

#include "Core/Kestrix.Core.DesignUtils.h"
#include "RTL/Classes.h"
#include "RTL/SysUtils.h"

namespace ZCForms {

using namespace Kestrix;

TZCCheckListDialog::TZCCheckListDialog(const String& caption, Integer helpContext, const TStrings* changes,
                                       const TStrings& list)
    : FCaption(caption), FHelpContext(helpContext) {
  for (Integer i = 0; i < list.Count(); ++i) {
    const String value = list.ValueFromIndex(i);
    TCheckListBox box;
    box.Name = list.Names(i);
    // The last two characters are cut whatever they are: "Build|1" leaves "Build", and a shorter
    // value leaves an empty text.
    box.Text = value.size() >= 2 ? value.substr(0, value.size() - 2) : String();
    box.Default = !value.empty() && value.back() == u'1';
    box.Checked = value.size() >= 2 && value.ends_with(u"|1");
    Boxes.push_back(std::move(box));
  }
  if (!changes) return;
  for (Integer i = 0; i < changes->Count(); ++i) {
    const String name = changes->Names(i);
    for (TCheckListBox& box : Boxes) {
      if (!AnsiSameText(box.Name, name)) continue;
      bool value = false;
      box.Checked = TryStrToBool(changes->ValueFromIndex(i), value) ? value : !box.Checked;
      // A changes line reaches only the first box of its name.
      break;
    }
  }
}

void TZCCheckListDialog::Defaults() {
  for (TCheckListBox& box : Boxes) box.Checked = box.Default;
}

void TZCCheckListDialog::GetChanges(TStrings* changes) const {
  changes->Clear();
  for (const TCheckListBox& box : Boxes)
    if (box.Checked != box.Default) changes->Add(box.Name + u"=" + (box.Checked ? u"1" : u"0"));
}

void TZCCheckListDialog::GetList(TStrings* list) const {
  list->Clear();
  for (const TCheckListBox& box : Boxes) list->Add(box.Name + u"=" + box.Text + (box.Checked ? u"|1" : u"|0"));
}

bool DisplayCheckListForm(void*, const String&, Integer, TStrings*, const TStrings&) {
  NoDialogs(u"DisplayCheckListForm");
}

}  // namespace ZCForms
