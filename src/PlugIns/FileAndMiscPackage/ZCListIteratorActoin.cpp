/*
 * Splits a user's text into items and hands them out one per pass. FListOfItems keeps the text as
 * entered, while FItems holds the expanded and split result that the loop reads.
 * BeforeFirstIteration rebuilds FItems through BuildItems, removes blanks if asked and sets the
 * iteration count; GetCurrentValue then only indexes into it.
 */
#include "ZCListIteratorActoin.h"

#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace ZCFile {

namespace {

// Stands for a line break inside an item while the text is cut at another separator.
const char16_t* const cListEscapedBreak = u"<@@--!!ZCESCAPED!!--@@>";

}  // namespace

TZCListIterator::TZCListIterator()
    : FListOfItems(std::make_unique<TStringList>()), FItems(std::make_unique<TStringList>()) {}
TZCListIterator::~TZCListIterator() = default;

TStrings* TZCListIterator::GetListOfItems() { return FListOfItems.get(); }

void TZCListIterator::SetListOfItems(TStrings* value) {
  FListOfItems->Clear();
  // The lines are copied, so the caller keeps its own list; null just empties this one.
  if (value) FListOfItems->AddStrings(*value);
}

// Counts the split items of the latest run, not the lines entered, so it is 0 before the first
// run.
Integer TZCListIterator::GetItemCount() const { return FItems->Count(); }

bool TZCListIterator::BuildItems() {
  String text;
  // The whole text is expanded before it is split, so with line separation a variable holding two
  // lines yields two items.
  if (!TryExpandExpression(u"Item List", FListOfItems->Text(), text, false)) return false;
  // Text() ends with a line break after the last line. Left in, it would become part of the last
  // item when splitting at another separator.
  if (text.ends_with(u"\r\n")) text.resize(text.size() - 2);
  const bool escaped = FListSeparator != TZCListSeparator::lsCRLF;
  if (escaped) {
    // Existing breaks are hidden first, because the separators are about to become breaks. With a
    // comma, the lines "a,b" and "c,d" give three items: a, then b and c joined by a line break,
    // then d.
    text = StringReplaceAll(text, u"\r\n", cListEscapedBreak);
    if (FListSeparator == TZCListSeparator::lsTab) {
      text = StringReplaceAll(text, u"\t", u"\r\n");
    } else {
      String separator;
      if (!TryExpandExpression(u"Custom Separator", FSeparatorChar, separator, true)) return false;
      text = StringReplaceAll(text, separator, u"\r\n");
    }
  }
  // One pass may leave blanks behind in longer runs of breaks; BeforeFirstIteration deletes the
  // empty items that remain.
  if (FSkipBlankLines) {
    text = StringReplaceAll(text, u"\r\n\r\n", u"\r\n");
    if (text.starts_with(u"\r\n")) text.erase(0, 2);
  }
  FItems->SetText(text);
  // The hidden breaks are put back only after the split, so they cannot cut an item.
  if (escaped)
    for (Integer i = 0; i < FItems->Count(); ++i)
      FItems->Put(i, StringReplaceAll(FItems->Get(i), cListEscapedBreak, u"\r\n"));
  return true;
}

bool TZCListIterator::BeforeFirstIteration() {
  SendMessage(u"Setting items...", TStatusTag::Information);
  FItems->Clear();
  try {
    if (!BuildItems()) throw EIteratorException(u"Failed to expand list of items.");
  } catch (const Exception& e) {
    throw EIteratorException(u"Error while searching for items : " + e.Message());
  }
  // Runs from the end because each deletion shifts the later items down by one.
  if (FSkipBlankLines)
    for (Integer i = FItems->Count() - 1; i >= 0; --i)
      if (FItems->Get(i).empty()) FItems->Delete(i);
  SendMessage(u"Found " + IntToStr(FItems->Count()) + u" Items", TStatusTag::Information);
  SetIterationCount(FItems->Count());
  return true;
}

void TZCListIterator::GetCurrentValue(Variant& value) { value = Variant(FItems->Get(GetCurrentIteration() - 1)); }

String TZCListIterator::GetFormattedDescription() {
  return TZCBaseIterator::GetFormattedDescription() + u" [Iterator variable: " + GetZCVariable() + u"]";
}

void TZCListIterator::GetHiddenProperties(TStrings* list) {
  TZCBaseIterator::GetHiddenProperties(list);
  list->Add(u"ItemIndex");
  list->Add(u"ItemCount");
}

void TZCListIterator::GetPropertyAlias(TStrings* list) {
  TZCBaseIterator::GetPropertyAlias(list);
  for (const char16_t* line : {u"ListOfItems=Item List", u"SkipBlankLines=Skip blank lines",
                               u"ListSeparator=Separator", u"SeparatorChar=Custom separator"})
    list->Add(line);
}

void TZCListIterator::GetPropertyHelp(TStrings* list) {
  TZCBaseIterator::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"ListOfItems=The list of items to iterate over",
        u"SkipBlankLines=Blank items will be skipped if this option is checked",
        u"ListSeparator=The character that separates each item in the list",
        u"SeparatorChar=The character that separates each item in the list if Separator property is set to "
        u"IsCharacter"})
    list->Add(line);
}

KX_REGISTER_CLASS(TZCListIterator, TZCBaseIterator) {
  c.Attribute<SerializeAsAttribute>(u"action.list.iterator");
  c.Property(u"ListOfItems", &T::GetListOfItems, &T::SetListOfItems);
  c.ReadOnly(u"ItemCount", &T::GetItemCount).Stored(false);
  c.ReadOnly(u"ItemIndex", &T::GetCurrentIteration).Stored(false);
  c.Property(u"SkipBlankLines", &T::FSkipBlankLines).Default(true);
  c.Property(u"ListSeparator", &T::FListSeparator).Default(TZCListSeparator::lsCRLF);
  c.Property(u"SeparatorChar", &T::FSeparatorChar);
  c.Method(u"Reset", &T::Reset);
}
KX_ACTION_CLASS(TZCListIterator, {.ActionName = u"List Iterator"});

}  // namespace ZCFile
