/*
 * Runs path expressions over small trees built in code and compares the matches or the error
 * message. The fixture fills two roots before each test, a nested store mapping and a sequence of
 * the numbers 0 to 4. Run sends a path to TYAMLPathProcessor::Query and Texts joins the matches,
 * so one string shows both what was selected and in which order. Constructing a processor is
 * enough to parse a path, so the syntax tests need no tree.
 */
#include <gtest/gtest.h>

#include "Libraries/YAML/Kestrix.YAML.Classes.h"
#include "Libraries/YAML/Kestrix.YAML.Path.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

Ref<IYAMLMapping> NewMapping() { return Ref<IYAMLMapping>(New<TYAMLMapping>(Ref<IYAMLValue>(), String())); }
Ref<IYAMLSequence> NewSequence() { return Ref<IYAMLSequence>(New<TYAMLSequence>(Ref<IYAMLValue>(), String())); }

// The texts of the matches, joined by "|".
String Texts(const Ref<IYAMLSequence>& matches) {
  // No match and a single match with empty text both give an empty string, so a test that must
  // tell them apart has to look at the count or the item. Mappings show as "[Mapping]", whatever
  // they contain.
  String out;
  for (Integer i = 0; i < matches->GetCount(); ++i) {
    if (i) out += u"|";
    out += matches->GetItem(i)->ToString();
  }
  return out;
}

class YAMLPath : public ::testing::Test {
 protected:
  // The books differ on purpose in what they lack: tags exist in the second alone and the third
  // has no price, so filters meet absent members as well as comparisons that fail.
  void SetUp() override {
    // store: {book: [{title: A, price: 8}, {title: B, price: 12, tags: [x, y]}, {title: C}], "a b": 1}
    Ref<IYAMLMapping> store = FRoot->AddOrSetMapping(u"store", String());
    Ref<IYAMLSequence> books = store->AddOrSetSequence(u"book", String());
    Ref<IYAMLMapping> a = books->AddMapping(String());
    a->SetObjectString(u"title", u"A");
    a->SetObjectInt(u"price", 8);
    Ref<IYAMLMapping> b = books->AddMapping(String());
    b->SetObjectString(u"title", u"B");
    b->SetObjectInt(u"price", 12);
    Ref<IYAMLSequence> tags = b->AddOrSetSequence(u"tags", String());
    tags->AddValue(String(u"x"), String());
    tags->AddValue(String(u"y"), String());
    Ref<IYAMLMapping> c = books->AddMapping(String());
    c->SetObjectString(u"title", u"C");
    // This key sits on the root beside store, which is why the path "$.a b" finds it without
    // passing through store.
    FRoot->SetObjectInt(u"a b", 1);
    // Each item equals its index, so the results in Slices can be read as positions.
    for (Integer i = 0; i < 5; ++i) FFive->AddValue(i, String());
  }
  String Run(const Ref<IYAMLValue>& root, const String& path) { return Texts(TYAMLPathProcessor::Query(root, path)); }

  // Member initialisers run before SetUp, so both roots exist when it fills them. gtest builds a
  // new fixture for each test, so a test may change them freely.
  Ref<IYAMLMapping> FRoot = NewMapping();
  Ref<IYAMLSequence> FFive = NewSequence();
};

