/*
 * Exercises the YAML node, document and emit-option classes directly, building trees in memory
 * without parsing any text. Small helpers create standalone nodes, and the tests drive them
 * through their interfaces, casting to TYAMLValue where a method is reached through the class
 * instead. Failing calls go through MessageOf, whose result is compared with the exact wording, so
 * a reworded exception breaks these tests. The checks move from scalar conversion through the
 * rules of sequences, sets and mappings to parent links and release, and end with documents and
 * emit options.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Libraries/YAML/Kestrix.YAML.Classes.h"
#include "Libraries/YAML/Kestrix.YAML.TagInfo.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/Encoding.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

using VT = TYAMLValueType;

// The given type is only a starting point. A tag can replace it, as !!str turns a vtInteger scalar
// into vtString, or make the construction itself raise when the text doesn't fit the tag.
Ref<IYAMLValue> Scalar(VT type, const String& raw, const String& tag = String()) {
  return Ref<IYAMLValue>(New<TYAMLValue>(Ref<IYAMLValue>(), type, raw, tag));
}

Ref<IYAMLSequence> NewSequence() {
  return Ref<IYAMLSequence>(New<TYAMLSequence>(Ref<IYAMLValue>(), String()));
}

Ref<IYAMLMapping> NewMapping() { return Ref<IYAMLMapping>(New<TYAMLMapping>(Ref<IYAMLValue>(), String())); }

Ref<IYAMLSet> NewSet() { return Ref<IYAMLSet>(New<TYAMLSet>(Ref<IYAMLValue>(), String())); }

// Spaces around the number are ignored and empty text counts as zero. The prefix chooses the base:
// 0x1F is 16 + 15 = 31, 0o17 is 8 + 7 = 15 and 0b101 is 4 + 1 = 5. Two cases pin the wrap to a
// signed result: eight hex F digits fill 32 bits and give -1, and 18446744073709551615, which is
// 2^64 - 1, gives -1 as Int64.
TEST(YAMLValue, IntegerTextsReadAsTheirNumbers) {
  struct TCase {
    String Raw;
    Int64 Expected;
  } cases[] = {
      {u" 42 ", 42},      {u"", 0},   {u"0x1F", 31}, {u"0xFFFFFFFF", -1}, {u"0o17", 15}, {u"0b101", 5},
      {u"18446744073709551615", -1}, {u"-12", -12}, {u"1234567890123", 1234567890123},
  };
  for (const auto& c : cases) EXPECT_EQ(Scalar(VT::vtInteger, c.Raw)->AsInteger(), c.Expected) << ToUTF8(c.Raw);
}

// Binary and octal errors name the offending digit as well as the whole text. The decimal limit
// depends on the sign: 18446744073709551615 is accepted above, but the same digits after a plus
// are refused. The hex value has nine digits and no longer fits 32 bits, and its message shows the
// prefix as $ and not as 0x.
TEST(YAMLValue, BadIntegerTextsRaiseTheirMessages) {
  struct TCase {
    String Raw;
    String Message;
  } cases[] = {
      {u"0b102", u"Invalid binary digit \"2\" in value \"0b102\""},
      {u"0o19", u"Invalid octal digit \"9\" in value \"0o19\""},
      {u"+18446744073709551615", u"'+18446744073709551615' is not a valid integer value"},
      {u"0x123456789", u"'$123456789' is not a valid integer value"},
      {u"abc", u"'abc' is not a valid integer value"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MessageOf([&] { Scalar(VT::vtInteger, c.Raw)->AsInteger(); }), c.Message) << ToUTF8(c.Raw);
}

TEST(YAMLValue, OctalDigitsWrapInsteadOfOverflowing) {
  // 23 octal digits exceed 64 bits; the value wraps as the original's unchecked arithmetic does.
  EXPECT_NO_THROW(Scalar(VT::vtInteger, u"0o77777777777777777777777")->AsInteger());
}

TEST(YAMLValue, FloatsAndTheirSpecialForms) {
  EXPECT_TRUE(std::isnan(Scalar(VT::vtFloat, u".NaN")->AsFloat()));
  EXPECT_EQ(Scalar(VT::vtFloat, u".INF")->AsFloat(), INFINITY);
  EXPECT_EQ(Scalar(VT::vtFloat, u"-.Inf")->AsFloat(), -INFINITY);
  EXPECT_EQ(Scalar(VT::vtFloat, u"0.1")->AsFloat(), 0.1);
  for (const Char* t : {u".NaN", u".INF", u"-.Inf"}) EXPECT_EQ(Scalar(VT::vtFloat, t)->AsCurrency().Scaled, 0);
  // Scaled counts ten-thousandths. 12.34565 is 123456.5 of them and must come out as 123456, while
  // 1.23455 further down is 12345.5 and must become 12346, so in both cases the half goes to the
  // even neighbour.
  EXPECT_EQ(Scalar(VT::vtFloat, u"12.34565")->AsCurrency().Scaled, 123456);
  EXPECT_EQ(Scalar(VT::vtFloat, u"-3")->AsCurrency().Scaled, -30000);
  EXPECT_EQ(MessageOf([] { Scalar(VT::vtInteger, u"1")->AsFloat(); }), u"Value is not a float");
}

TEST(YAMLValue, WrongKindsRaiseExactTexts) {
  Ref<IYAMLValue> s = Scalar(VT::vtString, u"x");
  Ref<IYAMLValue> set(NewSet());
  EXPECT_EQ(MessageOf([&] { s->AsBoolean(); }), u"Value is not a boolean");
  EXPECT_EQ(MessageOf([&] { s->AsInteger(); }), u"Value is not an integer");
  EXPECT_EQ(MessageOf([&] { s->AsMapping(); }), u"Value is not a mapping : ");
  EXPECT_EQ(MessageOf([&] { s->AsCollection(); }), u"Value is not a collection");
  EXPECT_EQ(MessageOf([&] { s->AsSet(); }), u"Value is not a set");
  EXPECT_EQ(MessageOf([&] { s->AsLocalDateTime(); }), u"Value is not a timestamp");
  EXPECT_EQ(MessageOf([&] { set->AsSequence(); }), u"Value is not a sequence");
  EXPECT_NO_THROW(set->AsCollection());
  EXPECT_EQ(MessageOf([&] { s->GetValue(u"a"); }), u"Cannot access Values on non-mapping type");
  // Starting with a non-null out shows that TryGetValue empties it before raising, so a caller
  // that catches the error isn't left with the old value.
  Ref<IYAMLValue> out = s;
  EXPECT_EQ(MessageOf([&] { s->TryGetValue(u"a", out); }), u"Cannot access values on non-mapping type");
  EXPECT_FALSE(out);
  Ref<IYAMLValue> seq(NewSequence());
  EXPECT_EQ(MessageOf([&] { seq->GetValue(u"a"); }),
            u"Cannot access Values on sequence type. Use Nodes[index] instead.");
  Ref<IYAMLMapping> keep = NewMapping();
  auto* map = dynamic_cast<TYAMLValue*>(keep.get());
  EXPECT_EQ(MessageOf([&] { map->GetNodes(0); }), u"Cannot access Nodes on mapping type. Use Values[\"key\"] instead.");
  EXPECT_EQ(MessageOf([&] { dynamic_cast<TYAMLValue*>(s.get())->GetNodes(0); }),
            u"Cannot access Nodes on non-sequence type");
}

TEST(YAMLValue, BooleansAndTexts) {
  EXPECT_TRUE(Scalar(VT::vtBoolean, u"On")->AsBoolean());
  EXPECT_FALSE(Scalar(VT::vtBoolean, u"off")->AsBoolean());
  EXPECT_FALSE(Scalar(VT::vtBoolean, u"maybe")->AsBoolean());
  Ref<IYAMLValue> n = TYAMLValue::CreateNull();
  EXPECT_EQ(n->AsString(), u"");
  EXPECT_EQ(n->ToString(), u"null");
  EXPECT_EQ(Scalar(VT::vtInteger, u"5", u"!!int")->ToString(), u"!!int 5");
  EXPECT_EQ(Scalar(VT::vtTimestamp, u"2001-12-14")->ToString(), u"2001-12-14");
  EXPECT_EQ(Ref<IYAMLValue>(NewSequence())->ToString(), u"[Sequence]");
  EXPECT_EQ(Scalar(VT::vtAlias, u"anchor")->ToString(), u"*anchor");
}

TEST(YAMLValue, TagsConvertAtConstruction) {
  EXPECT_EQ(MessageOf([] { Scalar(VT::vtString, u"abc", u"!!int"); }), u"Invalid integer value \"abc\" for !!int tag");
  EXPECT_EQ(MessageOf([] { Scalar(VT::vtString, u"x", u"!!float"); }), u"Invalid float value \"x\" for !!float tag");
  // Under !!float even the not-a-number form is refused, although an untagged vtFloat scalar with
  // the text .NaN reads as NaN.
  EXPECT_EQ(MessageOf([] { Scalar(VT::vtString, u".nan", u"!!float"); }),
            u"Invalid float value \".nan\" for !!float tag");
  EXPECT_EQ(MessageOf([] { Scalar(VT::vtString, u"maybe", u"!!bool"); }),
            u"Invalid boolean value \"maybe\" for !!bool tag");
  EXPECT_EQ(MessageOf([] { Scalar(VT::vtString, u"2001-13-01", u"!!timestamp"); }),
            u"Invalid timestamp value \"2001-13-01\" for !!timestamp tag");
  EXPECT_EQ(Scalar(VT::vtInteger, u"123", u"!!str")->GetValueType(), VT::vtString);
  Ref<IYAMLValue> n = Scalar(VT::vtString, u"abc", u"!!null");
  EXPECT_EQ(n->GetValueType(), VT::vtNull);
  EXPECT_EQ(n->GetRawValue(), u"");
  Ref<IYAMLValue> s = Scalar(VT::vtString, u"abc");
  // Setting a tag later only relabels the node. The conversion belongs to construction, so the
  // type stays vtString and abc raises no error although it isn't an integer.
  s->SetTag(u"!!int");
  EXPECT_EQ(s->GetValueType(), VT::vtString);
  EXPECT_EQ(s->GetTagInfo()->GetTagType(), TYAMLTagType::ytStandard);
  s->SetTagInfo(nullptr);
  EXPECT_EQ(s->GetTag(), u"");
  // A collection tagged !!null is a null value.
  Ref<IYAMLMapping> m = NewMapping();
  EXPECT_TRUE(m->AddOrSetMapping(u"k", String(u"!!null"))->IsNull());
  EXPECT_TRUE(m->GetValue(u"k")->IsNull());
}

TEST(YAMLSequence, IndexRulesAndNulls) {
  Ref<IYAMLSequence> s = NewSequence();
  s->AddValue(String(u"a"), String());
  s->AddValue(Integer(2), String());
  s->AddValue(true, String());
  // Reading an item past the end gives a null node and leaves the count at 3, whereas the typed
  // getter raises for the same index.
  Ref<IYAMLValue> past = s->GetItem(5);
  EXPECT_TRUE(past->IsNull());
  EXPECT_EQ(s->GetCount(), 3);
  EXPECT_EQ(MessageOf([&] { s->GetString(5); }), u"Index > 3");
  EXPECT_EQ(MessageOf<EArgumentOutOfRangeException>([&] { s->SetString(-1, u"x"); }), u"Index > 3");
  EXPECT_EQ(MessageOf<EArgumentNilException>([&] { s->AddValue(Ref<IYAMLValue>()); }),
            u"cannot add nil to sequence");
  EXPECT_EQ(s->AddValue(Integer(7), String(u"!!str"))->GetValueType(), VT::vtString);
  EXPECT_EQ(s->AddValue(String(), String())->GetValueType(), VT::vtString);
  s->SetFloat(1, 0.1);
  EXPECT_EQ(s->GetItem(1)->GetRawValue(), u"0.1");
  // The float is widened to double before it is written, so the text shows the nearest float to
  // 0.1 at 15 significant digits.
  EXPECT_EQ(s->AddValue(0.1f, String())->GetRawValue(), u"0.100000001490116");
  EXPECT_EQ(s->AddValue(1e20, String())->GetRawValue(), u"1E20");
  EXPECT_EQ(s->AddCurrencyValue(Currency::FromScaled(125000), String())->GetRawValue(), u"12.5");
  EXPECT_EQ(s->GetItem(1)->GetParent(), Ref<IYAMLValue>(s));
}

TEST(YAMLSequence, ClearDropsComments) {
  Ref<IYAMLSequence> s = NewSequence();
  s->AddComment(u"one");
  s->AddValue(Integer(1), String());
  ASSERT_TRUE(s->GetHasComments());
  s->Clear();
  EXPECT_FALSE(s->GetHasComments());
  EXPECT_EQ(s->GetComments()->Count(), 0);
  EXPECT_EQ(s->GetCount(), 0);
}

TEST(YAMLSet, RefusesMembersThatDifferOnlyInCase) {
  Ref<IYAMLSet> set = NewSet();
  Ref<IYAMLValue> first = set->AddValue(String(u"Apple"), String());
  // A refused member still gives the caller a node and not null, while the set itself keeps the
  // first spelling.
  Ref<IYAMLValue> second = set->AddValue(String(u"apple"), String());
  EXPECT_TRUE(second);
  EXPECT_EQ(set->GetCount(), 1);
  EXPECT_EQ(set->GetString(0), u"Apple");
  set->AddValue(Ref<IYAMLValue>());
  EXPECT_EQ(set->GetCount(), 1);
  // Index setters bypass the rule.
  set->SetString(0, u"Pear");
  // The refusal outlasts the item. Apple has been overwritten with Pear, yet APPLE is still turned
  // away and the count stays 1.
  set->AddValue(String(u"APPLE"), String());
  EXPECT_EQ(set->GetCount(), 1);
  // Clear has to forget the names already seen as well as the items, otherwise apple would be
  // turned away and the count would be 0.
  set->Clear();
  set->AddValue(String(u"apple"), String());
  EXPECT_EQ(set->GetCount(), 1);
}

// The second loop offers the same 20000 numbers again and must add none. No time is asserted, but
// comparing with the members one by one would cost about 400 million comparisons over both loops,
// so losing the fast lookup shows as a slow run.
TEST(YAMLSet, ManyMembersStayFast) {
  Ref<IYAMLSet> set = NewSet();
  for (Integer i = 0; i < 20000; ++i) set->AddValue(i, String());
  for (Integer i = 0; i < 20000; ++i) set->AddValue(i, String());
  EXPECT_EQ(set->GetCount(), 20000);
}

TEST(YAMLMapping, KeysKeepFirstInsertionOrder) {
  Ref<IYAMLMapping> m = NewMapping();
  m->AddOrSetValue(u"b", Integer(1), String());
  m->AddOrSetValue(u"a", Integer(2), String());
  m->AddOrSetValue(u"b", Integer(3), String());
  ASSERT_EQ(m->GetCount(), 2);
  EXPECT_EQ(m->GetKey(0), u"b");
  EXPECT_EQ(m->GetKey(1), u"a");
  EXPECT_EQ(m->GetObjectInt(u"b"), 3);
  EXPECT_EQ(MessageOf<EArgumentOutOfRangeException>([&] { m->GetKey(2); }), u"Argument out of range");
  m->SetObjectString(u"Name", u"x");
  EXPECT_TRUE(m->ContainsKey(u"Name"));
  EXPECT_FALSE(m->ContainsKey(u"name"));
  EXPECT_FALSE(m->Contains(u"NAME"));
}

TEST(YAMLMapping, ManyKeysGoThroughTheIndex) {
  Ref<IYAMLMapping> m = NewMapping();
  for (Integer i = 0; i < 1000; ++i) m->AddOrSetValue(IntToStr(i), i, String());
  // Every seventh key is overwritten with its negative, so key 14 must read -14 and key 15 still
  // 15. The GetKey checks below show that overwriting moves no key.
  for (Integer i = 0; i < 1000; i += 7) m->AddOrSetValue(IntToStr(i), -i, String());
  ASSERT_EQ(m->GetCount(), 1000);
  for (Integer i = 0; i < 1000; ++i) {
    EXPECT_EQ(m->GetKey(i), IntToStr(i));
    EXPECT_EQ(m->GetObjectInt(IntToStr(i)), i % 7 == 0 ? -i : i);
  }
  EXPECT_FALSE(m->ContainsKey(u"1000"));
}

// A typed getter on a missing key isn't a pure read: it stores a default node of its own type, so
// the count grows. GetValue gives a null node instead and leaves the count alone. When the key
// exists with another type, the getter raises and doesn't fall back to the default.
TEST(YAMLMapping, TypedGettersStoreDefaults) {
  Ref<IYAMLMapping> m = NewMapping();
  EXPECT_EQ(m->GetObjectInt(u"i"), 0);
  EXPECT_EQ(m->GetCount(), 1);
  EXPECT_TRUE(m->ContainsKey(u"i"));
  EXPECT_EQ(m->GetObjectFloat(u"f"), 0);
  EXPECT_TRUE(m->GetValue(u"f")->IsFloat());
  EXPECT_EQ(m->GetObjectString(u"s"), u"");
  EXPECT_TRUE(m->GetValue(u"s")->IsString());
  EXPECT_FALSE(m->GetObjectBool(u"b"));
  EXPECT_EQ(m->GetArray(u"arr")->GetCount(), 0);
  EXPECT_EQ(m->GetObj(u"obj")->GetCount(), 0);
  EXPECT_EQ(m->GetObjectUtcDateTime(u"d"), EncodeDate(1, 1, 1));
  const Integer before = m->GetCount();
  EXPECT_TRUE(m->GetValue(u"missing")->IsNull());
  EXPECT_EQ(m->GetCount(), before);
  Ref<IYAMLValue> out;
  EXPECT_FALSE(m->TryGetValue(u"missing", out));
  EXPECT_TRUE(out->IsNull());
  EXPECT_FALSE(out->GetParent());
  EXPECT_EQ(MessageOf([&] { m->GetObjectInt(u"s"); }), u"Value is not an integer");
  m->SetObjectFloat(u"c", 1.23455);
  EXPECT_EQ(m->GetObjectCurrency(u"c").Scaled, 12346);
}

TEST(YAMLMapping, EmptyStringsByBuilderAndSetter) {
  Ref<IYAMLMapping> m = NewMapping();
  // The builder turns an empty string into null, while the setter below keeps it as an empty
  // string, so the two aren't interchangeable.
  EXPECT_TRUE(m->AddOrSetValue(u"a", String(), String())->IsNull());
  m->SetObjectString(u"b", String());
  EXPECT_TRUE(m->GetValue(u"b")->IsString());
  m->SetObjectUtcDateTime(u"t", EncodeDateTime(2001, 12, 14, 21, 59, 43, 100));
  EXPECT_EQ(m->GetValue(u"t")->GetRawValue(), u"2001-12-14T21:59:43.100Z");
  EXPECT_EQ(m->GetValue(u"t")->GetTag(), u"!!timestamp");
}

TEST(YAMLMapping, MergeCopiesScalarsAndSharesTheRest) {
  Ref<IYAMLMapping> source = NewMapping();
  source->AddOrSetValue(u"a", String(u"theirs"), String());
  source->AddOrSetValue(u"b", true, String());
  Ref<IYAMLSequence> c = source->AddOrSetSequence(u"c", String());
  Ref<IYAMLMapping> target = NewMapping();
  target->AddOrSetValue(u"a", String(u"ours"), String());
  Supports<IYAMLMappingPrivate>(target)->MergeMapping(source);
  EXPECT_EQ(target->GetObjectString(u"a"), u"ours");
  EXPECT_EQ(target->GetValue(u"b")->GetRawValue(), u"True");
  EXPECT_EQ(target->GetValue(u"b")->GetParent(), Ref<IYAMLValue>(target));
  // The sequence isn't copied: both mappings hold the same object, so a change made through one is
  // seen in the other.
  EXPECT_EQ(target->GetValue(u"c"), Ref<IYAMLValue>(c));
  EXPECT_EQ(target->GetKey(1), u"b");
}

TEST(YAMLParents, ValuesOutlivingTheirCollectionReportNoParent) {
  Ref<IYAMLValue> fromMapping, pastEnd, missing, refused, stored;
  {
    Ref<IYAMLMapping> m = NewMapping();
    stored = m->AddOrSetValue(u"k", Integer(1), String());
    // A node handed out for a missing key or an index past the end is linked to the collection
    // although the collection doesn't store it, so it needs unlinking on release just as stored
    // nodes do.
    missing = m->GetValue(u"nothing");
    EXPECT_EQ(missing->GetParent(), Ref<IYAMLValue>(m));
    Ref<IYAMLSequence> s = NewSequence();
    s->AddValue(Integer(1), String());
    pastEnd = s->GetItem(5);
    EXPECT_EQ(pastEnd->GetParent(), Ref<IYAMLValue>(s));
    Ref<IYAMLSet> set = NewSet();
    set->AddValue(String(u"x"), String());
    refused = set->AddValue(String(u"X"), String());
    EXPECT_EQ(refused->GetParent(), Ref<IYAMLValue>(set));
    fromMapping = m->AddOrSetValue(u"v", Integer(2), String());
    s->AddValue(fromMapping);
  }
  for (const auto& v : {stored, missing, pastEnd, refused, fromMapping}) EXPECT_FALSE(v->GetParent());
  EXPECT_EQ(stored->AsInteger(), 1);
}

TEST(YAMLParents, ReleasingASequenceClearsLinksOfValuesItHolds) {
  Ref<IYAMLMapping> m = NewMapping();
  Ref<IYAMLValue> v = m->AddOrSetValue(u"k", Integer(1), String());
  {
    Ref<IYAMLSequence> s = NewSequence();
    // Once s is gone v has no parent, even though m still holds it; the link doesn't fall back to
    // the mapping.
    s->AddValue(v);
  }
  EXPECT_FALSE(v->GetParent());
  Ref<IYAMLValue> w = m->AddOrSetValue(u"w", Integer(1), String());
  {
    Ref<IYAMLMapping> other = NewMapping();
    Supports<IYAMLMappingPrivate>(other)->AddOrSetValue(u"w", w);
  }
  EXPECT_FALSE(w->GetParent());
}

TEST(YAMLParents, FindRootWalksUp) {
  Ref<IYAMLMapping> m = NewMapping();
  Ref<IYAMLSequence> s = m->AddOrSetSequence(u"s", String());
  Ref<IYAMLValue> leaf = s->AddValue(Integer(1), String());
  EXPECT_EQ(dynamic_cast<TYAMLValue*>(leaf.get())->FindRoot(), Ref<IYAMLValue>(m));
}

TEST(YAMLParents, DeepChainsReleaseWithoutExhaustingTheStack) {
  Ref<IYAMLSequence> root = NewSequence();
  Ref<IYAMLSequence> s = root;
  for (Integer i = 0; i < 200000; ++i) s = s->AddSequence(String());
  // s refers to the innermost sequence. Dropping it first leaves root as the only outside
  // reference, so the next line releases the whole chain of 200000 at once. Releasing by plain
  // recursion would need at least one stack frame per level.
  s = nullptr;
  root = nullptr;
  SUCCEED();
}

TEST(YAMLDocument, DefaultsAndDirectives) {
  Ref<IYAMLDocument> d(New<TYAMLDocument>());
  EXPECT_TRUE(d->GetIsSequence());
  EXPECT_EQ(d->GetRoot()->GetCount(), 0);
  EXPECT_EQ(d->GetVersion()->ToString(), u"1.2");
  EXPECT_TRUE(d->GetTagDirectives().empty());
  auto v11 = TYAMLVersionDirective::YAML_1_1(), v12 = TYAMLVersionDirective::YAML_1_2();
  Ref<IYAMLVersionDirective> v20(New<TYAMLVersionDirective>(2, 0)), v13(New<TYAMLVersionDirective>(1, 3));
  EXPECT_TRUE(v11->IsCompatible(v12));
  EXPECT_TRUE(v12->IsCompatible(v11));
  EXPECT_FALSE(v12->IsCompatible(v20));
  EXPECT_FALSE(v13->IsCompatible(v12));
  Ref<IYAMLTagDirective> t(New<TYAMLTagDirective>(u"!!", YAMLStandardTagPrefix));
  EXPECT_EQ(t->GetPrefix(), u"!!");
  EXPECT_EQ(t->GetHandle(), u"tag:yaml.org,2002:");
  EXPECT_EQ(t->ToString(), u"!! tag:yaml.org,2002:");
  TYAMLTagDirectiveList list{t};
  // A null version falls back to 1.2, and the directive taken from the list is the same object,
  // not a copy.
  Ref<IYAMLDocument> d2(New<TYAMLDocument>(Ref<IYAMLValue>(NewMapping()), nullptr, &list));
  EXPECT_EQ(d2->GetVersion()->ToString(), u"1.2");
  ASSERT_EQ(d2->GetTagDirectives().size(), 1u);
  EXPECT_EQ(d2->GetTagDirectives()[0], t);
  EXPECT_EQ(MessageOf([&] { d2->AsSequence(); }), u"Value is not a sequence");
}

TEST(YAMLEmitOptions, BoundsAndClones) {
  Ref<IYAMLEmitOptions> o(New<TYAMLEmitOptions>());
  EXPECT_EQ(o->GetEncoding(), TEncoding::UTF8());
  // The setters correct a value out of range and don't raise. An indent of 0 becomes 1, and so
  // does 0xFFFFFFFF, which must not end up as a huge indent; a line length of 40 is raised to 80,
  // while 120 is kept.
  o->SetIndentSize(0);
  EXPECT_EQ(o->GetIndentSize(), 1);
  o->SetIndentSize(0xFFFFFFFFu);
  EXPECT_EQ(o->GetIndentSize(), 1);
  o->SetMaxLineLength(40);
  EXPECT_EQ(o->GetMaxLineLength(), 80);
  o->SetMaxLineLength(120);
  EXPECT_EQ(o->GetMaxLineLength(), 120);
  o->SetEncoding(TEncoding::Unicode());
  Ref<IYAMLEmitOptions> c = o->Clone();
  EXPECT_EQ(c->GetEncoding(), TEncoding::Unicode());
  c->SetIndentSize(4);
  EXPECT_EQ(o->GetIndentSize(), 1);
  EXPECT_EQ(c->GetMaxLineLength(), 120);
  o->SetEncoding(nullptr);
  EXPECT_EQ(o->GetEncoding(), TEncoding::UTF8());
  // An encoding of our own is shared by clones and freed with the last of them (AddressSanitizer checks).
  o->SetEncoding(TEncoding::GetEncoding(1250));
  Ref<IYAMLEmitOptions> c2 = o->Clone();
  o = nullptr;
  EXPECT_EQ(c2->GetEncoding()->CodePage(), 1250);
}

}  // namespace
}  // namespace Kestrix::Testing
