/*
 * Exercises a variable from the typing of raw text, through setting, formatting and resetting, to
 * its links with the process environment, namespaces, proxies and stored properties. Many tests
 * use a lone variable and pass the expander and recursion guard themselves; those about macros and
 * links put variables into a namespace, which supplies the expander. Values are often read with a
 * fresh guard, because a password read without arguments gives its default instead of its current
 * value.
 */
#include <cmath>

#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Variables/Kestrix.Core.Variables.Exceptions.h"
#include "Core/Variables/Kestrix.Core.Variables.Utils.h"
#include "Kestrix.Core/Core/Variables/VariablesTestSupport.h"
#include "RTL/DateUtils.h"
#include "RTL/TypInfo.h"

namespace Kestrix {
namespace {

using Testing::MessageOf;
using Testing::NewGuard;
using Testing::NamespaceExpander;
using Testing::VariablesTest;

// The variable belongs to no namespace, so a test that wants a particular expander has to pass one
// to Reset.
Ref<TVariable> NewVariable(const String& name, TVariableType type) {
  Ref<TVariable> v = Make<TVariable>();
  v->SetName(name);
  v->SetVariableType(type);
  return v;
}

// ---- CreateDefaultValue -------------------------------------------------------------------------------------

struct DefaultCase {
  const char16_t* Text;
  TVarType Type;
  double Number;  // the numeric or Boolean value (Booleans: 1 or 0); texts are compared with Text
};

TEST(CreateDefaultValue, PicksTheBestFittingType) {
  // Whole numbers become integers only while they fit 32 bits: 12345678901 is above 2147483647 and
  // comes back as a double. An exponent also makes a double, so "1e3" gives 1000.0. The
  // hexadecimal spellings "0x1F" and "$FF" stay text, as does "12.0.1".
  const DefaultCase cases[] = {
      {u"42", varInteger, 42},       {u"-7", varInteger, -7},        {u"3.5", varDouble, 3.5},
      {u"1e3", varDouble, 1000},     {u"12345678901", varDouble, 12345678901.0},
      {u"true", varBoolean, 1},      {u"FALSE", varBoolean, 0},      {u"0x1F", varUString, 0},
      {u"x12", varUString, 0},       {u"$FF", varUString, 0},        {u"plain word", varUString, 0},
      {u"12.0.1", varUString, 0},    {u"", varUString, 0},
  };
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Text));
    const Variant v = CreateDefaultValue(Variant(String(c.Text)));
    // A wrong type ends the test here, since the accessor used below is picked by the expected
    // type.
    ASSERT_EQ(c.Type, VarType(v));
    if (c.Type == varUString)
      EXPECT_EQ(String(c.Text), v.AsString());
    else if (c.Type == varBoolean)
      EXPECT_EQ(c.Number != 0, v.AsBoolean());
    else
      EXPECT_DOUBLE_EQ(c.Number, v.AsDouble());
  }
  // Null turns into an empty string variant, so a caller does not get Null back.
  EXPECT_EQ(varUString, VarType(CreateDefaultValue(Null())));
  EXPECT_EQ(u"", VarToStr(CreateDefaultValue(Null())));
}

// ---- Typed setting ------------------------------------------------------------------------------------------

struct SetCase {
  TVariableType Type;
  Variant Value;
  const char16_t* Expected;  // text of the stored value, or the exception message
  bool Raises;
};

