/*
 * Checks what descriptors answer for text, number, date, variable and namespace values: which
 * members they offer, what those members yield, and which type names they report. Two helpers
 * carry most checks: one turns a member's result or its error into text, the other returns the
 * member itself for further questions. Functions take their arguments first and are evaluated when
 * they are read, and several tests depend on that order. The date tests switch the time zone of
 * the process for a while, and the variable tests count reads to show that a value is fetched
 * once.
 */
#include <cmath>
#include <ctime>

#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Kestrix.Core/VariableSense/VariableSenseTestSupport.h"
#include "RTL/DateUtils.h"
#include "TestSupport.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.DateTime.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Func.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Variable.h"

namespace Kestrix {
namespace {

using Testing::MessageOf;

// The member's text as the engine would read it: arguments handed to a function, then its text form; the
// message when that raises, "<none>" when there is no such member.
String Eval(const IDescriptorRef& desc, const String& member, const TStringDynArray& args = {}) {
  IDescriptorRef m;
  // A lookup that succeeds but leaves a null descriptor counts as no member too.
  if (!desc->TryGetMember(member, m) || !m) return u"<none>";
  // MessageOf returns the message of whatever is raised inside. Throwing the result as an
  // exception sends a normal value and a real error down the same path, so a table can expect
  // either one as plain text.
  return MessageOf([&] {
    // Must come before ToString, which evaluates the function with the arguments it holds at that
    // moment. Members that are not functions take no arguments and are read directly.
    if (auto f = Supports<IFunctionDescriptor>(m)) f->SetParameters(args);
    throw Exception(m->ToString());
  });
}

IDescriptorRef Member(const IDescriptorRef& desc, const String& member, const TStringDynArray& args = {}) {
  IDescriptorRef m;
  // A non-fatal check, because the fatal ASSERT forms can be used only in functions that return
  // void.
  EXPECT_TRUE(desc->TryGetMember(member, m)) << StringToUTF8(member);
  if (auto f = Supports<IFunctionDescriptor>(m)) f->SetParameters(args);
  return m;
}

struct TMemberCase {
  const char16_t* Value;
  const char16_t* Member;
  // Arguments are texts even where a number is meant, which lets a row pass something unreadable
  // such as "x".
  TStringDynArray Args;
  const char16_t* Expected;
};

TEST(VariableSenseValueDescriptorsTest, TextMembers) {
  // SubString takes a start counted from 1 and a count: "2","3" on "abcdef" gives "bcd". A start
  // of 0 or an unreadable one acts like 1, a count past the end is cut ("5","10" gives "ef"), and
  // a start behind the text or a negative count gives "". With one argument the text stays whole.
  // Contains respects case and answers False unless it gets exactly one non-empty argument.
  const TMemberCase kCases[] = {
      {u"abcdef", u"SubString", {u"2", u"3"}, u"bcd"},
      {u"abcdef", u"SubString", {u"0", u"2"}, u"ab"},
      {u"abcdef", u"SubString", {u"5", u"10"}, u"ef"},
      {u"abcdef", u"SubString", {u"x", u"2"}, u"ab"},
      {u"abcdef", u"SubString", {u"2"}, u"abcdef"},
      {u"abcdef", u"substring", {u"7", u"1"}, u""},
      {u"abcdef", u"SubString", {u"2", u"-1"}, u""},
      {u"", u"SubString", {u"1", u"2"}, u""},
      {u"abc", u"Contains", {u"B"}, u"False"},
      {u"abc", u"Contains", {u"bc"}, u"True"},
      {u"abc", u"Contains", {}, u"False"},
      {u"abc", u"Contains", {u""}, u"False"},
      {u"abc", u"Contains", {u"a", u"b"}, u"False"},
      {u"", u"Length", {}, u"0"},
      {u"\U0001F600", u"LENGTH", {}, u"2"},
      {u"stra\u00DFe \u00E9", u"ToUpper", {}, u"STRA\u00DFE \u00E9"},
      {u"MiXed \u00C9", u"tolower", {}, u"mixed \u00C9"},
      {u"   ", u"Trim", {}, u""},
      {u"\t a b\r\n", u"Trim", {}, u"a b"},
      {u"\t a b\r\n", u"TrimLeft", {}, u"a b\r\n"},
      {u"\t a b\r\n", u"TrimRight", {}, u"\t a b"},
      {u"ab", u"Dummy", {u"c"}, u"abc"},
      {u"ab", u"Dummy", {}, u"ab"},
      {u"ab", u"Nope", {}, u"<none>"},
  };
  for (const TMemberCase& c : kCases)
    EXPECT_EQ(String(c.Expected), Eval(Make<TTextDescriptor>(c.Value), c.Member, c.Args))
        << StringToUTF8(c.Value) << " " << StringToUTF8(c.Member);

  auto text = Make<TTextDescriptor>(u"abc");
  EXPECT_EQ((TStringDynArray{u"Length", u"ToUpper", u"ToLower", u"Trim", u"TrimLeft", u"TrimRight", u"SubString",
                             u"Contains"}),
            text->GetMemberNames());
  // Dummy can be looked up but is not advertised: HasMember denies it and the name list omits it.
  // HasMember returning false therefore does not prove that TryGetMember will fail.
  EXPECT_FALSE(text->HasMember(u"dummy"));
  IDescriptorRef dummy;
  EXPECT_TRUE(text->TryGetMember(u"dummy", dummy));
  EXPECT_TRUE(text->HasMember(u"contains"));
  EXPECT_EQ(u"boolean", Member(text, u"Contains")->GetObjectTypeName());
  EXPECT_EQ(u"integer", Member(text, u"Length")->GetObjectTypeName());
  EXPECT_EQ(u"string", text->GetObjectTypeName());
  EXPECT_EQ(u"string", text->GetReturnTypeName());
  EXPECT_EQ(u"", text->GetDescription());
  // A function reads its owner when it is evaluated, not when it is looked up.
  IDescriptorRef upper = Member(text, u"ToUpper");
  // The text is replaced after the lookup, so a function that had copied its input would give
  // "ABC" here.
  text->SetTextValue(u"later");
  EXPECT_EQ(u"LATER", upper->ToString());
}

TEST(VariableSenseValueDescriptorsTest, FunctionResultsOfferTheTextFunctionsSoThatCallsChain) {
  IDescriptorRef upper = Member(Make<TTextDescriptor>(u"Sam Smith"), u"ToUpper");
  EXPECT_EQ(u"SAM", Eval(upper, u"SubString", {u"1", u"3"}));
  EXPECT_EQ(u"9", Eval(upper, u"length"));
  // Differs from the text descriptor, whose Length reports "integer": on a function result, Length
  // comes back as a float descriptor, which is why it offers Floor further down.
  EXPECT_EQ(u"float", Member(upper, u"Length")->GetObjectTypeName());
  EXPECT_EQ(u"sam smith", Eval(upper, u"ToLower"));
  EXPECT_EQ(u"SAM SMITH!", Eval(upper, u"dummy", {u"!"}));
  // The list matches that of a text descriptor except for Contains, which a function result does
  // not offer at all, as the lookup below confirms.
  EXPECT_EQ((TStringDynArray{u"Length", u"ToUpper", u"ToLower", u"Trim", u"TrimLeft", u"TrimRight", u"SubString"}),
            upper->GetMemberNames());
  EXPECT_FALSE(upper->HasMember(u"Dummy"));
  EXPECT_EQ(u"<none>", Eval(upper, u"Contains"));
  // A result that is not a text has no members.
  IDescriptorRef contains = Member(Make<TTextDescriptor>(u"abc"), u"Contains", {u"b"});
  EXPECT_EQ(u"<none>", Eval(contains, u"Length"));
  EXPECT_EQ(u"True", contains->ToString());
  // Members are offered before the arguments are set and read the value only when they are evaluated.
  IDescriptorRef sub;
  // The text descriptor is a temporary that this test lets go of at the end of the statement, so
  // the function must itself hold on to what it needs of its owner for the later reads.
  ASSERT_TRUE(Make<TTextDescriptor>(u"abcdef")->TryGetMember(u"SubString", sub));
  IDescriptorRef length, lower;
  ASSERT_TRUE(sub->TryGetMember(u"Length", length));
  ASSERT_TRUE(sub->TryGetMember(u"ToLower", lower));
  // Set only after Length and ToLower were taken from the function. Both still see "bcd", so a
  // chain may be built up before its arguments are known.
  Supports<IFunctionDescriptor>(sub)->SetParameters({u"2", u"3"});
  EXPECT_EQ(u"3", length->ToString());
  EXPECT_EQ(u"3", Eval(length, u"Floor"));  // a number like any other
  EXPECT_EQ(u"bcd", lower->ToString());
  // An empty result reads as the empty-descriptor text.
  auto nothing = Make<TFunctionDescriptor>(nullptr, u"string", nullptr);
  EXPECT_EQ(u"Empty TFunctionDescriptor descriptor", nothing->ToString());
}

TEST(VariableSenseValueDescriptorsTest, NumbersIntegersAndBooleans) {
  // Round takes halves to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. Results are
  // 64-bit integers, so -0.5 rounds to "0" without a sign and 1e10 fits. What lies outside that
  // range raises: -9.3e18 is just below the lowest value, about -9.22e18. NaN raises as well.
  const struct {
    double Value;
    const char16_t* Member;
    const char16_t* Expected;
  } kCases[] = {
      {2.5, u"Round", u"2"},    {3.5, u"Round", u"4"},    {-2.5, u"round", u"-2"},
      {-0.5, u"Round", u"0"},   {-1.5, u"Floor", u"-2"},  {-1.5, u"Ceil", u"-1"},
      {1e10, u"Floor", u"10000000000"},
      {1e300, u"Round", u"The value 1E300 cannot be converted to a 64-bit integer."},
      {-9.3e18, u"Ceil", u"The value -9.3E18 cannot be converted to a 64-bit integer."},
      {std::nan(""), u"Floor", u"The value NAN cannot be converted to a 64-bit integer."},
      {1.0, u"Trunc", u"<none>"},
  };
  for (const auto& c : kCases) EXPECT_EQ(String(c.Expected), Eval(Make<TNumericDescriptor>(c.Value), c.Member));

  // The text form drops an empty fraction, so 14.0 reads "14", and changes to an exponent for
  // large values such as 1E20.
  auto number = Make<TNumericDescriptor>(2.5);
  EXPECT_EQ(u"2.5", number->ToString());
  EXPECT_EQ(u"14", Make<TNumericDescriptor>(14.0)->ToString());
  EXPECT_EQ(u"1E20", Make<TNumericDescriptor>(1e20)->ToString());
  EXPECT_TRUE(number->HasMember(u"round"));
  EXPECT_EQ(u"float", number->GetObjectTypeName());
  EXPECT_EQ(u"integer", Member(number, u"Round")->GetObjectTypeName());
  EXPECT_EQ(varInt64, VarType(Member(number, u"Floor")->GetValue()));

  auto integer = Make<TIntegerDescriptor>(-5);
  EXPECT_EQ(u"-5", integer->ToString());
  EXPECT_EQ(u"integer", integer->GetObjectTypeName());
  // A plain integer descriptor has no members, not even Round, unlike the numeric descriptor
  // above.
  EXPECT_TRUE(integer->GetMemberNames().empty());
  EXPECT_EQ(u"<none>", Eval(integer, u"Round"));
  EXPECT_EQ(u"True", Make<TBooleanDescriptor>(true)->ToString());
  EXPECT_EQ(u"False", Make<TBooleanDescriptor>(false)->ToString());
  EXPECT_EQ(u"<none>", Eval(Make<TBooleanDescriptor>(true), u"Length"));

  // Reading a value out of a descriptor of another kind gives the kind's empty value.
  IDescriptorRef text = Make<TTextDescriptor>(u"x");
  // The variables start with values that are not empty, so the checks below prove that a failed
  // TryGetValue overwrites its output and does not merely leave it alone.
  double d = 1;
  Int64 i = 1;
  bool b = true;
  String s = u"y";
  TDateTime dt = 1;
  EXPECT_FALSE(TNumericDescriptor::TryGetValue(text, d));
  EXPECT_FALSE(TIntegerDescriptor::TryGetValue(text, i));
  EXPECT_FALSE(TBooleanDescriptor::TryGetValue(text, b));
  EXPECT_FALSE(TTextDescriptor::TryGetValue(integer, s));
  EXPECT_FALSE(TDateTimeDescriptor::TryGetValue(text, dt));
  EXPECT_EQ(0.0, d);
  EXPECT_EQ(0, i);
  EXPECT_FALSE(b);
  EXPECT_EQ(u"", s);
  // The empty date is the first day of year 1 and not a TDateTime of 0, which is a different day.
  EXPECT_EQ(EncodeDate(1, 1, 1), dt);
  EXPECT_TRUE(TTextDescriptor::TryGetValue(text, s));
  EXPECT_EQ(u"x", s);
}

// Sets TZ for the test's lifetime and gives the old value back.
class TScopedTimeZone {
 public:
  // Saves the old value and notes whether there was one before TZ is overwritten. The environment
  // belongs to the whole process, so no other thread should use local time while such an object
  // lives.
  explicit TScopedTimeZone(const String& zone) : FHad(TProcessEnvironment::TryGet(u"TZ", FOld)) {
    TProcessEnvironment::Set(u"TZ", zone);
    // Makes the C library read TZ again; a change to the environment alone may go unnoticed by its
    // time functions.
    tzset();
  }
  ~TScopedTimeZone() {
    // A TZ that was not set before has to be removed again, since an empty TZ is not the same as
    // none: without one the system's default zone applies.
    if (FHad)
      TProcessEnvironment::Set(u"TZ", FOld);
    else
      TProcessEnvironment::Remove(u"TZ");
    tzset();
  }

