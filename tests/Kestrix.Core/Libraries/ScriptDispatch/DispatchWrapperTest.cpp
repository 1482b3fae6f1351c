/*
 * Exercises the wrappers that expose ordinary reflected objects to scripts, along with the
 * registry that makes them and the scripting service in front of it. The small classes are
 * registered with reflection first; the registry then derives a wrapper's members from those
 * registrations, their attributes and explicitly registered methods, and the tests call the
 * members by name or number through IDispatch. Member sets, constants and global objects are kept
 * for the whole process, so what one test registers is still there for the next. For that reason
 * the order of registering and wrapping matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "Core/Scripting/Kestrix.Core.Scripting.DispatchWrapper.Classes.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Registry.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Kestrix.Core/Libraries/ScriptDispatch/DispatchTestSupport.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// Classes of these tests only, so that what they register reaches no other test.
class TExpPlainBase : public TObject {
 public:
  Integer FAlpha = 1;
  Integer FHidden = 2;
  void Go() {}
};
// Adds one property of its own, so a wrapper that also knows Alpha must have walked up to the
// ancestor.
class TExpPlainChild : public TExpPlainBase {
 public:
  Integer FBeta = 3;
};
// Reserved for the filter check: the first wrapper made for this class fixes its members, so
// wrapping it elsewhere beforehand could change what that check sees.
class TExpFiltered : public TObject {
 public:
  Integer FP = 0;
  Integer M() { return 7; }
};
class TExpExcluded : public TObject {
 public:
  Integer FA = 0, FB = 0, FC = 0, FD = 0;
  void Secret() {}
};
// Both methods put their own name and the index into the answer, which shows which method ran and
// which argument it got.
class TExpRegBase : public TObject {
 public:
  String GetFile(Integer index) { return u"file" + IntToStr(index); }
  String GetOther(Integer index) { return u"other" + IntToStr(index); }
};
// Declares nothing, so whatever a script can call on it was inherited from the base class.
class TExpRegChild : public TExpRegBase {};

KX_ENUM(TExpABC, Byte, tabA, tabB, tabC)

// A hand-written script object with no members.
class TExpHandWritten : public TZCInterfacedDispatchWrapper {
 public:
  bool IsMethod(DISPID) override { return false; }

 protected:
  // -1 means the name is unknown; this object knows none.
  DISPID GetIDOfName(const String&) override { return -1; }
};

// The object the invocation tables call.
class TExpInvoke : public TObject {
 public:
  Integer FCount = 0;
  double FRatio = 0;
  String FTitle;
  Char FLetter = u' ';
  bool FFlag = false;
  TObject* FChild = nullptr;
  Integer Twice(Integer n) { return 2 * n; }
  Integer Add(Integer a, Integer b) { return a + b; }
  double Scale(double d) { return d * 2; }
  void Boom() { throw EConvertError(u"it broke"); }
  TObject* GetChild() { return FChild; }
  void SetChild(TObject* c) { FChild = c; }
  Integer Fixed() { return 5; }
  // Receives all the arguments as one list, so it takes any number of them. The total is built
  // before the first argument is overwritten, since "seen" could not be added as a number. The
  // test for an empty list keeps a call without arguments from touching args[0].
  Variant Sum(TScriptMethodArgs& args) {
    Integer total = 0;
    for (const Variant& a : args) total += a.AsInteger();
    if (!args.empty()) args[0] = Variant(u"seen");
    return Variant(total);
  }
};

KX_REGISTER_CLASS(TExpPlainBase, TObject) {
  c.Property(u"Alpha", &T::FAlpha);
  // Lowered from published to public, which is enough to keep it out of the wrapper when no
  // attribute or filter asks for more.
  c.Property(u"Hidden", &T::FHidden).Public();
  c.Method(u"Go", &T::Go);
}
KX_REGISTER_CLASS(TExpPlainChild, TExpPlainBase) { c.Property(u"Beta", &T::FBeta); }
KX_REGISTER_CLASS(TExpFiltered, TObject) {
  c.Property(u"P", &T::FP);
  c.Method(u"M", &T::M);
}
KX_REGISTER_CLASS(TExpExcluded, TObject) {
  c.Attribute<ExposeMethodsAttribute>(false, true, false, u"Secret");
  // A name is excluded when it occurs inside the given text. "Output" and "Monitors" both occur in
  // "OutputMonitors" and drop out, while "Outputs" does not, because an M follows "Output" there.
  c.Attribute<ExposePropertiesAttribute>(false, false, true, u"OutputMonitors");
  c.Property(u"OutputMonitors", &T::FA);
  c.Property(u"Output", &T::FB);
  c.Property(u"Monitors", &T::FC);
  c.Property(u"Outputs", &T::FD);
  // The exclusion above names Secret, the method's real name, so giving it the alias Open does not
  // bring it back.
  c.Method(u"Secret", &T::Secret).Attribute<MemberAliasAttribute>(u"Open");
}
KX_REGISTER_CLASS(TExpRegBase, TObject) {
  c.Method(u"GetFile", &T::GetFile, {u"Index"});
  c.Method(u"GetOther", &T::GetOther, {u"Index"});
}
KX_REGISTER_CLASS(TExpRegChild, TExpRegBase) {}
KX_REGISTER_CLASS(TExpInvoke, TObject) {
  // Without this attribute the class would show its published properties but none of its methods,
  // as with Go in the plain class.
  c.Attribute<ExposeMethodsAttribute>(false, true, true);
  c.Property(u"Count", &T::FCount);
  c.Property(u"Ratio", &T::FRatio);
  c.Property(u"Title", &T::FTitle);
  c.Property(u"Letter", &T::FLetter);
  c.Property(u"Flag", &T::FFlag);
  c.Property(u"Child", &T::GetChild, &T::SetChild);
  // Has no setter, so a write is answered with a type mismatch and not with member not found.
  c.ReadOnly(u"Fixed", &T::Fixed);
  c.Method(u"Twice", &T::Twice, {u"n"});
  c.Method(u"Add", &T::Add, {u"a", u"b"});
  c.Method(u"Scale", &T::Scale, {u"d"});
  c.Method(u"Boom", &T::Boom);
  c.ScriptMethod(u"Sum", &T::Sum).Attribute<MemberHideAttribute>();  // reached as a registered script function
}

namespace {

using Testing::Call;

// Starts from -1 and ignores the lookup's result code, so an unknown name comes back as -1.
// Invoking that number then gives DISP_E_MEMBERNOTFOUND.
DISPID IdOf(IDispatch* d, const String& name) {
  DISPID id = -1;
  DispatchGetIDOfName(d, name, id);
  return id;
}

bool Knows(IDispatch* d, const String& name) { return IdOf(d, name) != -1; }

// The tests pass objects from their own stack, so a wrapper made here must never delete the object
// it wraps.
Ref<IDispatch> Wrap(TObject* o) { return TDispatchWrapperRegistry::GetDispatchWrapper(o, false); }

// Sum is hidden from discovery and becomes reachable only through this registration, which
// therefore comes before the wrapping. Several tests call this, so registering the same function
// again has to be harmless.
Ref<IDispatch> WrapInvoke(TExpInvoke* o) {
  TDispatchWrapperRegistry::RegisterScriptFunction(ClassInfo<TExpInvoke>(), u"Sum", String());
  return Wrap(o);
}

}  // namespace

TEST(DispatchWrapperRegistry, DiscoveryRules) {
  // No attributes, no filter: published properties of the class and its ancestors, no methods.
  TExpPlainChild child;
  Ref<IDispatch> d = Wrap(&child);
  struct TCase {
    const char16_t* Name;
    bool Known;
  };
  // "beta" is written in lower case on purpose: names are matched without regard to case.
  const TCase plain[] = {{u"Alpha", true}, {u"beta", true}, {u"Hidden", false}, {u"Go", false}};
  for (const auto& c : plain) EXPECT_EQ(c.Known, Knows(d.get(), c.Name)) << StringToUTF8(c.Name);

  // The exclusion is a case-sensitive substring test; an excluded method stays excluded under its alias.
  TExpExcluded excluded;
  d = Wrap(&excluded);
  const TCase exclusion[] = {{u"OutputMonitors", false}, {u"Output", false}, {u"Monitors", false},
                             {u"Outputs", true},         {u"Open", false},   {u"Secret", false}};
  for (const auto& c : exclusion) EXPECT_EQ(c.Known, Knows(d.get(), c.Name)) << StringToUTF8(c.Name);

  // The first request's filter decides the class's members for good.
  TExpFiltered filtered;
  // This request exposes methods and the later one goes through a different entry point, yet both
  // wrappers know M. Swapping the two lines would let the other filter decide.
  Ref<IDispatch> first = TDispatchWrapperRegistry::GetDispatchWrapper3(&filtered, false, false);
  Ref<IDispatch> later = TDispatchWrapperRegistry::GetDispatchWrapper2(&filtered, false, false);
  EXPECT_TRUE(Knows(first.get(), u"M"));
  EXPECT_TRUE(Knows(later.get(), u"M"));
  EXPECT_EQ(Call(later.get(), u"M", {}), Variant(7));

  // No object, no wrapper.
  EXPECT_FALSE(TDispatchWrapperRegistry::GetDispatchWrapper(nullptr, false));
}

TEST(DispatchWrapperRegistry, MethodRegistration) {
  using R = TDispatchWrapperRegistry;
  TClass base = ClassInfo<TExpRegBase>();
  R::RegisterMethod(base, u"GetFile", u"File");
  // One method may carry several aliases, and both stay callable.
  R::RegisterMethod(base, u"GetFile", u"FileAgain");
  R::RegisterMethod(base, u"GetOther", u"File");  // the alias is taken: the first stays
  TExpRegChild child;
  Ref<IDispatch> d = Wrap(&child);
  // Registered on the base class but called on the child. The answer "file1" also proves that the
  // later attempt to give the alias File to GetOther was dropped, as that would have answered
  // "other1".
  EXPECT_EQ(Call(d.get(), u"File", {Variant(1)}), Variant(u"file1"));
  EXPECT_EQ(Call(d.get(), u"fileagain", {Variant(2)}), Variant(u"file2"));
  // Registering under an alias does not expose the method's own name.
  EXPECT_FALSE(Knows(d.get(), u"GetOther"));
  // A method registered once wrappers of the class were made reaches the wrappers made from then on.
  R::RegisterMethod(base, u"GetOther", u"OtherLater");
  // Wraps the object again on purpose; the wrapper d was made before the registration and is not
  // asked about the new name.
  EXPECT_EQ(Call(Wrap(&child).get(), u"OtherLater", {Variant(4)}), Variant(u"other4"));

  try {
    R::RegisterMethod(base, u"NoSuchMethod", String());
    // Reached only if no exception was raised, which would otherwise pass unnoticed.
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"No RTTI for method : NoSuchMethod");
  }
  try {
    R::RegisterMethod(nullptr, u"GetFile", String());
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"No RTTI for class ");
  }
}

TEST(DispatchWrapperRegistry, ObjectFromVar) {
  TExpPlainChild child;
  Ref<IDispatch> generic = Wrap(&child);
  TStringList list;
  // The expected object for this wrapper is taken from ObjectOf below and not written as &list,
  // unlike the generic wrapper, which leads straight back to the wrapped child.
  Ref<IDispatch> listWrapper = Wrap(&list);
  Ref<IDispatch> handWritten = Make<TExpHandWritten>();
  struct TCase {
    const char* What;
    Variant Value;
    TObject* Expected;
  };
  const TCase cases[] = {
      {"null", Variant::Null(), nullptr},
      {"empty", Variant(), nullptr},
      {"hand-written", Variant::FromDispatch(Ref<IInterface>(handWritten.get())), nullptr},
      {"generic", Variant::FromDispatch(Ref<IInterface>(generic.get())), &child},
      {"list wrapper", Variant::FromDispatch(Ref<IInterface>(listWrapper.get())),
       ObjectOf(listWrapper.get())},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Expected, TDispatchWrapperRegistry::ObjectFromVar(c.Value)) << c.What;
}

TEST(DispatchWrapper, InvokeTable) {
  TExpInvoke obj;
  TExpPlainChild other;
  Ref<IDispatch> d = WrapInvoke(&obj);
  struct TCase {
    const char16_t* Name;
    Word Flags;
    std::vector<Variant> Args;
    HRESULT Expected;
    Variant Result;
  };
  const Variant none;
  // The cases share one object and run in order: Count must be read as 0 before "17" is written to
  // it. Method arguments are matched strictly, so Twice refuses 1.5 and Scale refuses the integer
  // 1, though True passes as -1 and doubles to -2. Property writes convert instead: 12 becomes
  // "12", 65 becomes 'A' and "2.5" becomes 2.5.
  const TCase cases[] = {
      {u"Twice", DISPATCH_METHOD, {Variant(21)}, S_OK, Variant(42)},
      {u"Twice", DISPATCH_METHOD, {Variant(1), Variant(2)}, DISP_E_BADPARAMCOUNT, none},
      {u"Twice", DISPATCH_METHOD, {Variant(true)}, S_OK, Variant(-2)},
      {u"Twice", DISPATCH_METHOD, {Variant(1.5)}, DISP_E_TYPEMISMATCH, none},
      {u"Scale", DISPATCH_METHOD, {Variant(1)}, DISP_E_TYPEMISMATCH, none},
      {u"Scale", DISPATCH_METHOD, {Variant(1.5)}, S_OK, Variant(3.0)},
      {u"Add", DISPATCH_METHOD, {Variant(2), Variant(3)}, S_OK, Variant(5)},
      {u"Count", DISPATCH_PROPERTYGET, {}, S_OK, Variant(0)},
      {u"Title", DISPATCH_PROPERTYPUT, {Variant(12)}, S_OK, none},
      {u"Letter", DISPATCH_PROPERTYPUT, {Variant(65)}, S_OK, none},
      {u"Child", DISPATCH_PROPERTYPUT, {Variant()}, DISP_E_TYPEMISMATCH, none},
      {u"Fixed", DISPATCH_PROPERTYPUT, {Variant(1)}, DISP_E_TYPEMISMATCH, none},
      {u"Twice", DISPATCH_PROPERTYPUT, {Variant(1)}, E_FAIL, none},
      {u"Flag", DISPATCH_PROPERTYPUT, {Variant(1)}, S_OK, none},
      {u"Count", DISPATCH_PROPERTYPUT, {Variant(u"17")}, S_OK, none},
      {u"Ratio", DISPATCH_PROPERTYPUT, {Variant(u"2.5")}, S_OK, none},
      {u"Sum", DISPATCH_METHOD, {Variant(1), Variant(2), Variant(3)}, S_OK, Variant(6)},
      // More arguments than the call keeps on the stack.
      {u"Sum", DISPATCH_METHOD, {Variant(1), Variant(2), Variant(3), Variant(4), Variant(5), Variant(6)}, S_OK,
       Variant(21)},
  };
  for (const auto& c : cases) {
    Variant result;
    EXPECT_EQ(c.Expected, DispatchInvoke(d.get(), IdOf(d.get(), c.Name), c.Flags, c.Args, &result))
        << StringToUTF8(c.Name);
    // Writes and failed calls have no answer to compare; the effect of the writes is checked on
    // the object after the loop.
    if (c.Expected == S_OK && c.Flags != DISPATCH_PROPERTYPUT) {
      EXPECT_EQ(c.Result, result) << StringToUTF8(c.Name);
    }
  }
  EXPECT_EQ(obj.FTitle, u"12");
  EXPECT_EQ(obj.FLetter, u'A');
  EXPECT_TRUE(obj.FFlag);
  EXPECT_EQ(obj.FCount, 17);
  EXPECT_EQ(obj.FRatio, 2.5);

  // A VT_UI2 65 bound for a character is the character too.
  obj.FLetter = u' ';
  // The letter was set back to a blank just before, so the 'A' written by the table above cannot
  // satisfy the check.
  EXPECT_EQ(S_OK, DispatchInvoke(d.get(), IdOf(d.get(), u"Letter"), DISPATCH_PROPERTYPUT, {Variant(Word(65))}, nullptr));
  EXPECT_EQ(obj.FLetter, u'A');

  // An object property reads as the object's wrapper and takes one back.
  EXPECT_EQ(S_OK, DispatchInvoke(d.get(), IdOf(d.get(), u"Child"), DISPATCH_PROPERTYPUT,
                                 {Variant::FromDispatch(Ref<IInterface>(Wrap(&other).get()))}, nullptr));
  // The setter received the object itself and not its wrapper. The temporary wrapper is gone by
  // now, and the pointer holds because other lives until the test ends.
  EXPECT_EQ(obj.FChild, &other);
  Variant child = Call(d.get(), u"Child", {});
  EXPECT_EQ(TDispatchWrapperRegistry::ObjectFromVar(child), &other);

  // Errors raised inside: code 9999, the class name and the message.
  TExcepInfo info;
  Call(d.get(), u"Boom", {}, DISP_E_EXCEPTION, &info);
  EXPECT_EQ(info.wCode, 9999);
  EXPECT_EQ(info.bstrSource, u"EConvertError");
  EXPECT_EQ(info.bstrDescription, u"it broke");
  // Cleared so that the code and text left by Boom cannot pass for those of the next call.
  info = TExcepInfo{};
  // Too few arguments surface as an exception answer with a message, whereas one argument too many
  // gives DISP_E_BADPARAMCOUNT in the table above.
  Call(d.get(), u"Twice", {}, DISP_E_EXCEPTION, &info);
  EXPECT_EQ(info.wCode, 9999);
  EXPECT_EQ(info.bstrDescription, u"Parameter count mismatch");

  // Name lookups and the other answers of the failure table.
  String names[2] = {u"Twice", u"n"};
  DISPID ids[2] = {0, 0};
  // "n" is the name of Twice's parameter. Parameter names are not resolved, so the lookup as a
  // whole fails and the second entry is set to -1.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, d->GetIDsOfNames(TGUID{}, names, 2, 0, ids));
  EXPECT_EQ(ids[1], -1);
  // Differs from the table-driven objects, which answer an empty list of names with
  // DISP_E_UNKNOWNNAME.
  EXPECT_EQ(E_INVALIDARG, d->GetIDsOfNames(TGUID{}, names, 0, 0, ids));
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, DispatchInvoke(d.get(), -1, DISPATCH_METHOD, {}, nullptr));
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, DispatchInvoke(d.get(), 999, DISPATCH_METHOD, {}, nullptr));
  Integer count = 1;
  // Reports that it is not implemented but still sets the count to 0, so a caller that ignores the
  // code reads no stray number.
  EXPECT_EQ(E_NOTIMPL, d->GetTypeInfoCount(count));
  EXPECT_EQ(count, 0);
}

TEST(DispatchWrapper, ByReferenceArguments) {
  TExpInvoke obj;
  Ref<IDispatch> d = WrapInvoke(&obj);
  // A reflected method leaves the caller's variable alone; a script procedure writes into it.
  for (const auto& [name, expected] : {std::pair{u"Twice", Variant(4)}, std::pair{u"Sum", Variant(u"seen")}}) {
    Variant slot(4);
    // Left empty; the argument 4 is handed over through refs, which is also the only way a method
    // could write back into slot.
    Variant value;
    Variant* refs[1] = {&slot};
    TDispParams params;
    params.rgvarg = &value;
    params.rgpvarRef = refs;
    params.cArgs = 1;
    Variant result;
    EXPECT_EQ(S_OK, d->Invoke(IdOf(d.get(), name), TGUID{}, 0, DISPATCH_METHOD, params, &result, nullptr, nullptr));
    EXPECT_EQ(slot, expected) << StringToUTF8(name);
  }
}

TEST(DispatchWrapper, MemberKinds) {
  TExpInvoke obj;
  Ref<IDispatch> d = WrapInvoke(&obj);
  // Asked for as a separate interface, since IDispatch itself cannot tell a method from a
  // property.
  Ref<IZCDispatchMemberKind> kinds = Supports<IZCDispatchMemberKind>(d);
  ASSERT_TRUE(kinds);
  EXPECT_TRUE(kinds->IsMethod(IdOf(d.get(), u"Twice")));
  EXPECT_TRUE(kinds->IsMethod(IdOf(d.get(), u"Sum")));
  EXPECT_FALSE(kinds->IsMethod(IdOf(d.get(), u"Count")));
  EXPECT_FALSE(kinds->IsMethod(12345));

  TStringList list;
  Ref<IDispatch> l = Wrap(&list);
  Ref<IZCDispatchMemberKind> listKinds = Supports<IZCDispatchMemberKind>(l);
  EXPECT_TRUE(listKinds->IsMethod(IdOf(l.get(), u"Strings")));  // an accessor is called with its index
  EXPECT_FALSE(listKinds->IsMethod(IdOf(l.get(), u"Count")));
}

TEST(DispatchWrapper, StringListWrapper) {
  TStringList list;
  list.Add(u"a=1");
  list.Add(u"b=2");
  Ref<IDispatch> d = Wrap(&list);
  Variant viaDefault;
  // The default member is Strings, so a script's list(0) and list.Strings(0) must give the same
  // line.
  EXPECT_EQ(S_OK, DispatchInvoke(d.get(), DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {Variant(0)}, &viaDefault));
  EXPECT_EQ(viaDefault, Call(d.get(), u"Strings", {Variant(0)}));
  EXPECT_EQ(viaDefault, Variant(u"a=1"));
  EXPECT_EQ(Call(d.get(), u"Values", {Variant(u"b")}), Variant(u"2"));
  EXPECT_EQ(Call(d.get(), u"Count", {}), Variant(2));

  // A Names put changes nothing; the other accessors write.
  EXPECT_EQ(S_OK, DispatchInvoke(d.get(), IdOf(d.get(), u"Names"), DISPATCH_PROPERTYPUT, {Variant(0), Variant(u"z")}, nullptr));
  // The write was answered with S_OK, yet the line is still "a=1" and not "z=1".
  EXPECT_EQ(list[0], u"a=1");
  EXPECT_EQ(S_OK, DispatchInvoke(d.get(), IdOf(d.get(), u"ValueFromIndex"), DISPATCH_PROPERTYPUT,
                                 {Variant(1), Variant(u"9")}, nullptr));
  EXPECT_EQ(list[1], u"b=9");
  // Strings needs an index as well as a value; a lone argument leaves one of them out and the
  // write fails.
  EXPECT_EQ(E_FAIL, DispatchInvoke(d.get(), IdOf(d.get(), u"Strings"), DISPATCH_PROPERTYPUT, {Variant(u"x")}, nullptr));

  EXPECT_EQ(S_OK, DispatchInvoke(d.get(), IdOf(d.get(), u"LineBreak"), DISPATCH_PROPERTYPUT, {Variant(u"|")}, nullptr));
  // The break follows every line, the last included, hence the closing bar.
  EXPECT_EQ(Call(d.get(), u"Text", {}), Variant(u"a=1|b=9|"));
  EXPECT_EQ(S_OK, DispatchInvoke(d.get(), IdOf(d.get(), u"NameValueSeparator"), DISPATCH_PROPERTYPUT, {Variant(u":")}, nullptr));
  EXPECT_EQ(list.NameValueSeparator(), u':');
  Call(d.get(), u"Add", {Variant(u"c")});
  // Two lines were there before, so the added one sits at index 2.
  EXPECT_EQ(Call(d.get(), u"IndexOf", {Variant(u"c")}), Variant(2));
  EXPECT_FALSE(Knows(d.get(), u"CreateWrapper"));
}

TEST(DispatchWrapper, ScriptMadeListDiesWithItsWrapper) {
  // Wraps the class and not an object, so that a script can create instances through its Create
  // member.
  Ref<IDispatch> cls = TDispatchWrapperRegistry::GetClassDispatchWrapper(ClassInfo<TStringList>());
  ASSERT_TRUE(cls);
  Variant made = Call(cls.get(), u"Create", {});
  Ref<IDispatch> list = Supports<IDispatch>(made.AsInterface());
  ASSERT_TRUE(list);
  // Drops the Variant's reference, leaving list as the only holder; otherwise clearing list
  // further down would not be the last release.
  made = Variant();
  Call(list.get(), u"Add", {Variant(u"line")});
  EXPECT_EQ(Call(list.get(), u"Count", {}), Variant(1));
  // Releasing the last reference frees the list too; the leak check of the sanitizer run sees the rest.
  list = nullptr;
  EXPECT_FALSE(TDispatchWrapperRegistry::GetClassDispatchWrapper(ClassInfo<TExpInvoke>()));
}

TEST(ScriptingService, RegistrationsAndForwarding) {
  Ref<ICoreScriptingService> s = CoreScriptingService();
  s->RegisterEnum(TypeInfo<TExpABC>());
  auto constants = TDispatchWrapperData::Constants();
  // Captures constants by reference, so it reads the new list once that variable is reassigned. A
  // missing name gives Null, which differs from each number expected here.
  auto value = [&](const char16_t* name) {
    for (const auto& [n, v] : constants)
      if (n == name) return v;
    return Variant::Null();
  };
  EXPECT_EQ(value(u"tabB"), Variant(1));
  EXPECT_EQ(value(u"tabC"), Variant(2));
  s->RegisterSet(TypeInfo<TExpABC>());
  // Fetched again because the variable holds its own copy, taken before the set was registered.
  constants = TDispatchWrapperData::Constants();
  // As an enum the names stand for their ordinals 0, 1 and 2. As a set each becomes the bit of its
  // ordinal, so 1 shl 0, 1 and 2 give 1, 2 and 4, replacing the values registered before.
  EXPECT_EQ(value(u"tabA"), Variant(1));
  EXPECT_EQ(value(u"tabB"), Variant(2));
  EXPECT_EQ(value(u"tabC"), Variant(4));
  EXPECT_EQ(VarType(value(u"tabC")), varInteger);

  // Global objects stay registered for the process: each run of the test uses a name of its own.
  static int runs = 0;
  const String once = u"TestGlobalObjectOnce" + IntToStr(++runs);
  Ref<IDispatch> first = Make<TExpHandWritten>();
  Ref<IDispatch> second = Make<TExpHandWritten>();
  s->RegisterGlobalObject(once, first);
  s->RegisterGlobalObject(once, second);
  for (const auto& [name, object] : TDispatchWrapperData::GlobalObjects())
    if (name == once) {
      // The second registration under a name already in use is ignored, and the first object
      // stays.
      EXPECT_EQ(object.get(), first.get());
    }

  // Objects travel through Variants as their wrappers and come back.
  TExpPlainChild child;
  Variant v = s->GetDispatchWrapper(&child, false);
  EXPECT_EQ(VarType(v), varDispatch);
  EXPECT_EQ(s->ObjectFromVar(v), &child);
  // The general reflection conversion must lead back to the same object too, not just the
  // service's own pair of calls.
  EXPECT_EQ(Reflection::ObjectFromVariant(Reflection::ObjectToVariant(&child)), &child);
}

TEST(ScriptingService, InitCoreRegisteredTheScriptMethods) {
  // The start-up ran every scripting step against the real service; each found its method.
  TStringList probe;
  struct TCase {
    const char16_t* Class;
    const char16_t* Member;
  };
  const TCase cases[] = {{u"TRunActionListAction", u"SetActionListByName"},
                         {u"TCommandLine", u"RemoveArgumentByName"},
                         {u"TZCFileSetObject", u"File"},
                         {u"TZCFileSetPatternList", u"AddPattern"},
                         {u"TZCFileSetFilterList", u"GetFilter"}};
  for (const auto& c : cases) {
    std::vector<const TMemberData*> members;
    // Classes are looked up by their registered names, and the members come back as a list that
    // can hold more than the one searched for.
    TDispatchWrapperData::GetRegisteredMethodsForClass(FindClassInfo(c.Class), members);
    EXPECT_TRUE(std::any_of(members.begin(), members.end(), [&](const TMemberData* m) { return m->Alias == c.Member; }))
        << StringToUTF8(c.Class);
  }
  EXPECT_TRUE(TDispatchWrapperRegistry::GetClassDispatchWrapper(ClassInfo<TStringList>()));
}

// Two threads keep making wrappers and looking up a name while this thread adds methods to the
// same class, so the registry's shared member data is read and changed at the same time.
TEST(DispatchWrapperRegistryConcurrency, WrappersWhileRegistering) {
  TClass cls = ClassInfo<TExpRegChild>();
  std::atomic<bool> done{false};
  auto wrapAway = [&] {
    // Each thread wraps an object of its own; only the class and what is registered for it are
    // shared.
    TExpRegChild obj;
    while (!done.load()) {
      Ref<IDispatch> d = Wrap(&obj);
      IdOf(d.get(), u"Concurrent0");
    }
  };
  std::thread a(wrapAway), b(wrapAway);
  for (int i = 0; i < 200; ++i)
    TDispatchWrapperRegistry::RegisterMethod(cls, u"GetOther", u"Concurrent" + IntToStr(i));
  // Has to come before the joins, as the threads loop until they see it.
  done = true;
  a.join();
  b.join();
  TExpRegChild obj;
  // Wrapped after the last registration, so the final alias must be present; it leads to GetOther,
  // which turns 3 into "other3".
  EXPECT_EQ(Call(Wrap(&obj).get(), u"Concurrent199", {Variant(3)}), Variant(u"other3"));
}

}  // namespace Kestrix