TEST(VariableSetting, ConvertsIntoTheSlotOfTheType) {
  // A variant holding an interface has no text form, which makes both the String and the Password
  // set fail.
  const Variant object(Ref<IInterface>(Make<TVariableAntiRecursion>()));
  // Halves round to the even neighbour on the way to an integer, so 2.5 gives 2 and 3.5 gives 4.
  // True becomes -1 as an integer, while any non-zero number tried here, such as 5, becomes True
  // as a Boolean. A date set without a time reads back without one. The expected messages carry
  // two parts: the variable with its type, then the conversion error.
  const SetCase cases[] = {
      {TVariableType::btInteger, Variant(String(u"42")), u"42", false},
      {TVariableType::btInteger, Variant(2.5), u"2", false},
      {TVariableType::btInteger, Variant(3.5), u"4", false},
      {TVariableType::btInteger, Variant(true), u"-1", false},
      {TVariableType::btInteger, Variant(String(u"abc")),
       u"Variable V Is of Type Integer\r\nFailed to set the value : Could not convert variant of type (UnicodeString) "
       u"into type (Int64)",
       true},
      {TVariableType::btDouble, Variant(String(u"1.25")), u"1.25", false},
      {TVariableType::btDouble, Variant(String(u"x")),
       u"Variable V Is of Type Double\r\nFailed to set the value : Could not convert variant of type (UnicodeString) "
       u"into type (Double)",
       true},
      {TVariableType::btBoolean, Variant(String(u"TRUE")), u"True", false},
      {TVariableType::btBoolean, Variant(0), u"False", false},
      {TVariableType::btBoolean, Variant(5), u"True", false},
      {TVariableType::btString, Variant(42), u"42", false},
      {TVariableType::btString, object,
       u"Variable V Is of Type String\r\nFailed to set the value : Cannot convert value to string", true},
      {TVariableType::btPassword, object,
       u"Variable V Is of Type Password\r\nFailed to set the value : Cannot convert value to string", true},
      {TVariableType::btPassword, Variant(String(u"s3cret")), u"s3cret", false},
      {TVariableType::btDateTime, Variant(String(u"2024-01-15T10:30:00")), u"1/15/2024 10:30:00 AM", false},
      {TVariableType::btDateTime, Variant(String(u"1/15/2024")), u"1/15/2024", false},
      {TVariableType::btDateTime, Variant(String(u"soon")),
       u"Variable V Is of Type DateTime\r\nFailed to set the value : 'soon' is not a valid date and time", true},
      {TVariableType::btVariant, Variant(7), u"7", false},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(TVariableTypeHelper::Name(c.Type) + u" " + c.Expected));
    // A new variable for each case keeps a value stored by one row from satisfying the next.
    Ref<TVariable> v = NewVariable(u"V", c.Type);
    if (c.Raises) {
      try {
        v->SetAsVariant(c.Value);
        // Without this line a set that wrongly succeeds would fall out of the try block and pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
      } catch (const EVariableTypeException& e) {
        EXPECT_EQ(String(c.Expected), e.Message());
      }
    } else {
      v->SetAsVariant(c.Value);
      // The read passes a guard so that the password row gives "s3cret", the value just set, and
      // not the default.
      EXPECT_EQ(String(c.Expected), v->GetAsString(NewGuard(), true));
    }
  }
}

TEST(VariableSetting, AFailedSetKeepsThePreviousValue) {
  Ref<TVariable> v = NewVariable(u"V", TVariableType::btInteger);
  v->SetAsVariant(Variant(5));
  // The conversion has to finish before the slot is written; otherwise the 5 would be lost to a
  // failed set.
  EXPECT_THROW(v->SetAsString(u"abc"), EVariableTypeException);
  EXPECT_EQ(5, v->GetAsVariant().AsInteger());
}

TEST(VariableSetting, ChangingTheTypeDoesNotConvert) {
  Ref<TVariable> v = NewVariable(u"V", TVariableType::btInteger);
  v->SetAsVariant(Variant(9));
  // Each type has its own slot. The "12" goes into the string slot, so switching back to integer
  // finds the earlier 9 rather than 12.
  v->SetVariableType(TVariableType::btString);
  v->SetAsString(u"12");
  v->SetVariableType(TVariableType::btInteger);
  EXPECT_EQ(9, v->GetAsVariant().AsInteger());
}