 private:
  // Must stay declared before FHad. Members are initialised in declaration order, and the call
  // that initialises FHad writes into this string, which has to be constructed by then.
  String FOld;
  bool FHad;
};

TEST(VariableSenseValueDescriptorsTest, DateTimeMembersAndFormats) {
  // The time is given as well as the date, so that each part read below has a value of its own and
  // a mix-up of two parts would show.
  auto dt = Make<TDateTimeDescriptor>(EncodeDateTime(2024, 3, 1, 10, 20, 30, 0));
  const struct {
    const char16_t* Member;
    const char16_t* Expected;
  } kParts[] = {{u"Day", u"1"},     {u"month", u"3"},   {u"Year", u"2024"},
                {u"Hour", u"10"},   {u"Minute", u"20"}, {u"SECOND", u"30"}};
  for (const auto& p : kParts) EXPECT_EQ(String(p.Expected), Eval(dt, p.Member)) << StringToUTF8(p.Member);
  EXPECT_EQ(u"float", Member(dt, u"Day")->GetObjectTypeName());
  EXPECT_EQ(u"2024-03-01", Eval(dt, u"Format", {u"yyyy-mm-dd"}));
  // In format strings "nn" stands for minutes, as "mm" is taken by the month.
  EXPECT_EQ(u"10:20", Eval(dt, u"Format", {u"hh:nn"}));
  // Without an argument Format gives the same text as ToString. A value at midnight, as two lines
  // below, shows the date without a time.
  EXPECT_EQ(u"3/1/2024 10:20:30 AM", Eval(dt, u"Format"));
  EXPECT_EQ(u"3/1/2024 10:20:30 AM", dt->ToString());
  EXPECT_EQ(u"3/1/2024", Make<TDateTimeDescriptor>(EncodeDate(2024, 3, 1))->ToString());
  EXPECT_EQ((TStringDynArray{u"Day", u"Month", u"Year", u"Hour", u"Minute", u"Second", u"ToUTC", u"ToLocal",
                             u"Format"}),
            dt->GetMemberNames());
  EXPECT_EQ(u"datetime", dt->GetObjectTypeName());
  EXPECT_EQ(varDate, VarType(dt->GetValue()));
}

TEST(VariableSenseValueDescriptorsTest, ToUTCAndToLocalFollowTheProcessTimeZone) {
  // A POSIX zone rule: one hour ahead of UTC, two in summer, from the last Sunday in March to the
  // last Sunday in October. Spelling out the rule keeps the test independent of the machine's own
  // zone and zone files.
  TScopedTimeZone zone(u"CET-1CEST,M3.5.0,M10.5.0/3");
  // The summer row crosses a day and a month: 00:30 on 1 July less two hours is 22:30 on 30 June.
  // In the last row the clocks have just jumped from 02:00 to 03:00, so 03:30 already counts as +2
  // and gives 01:30. The 250 in the first row shows that milliseconds survive.
  const struct {
    TDateTime Local;
    TDateTime Utc;
  } kCases[] = {
      {EncodeDateTime(2024, 1, 15, 12, 0, 0, 250), EncodeDateTime(2024, 1, 15, 11, 0, 0, 250)},  // winter, +1
      {EncodeDateTime(2024, 7, 1, 0, 30, 0, 0), EncodeDateTime(2024, 6, 30, 22, 30, 0, 0)},      // summer, +2
      {EncodeDateTime(2024, 3, 31, 3, 30, 0, 0), EncodeDateTime(2024, 3, 31, 1, 30, 0, 0)},      // just after the change
  };
  for (const auto& c : kCases) {
    auto local = Make<TDateTimeDescriptor>(c.Local);
    IDescriptorRef utc = Member(local, u"ToUTC");
    TDateTime value = 0;
    ASSERT_TRUE(TDateTimeDescriptor::TryGetValue(utc, value));
    // Compared as text down to the millisecond, because a TDateTime is a floating-point number of
    // days and the conversion may leave a tiny difference.
    EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", c.Utc), FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", value));
    // Converts the UTC result back, so each row also has to survive the round trip to its local
    // time.
    ASSERT_TRUE(TDateTimeDescriptor::TryGetValue(Member(utc, u"tolocal"), value));
    EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", c.Local), FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", value));
  }
  // A value outside the years 1 to 9999 is left as it is.
  TDateTime value = 0;
  ASSERT_TRUE(TDateTimeDescriptor::TryGetValue(Member(Make<TDateTimeDescriptor>(1e12), u"ToUTC"), value));
  // An exact comparison is right here, since the value is to be passed through without any
  // arithmetic.
  EXPECT_EQ(1e12, value);
}

