/*
 * Checks string lists as text and as containers: splitting and joining by delimiter or line, name
 * and value pairs, sorting, duplicates, owned objects, change events, and the hashed variant's
 * lookups. Most tests fill a list, change one of its rules and compare the items as an array. The
 * rules act together: the duplicates rule needs a sorted list, and case sensitivity governs
 * searching and sorting alike, so the order of the setter calls matters.
 */
#include "RTL/Classes.h"
#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TStringDynArray Items(const TStrings& list) { return list.ToStringArray(); }

using Testing::MessageOf;

// An empty list gives empty text, so a single empty item is written as two quotes to be told from
// it; next to other items an empty one needs none. Quotes inside an item are doubled.
TEST(StringList, CommaTextQuotesOnlyWhatNeedsIt) {
  struct Case {
    TStringDynArray items;
    String comma;
  } cases[] = {
      {{}, u""},
      {{u""}, u"\"\""},
      {{u"a", u"b"}, u"a,b"},
      {{u"a b", u"c"}, u"\"a b\",c"},
      {{u"a,b"}, u"\"a,b\""},
      {{u"say \"hi\""}, u"\"say \"\"hi\"\"\""},
      {{u"x\"y"}, u"\"x\"\"y\""},
      {{u"tab\there"}, u"\"tab\there\""},
      {{u"a", u"", u"b"}, u"a,,b"},
      {{u"a", u""}, u"a,"},
      {{u"", u"a"}, u",a"},
      {{u" lead", u"trail "}, u"\" lead\",\"trail \""},
      {{u"\u00E9t\u00E9"}, u"\u00E9t\u00E9"},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.AddStrings(c.items);
    EXPECT_EQ(c.comma, list.CommaText());
    TStringList back;
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(c.items, Items(back)) << StringToUTF8(c.comma);
  }
}

