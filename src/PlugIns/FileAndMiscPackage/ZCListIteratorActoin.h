// List Iterator: one item per line of a list, or per piece between tabs or a separator of the user's.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"

namespace Kestrix {
// The .cpp includes the full type and defines the destructor there, as the unique_ptr members
// require.
class TStringList;
}

namespace ZCFile {

using namespace Kestrix;

// lsCRLF makes each line an item; with the other two, line breaks stay inside the items.
KX_ENUM(TZCListSeparator, Byte, lsCRLF, lsTab, lsCharacter)

class TZCListIterator : public TZCBaseIterator {
  KX_REFLECT(TZCListIterator)

 public:
  TZCListIterator();
  ~TZCListIterator() override;
  bool BeforeFirstIteration() override;
  void GetCurrentValue(Variant& value) override;
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\ListIterator.html"; }
  Integer GetHelpTopicID() override { return 3140; }

  TStrings* GetListOfItems();
  void SetListOfItems(TStrings* value);
  Integer GetItemCount() const;

 private:
  bool BuildItems();
  // The text as entered, with its variables unexpanded; a run does not alter it.
  std::unique_ptr<TStringList> FListOfItems;
  // Rebuilt at the start of each run and read by GetCurrentValue.
  std::unique_ptr<TStringList> FItems;
  bool FSkipBlankLines = true;
  TZCListSeparator FListSeparator = TZCListSeparator::lsCRLF;
  // Used only with lsCharacter. It is expanded first and replaced as a whole string, so it may be
  // longer than one character.
  String FSeparatorChar = u",";
};

}  // namespace ZCFile