// A variable that counts how often its value is read.
class TCountingVariable : public TVariable {
 public:
  // Both ways of reading raise the same counter before the base class does the work, so the count
  // holds whichever of them the descriptor uses.
  String GetAsString(const Ref<IVariableAntiRecursion>& guard, bool raise) override {
    ++Reads;
    return TVariable::GetAsString(guard, raise);
  }
  Variant GetAsVariant(const Ref<IVariableAntiRecursion>& guard, bool raise) override {
    ++Reads;
    return TVariable::GetAsVariant(guard, raise);
  }
  Integer Reads = 0;
};

TEST(VariableSenseValueDescriptorsTest, AVariableIsReadOnceAndShownThroughTheDescriptorOfItsType) {
  Testing::TVariableSenseWorld world;
  const auto guard = Testing::NewGuard();
  // Makes a new descriptor on each call, which reads the variable afresh; the tests keep the
  // result in a variable where they want to see the value that was read first.
  auto descriptorOf = [&](const String& name, bool mask = false) {
    return Make<TVariableDescriptor>(world.Project->GetVariable(name), guard, mask);
  };
  auto name = descriptorOf(u"Name");
  EXPECT_EQ(u"Sam", name->ToString());
  EXPECT_EQ(u"variable", name->GetObjectTypeName());
  EXPECT_EQ(u"string", name->GetReturnTypeName());
  EXPECT_EQ(u"SAM", Eval(name, u"ToUpper"));
  EXPECT_TRUE(name->HasMember(u"substring"));
  // The comment is set after the descriptor was made and still shows, so the description is
  // fetched on demand, in contrast to the value checked next.
  world.Project->GetVariable(u"Name")->SetComment(u"who");
  EXPECT_EQ(u"who", name->GetDescription());
  world.Project->SetVariableValue(u"Name", u"Changed");
  EXPECT_EQ(u"Sam", name->ToString());  // read when the descriptor was made

  // An integer variable reports "integer" as its return type but is carried by a numeric
  // descriptor, which is what gives it Round, Floor and Ceil.
  auto answer = descriptorOf(u"A");
  EXPECT_EQ(u"42", answer->ToString());
  EXPECT_EQ(u"integer", answer->GetReturnTypeName());
  EXPECT_EQ(u"float", answer->ActualDescriptor()->GetObjectTypeName());
  EXPECT_EQ((TStringDynArray{u"Round", u"Floor", u"Ceil"}), answer->GetMemberNames());
  // Being carried as a float shows with long integers: the text form keeps 15 significant digits,
  // so the 16 digits of 1234567890123456 come out rounded and with an exponent.
  world.Add(world.Project, u"Big", u"1234567890123456", TVariableType::btInteger);
  EXPECT_EQ(u"1.23456789012346E15", descriptorOf(u"Big")->ToString());

  // The text has the form that a date descriptor's ToString produces, and it is turned into a date
  // because of the variable's type.
  world.Add(world.Project, u"When", u"3/1/2024 10:20:30 AM", TVariableType::btDateTime);
  EXPECT_EQ(u"2024", Eval(descriptorOf(u"When"), u"Year"));
  EXPECT_EQ(u"datetime", descriptorOf(u"When")->GetReturnTypeName());
  world.Add(world.Project, u"Flag", u"True", TVariableType::btBoolean);
  EXPECT_EQ(u"True", descriptorOf(u"Flag")->ToString());
  EXPECT_EQ(u"boolean", descriptorOf(u"Flag")->GetReturnTypeName());

  auto secret = descriptorOf(u"P");
  EXPECT_EQ(u"secret", secret->ToString());
  EXPECT_EQ(u"password", secret->GetReturnTypeName());
  EXPECT_EQ(u"string", secret->ActualDescriptor()->GetObjectTypeName());
  // The mask is always four stars, whatever the password's length, and members work on the mask:
  // Length gives 4 although "secret" has six characters.
  auto masked = descriptorOf(u"P", true);
  EXPECT_EQ(u"****", masked->ToString());
  EXPECT_EQ(u"4", Eval(masked, u"Length"));

  // With masking a password is never read; without it, once.
  auto counted = Make<TCountingVariable>();
  counted->SetName(u"Counted");
  counted->SetVariableType(TVariableType::btPassword);
  counted->SetAsString(u"pw");
  // Making the descriptor is enough for this check, because an unmasked one reads its variable
  // when it is made.
  Make<TVariableDescriptor>(counted, guard, true);
  EXPECT_EQ(0, counted->Reads);
  auto read = Make<TVariableDescriptor>(counted, guard, false);
  // Asking for the text and the member names afterwards must be served from the value already
  // held, so the count stays at 1.
  read->ToString();
  read->GetMemberNames();
  EXPECT_EQ(1, counted->Reads);

  EXPECT_FALSE(name->GetUseDefault());
  name->SetUseDefault(true);
  EXPECT_TRUE(name->GetUseDefault());
}