TEST(VariableSetting, StringPathsAreCanonicalisedOnlyThroughTheVariantSet) {
  Ref<TVariable> v = NewVariable(u"P", TVariableType::btString);
  v->SetCanonicalizePath(true);
  // The variant set resolves the ".." and stores "/a/c". The string set below stores the same text
  // untouched although the flag is still on, so the two setters are not interchangeable for paths.
  v->SetAsVariant(Variant(String(u"/a/b/../c")));
  EXPECT_EQ(u"/a/c", v->GetAsString());
  v->SetAsString(u"/a/b/../c");
  EXPECT_EQ(u"/a/b/../c", v->GetAsString());
}

TEST(VariableSetting, AMacroIgnoresSets) {
  Ref<TVariable> v = NewVariable(u"M", TVariableType::btString);
  v->SetIsMacro(true);
  v->SetDefaultValue(u"computed");
  // Both sets are dropped silently. Code that writes to a macro gets no sign that the value was
  // ignored, and the next read still yields the computed default.
  EXPECT_NO_THROW(v->SetAsString(u"x"));
  EXPECT_NO_THROW(v->SetAsVariant(Variant(1)));
  EXPECT_EQ(u"computed", v->GetAsString());
}

// ---- Text forms ---------------------------------------------------------------------------------------------