// An absent member can still satisfy a comparison: "@.price < 10" selects A and also C, which has
// no price, while "@.price > -1" leaves C out. A quoted star is a wildcard like the bare one. In
// "@.price == 8 || @.tags && !@.price" the "&&" binds first, so A matches; grouped the other way,
// no book would.
TEST_F(YAMLPath, SelectsLikeJSONPath) {
  struct TCase {
    String Path, Expected;
  } cases[] = {
      {u"$.store.book[0].title", u"A"},
      {u"$['store']['book'][0].title", u"A"},
      {u"$.store.book[*].title", u"A|B|C"},
      {u"$.store.book[\"*\"].title", u"A|B|C"},
      {u"$.store.book.*.title", u"A|B|C"},
      {u"$.a b", u"1"},
      {u"$[ 'a b' ]", u"1"},
      {u"$.missing", u""},
      {u"$..title", u"A|B|C"},
      {u"$..*", u""},
      {u"$..[0]", u""},
      {u"$..tags[1]", u"y"},
      {u"$.store.book[?(@.price < 10)].title", u"A|C"},
      {u"$.store.book[?(@.price > -1)].title", u"A|B"},
      {u"$.store.book[?(@.tags size 2)].title", u"B"},
      {u"$.store.book[?(@.price == 12)].title", u"B"},
      {u"$.store.book[?(@.title == '')].title", u""},
      {u"$.store.book[?(@.tags empty false)].title", u"B"},
      {u"$.store.book[?(@.tags)].title", u"B"},
      {u"$.store.book[?(!@.tags)].title", u"A|C"},
      {u"$.store.book[?(@.title =~ 'A')].title", u""},
      {u"$.store.book[?(@.title in 'A')].title", u""},
      {u"$.store.book[?(@.title contains 'B')].title", u"B"},
      {u"$.store.book[?(@.price >= 8 && @.price <= 8)].title", u"A"},
      {u"$.store.book[?(@.price == 8 || @.tags && !@.price)].title", u"A"},
      {u"$.store.book[?(@.nothing.deeper)].title", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(Ref<IYAMLValue>(FRoot), c.Path), c.Expected) << ToUTF8(c.Path);
}

// The text "42" and the number 42 both equal the operand 42, so both mappings match. Comparing
// with '' selects nothing even where the name is empty; the empty operator is the one that finds
// it.
TEST_F(YAMLPath, FiltersCompareAcrossTypes) {
  Ref<IYAMLSequence> s = NewSequence();
  Ref<IYAMLMapping> m1 = s->AddMapping(String());
  m1->SetObjectString(u"id", u"42");
  m1->SetObjectString(u"name", u"");
  Ref<IYAMLMapping> m2 = s->AddMapping(String());
  m2->SetObjectInt(u"id", 42);
  m2->SetObjectString(u"name", u"n");
  EXPECT_EQ(Texts(TYAMLPathProcessor::Query(Ref<IYAMLValue>(s), u"$[?(@.id == 42)]")), u"[Mapping]|[Mapping]");
  EXPECT_EQ(Texts(TYAMLPathProcessor::Query(Ref<IYAMLValue>(s), u"$[?(@.name == '')]")), u"");
  EXPECT_EQ(TYAMLPathProcessor::Query(Ref<IYAMLValue>(s), u"$[?(@.name empty)]")->GetItem(0), Ref<IYAMLValue>(m1));
  // "@.a || @.b && !@.c" groups as a, or (b and not c).
  Ref<IYAMLSequence> t = NewSequence();
  auto add = [&](bool a, bool b, bool c) {
    Ref<IYAMLMapping> m = t->AddMapping(String());
    m->SetObjectBool(u"a", a);
    m->SetObjectBool(u"b", b);
    m->SetObjectBool(u"c", c);
  };
  // The count tells the two groupings apart. With "&&" binding first, the first and second rows
  // match; read as (a or b) and not c, the second alone would.
  add(true, false, true);
  add(false, true, false);
  add(false, true, true);
  EXPECT_EQ(TYAMLPathProcessor::Query(Ref<IYAMLValue>(t), u"$[?(@.a || @.b && !@.c)]")->GetCount(), 2);
}

// The end is exclusive, so 1:3 gives 1 and 2, and a negative start counts from the back, so -2
// begins at 3. An end at or below the start does not cut anything off: 3:1 and 0:-1 run to the
// last item. A step of -1 moves forward one at a time. In an index list repeats are kept and an
// index past the end is skipped, so 0,0,9 gives 0 twice.
TEST_F(YAMLPath, Slices) {
  struct TCase {
    String Path, Expected;
  } cases[] = {
      {u"$[1:3]", u"1|2"}, {u"$[-2:]", u"3|4"},         {u"$[:2]", u"0|1"},    {u"$[::2]", u"0|2|4"},
      {u"$[3:1]", u"3|4"}, {u"$[0:-1]", u"0|1|2|3|4"}, {u"$[1:4:-1]", u"1|2|3"}, {u"$[0,0,9]", u"0|0"},
      {u"$[4]", u"4"},     {u"$[5]", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(Ref<IYAMLValue>(FFive), c.Path), c.Expected) << ToUTF8(c.Path);
}

TEST_F(YAMLPath, RootAndSingleMatches) {
  Ref<IYAMLSequence> all = FRoot->Query(u"$");
  ASSERT_EQ(all->GetCount(), 1);
  EXPECT_EQ(all->GetItem(0), Ref<IYAMLValue>(FRoot));
  Ref<IYAMLValue> match;
  // A failed search still sets match, to a null value without a parent, so the caller can use it
  // without testing the reference first.
  EXPECT_FALSE(FRoot->QuerySingle(u"$.a", match));
  EXPECT_TRUE(match->IsNull());
  EXPECT_FALSE(match->GetParent());
  // Three titles match this path; the first in order is the one handed back.
  EXPECT_TRUE(FRoot->QuerySingle(u"$..title", match));
  EXPECT_EQ(match->AsString(), u"A");
  // An empty path given to the static calls selects nothing, whereas constructing a processor from
  // an empty path throws, as ExpressionErrors shows.
  EXPECT_EQ(TYAMLPathProcessor::Query(Ref<IYAMLValue>(FRoot), u"")->GetCount(), 0);
  EXPECT_FALSE(TYAMLPathProcessor::QuerySingle(Ref<IYAMLValue>(FRoot), u"", match));
  EXPECT_TRUE(match->IsNull());
  Ref<IYAMLDocument> doc(New<TYAMLDocument>(Ref<IYAMLValue>(FRoot), nullptr, nullptr));
  EXPECT_EQ(Texts(doc->Query(u"$.store.book[2].title")), u"C");
}

// A negative index is refused although a negative slice start is accepted in Slices. Messages name
// what is missing at the point reached: in "$[?(@.a)" the filter is complete and the bracket is
// missing, in "$[?((@.a)]" it is a parenthesis.
TEST_F(YAMLPath, ExpressionErrors) {
  struct TCase {
    String Path, Message;
  } cases[] = {
      {u"$.a..", u"Child operator in YAML path is missing a member name."},
      {u"$.", u"Child operator in YAML path is missing a member name."},
      {u"$[-1]", u"Negative array index in YAML path not allowed."},
      {u"$[1,-2]", u"Negative array index in YAML path not allowed."},
      {u"$[a]", u"Invalid text between brackets in YAML path."},
      {u"$[1:2:3:4]", u"Too many slice arguments in YAML path."},
      {u"", u"A YAML path must start with a root ($) operator."},
      {u"x.a", u"A YAML path must start with a root ($) operator."},
      {u"$$", u"Multiple root operators ($) in YAML path."},
      {u"$x", u"Operator in YAML path must start with dot (.) or bracket ([)."},
      {u"$['a", u"Missing end quote in YAML path."},
      {u"$['a\"]", u"Quote mismatch in YAML path."},
      {u"$['*\"]", u"Quote mismatch in YAML path."},
      {u"$['']", u"Child operator in YAML path is missing a member name."},
      {u"$[*", u"Missing close bracket (]) in YAML path."},
      {u"$[1:x]", u"Invalid slice end value in YAML path."},
      {u"$[1:2:x]", u"Invalid slice step value in YAML path."},
      {u"$[1,]", u"Invalid index in YAML path."},
      {u"$[1,2x]", u"Invalid index in YAML path."},
      {u"$[?@.a]", u"Invalid filter expression in YAML path."},
      {u"$[?(@.a ~~ 1)]", u"Invalid filter operator in YAML path."},
      {u"$[?(@.a == 1]", u"Missing closing parenthesis in filter expression."},
      {u"$[?((@.a)]", u"Missing closing parenthesis in filter expression."},
      {u"$[?(@.a == 1e5)]", u"Invalid operand in filter expression."},
      {u"$[?(@.a == test)]", u"Invalid operand in filter expression."},
      {u"$[?(@.a == #)]", u"Invalid operand in filter expression."},
      {u"$[?(@.a == ", u"Invalid operand in filter expression."},
      {u"$[?(@.a)", u"Missing close bracket (]) in YAML path."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MessageOf<EYAMLPathError>([&] { TYAMLPathProcessor{c.Path}; }), c.Message) << ToUTF8(c.Path);
  // Texts the grammar accepts.
  for (const Char* ok : {u"$.a$", u"$[?(@.a == x_1)]", u"$[?(@.a == -1.5)]", u"$[?(@.a == TRUE)]", u"$[?(@.a empty)]"})
    EXPECT_NO_THROW(TYAMLPathProcessor{ok}) << ToUTF8(ok);
  // Behind the first character of a member name a dollar sign is part of that name, so "$.a$"
  // finds the key "a$", while "$$" is rejected as a second root.
  Ref<IYAMLMapping> m = NewMapping();
  m->SetObjectInt(u"a$", 3);
  EXPECT_EQ(Texts(m->Query(u"$.a$")), u"3");
}

// An operand of the wrong kind is not reported as a path error. The size operator needs an integer
// and empty needs a boolean, and the conversion's own message reaches the caller.
TEST_F(YAMLPath, ConversionErrorsOfSizeAndEmptyEscape) {
  EXPECT_EQ(MessageOf([&] { FRoot->Query(u"$.store.book[?(@.tags size 'x')]"); }), u"Value is not an integer");
  EXPECT_EQ(MessageOf([&] { FRoot->Query(u"$.store.book[?(@.tags empty 1)]"); }), u"Value is not a boolean");
}

// Expressions that are far too large must end in the path error, whichever way they grow: by
// parentheses, by negations or by a long chain.
TEST_F(YAMLPath, DeepFiltersRaiseThePathError) {
  for (const Char* piece : {u"(", u"!"}) {
    String path = u"$[?(";
    for (int i = 0; i < 100000; ++i) path += piece;
    path += u"@.a)]";
    EXPECT_EQ(MessageOf<EYAMLPathError>([&] { TYAMLPathProcessor{path}; }), u"Invalid filter expression in YAML path.");
  }
  // This text has no nested parentheses, yet its hundred thousand "&&" terms must hit a limit too.
  String chain = u"$[?(@.a";
  for (int i = 0; i < 100000; ++i) chain += u" && @.a";
  chain += u")]";
  EXPECT_EQ(MessageOf<EYAMLPathError>([&] { TYAMLPathProcessor{chain}; }), u"Invalid filter expression in YAML path.");
  // Together with the parenthesis that opens the filter this makes 201 levels, which must still
  // parse.
  String fine = u"$[?(";
  for (int i = 0; i < 200; ++i) fine += u"(";
  fine += u"@.a";
  for (int i = 0; i < 200; ++i) fine += u")";
  fine += u")]";
  EXPECT_NO_THROW(TYAMLPathProcessor{fine});
}

// The inner block releases the result sequence before the tree is used again. Being listed in a
// result must not cost a node its parent, or the climb at the end would break off.
TEST_F(YAMLPath, ReleasedResultsLeaveParentsIntact) {
  {
    Ref<IYAMLSequence> titles = FRoot->Query(u"$..title");
    ASSERT_EQ(titles->GetCount(), 3);
  }
  Ref<IYAMLValue> title;
  ASSERT_TRUE(FRoot->QuerySingle(u"$.store.book[0].title", title));
  ASSERT_TRUE(title->GetParent());
  // The four steps up from the title are the book, the sequence of books, the store and the root.
  EXPECT_EQ(title->GetParent()->GetParent()->GetParent()->GetParent(), Ref<IYAMLValue>(FRoot));
}

}  // namespace
}  // namespace Kestrix::Testing