TEST(VariableSenseValueDescriptorsTest, ANamespaceOffersItsOwnVariablesAndHasNoValue) {
  Testing::TVariableSenseWorld world;
  // Masking is given to the namespace descriptor itself and passed on to the variables it hands
  // out, as P shows below.
  auto ns = Make<TVariableNamespaceDescriptor>(world.Project, Testing::NewGuard(), true);
  // The names come out sorted and not in the order in which the world added them, which began with
  // Name and X.
  EXPECT_EQ((TStringDynArray{u"A", u"Foo(bar)", u"My.Dotted.Name", u"Name", u"P", u"ProgramFiles(x86)", u"X", u"Y"}),
            ns->GetMemberNames());
  EXPECT_EQ(u"Sam", Eval(ns, u"name"));
  EXPECT_EQ(u"****", Eval(ns, u"P"));
  EXPECT_EQ(u"<none>", Eval(ns, u"Home"));  // the parent's
  EXPECT_EQ(u"namespace", ns->GetObjectTypeName());
  EXPECT_EQ(u"Namespace does not have a value.", MessageOf([&] { ns->GetValue(); }));
  EXPECT_EQ(u"Namespace does not have a value.", MessageOf([&] { ns->ToString(); }));
  // The first call fills this with Project, so the null check at the end shows that a failed
  // TryGetValue clears it.
  Ref<IVariableNameSpace> found;
  EXPECT_TRUE(TVariableNamespaceDescriptor::TryGetValue(ns, found));
  EXPECT_EQ(world.Project, found);
  EXPECT_FALSE(TVariableNamespaceDescriptor::TryGetValue(Make<TTextDescriptor>(), found));
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace Kestrix
