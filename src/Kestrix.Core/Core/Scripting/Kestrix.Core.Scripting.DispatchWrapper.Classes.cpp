/*
 * Lets scripts work on a native string list through a dispatch object. CreateWrapper puts a
 * TStrings_Wrapper around the list, the members bound in its class registration act on that list,
 * and four accessor classes serve the properties that take a position or a name. RegisterWrappers
 * ties these together in TDispatchWrapperRegistry, so it has to run before scripts are handed
 * lists. The wrapper holds a bare pointer to the list and frees it only when it was told that it
 * owns it.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.DispatchWrapper.Classes.h"

#include <atomic>

#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Registry.h"
#include "RTL/Reflection.h"

namespace Kestrix {

KX_REGISTER_CLASS(TStrings, TObject) {}

KX_REGISTER_CLASS(TStringList, TStrings) { c.Constructor<>(u"Create"); }

// With FOwnsList false the list belongs to someone else and must outlive the wrapper, since the
// forwarded calls go through the bare FStrings pointer.
TStrings_Wrapper::~TStrings_Wrapper() {
  if (FOwnsList) FStrings->Free();
}

Ref<IDispatch> TStrings_Wrapper::CreateWrapper(TObject* instance, const TMemberListFilter& filter, bool ownsObject) {
  // A null instance, or an object that is not a TStrings, fails the cast and yields nullptr
  // instead of a wrapper; descendants such as TStringList pass.
  auto* list = dynamic_cast<TStrings*>(instance);
  if (!list) return nullptr;
  Ref<TStrings_Wrapper> w = Make<TStrings_Wrapper>(list, ownsObject);
  w->WrapSelf(filter);
  return Ref<IDispatch>(w.get());
}

namespace {

// The indexed properties; instance is the list wrapper.
TStrings& ListOf(TObject* instance) { return Reflection::Self<TStrings_Wrapper>(instance).List(); }

// The index is turned into an integer both ways, and a written value is stored as its text, so
// assigning the number 5 stores "5".
class TTStringsPropertyAccessor : public TIndexedPropertyAccessor {
 public:
  void SetValue(TObject* instance, const Variant& index, const Variant& value) override {
    ListOf(instance).Put(index.AsInteger(), VarToStr(value));
  }
  Variant GetValue(TObject* instance, const Variant& index) override { return Variant(ListOf(instance)[index.AsInteger()]); }
  bool IsDefault() override { return true; }
};

// The index here is a name, not a position: with the line "Port=80" and = as the separator,
// reading Values("Port") gives "80".
class TTValuesPropertyAccessor : public TIndexedPropertyAccessor {
 public:
  void SetValue(TObject* instance, const Variant& index, const Variant& value) override {
    ListOf(instance).SetValue(VarToStr(index), VarToStr(value));
  }
  Variant GetValue(TObject* instance, const Variant& index) override { return Variant(ListOf(instance).Values(VarToStr(index))); }
};

class TNamesPropertyAccessor : public TIndexedPropertyAccessor {
 public:
  // Assigning to Names is accepted and ignored: the list stays as it is and no error is raised.
  void SetValue(TObject*, const Variant&, const Variant&) override {}
  Variant GetValue(TObject* instance, const Variant& index) override { return Variant(ListOf(instance).Names(index.AsInteger())); }
};

// Reaches the value part by line position, which tells apart two lines with the same name.
class TTValueFromIndexPropertyAccessor : public TIndexedPropertyAccessor {
 public:
  void SetValue(TObject* instance, const Variant& index, const Variant& value) override {
    ListOf(instance).SetValueFromIndex(index.AsInteger(), VarToStr(value));
  }
  Variant GetValue(TObject* instance, const Variant& index) override {
    return Variant(ListOf(instance).ValueFromIndex(index.AsInteger()));
  }
};

std::atomic<bool> gWrappersRegistered{false};

}  // namespace

KX_REGISTER_CLASS(TStrings_Wrapper, TBaseWrapper) {
  c.Attribute<ExposeMethodsAttribute>(false, true, true, u"CreateWrapper");
  c.Attribute<ExposePropertiesAttribute>(false, true, true);
  c.Method(u"Add", &T::Add, {u"value"});
  c.Method(u"IndexOf", &T::IndexOf, {u"S"});
  c.Method(u"IndexOfName", &T::IndexOfName, {u"Name"});
  c.Method(u"Clear", &T::Clear);
  c.Method(u"Delete", &T::Delete, {u"index"});
  c.Method(u"Insert", &T::Insert, {u"Index", u"S"});
  // The text forms act on the live list, so a script that changes Delimiter affects how
  // DelimitedText is read and written afterwards.
  c.Property(u"Text", [](T& s) { return s.List().Text(); }, [](T& s, const String& v) { s.List().SetText(v); });
  c.ReadOnly(u"Count", [](T& s) { return s.List().Count(); });
  c.Property(u"Delimiter", [](T& s) { return s.List().Delimiter(); }, [](T& s, Char v) { s.List().SetDelimiter(v); });
  c.Property(u"DelimitedText", [](T& s) { return s.List().DelimitedText(); },
             [](T& s, const String& v) { s.List().SetDelimitedText(v); });
  c.Property(u"CommaText", [](T& s) { return s.List().CommaText(); }, [](T& s, const String& v) { s.List().SetCommaText(v); });
  c.Property(u"LineBreak", [](T& s) { return s.List().LineBreak(); }, [](T& s, const String& v) { s.List().SetLineBreak(v); });
  c.Property(u"QuoteChar", [](T& s) { return s.List().QuoteChar(); }, [](T& s, Char v) { s.List().SetQuoteChar(v); });
  c.Property(u"NameValueSeparator", [](T& s) { return s.List().NameValueSeparator(); },
             [](T& s, Char v) { s.List().SetNameValueSeparator(v); });
}

void RegisterWrappers() {
  // exchange sets the flag and returns its old value in one step, so of two threads calling
  // together just one goes on to register.
  if (gWrappersRegistered.exchange(true)) return;
  using R = TDispatchWrapperRegistry;
  R::RegisterWrapper(ClassInfo<TStrings>(), {ClassInfo<TStrings_Wrapper>(), &TStrings_Wrapper::CreateWrapper});
  TClass wrapper = ClassInfo<TStrings_Wrapper>();
  // Accessors are filed under the wrapper class, not under TStrings, because ListOf casts the
  // instance it is given to TStrings_Wrapper.
  R::RegisterIndexedPropertyAccessor(wrapper, u"Strings", &NewAccessor<TTStringsPropertyAccessor>);
  R::RegisterIndexedPropertyAccessor(wrapper, u"Values", &NewAccessor<TTValuesPropertyAccessor>);
  R::RegisterIndexedPropertyAccessor(wrapper, u"Names", &NewAccessor<TNamesPropertyAccessor>);
  R::RegisterIndexedPropertyAccessor(wrapper, u"ValueFromIndex", &NewAccessor<TTValueFromIndexPropertyAccessor>);
  R::RegisterClass(ClassInfo<TStringList>());
  R::RegisterClass(ClassInfo<TStrings>());
}

}  // namespace Kestrix