TEST(StringList, CommaTextSplitting) {
  // Blanks around items are dropped. A comma at the end adds an empty item, but not when a blank
  // follows it. A closing quote ends its item even without a comma, so "abc"def gives two.
  struct Case {
    String text;
    TStringDynArray items;
  } cases[] = {
      {u"", {}},
      {u"   ", {}},
      {u"a b", {u"a", u"b"}},  // a blank separates items unless strict
      {u" a , b ", {u"a", u"b"}},
      {u"a,,b", {u"a", u"", u"b"}},
      {u"a,", {u"a", u""}},
      {u"a, ", {u"a"}},
      {u",a", {u"", u"a"}},
      {u"\"a b\",c", {u"a b", u"c"}},
      {u"\"a\"\"b\"", {u"a\"b"}},
      {u"\"abc\"def,x", {u"abc", u"def", u"x"}},
      {u"\"ab", {u"ab"}},  // no closing quote: the rest of the text
      {u"\"\"", {u""}},
      {u"\"\",\"\"", {u"", u""}},
      {u"a\r\nb", {u"a", u"b"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(c.items, Items(list)) << StringToUTF8(c.text);
  }
}

TEST(StringList, DelimitedTextWithOwnDelimiterAndQuote) {
  TStringList list;
  list.SetDelimiter(u';');
  list.SetQuoteChar(u'\'');
  list.AddStrings({u"a b", u"c;d", u"e'f", u"g,h"});
  // The item g,h stays bare because the comma is an ordinary character here; a b is quoted only
  // because blanks separate, and strict mode lifts that.
  EXPECT_EQ(u"'a b';'c;d';'e''f';g,h", list.DelimitedText());
  list.SetStrictDelimiter(true);
  EXPECT_EQ(u"a b;'c;d';'e''f';g,h", list.DelimitedText());

  TStringList back;
  back.SetDelimiter(u';');
  back.SetQuoteChar(u'\'');
  back.SetStrictDelimiter(true);
  back.SetDelimitedText(list.DelimitedText());
  EXPECT_EQ(Items(list), Items(back));
  back.SetDelimitedText(u" a b ;c");  // strict: blanks belong to the items
  EXPECT_EQ((TStringDynArray{u" a b ", u"c"}), Items(back));
  // CommaText always uses comma, double quote and the blank rule, whatever the list is set to.
  EXPECT_EQ(u"\" a b \",c", back.CommaText());
  // Asking for CommaText must not leave its comma behind in the list's own settings.
  EXPECT_EQ(u';', back.Delimiter());
}

// A carriage return followed by a line feed is one line end, but in the reverse order they are
// two, with an empty item between. Text ends the last item as well, and reading drops that end
// again without adding an item.
TEST(StringList, TextSplitsOnEveryLineEnd) {
  struct Case {
    String text;
    TStringDynArray items;
  } cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\n", {u"a"}},
      {u"a\r\nb\rc\nd", {u"a", u"b", u"c", u"d"}},
      {u"a\r\n\r\n", {u"a", u""}},
      {u"\n", {u""}},
      {u"a\n\rb", {u"a", u"", u"b"}},
      {u"a\r\r\nb", {u"a", u"", u"b"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(c.items, Items(list)) << StringToUTF8(c.text);
  }
  TStringList list;
  list.AddStrings({u"a", u"", u"b"});
  EXPECT_EQ(u"a\r\n\r\nb\r\n", list.Text());
}

TEST(StringList, NamesAndValuesWithMissingSeparators) {
  TStringList list;
  list.AddStrings({u"a=1", u"b", u"=3", u"c=x=y", u"D=4"});
  EXPECT_EQ(u"a", list.Names(0));
  EXPECT_EQ(u"", list.Names(1));
  // This item has a separator behind an empty name, unlike b, which has none; IndexOfName with an
  // empty name therefore finds 2 and not 1.
  EXPECT_EQ(u"", list.Names(2));
  EXPECT_EQ(u"c", list.Names(3));
  EXPECT_EQ(u"1", list.ValueFromIndex(0));
  EXPECT_EQ(u"", list.ValueFromIndex(1));  // no separator: no value, not the item minus a character
  EXPECT_EQ(u"3", list.ValueFromIndex(2));
  EXPECT_EQ(u"x=y", list.Values(u"c"));
  EXPECT_EQ(u"", list.Values(u"b"));
  EXPECT_EQ(-1, list.IndexOfName(u"b"));
  EXPECT_EQ(2, list.IndexOfName(u""));
  EXPECT_EQ(4, list.IndexOfName(u"d"));
  EXPECT_EQ(u"4", list.Values(u"d"));

  list.SetValue(u"b", u"2");  // "b" alone is no name, so a pair is added
  EXPECT_EQ(6, list.Count());
  EXPECT_EQ(u"b=2", list[5]);
  // The name is matched without regard to case, and the item is then rewritten whole, with the new
  // spelling.
  list.SetValue(u"A", u"9");
  EXPECT_EQ(u"A=9", list[0]);
  // An empty value deletes the pair, so the later items move down and index 0 is now b.
  list.SetValue(u"a", u"");
  EXPECT_EQ(-1, list.IndexOfName(u"a"));
  EXPECT_EQ(5, list.Count());
  list.SetValueFromIndex(0, u"two");
  EXPECT_EQ(u"=two", list[0]);  // item "b" has an empty name

  TStringList colon;
  colon.SetNameValueSeparator(u':');
  colon.AddPair(u"key", u"v=1");
  EXPECT_EQ(u"key:v=1", colon[0]);
  EXPECT_EQ(u"v=1", colon.Values(u"KEY"));
}

TEST(StringList, ValuesOnSortedList) {
  TStringList list;
  list.SetSorted(true);
  list.SetValue(u"b", u"1");
  list.SetValue(u"a", u"2");
  // Put raises an error on a sorted list, so replacing b=1 has to work without running into it.
  list.SetValue(u"b", u"3");
  EXPECT_EQ((TStringDynArray{u"a=2", u"b=3"}), Items(list));
}

TEST(StringList, SortedFindUnderEachDuplicatesRule) {
  for (TDuplicates rule : {dupIgnore, dupAccept, dupError}) {
    SCOPED_TRACE(static_cast<int>(rule));
    TStringList list;
    list.SetDuplicates(rule);
    list.SetSorted(true);
    for (const char16_t* s : {u"m", u"c", u"x", u"a"}) list.Add(s);
    EXPECT_EQ((TStringDynArray{u"a", u"c", u"m", u"x"}), Items(list));

    Integer index = -1;
    EXPECT_TRUE(list.Find(u"C", index));  // case-insensitive by default
    EXPECT_EQ(1, index);
    EXPECT_FALSE(list.Find(u"d", index));
    EXPECT_EQ(2, index);  // where it would go
    EXPECT_FALSE(list.Find(u"z", index));
    EXPECT_EQ(4, index);

    switch (rule) {
      case dupIgnore:
        // The index of the item already there comes back, and its spelling stays.
        EXPECT_EQ(1, list.Add(u"C"));
        EXPECT_EQ(4, list.Count());
        EXPECT_EQ(u"c", list[1]);
        break;
      case dupAccept:
        list.Add(u"C");
        list.Add(u"c");
        // The list is a, three spellings of c at 1 to 3, then m and x. Which spelling stands at 3
        // is left open, hence SameText.
        EXPECT_EQ(6, list.Count());
        EXPECT_TRUE(list.Find(u"c", index));
        EXPECT_EQ(1, index);  // the first of the equal items
        EXPECT_EQ(1, list.IndexOf(u"c"));
        EXPECT_TRUE(SameText(u"c", list[3]));
        EXPECT_EQ(u"m", list[4]);
        break;
      case dupError:
        EXPECT_EQ(u"String list does not allow duplicates", MessageOf<EStringListError>([&] { list.Add(u"C"); }));
        EXPECT_EQ(4, list.Count());
        break;
    }
    EXPECT_EQ(u"Operation not allowed on sorted list", MessageOf<EStringListError>([&] { list.Insert(0, u"q"); }));
    EXPECT_EQ(u"Operation not allowed on sorted list", MessageOf<EStringListError>([&] { list.Put(0, u"q"); }));
  }
}

TEST(StringList, DuplicatesRuleAppliesOnlyWhenSorted) {
  TStringList list;
  list.SetDuplicates(dupError);
  list.Add(u"a");
  list.Add(u"a");
  EXPECT_EQ(2, list.Count());
}

TEST(StringList, CaseSensitivityAndUnicodeFolding) {
  TStringList list;
  list.AddStrings({u"b", u"\u00E9t\u00E9", u"B", u"a"});
  EXPECT_EQ(0, list.IndexOf(u"B"));
  EXPECT_EQ(1, list.IndexOf(u"\u00C9T\u00C9"));  // folding is Unicode, not ASCII only
  list.SetCaseSensitive(true);
  EXPECT_EQ(2, list.IndexOf(u"B"));
  EXPECT_EQ(-1, list.IndexOf(u"\u00C9T\u00C9"));

  list.SetSorted(true);
  EXPECT_EQ((TStringDynArray{u"B", u"a", u"b", u"\u00E9t\u00E9"}), Items(list));
  list.SetCaseSensitive(false);  // re-sorts under the new rule
  // The order of b and B between themselves is left open, since the rule holds them equal.
  EXPECT_TRUE(SameText(list[1], u"b"));
  EXPECT_TRUE(SameText(list[2], u"b"));
  EXPECT_EQ(u"a", list[0]);
}

TEST(StringList, ComparisonsFollowTheTextLayer) {
  // These texts tell orderings apart: _ and [ lie between the capital and small ASCII letters,
  // U+212A folds to k, and U+E000 and U+1F600 change places between UTF-16 unit order and code
  // point order.
  const TStringDynArray texts{u"",           u"a",          u"A",          u"ab",        u"aB",   u"abc",
                              u"_x",         u"[",          u"\u00E9",     u"\u00C9",    u"e",    u"\u212A",
                              u"k",          u"K",          u"stra\u00DFe", u"STRASSE",   u"\uE000", u"\U0001F600",
                              u"a\U0001F600", u"a\uFFFF",    u"Z",          u"z\u00E9"};
  // Reduces a result to -1, 0 or 1, so the compared functions may return different magnitudes.
  auto sign = [](Integer v) { return (v > 0) - (v < 0); };
  TStringList list;
  for (const auto& a : texts)
    for (const auto& b : texts) {
      list.SetCaseSensitive(false);
      EXPECT_EQ(sign(AnsiCompareText(a, b)), sign(list.CompareStrings(a, b))) << StringToUTF8(a + u"|" + b);
      list.SetCaseSensitive(true);
      EXPECT_EQ(sign(AnsiCompareStr(a, b)), sign(list.CompareStrings(a, b))) << StringToUTF8(a + u"|" + b);
    }
}

TEST(StringList, IndexErrorsNameTheIndex) {
  TStringList list;
  list.Add(u"a");
  EXPECT_EQ(u"List index out of bounds (5)", MessageOf<EStringListError>([&] { (void)list[5]; }));
  EXPECT_EQ(u"List index out of bounds (-1)", MessageOf<EStringListError>([&] { list.Delete(-1); }));
  // Insert accepts an index equal to Count, here 1, which appends; 2 is past it.
  EXPECT_EQ(u"List index out of bounds (2)", MessageOf<EStringListError>([&] { list.Insert(2, u"x"); }));
  list.Insert(1, u"b");
  EXPECT_EQ(2, list.Count());
}

// Counts its living instances in the caller's variable, which has to outlive them because the
// destructor writes to it.
class Counted : public TObject {
 public:
  explicit Counted(int& alive) : FAlive(alive) { ++FAlive; }
  ~Counted() override { --FAlive; }

 private:
  int& FAlive;
};

TEST(StringList, OwnedObjectsAreFreed) {
  int alive = 0;
  {
    TStringList list(true);
    list.AddObject(u"a", new Counted(alive));
    list.AddObject(u"b", new Counted(alive));
    list.AddObject(u"c", new Counted(alive));
    list.AddObject(u"d", nullptr);
    EXPECT_EQ(3, alive);
    list.Delete(0);
    EXPECT_EQ(2, alive);
    // From b, c, d this makes c, d, b: the target index counts after the item is taken out.
    list.Move(0, 2);  // moving keeps the object
    EXPECT_EQ((TStringDynArray{u"c", u"d", u"b"}), Items(list));
    EXPECT_EQ(2, alive);
    EXPECT_EQ(2, list.IndexOfObject(list.Objects(2)));
    list.Clear();
    EXPECT_EQ(0, alive);
    list.AddObject(u"e", new Counted(alive));
  }
  EXPECT_EQ(0, alive);

  TStringList notOwning;
  // This object lives on the stack, so a list that freed it would be deleting what it does not
  // own.
  Counted keep(alive);
  notOwning.AddObject(u"x", &keep);
  notOwning.Clear();
  EXPECT_EQ(1, alive);
}

TEST(StringList, ChangeEventsFireOncePerUpdate) {
  TStringList list;
  int changing = 0, changed = 0;
  list.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(&list, sender);
    ++changing;
  };
  list.OnChange = [&](TObject*) { ++changed; };
  list.Add(u"a");
  EXPECT_EQ(1, changing);
  EXPECT_EQ(1, changed);
  // The change event is held back until EndUpdate, so the two edits add one to each counter.
  list.BeginUpdate();
  list.SetText(u"x\ny\nz");
  list.Delete(0);
  EXPECT_EQ(1, changed);
  list.EndUpdate();
  EXPECT_EQ(2, changing);
  EXPECT_EQ(2, changed);
}

TEST(StringList, AssignTakesItemsAndRules) {
  TStringList source(dupAccept, true, true);
  source.AddStrings({u"b", u"a", u"a"});
  source.SetDelimiter(u'|');
  TStringList target;
  target.Add(u"old");
  target.Assign(source);
  EXPECT_EQ((TStringDynArray{u"a", u"a", u"b"}), Items(target));
  EXPECT_TRUE(target.Sorted());
  EXPECT_TRUE(target.CaseSensitive());
  EXPECT_EQ(dupAccept, target.Duplicates());
  EXPECT_EQ(u'|', target.Delimiter());
  EXPECT_TRUE(target.Equals(source));

  TStringList appended;
  appended.SetSorted(true);
  appended.Add(u"c");
  appended.AddStrings(source);  // duplicates follow the target's own rule
  EXPECT_EQ((TStringDynArray{u"a", u"b", u"c"}), Items(appended));
}

TEST(StringList, CustomSortAndExchange) {
  TStringList list;
  list.AddStrings({u"ccc", u"a", u"bb", u"dddd"});
  // The comparer gets indexes, not strings. The longer item goes first: ccc against a gives 1 - 3
  // = -2.
  list.CustomSort([](TStringList& l, Integer a, Integer b) { return Length(l[b]) - Length(l[a]); });
  EXPECT_EQ((TStringDynArray{u"dddd", u"ccc", u"bb", u"a"}), Items(list));
  list.Exchange(0, 3);
  EXPECT_EQ(u"a", list[0]);
  EXPECT_EQ(u"dddd", list[3]);
  list.Sort();
  EXPECT_EQ((TStringDynArray{u"a", u"bb", u"ccc", u"dddd"}), Items(list));
}

TEST(StringList, LargeSortedListStaysOrdered) {
  TStringList list;
  list.SetSorted(true);
  // 7919 shares no factor with 2000, so the products modulo 2000 run through each number from 0 to
  // 1999 once, out of order.
  for (int i = 0; i < 2000; ++i) list.Add(IntToStr((i * 7919) % 2000));
  ASSERT_EQ(2000, list.Count());
  for (Integer i = 1; i < list.Count(); ++i) ASSERT_LT(CompareText(list[i - 1], list[i]), 0);
  // The fallback -2 differs from the -1 of a failed IndexOf, so two failed lookups cannot agree.
  EXPECT_EQ(list.IndexOf(u"1234"), [&] {
    Integer index;
    return list.Find(u"1234", index) ? index : -2;
  }());
}

TEST(HashedStringList, LookupsFollowChanges) {
  THashedStringList list;
  list.AddStrings({u"Alpha=1", u"beta=2", u"gamma", u"alpha=3"});
  // Alpha and alpha are the same name here, and the first one wins.
  EXPECT_EQ(0, list.IndexOfName(u"ALPHA"));
  EXPECT_EQ(2, list.IndexOf(u"Gamma"));
  list.Delete(0);
  // Deleting shifts the entries, so positions remembered from the lookups above would be one too
  // high.
  EXPECT_EQ(2, list.IndexOfName(u"alpha"));
  EXPECT_EQ(1, list.IndexOf(u"gamma"));
  list.SetCaseSensitive(true);
  EXPECT_EQ(-1, list.IndexOf(u"Gamma"));
  EXPECT_EQ(-1, list.IndexOfName(u"ALPHA"));
  list.BeginUpdate();
  list.Insert(0, u"Gamma");
  EXPECT_EQ(0, list.IndexOf(u"Gamma"));  // tables are stale-free even inside an update
  list.EndUpdate();
  list.SetNameValueSeparator(u'm');
  // With m as the separator, Gamma splits after Ga, while beta=2 holds no separator and so has no
  // name.
  EXPECT_EQ(0, list.IndexOfName(u"Ga"));
  EXPECT_EQ(-1, list.IndexOfName(u"beta"));
}

}  // namespace
}  // namespace Kestrix