TEST(VariableText, FormatsByType) {
  struct Case {
    TVariableType Type;
    Variant Value;
    const char16_t* Format;
    const char16_t* Expected;
  };
  // Boolean and Variant values ignore the format string, so "[%s]" leaves "True" and "v" bare,
  // while a String value gives "[x]". For an integer, "%.5d" pads 42 to "00042". Dates use date
  // patterns instead, where "nn" stands for minutes and "mm" for months here.
  const Case cases[] = {
      {TVariableType::btBoolean, Variant(true), u"[%s]", u"True"},
      {TVariableType::btDateTime, Variant(String(u"1/15/2024")), u"", u"1/15/2024"},
      {TVariableType::btDateTime, Variant(String(u"2024-01-15 10:30")), u"yyyy-mm-dd hh:nn", u"2024-01-15 10:30"},
      {TVariableType::btString, Variant(String(u"x")), u"[%s]", u"[x]"},
      {TVariableType::btInteger, Variant(42), u"%.5d", u"00042"},
      {TVariableType::btInteger, Variant(42), u"", u"42"},
      {TVariableType::btDouble, Variant(2.5), u"", u"2.5"},
      {TVariableType::btDouble, Variant(2.5), u"%.2f", u"2.50"},
      {TVariableType::btVariant, Variant(String(u"v")), u"[%s]", u"v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Expected));
    Ref<TVariable> v = NewVariable(u"V", c.Type);
    v->SetFormatString(c.Format);
    v->SetAsVariant(c.Value);
    EXPECT_EQ(String(c.Expected), v->GetAsString(NewGuard(), true));
  }
}

TEST(VariableText, AFormatThatDoesNotSuitTheValueRaisesOnRead) {
  Ref<TVariable> v = NewVariable(u"V", TVariableType::btString);
  v->SetFormatString(u"%d");
  // The set succeeds because the format is applied only on reading; "%d" then meets a text value
  // and raises.
  v->SetAsString(u"x");
  EXPECT_THROW(v->GetAsString(NewGuard(), true), EConvertError);
}

TEST(VariableText, APasswordReadWithoutArgumentsGivesItsDefault) {
  Ref<TVariable> v = NewVariable(u"Pass", TVariableType::btPassword);
  v->SetDefaultValue(u"from-default");
  // Default and current value differ on purpose, so the two reads below show which one each
  // overload returns.
  v->SetAsString(u"current");
  EXPECT_EQ(u"from-default", v->GetAsString());
  EXPECT_EQ(u"current", v->GetAsString(NewGuard(), true));
  EXPECT_TRUE(v->GetIsPassword());
  EXPECT_EQ(u"Password", v->GetVariableTypeName());
}

// ---- Resets -------------------------------------------------------------------------------------------------

TEST(VariableReset, TypesTheExpandedDefault) {
  Ref<TVariable> v = NewVariable(u"V", TVariableType::btVariant);
  v->SetDefaultValue(u"17");
  // A Variant variable takes the type that fits its default, so the text "17" is stored as an
  // integer.
  v->Reset();
  EXPECT_EQ(varInteger, VarType(v->GetAsVariant()));
  v->SetVariableType(TVariableType::btPassword);
  v->SetDefaultValue(u"%notexpanded%");
  // A working expander is supplied and errors are set to raise, yet the percent signs survive,
  // because a password's default is taken literally.
  v->Reset(NamespaceExpander(), NewGuard(), true);
  EXPECT_EQ(u"%notexpanded%", v->GetAsString(NewGuard(), true));
}

TEST(VariableReset, WrapsErrorsWithTheVariableName) {
  Ref<TVariable> v = NewVariable(u"Count", TVariableType::btInteger);
  v->SetDefaultValue(u"many");
  try {
    // The integer conversion of "many" fails inside the reset. The caller sees a reset exception
    // that carries the variable's name separately and still begins with the type error's text.
    v->Reset();
    FAIL() << "no exception";
  } catch (const EVariableResetException& e) {
    EXPECT_EQ(u"Count", e.VariableName());
    EXPECT_TRUE(StartsStr(u"Variable Count Is of Type Integer", e.Message()));
  }
}

TEST(VariableReset, APasswordsDefaultIsNotExpanded) {
  // Expression errors quote the text they failed on; a password's default never reaches the expander.
  const TVariableExpanderFunc quoting = [](bool, const Ref<IVariableNameSpace>&, const Ref<IVariableAntiRecursion>&,
                                           const String& text, bool) -> String {
    // Throwing on each call turns the mere use of the expander into a visible failure.
    throw Exception(u"[Expression Error]: unexpected text [" + text + u"]");
  };
  Ref<TVariable> v = NewVariable(u"Secret", TVariableType::btPassword);
  v->SetDefaultValue(u"p%ss w0rd");
  v->Reset(quoting, NewGuard(), true);
  EXPECT_EQ(u"p%ss w0rd", v->GetAsString(NewGuard(), true));
  // Other types keep the expander's message.
  v->SetVariableType(TVariableType::btString);
  // Name and default are unchanged and only the type differs. The text arrives exactly as the
  // expander raised it, with no prefix from the reset.
  EXPECT_EQ(u"[Expression Error]: unexpected text [p%ss w0rd]",
            MessageOf([&] { v->Reset(quoting, NewGuard(), true); }));
}

TEST(VariableReset, AnInvalidScopeIsRefused) {
  Ref<TVariable> v = NewVariable(u"V", TVariableType::btString);
  v->SetVariableScope(TVariableScope::vtInvalid);
  EXPECT_EQ(u"Invalid variable scope.", MessageOf([&] { v->Reset(); }));
}

TEST(VariableReset, ARecursiveResetIsRefusedBeforeTheLockIsTaken) {
  Ref<TVariable> v = NewVariable(u"Self", TVariableType::btString);
  v->SetNamespace(u"NS");
  Ref<IVariableAntiRecursion> guard = NewGuard();
  // The guard's key is the namespace and variable name in lower case joined by a dot, so "NS" and
  // "Self" give "ns.self". Pushing it beforehand makes the guard look as if a reset of this
  // variable were already running.
  ASSERT_TRUE(guard->TryPushVariable(u"ns.self"));
  EXPECT_EQ(u"Reset variable caught recursive variable reference Self",
            MessageOf([&] { v->Reset(NamespaceExpander(), guard, true); }));
  // The key that was already there stays; a failed reset pops only what it pushed.
  EXPECT_TRUE(guard->TryPopVariable(u"ns.self"));
}

TEST_F(VariablesTest, MacrosThatReferToEachOtherEndInAResetError) {
  Ref<IVariableNameSpace> ns = MakeNamespace(u"Project", TVariableScope::vtProject);
  Add(ns, u"A", u"%B%", TVariableType::btString, true);
  Add(ns, u"B", u"%A%", TVariableType::btString, true);
  try {
    // Reading A resets it and expands "%B%", which reads and resets B, which in turn expands
    // "%A%". A's key is still on the guard at that point, so the second reset of A is refused. The
    // same guard must travel through the nested reads, or the cycle would not be noticed.
    ns->GetVariable(u"A")->GetAsVariant(NewGuard(), true);
    FAIL() << "no exception";
  } catch (const EVariableResetException& e) {
    EXPECT_EQ(u"A", e.VariableName());
    // The error starts at the inner A and passes out through B and the outer A without gaining a
    // prefix on the way.
    EXPECT_EQ(u"Reset variable caught recursive variable reference A", e.Message());
  }
}

TEST_F(VariablesTest, AMacroIsRecomputedOnEveryRead) {
  Ref<IVariableNameSpace> ns = MakeNamespace(u"Project", TVariableScope::vtProject);
  Add(ns, u"Base", u"one", TVariableType::btString);
  Ref<IVariable> m = Add(ns, u"Derived", u"%Base%-suffix", TVariableType::btString, true);
  EXPECT_EQ(u"one-suffix", m->GetAsString());
  // Only Base is changed and Derived is not reset by the test; its next read expands "%Base%"
  // again and picks up "two".
  ns->SetVariableValue(u"Base", Variant(String(u"two")));
  EXPECT_EQ(u"two-suffix", m->GetAsString());
  EXPECT_EQ(u"two-suffix", VarToStr(m->GetAsVariant(NewGuard(), true)));
}

// ---- Environment --------------------------------------------------------------------------------------------

TEST(VariableEnvironment, MakeEnvWritesAndRemovesTheProcessVariable) {
  const String name = u"LUMACRON_TEST_MAKEENV";
  Ref<TVariable> v = NewVariable(name, TVariableType::btString);
  v->SetMakeEnv(true);
  v->SetAsString(u"hello");
  EXPECT_EQ(u"hello", TProcessEnvironment::Get(name));
  // Changes the process variable behind the object's back. The next read returns the outside text,
  // so with MakeEnv on, the process value wins over the stored "hello".
  ASSERT_TRUE(TProcessEnvironment::Set(name, u"changed outside"));
  EXPECT_EQ(u"changed outside", v->GetAsString(NewGuard(), true));
  // Setting an empty text removes the process variable instead of leaving an empty one. It also
  // cleans up, so no Remove call is needed.
  v->SetAsString(u"");
  String value;
  EXPECT_FALSE(TProcessEnvironment::TryGet(name, value));
}

TEST(VariableEnvironment, AnEnvironmentScopedVariableReadsTheProcess) {
  const String name = u"LUMACRON_TEST_ENVSCOPE";
  ASSERT_TRUE(TProcessEnvironment::Set(name, u"TRUE"));
  Ref<TVariable> v = NewVariable(name, TVariableType::btString);
  v->SetVariableScope(TVariableScope::vtEnvironment);
  // The scope alone makes the read go to the process, without MakeEnv. The text is then typed by
  // its content, so "TRUE" comes back as a Boolean even though the variable is a String.
  const Variant read = v->GetAsVariant();
  EXPECT_EQ(varBoolean, VarType(read));
  EXPECT_TRUE(read.AsBoolean());
  v->SetDefaultValue(u"from default");
  // For this scope a reset writes the default into the process environment.
  v->Reset();
  EXPECT_EQ(u"from default", TProcessEnvironment::Get(name));
  // The environment is shared by the whole test process, so the variable is taken out for the
  // tests that follow.
  TProcessEnvironment::Remove(name);
}

TEST(VariableEnvironment, ARefusedWriteRaisesWithTheNote) {
  // An equals sign separates name and value in an environment entry, so a name containing one is
  // refused.
  Ref<TVariable> v = NewVariable(u"BAD=NAME", TVariableType::btString);
  v->SetMakeEnv(true);
  const String message = MessageOf([&] { v->SetAsString(u"x"); });
  // Only the start and the end are compared, because the system's own error text stands between
  // them and can vary.
  EXPECT_TRUE(StartsStr(u"Unable to set environment variable BAD=NAME\r\n", message)) << StringToUTF8(message);
  EXPECT_TRUE(EndsStr(u"\r\nNOTE : This may indicate that the value is too large to fit in an eviroment variable (the "
                      u"windows error message is uninformative!",
                      message));
}

// ---- Copies, proxies, stored form ---------------------------------------------------------------------------

TEST_F(VariablesTest, ACloneCopiesValuesButNotTheNamespace) {
  Ref<IVariableNameSpace> ns = MakeNamespace(u"Project", TVariableScope::vtProject);
  Ref<IVariable> v = Add(ns, u"V", u"first", TVariableType::btString);
  v->SetComment(u"note");
  Ref<IVariable> copy = v->Clone();
  EXPECT_EQ(u"first", copy->GetAsString());
  EXPECT_EQ(u"note", copy->GetComment());
  // The clone has no namespace, so the part before the dot is empty. Setting the clone below
  // leaves the original at "first", as each has its own value.
  EXPECT_EQ(u".V", copy->GetFullName());
  copy->SetAsString(u"second");
  EXPECT_EQ(u"first", v->GetAsString());
}

// The link to the namespace is weak and shared by its variables: it keeps no namespace alive, reads empty once
// the namespace is gone, and follows a variable into another namespace.
TEST_F(VariablesTest, AVariableLinksToItsNamespaceWeakly) {
  Ref<IVariableNameSpace> first = MakeNamespace(u"First", TVariableScope::vtProject);
  Ref<IVariableNameSpace> second = MakeNamespace(u"Second", TVariableScope::vtProject);
  Ref<IVariable> stays = Add(first, u"A", u"a", TVariableType::btString);
  Ref<IVariable> moves = Add(first, u"B", u"b", TVariableType::btString);
  auto* staying = dynamic_cast<TCustomVariable*>(stays.get());
  auto* moving = dynamic_cast<TCustomVariable*>(moves.get());
  ASSERT_TRUE(staying && moving);
  EXPECT_TRUE(staying->GetVariableNamespace() == first);
  // Adding B to the second namespace redirects B's link alone; A still points to the first one.
  second->AddVariable(moves);
  EXPECT_TRUE(moving->GetVariableNamespace() == second);
  // Drops the last strong reference the test holds to the first namespace. The variable itself
  // lives on through "stays", which lets its link be read after the namespace has gone.
  first = nullptr;
  EXPECT_EQ(nullptr, staying->GetVariableNamespace());
  EXPECT_TRUE(moving->GetVariableNamespace() == second);
  second = nullptr;
  EXPECT_EQ(nullptr, moving->GetVariableNamespace());
}

TEST_F(VariablesTest, AProxyForwardsToItsTargetButKeepsItsScope) {
  Ref<TVariable> target = NewVariable(u"T", TVariableType::btString);
  target->SetVariableScope(TVariableScope::vtLocal);
  Ref<IVariable> proxy = target->Proxify();
  EXPECT_TRUE(proxy->GetIsProxy());
  EXPECT_EQ(TVariableScope::vtLocal, proxy->GetVariableScope());
  // The proxy starts with the target's scope, Local, but keeps its own copy. Changing it to
  // Project leaves the target alone, whereas the value set below lands in the target.
  proxy->SetVariableScope(TVariableScope::vtProject);
  EXPECT_EQ(TVariableScope::vtLocal, target->GetVariableScope());
  proxy->SetAsString(u"through");
  EXPECT_EQ(u"through", target->GetAsString());
  // Serialization reaches the target through the proxy, so it is the real variable that gets
  // handled.
  EXPECT_EQ(target.get(), dynamic_cast<TVariable*>(Supports<ISerializable>(proxy)->GetImplementation()));
}

TEST_F(VariablesTest, AProxyOverAMacroNeedsAnExpander) {
  Ref<TVariable> target = NewVariable(u"M", TVariableType::btString);
  target->SetIsMacro(true);
  Ref<IVariable> proxy = target->Proxify();
  EXPECT_EQ(u"ExpanderFunc not assigned", MessageOf([&] { proxy->GetAsVariant(); }));
  // A namespace gives the proxy its expander.
  Ref<IVariableNameSpace> ns = MakeNamespace(u"Project", TVariableScope::vtProject);
  ns->AddVariable(proxy);
  EXPECT_NO_THROW(proxy->GetAsVariant());
}

TEST_F(VariablesTest, APasswordIsStoredOnlyEncrypted) {
  Ref<TVariable> v = NewVariable(u"Pass", TVariableType::btPassword);
  v->SetDefaultValue(u"hunter2");
  TClass cls = ClassOf(static_cast<TObject*>(v.get()));
  ASSERT_NE(nullptr, cls);
  const TPropInfo* defaultProp = cls->FindProperty(u"DefaultValue");
  const TPropInfo* encryptedProp = cls->FindProperty(u"EncryptedValue");
  ASSERT_NE(nullptr, defaultProp);
  ASSERT_NE(nullptr, encryptedProp);
  // Type decides which of the two properties is stored: EncryptedValue for a password,
  // DefaultValue for a plain string. If both were stored, the clear text would end up beside the
  // encrypted one.
  EXPECT_FALSE(defaultProp->IsStored(v.get()));
  EXPECT_TRUE(encryptedProp->IsStored(v.get()));
  const String stored = GetStrProp(v.get(), encryptedProp);
  EXPECT_NE(u"hunter2", stored);
  EXPECT_EQ(String::npos, stored.find(u"hunter2"));

  Ref<TVariable> read = NewVariable(u"Pass", TVariableType::btPassword);
  // Writing the encrypted property decrypts into the default, which is how a loaded password
  // becomes usable again.
  SetStrProp(read.get(), encryptedProp, stored);
  EXPECT_EQ(u"hunter2", read->GetDefaultValue());

  v->SetVariableType(TVariableType::btString);
  EXPECT_TRUE(defaultProp->IsStored(v.get()));
  EXPECT_FALSE(encryptedProp->IsStored(v.get()));
}

TEST_F(VariablesTest, StoredPropertiesInDeclarationOrder) {
  TClass cls = ClassInfo<TVariable>();
  ASSERT_NE(nullptr, cls);
  // Only properties declared by TCustomVariable are collected, in reflection order. Adding, moving
  // or renaming one there means changing the expected list too.
  std::vector<String> names;
  for (const TPropInfo* p : cls->GetProperties())
    if (p->Parent() == ClassInfo<TCustomVariable>()) names.push_back(p->Name());
  const std::vector<String> expected{u"Name",       u"GroupName",    u"DefaultValue", u"EncryptedValue",
                                     u"VariableScope", u"IsMacro",   u"MakeEnv",      u"IsPersistent",
                                     u"Comment",    u"VariableType", u"FormatString", u"CanonicalizePath"};
  EXPECT_EQ(expected, names);
  // Stored data may name the class "variable" or "TZCVariable" and the type property "basictype";
  // these lookups lead each to the present class or property.
  EXPECT_EQ(cls, TSerializationRegistry::FindClass(u"variable"));
  EXPECT_EQ(u"TVariable", TSerializationRegistry::GetClassAlias(u"TZCVariable"));
  EXPECT_EQ(u"VariableType", Make<TVariable>()->GetRenamedProperty(u"basictype"));
  EXPECT_TRUE(TVariableFactory::Create());
}

}  // namespace
}  // namespace Kestrix
