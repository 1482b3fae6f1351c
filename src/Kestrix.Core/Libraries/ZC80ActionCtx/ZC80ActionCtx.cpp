/*
 * Implements the automation objects that scripts create and call: a string list, a typed property
 * and the store that holds such properties, a list of variable names, a text file reader, and a
 * command-line argument and builder. A call finds its row in the class's DispatchMembers table,
 * whose handler unpacks the Variant arguments and calls the typed interface method, which in turn
 * takes the object's own lock around shared state. The store hands out references to its live
 * properties, while lists of names or lines are fresh copies. The argument and the builder keep no
 * text themselves but forward to the engine's objects. Registration at the end binds the classes
 * to their class ids in a startup step, which has to run before a script can create them by name.
 */
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"

#include <vector>

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "RTL/ComObj.h"
#include "RTL/DateUtils.h"
#include "RTL/Encoding.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

namespace {

using A = std::span<Variant>;

// No bounds check happens here. The handlers pass only indexes below the argument count declared
// in their table row; an optional argument goes through QuotedArg instead. Raise a row's count
// whenever its handler starts to read a further required argument.
String ArgText(A a, size_t i) { return a[i].AsString(); }
// Gives handlers of void methods a result. In a handler such as "return s.Clear(), Done();" the
// comma operator runs the call first and then yields this empty Variant, so these handlers have
// the same return type as those that deliver a value.
Variant Done() { return Variant(); }

// ---- Strings object -----------------------------------------------------------------------------------------

// A lock per object: scripts of parallel branches may share a list.
class TStringsObject : public TZCTableDispatchWrapper<TStringsObject>, public virtual IStringsObjectEx {
 public:
  // The lock covers one call at a time. A script that reads the count and then loops over the
  // indexes can still see the list change between two calls when another branch works on the same
  // object.
  Integer Get_Count() override {
    TLockGuard g(FLock);
    return FItems.Count();
  }
  String Get_Item(Integer index) override {
    TLockGuard g(FLock);
    return FItems.Strings(index);
  }
  void Set_Item(Integer index, const String& value) override {
    TLockGuard g(FLock);
    FItems.Put(index, value);
  }
  void Add(const String& value) override {
    TLockGuard g(FLock);
    FItems.Add(value);
  }
  void Insert(Integer index, const String& value) override {
    TLockGuard g(FLock);
    FItems.Insert(index, value);
  }
  void Delete(Integer index) override {
    TLockGuard g(FLock);
    FItems.Delete(index);
  }
  void Clear() override {
    TLockGuard g(FLock);
    FItems.Clear();
  }
  Integer IndexOf(const String& value) override {
    TLockGuard g(FLock);
    return FItems.IndexOf(value);
  }
  String Get_Text() override {
    TLockGuard g(FLock);
    return FItems.Text();
  }
  void Set_Text(const String& value) override {
    TLockGuard g(FLock);
    FItems.SetText(value);
  }
  String Get_CommaText() override {
    TLockGuard g(FLock);
    return FItems.CommaText();
  }
  void Set_CommaText(const String& value) override {
    TLockGuard g(FLock);
    FItems.SetCommaText(value);
  }
  String Get_Names(Integer index) override {
    TLockGuard g(FLock);
    // The range is tested here before the list is asked for a name. The other indexed members of
    // this class hand the index straight to TStringList and leave the check to it.
    if (index < 0 || index >= FItems.Count()) RaiseListIndexError(index);
    return FItems.Names(index);
  }
  String Get_Values(const String& name) override {
    TLockGuard g(FLock);
    return FItems.Values(name);
  }
  void Set_Values(const String& name, const String& value) override {
    TLockGuard g(FLock);
    FItems.SetValue(name, value);
  }
  // The file is read into a local list before the lock is taken, so slow disk access doesn't hold
  // up other users of the list, and a failed read leaves the present items as they were.
  void LoadFromFile(const String& fileName) override {
    TStringList lines;
    try {
      TFileReader::LoadFromFile(fileName, &lines);
    } catch (const Exception& e) {
      // Any read error is turned into an OLE error that carries E_FAIL and names the file, so the
      // caller gets a COM style failure with a readable message.
      throw EOleSysError(u"Cannot read " + fileName + u": " + e.Message(), E_FAIL);
    }
    TLockGuard g(FLock);
    // Replaces the whole content in one step under the lock, so another branch sees either the old
    // items or the new ones, not a mixture.
    FItems.Assign(lines);
  }

  // A row holds the member's name, its dispatch id, its kind, its argument count and the handler.
  // Ids run upwards from 200 in table order. Callers may hold on to an id once they have looked it
  // up, so give a new member the next free number rather than renumbering existing rows. The table
  // is a function-local static: it is built on the first call and shared by all instances.
  static const TDispatchTable<TStringsObject>& DispatchMembers() {
    using S = TStringsObject;
    static const TDispatchTable<S> table{
        {u"Get_Count", 200, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Count()); }},
        {u"Get_Item", 201, dkProperty, 1, [](S& s, A a) { return Variant(s.Get_Item(a[0].AsInteger())); }},
        {u"Set_Item", 202, dkMethod, 2, [](S& s, A a) { return s.Set_Item(a[0].AsInteger(), ArgText(a, 1)), Done(); }},
        {u"Add", 203, dkMethod, 1, [](S& s, A a) { return s.Add(ArgText(a, 0)), Done(); }},
        {u"Insert", 204, dkMethod, 2, [](S& s, A a) { return s.Insert(a[0].AsInteger(), ArgText(a, 1)), Done(); }},
        {u"Delete", 205, dkMethod, 1, [](S& s, A a) { return s.Delete(a[0].AsInteger()), Done(); }},
        {u"Clear", 206, dkMethod, 0, [](S& s, A) { return s.Clear(), Done(); }},
        {u"IndexOf", 207, dkMethod, 1, [](S& s, A a) { return Variant(s.IndexOf(ArgText(a, 0))); }},
        {u"Get_Text", 208, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Text()); }},
        {u"Set_Text", 209, dkMethod, 1, [](S& s, A a) { return s.Set_Text(ArgText(a, 0)), Done(); }},
        {u"Get_CommaText", 210, dkProperty, 0, [](S& s, A) { return Variant(s.Get_CommaText()); }},
        {u"Set_CommaText", 211, dkMethod, 1, [](S& s, A a) { return s.Set_CommaText(ArgText(a, 0)), Done(); }},
        {u"Get_Names", 212, dkProperty, 1, [](S& s, A a) { return Variant(s.Get_Names(a[0].AsInteger())); }},
        {u"Get_Values", 213, dkProperty, 1, [](S& s, A a) { return Variant(s.Get_Values(ArgText(a, 0))); }},
        {u"Set_Values", 214, dkMethod, 2, [](S& s, A a) { return s.Set_Values(ArgText(a, 0), ArgText(a, 1)), Done(); }},
        {u"LoadFromFile", 215, dkMethod, 1, [](S& s, A a) { return s.LoadFromFile(ArgText(a, 0)), Done(); }},
    };
    return table;
  }

 private:
  TCriticalSection FLock;
  TStringList FItems;
};

// ---- Property store -----------------------------------------------------------------------------------------

// Values are kept as text, so whatever was stored reads back unchanged; the typed form is made on request.
class TStoreProperty : public TZCTableDispatchWrapper<TStoreProperty>, public virtual IProperty {
 public:
  // Made by its class id: a nameless text property, empty.
  TStoreProperty() : TStoreProperty(String(), cPropTypeString, String()) {}
  // Members are initialized in the order of their declaration, not in the order written here.
  // FDefault is declared before FValue, so it copies the parameter before FValue moves it away.
  // Declaring FValue first would leave FDefault with a moved-from string. A new property thus
  // starts with its value equal to its default.
  TStoreProperty(String name, Integer propType, String value)
      : FName(std::move(name)), FPropType(propType), FDefault(value), FValue(std::move(value)) {}
  String Get_Name() override { return FName; }
  Integer Get_PropType() override { return FPropType; }
  String Get_ValueAsString() override { return Read(FValue); }
  void Set_ValueAsString(const String& value) override { Write(FValue, value); }
  // Converts the stored text to the declared type on every call. The text is fetched once under
  // the lock and then parsed from the local copy, so a parallel write can't change it halfway
  // through.
  Variant Get_Value() override {
    const String text = Get_ValueAsString();
    // Empty text is a real value for the two string types and comes back as an empty string. For
    // the other types there is nothing to parse, so the result is an unset Variant, which a script
    // can tell apart from 0 or False.
    if (text.empty()) return FPropType == cPropTypeString || FPropType == cPropTypeStrings ? Variant(text) : Variant();
    switch (FPropType) {
      case cPropTypeInteger: {
        Integer i = 0;
        // A failed parse is no error here: it leaves the switch and ends at the plain text. An
        // integer property holding "42" gives the number 42, while one holding "4x" gives the
        // string "4x".
        if (TryStrToInt(text, i)) return Variant(i);
        break;
      }
      case cPropTypeBoolean: {
        bool b = false;
        if (TryStrToBool(text, b)) return Variant(b);
        break;
      }
      case cPropTypeDateTime: {
        TDateTime d = 0;
        // VarFromDateTime makes a Variant of date type, so the caller can tell a date from the
        // plain number that a double property delivers.
        if (TryStrToDateTime(text, d)) return VarFromDateTime(d);
        break;
      }
      case cPropTypeDouble: {
        double d = 0;
        if (TryStrToFloat(text, d)) return Variant(d);
        break;
      }
      default:
        break;
    }
    // Reached by the string types, by types without a case above and by text that didn't parse as
    // its declared type.
    return Variant(text);
  }
  void Set_Value(const Variant& value) override { Set_ValueAsString(VarToStr(value)); }
  // Converts whatever text is stored without looking at FPropType, so it works on a string
  // property that holds digits. Unlike Get_Value it can't fall back to the text, so text that
  // isn't a number makes the conversion fail. The boolean and float getters work the same way.
  Integer Get_ValueAsInteger() override { return StrToInt(Get_ValueAsString()); }
  void Set_ValueAsInteger(Integer value) override { Set_ValueAsString(IntToStr(value)); }
  bool Get_ValueAsBoolean() override { return StrToBool(Get_ValueAsString()); }
  // The second argument asks for the words for true and false instead of numbers, which keeps the
  // stored text readable and lets StrToBool read it back.
  void Set_ValueAsBoolean(bool value) override { Set_ValueAsString(BoolToStr(value, true)); }
  double Get_ValueAsFloat() override { return StrToFloat(Get_ValueAsString()); }
  void Set_ValueAsFloat(double value) override { Set_ValueAsString(FloatToStr(value)); }
  // Accepts two spellings of a moment. Text that parses as a number is taken as the serial value
  // itself, in days with the time as the fraction, so "1.5" is returned as 1.5, one day and twelve
  // hours after the base date. Other text goes to StrToDateTime, which also reads what
  // Set_ValueAsDateTime writes.
  double Get_ValueAsDateTime() override {
    const String text = Get_ValueAsString();
    double d = 0;
    return TryStrToFloat(text, d) ? d : StrToDateTime(text);
  }
  void Set_ValueAsDateTime(double value) override { Set_ValueAsString(DateTimeToStr(value)); }
  String Get_DefaultValue() override { return FDefault; }
  bool Get_Hidden() override { return Read(FHidden); }
  void Set_Hidden(bool value) override { Write(FHidden, value); }
  bool Get_ReadOnly() override { return Read(FReadOnly); }
  void Set_ReadOnly(bool value) override { Write(FReadOnly, value); }
  String Get_Category() override { return Read(FCategory); }
  void Set_Category(const String& value) override { Write(FCategory, value); }
  String Get_Alias() override { return Read(FAlias); }
  void Set_Alias(const String& value) override { Write(FAlias, value); }
  String Get_Description() override { return Read(FDescription); }
  void Set_Description(const String& value) override { Write(FDescription, value); }
  Integer Get_StringSubType() override { return Read(FStringSubType); }
  void Set_StringSubType(Integer value) override { Write(FStringSubType, value); }
  String Get_FileFilter() override { return Read(FFileFilter); }
  void Set_FileFilter(const String& value) override { Write(FFileFilter, value); }
  bool Get_Encrypted() override { return Read(FEncrypted); }
  void Set_Encrypted(bool value) override { Write(FEncrypted, value); }

  // The typed setters convert the script's argument first and then store text through
  // Set_ValueAsString. Only Set_Value receives the Variant as it came and does the conversion to
  // text itself.
  static const TDispatchTable<TStoreProperty>& DispatchMembers() {
    using S = TStoreProperty;
    static const TDispatchTable<S> table{
        {u"Get_Name", 200, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Name()); }},
        {u"Get_PropType", 201, dkProperty, 0, [](S& s, A) { return Variant(s.Get_PropType()); }},
        {u"Get_ValueAsString", 202, dkProperty, 0, [](S& s, A) { return Variant(s.Get_ValueAsString()); }},
        {u"Set_ValueAsString", 203, dkMethod, 1, [](S& s, A a) { return s.Set_ValueAsString(ArgText(a, 0)), Done(); }},
        {u"Get_Value", 204, dkProperty, 0, [](S& s, A) { return s.Get_Value(); }},
        {u"Set_Value", 205, dkMethod, 1, [](S& s, A a) { return s.Set_Value(a[0]), Done(); }},
        {u"Get_ValueAsInteger", 206, dkProperty, 0, [](S& s, A) { return Variant(s.Get_ValueAsInteger()); }},
        {u"Set_ValueAsInteger", 207, dkMethod, 1, [](S& s, A a) { return s.Set_ValueAsInteger(a[0].AsInteger()), Done(); }},
        {u"Get_ValueAsBoolean", 208, dkProperty, 0, [](S& s, A) { return Variant(s.Get_ValueAsBoolean()); }},
        {u"Set_ValueAsBoolean", 209, dkMethod, 1, [](S& s, A a) { return s.Set_ValueAsBoolean(a[0].AsBoolean()), Done(); }},
        {u"Get_ValueAsFloat", 210, dkProperty, 0, [](S& s, A) { return Variant(s.Get_ValueAsFloat()); }},
        {u"Set_ValueAsFloat", 211, dkMethod, 1, [](S& s, A a) { return s.Set_ValueAsFloat(a[0].AsDouble()), Done(); }},
        {u"Get_ValueAsDateTime", 212, dkProperty, 0, [](S& s, A) { return Variant(s.Get_ValueAsDateTime()); }},
        {u"Set_ValueAsDateTime", 213, dkMethod, 1, [](S& s, A a) { return s.Set_ValueAsDateTime(a[0].AsDouble()), Done(); }},
        {u"Get_DefaultValue", 214, dkProperty, 0, [](S& s, A) { return Variant(s.Get_DefaultValue()); }},
        {u"Get_Hidden", 215, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Hidden()); }},
        {u"Set_Hidden", 216, dkMethod, 1, [](S& s, A a) { return s.Set_Hidden(a[0].AsBoolean()), Done(); }},
        {u"Get_ReadOnly", 217, dkProperty, 0, [](S& s, A) { return Variant(s.Get_ReadOnly()); }},
        {u"Set_ReadOnly", 218, dkMethod, 1, [](S& s, A a) { return s.Set_ReadOnly(a[0].AsBoolean()), Done(); }},
        {u"Get_Category", 219, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Category()); }},
        {u"Set_Category", 220, dkMethod, 1, [](S& s, A a) { return s.Set_Category(ArgText(a, 0)), Done(); }},
        {u"Get_Alias", 221, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Alias()); }},
        {u"Set_Alias", 222, dkMethod, 1, [](S& s, A a) { return s.Set_Alias(ArgText(a, 0)), Done(); }},
        {u"Get_Description", 223, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Description()); }},
        {u"Set_Description", 224, dkMethod, 1, [](S& s, A a) { return s.Set_Description(ArgText(a, 0)), Done(); }},
        {u"Get_StringSubType", 225, dkProperty, 0, [](S& s, A) { return Variant(s.Get_StringSubType()); }},
        {u"Set_StringSubType", 226, dkMethod, 1, [](S& s, A a) { return s.Set_StringSubType(a[0].AsInteger()), Done(); }},
        {u"Get_FileFilter", 227, dkProperty, 0, [](S& s, A) { return Variant(s.Get_FileFilter()); }},
        {u"Set_FileFilter", 228, dkMethod, 1, [](S& s, A a) { return s.Set_FileFilter(ArgText(a, 0)), Done(); }},
        {u"Get_Encrypted", 229, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Encrypted()); }},
        {u"Set_Encrypted", 230, dkMethod, 1, [](S& s, A a) { return s.Set_Encrypted(a[0].AsBoolean()), Done(); }},
    };
    return table;
  }

 private:
  // Returns a copy made while the lock is held. Returning a reference instead would let the caller
  // read the field after the lock is gone, while a parallel Write replaces it.
  template <class T>
  T Read(const T& field) {
    TLockGuard g(FLock);
    return field;
  }
  // Both parameters share the type T, so the value has to match the field's type exactly; a
  // mismatch fails to compile instead of converting silently. The setters for mutable fields end
  // here, either directly or through Set_ValueAsString.
  template <class T>
  void Write(T& field, const T& value) {
    TLockGuard g(FLock);
    field = value;
  }
  // The three const fields are fixed at construction, and so their getters read them without the
  // lock. TPropertyStore depends on this for the name: its search calls Get_Name while holding the
  // store's lock and takes no second lock by doing so.
  const String FName;
  const Integer FPropType;
  const String FDefault;
  TCriticalSection FLock;
  String FValue;
  bool FHidden = false;
  bool FReadOnly = false;
  String FCategory;
  String FAlias;
  String FDescription;
  Integer FStringSubType = 0;
  String FFileFilter;
  bool FEncrypted = false;
};

// An ordered list of properties that offers reading and building through two interfaces on the
// same object. The store's lock guards only the list itself; the values are guarded by the lock
// inside each property.
class TPropertyStore : public TZCTableDispatchWrapper<TPropertyStore>,
                       public virtual IPropertyStore,
                       public virtual IPropertyStoreBuilder {
 public:
  Integer Get_Count() override {
    TLockGuard g(FLock);
    return static_cast<Integer>(FItems.size());
  }
  // Returns a reference to the stored property, not a copy, so a change made through it shows up
  // in the store. The reference stays usable after the property has been removed from the list.
  Ref<IProperty> Get_Item(Integer index) override {
    TLockGuard g(FLock);
    if (index < 0 || index >= static_cast<Integer>(FItems.size())) RaiseListIndexError(index);
    return FItems[static_cast<size_t>(index)];
  }
  // An unknown name gives null here, whereas the accessors that read or write a value by name
  // raise an error through Named. Use this one, or HasProperty, when a missing property is an
  // ordinary case.
  Ref<IProperty> Get_ItemByName(const String& name) override {
    TLockGuard g(FLock);
    const Integer i = Find(name);
    return i < 0 ? nullptr : FItems[static_cast<size_t>(i)];
  }
  Integer IndexOf(const String& name) override {
    TLockGuard g(FLock);
    return Find(name);
  }
  // The store's lock is released again before the property is read or written, because Named
  // returns a reference of its own. If another branch removes the property in between, the call
  // still completes on the detached object.
  Variant Get_ValueByName(const String& name) override { return Named(name)->Get_Value(); }
  void Set_ValueByName(const String& name, const Variant& value) override { Named(name)->Set_Value(value); }
  String Get_ValueAsStringByName(const String& name) override { return Named(name)->Get_ValueAsString(); }
  void Set_ValueAsStringByName(const String& name, const String& value) override {
    Named(name)->Set_ValueAsString(value);
  }
  Integer Get_ValueAsIntegerByName(const String& name) override { return Named(name)->Get_ValueAsInteger(); }
  bool Get_ValueAsBooleanByName(const String& name) override { return Named(name)->Get_ValueAsBoolean(); }
  double Get_ValueAsFloatByName(const String& name) override { return Named(name)->Get_ValueAsFloat(); }
  double Get_ValueAsDateTimeByName(const String& name) override { return Named(name)->Get_ValueAsDateTime(); }
  bool HasProperty(const String& name) override { return IndexOf(name) >= 0; }
  // Builds a new list on each call, in the order of the store. Editing that list doesn't rename,
  // add or remove properties.
  Ref<IStringsObject> Get_Names() override {
    Ref<IStringsObject> names = Make<TStringsObject>();
    for (const Ref<IProperty>& p : Snapshot()) names->Add(p->Get_Name());
    return names;
  }
  // Writes one "name=value" line for each property, closing the last line too: Host with "web" and
  // Port with "80" give "Host=web", CR LF, "Port=80", CR LF. An empty store gives empty text.
  String Get_Text() override {
    String text;
    for (const Ref<IProperty>& p : Snapshot()) text += p->Get_Name() + u"=" + p->Get_ValueAsString() + u"\r\n";
    return text;
  }
  // Copies values only where both stores know the name. With A=1 and B=2 here and B=5 and C=7 in
  // the source, the result is A=1 and B=5; C is not added. Type, default and the other attributes
  // stay as they are, since only the text is carried over. A null source changes nothing.
  void AssignValues(const Ref<IPropertyStore>& source) override {
    if (!source) return;
    for (const Ref<IProperty>& p : Snapshot())
      if (const Ref<IProperty> other = source->Get_ItemByName(p->Get_Name())) p->Set_ValueAsString(other->Get_ValueAsString());
  }
  void Clear() override {
    std::vector<Ref<IProperty>> dropped;  // released outside the lock
    // Has to stay below the declaration of dropped. Locals are destroyed in reverse order, so the
    // guard unlocks first and the properties are released afterwards, without keeping other users
    // of the store waiting.
    TLockGuard g(FLock);
    dropped.swap(FItems);
  }
  // The default is turned into text once and becomes both the default and the first value. Names
  // are not checked for duplicates: with two properties of the same name, lookups find the one
  // added first, and the second becomes reachable by name once the first is removed. The returned
  // reference is the stored object, so the caller can go on to set its category, alias and so on.
  Ref<IProperty> AddProperty(const String& name, Integer propType, const Variant& defaultValue) override {
    Ref<IProperty> p = Make<TStoreProperty>(name, propType, VarToStr(defaultValue));
    TLockGuard g(FLock);
    FItems.push_back(p);
    return p;
  }
  bool RemoveProperty(const String& name) override {
    // Takes over the reference before the entry is erased and is declared above the guard, so that
    // if this was the last reference, the property is destroyed after the lock is released.
    Ref<IProperty> dropped;
    TLockGuard g(FLock);
    const Integer i = Find(name);
    if (i < 0) return false;
    dropped = FItems[static_cast<size_t>(i)];
    FItems.erase(FItems.begin() + i);
    return true;
  }

  // Results that are objects are wrapped with FromDispatch so the script can call on into them.
  // One numbering serves both interfaces, and so the builder's ids continue where the store's end.
  static const TDispatchTable<TPropertyStore>& DispatchMembers() {
    using S = TPropertyStore;
    static const TDispatchTable<S> table{
        {u"Get_Count", 200, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Count()); }},
        {u"Get_Item", 201, dkProperty, 1, [](S& s, A a) { return Variant::FromDispatch(s.Get_Item(a[0].AsInteger())); }},
        {u"Get_ItemByName", 202, dkProperty, 1, [](S& s, A a) { return Variant::FromDispatch(s.Get_ItemByName(ArgText(a, 0))); }},
        {u"IndexOf", 203, dkMethod, 1, [](S& s, A a) { return Variant(s.IndexOf(ArgText(a, 0))); }},
        {u"Get_ValueByName", 204, dkProperty, 1, [](S& s, A a) { return s.Get_ValueByName(ArgText(a, 0)); }},
        {u"Set_ValueByName", 205, dkMethod, 2, [](S& s, A a) { return s.Set_ValueByName(ArgText(a, 0), a[1]), Done(); }},
        {u"Get_ValueAsStringByName", 206, dkProperty, 1, [](S& s, A a) { return Variant(s.Get_ValueAsStringByName(ArgText(a, 0))); }},
        {u"Set_ValueAsStringByName", 207, dkMethod, 2, [](S& s, A a) { return s.Set_ValueAsStringByName(ArgText(a, 0), ArgText(a, 1)), Done(); }},
        {u"Get_ValueAsIntegerByName", 208, dkProperty, 1, [](S& s, A a) { return Variant(s.Get_ValueAsIntegerByName(ArgText(a, 0))); }},
        {u"Get_ValueAsBooleanByName", 209, dkProperty, 1, [](S& s, A a) { return Variant(s.Get_ValueAsBooleanByName(ArgText(a, 0))); }},
        {u"Get_ValueAsFloatByName", 210, dkProperty, 1, [](S& s, A a) { return Variant(s.Get_ValueAsFloatByName(ArgText(a, 0))); }},
        {u"Get_ValueAsDateTimeByName", 211, dkProperty, 1, [](S& s, A a) { return Variant(s.Get_ValueAsDateTimeByName(ArgText(a, 0))); }},
        {u"HasProperty", 212, dkMethod, 1, [](S& s, A a) { return Variant(s.HasProperty(ArgText(a, 0))); }},
        {u"Get_Names", 213, dkProperty, 0, [](S& s, A) { return Variant::FromDispatch(s.Get_Names()); }},
        {u"Get_Text", 214, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Text()); }},
        {u"AssignValues", 215, dkMethod, 1, [](S& s, A a) { return s.AssignValues(Supports<IPropertyStore>(VariantInterface(a[0]))), Done(); }},
        // The builder's members follow the store's.
        {u"Clear", 216, dkMethod, 0, [](S& s, A) { return s.Clear(), Done(); }},
        {u"AddProperty", 217, dkMethod, 3, [](S& s, A a) { return Variant::FromDispatch(s.AddProperty(ArgText(a, 0), a[1].AsInteger(), a[2])); }},
        {u"RemoveProperty", 218, dkMethod, 1, [](S& s, A a) { return Variant(s.RemoveProperty(ArgText(a, 0))); }},
    };
    return table;
  }

 private:
  // Expects the caller to hold FLock. The search is linear and ignores case, so "Path" and "PATH"
  // name the same property, and the first match wins. The result is an index, or -1 when there is
  // no match.
  Integer Find(const String& name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (AnsiSameText(FItems[i]->Get_Name(), name)) return static_cast<Integer>(i);
    return -1;
  }
  // Takes the lock through Get_ItemByName, so call it without holding FLock. The result is not
  // null, which lets the accessors above use it without a test.
  Ref<IProperty> Named(const String& name) {
    Ref<IProperty> p = Get_ItemByName(name);
    if (!p) throw EListError(u"Property not found: " + name);
    return p;
  }
  // Copies the references, not the properties. Loops over the copy can then call into properties
  // or another store without holding this store's lock, and a parallel add or remove can't
  // invalidate their iterators. A property removed meanwhile is still visited.
  std::vector<Ref<IProperty>> Snapshot() {
    TLockGuard g(FLock);
    return FItems;
  }
  TCriticalSection FLock;
  std::vector<Ref<IProperty>> FItems;
};

// ---- Variables list -----------------------------------------------------------------------------------------

class TVariablesList : public TZCTableDispatchWrapper<TVariablesList>,
                       public virtual IVariablesList,
                       public virtual IVariablesListBuilder {
 public:
  Integer Get_Count() override {
    TLockGuard g(FLock);
    return static_cast<Integer>(FNames.size());
  }
  String Get_Item(Integer index) override {
    TLockGuard g(FLock);
    if (index < 0 || index >= static_cast<Integer>(FNames.size())) RaiseListIndexError(index);
    return FNames[static_cast<size_t>(index)];
  }
  // Appends the name as given: order is kept and a repeated name is stored again. The list holds
  // names only, without values, and has no member to remove one.
  void AddVariable(const String& name) override {
    TLockGuard g(FLock);
    FNames.push_back(name);
  }

  static const TDispatchTable<TVariablesList>& DispatchMembers() {
    using S = TVariablesList;
    static const TDispatchTable<S> table{
        {u"Get_Count", 200, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Count()); }},
        {u"Get_Item", 201, dkProperty, 1, [](S& s, A a) { return Variant(s.Get_Item(a[0].AsInteger())); }},
        {u"AddVariable", 202, dkMethod, 1, [](S& s, A a) { return s.AddVariable(ArgText(a, 0)), Done(); }},
    };
    return table;
  }

 private:
  TCriticalSection FLock;
  TStringDynArray FNames;
};

// ---- File reader --------------------------------------------------------------------------------------------

class TFileReaderObject : public TZCTableDispatchWrapper<TFileReaderObject>, public virtual IFileReader {
 public:
  // Reads, decodes and splits the file into locals first and stores the results only at the end.
  // If the read fails, the object keeps the file loaded before.
  void LoadFromFile(const String& fileName) override {
    TEncoding* encoding = nullptr;
    bool bom = false;
    String text;
    try {
      text = TFileReader::LoadFromFile(fileName, encoding, bom);
    } catch (const Exception& e) {
      throw EOleSysError(u"Cannot read " + fileName + u": " + e.Message(), E_FAIL);
    }
    TStringList lines;
    // The split needs the text, so it has to come before the text is moved into FText below.
    lines.SetText(text);
    // One lock spans all five assignments, so file name, text, lines, encoding and byte order mark
    // belong to the same file whenever another branch reads one of them.
    TLockGuard g(FLock);
    FFileName = fileName;
    FText = std::move(text);
    FLines = lines.ToStringArray();
    FEncoding = EncodingName(encoding);
    FHasBOM = bom;
  }
  String Get_FileName() override {
    TLockGuard g(FLock);
    return FFileName;
  }
  String Get_Text() override {
    TLockGuard g(FLock);
    return FText;
  }
  Integer Get_LineCount() override {
    TLockGuard g(FLock);
    return static_cast<Integer>(FLines.size());
  }
  String Get_Line(Integer index) override {
    TLockGuard g(FLock);
    if (index < 0 || index >= static_cast<Integer>(FLines.size())) RaiseListIndexError(index);
    return FLines[static_cast<size_t>(index)];
  }
  // Copies the lines into a new list, so the script may change it without affecting the reader.
  // The new list takes its own lock on each Add, but nobody else holds a reference to it yet, so
  // there is nothing to wait for.
  Ref<IStringsObject> Get_Lines() override {
    Ref<IStringsObject> lines = Make<TStringsObject>();
    TLockGuard g(FLock);
    for (const String& line : FLines) lines->Add(line);
    return lines;
  }
  String Get_Encoding() override {
    TLockGuard g(FLock);
    return FEncoding;
  }
  bool Get_HasByteOrderMark() override {
    TLockGuard g(FLock);
    return FHasBOM;
  }
  // Counts the units of the decoded text in memory, not the bytes of the file. A UTF-8 file with
  // accented letters is therefore longer on disk than the number returned here.
  Integer Get_Length() override {
    TLockGuard g(FLock);
    return static_cast<Integer>(FText.size());
  }
  // Brings the object back to its state before the first load. The encoding is then empty, which
  // differs from "ANSI", the name given to a loaded file whose encoding isn't one of the three
  // Unicode forms known here.
  void Clear() override {
    TLockGuard g(FLock);
    FFileName.clear();
    FText.clear();
    FLines.clear();
    FEncoding.clear();
    FHasBOM = false;
  }

  static const TDispatchTable<TFileReaderObject>& DispatchMembers() {
    using S = TFileReaderObject;
    static const TDispatchTable<S> table{
        {u"LoadFromFile", 200, dkMethod, 1, [](S& s, A a) { return s.LoadFromFile(ArgText(a, 0)), Done(); }},
        {u"Get_FileName", 201, dkProperty, 0, [](S& s, A) { return Variant(s.Get_FileName()); }},
        {u"Get_Text", 202, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Text()); }},
        {u"Get_LineCount", 203, dkProperty, 0, [](S& s, A) { return Variant(s.Get_LineCount()); }},
        {u"Get_Line", 204, dkProperty, 1, [](S& s, A a) { return Variant(s.Get_Line(a[0].AsInteger())); }},
        {u"Get_Lines", 205, dkProperty, 0, [](S& s, A) { return Variant::FromDispatch(s.Get_Lines()); }},
        {u"Get_Encoding", 206, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Encoding()); }},
        {u"Get_HasByteOrderMark", 207, dkProperty, 0, [](S& s, A) { return Variant(s.Get_HasByteOrderMark()); }},
        {u"Get_Length", 208, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Length()); }},
        {u"Clear", 209, dkMethod, 0, [](S& s, A) { return s.Clear(), Done(); }},
    };
    return table;
  }

 private:
  // Compares by identity with the shared encoding instances, not by code page. An equivalent
  // encoding held in a separate object would not match and would be reported as "ANSI", as is
  // anything else not listed.
  static String EncodingName(TEncoding* encoding) {
    if (encoding == TEncoding::UTF8()) return u"UTF-8";
    if (encoding == TEncoding::Unicode()) return u"UTF-16";
    if (encoding == TEncoding::BigEndianUnicode()) return u"UTF-16BE";
    return u"ANSI";
  }
  TCriticalSection FLock;
  String FFileName;
  String FText;
  TStringDynArray FLines;
  String FEncoding;
  bool FHasBOM = false;
};

// ---- Argument and command-line builder ------------------------------------------------------------------------

using ICOMArgument = ZC80CustomActionInterfaces::IArgument;
using ICOMCommandLineBuilder = ZC80CustomActionInterfaces::ICommandLineBuilder;

// A quoting mode as the COM interfaces pass it: the ordinal of the engine's TQuoted.
TQuoted QuotedOf(Integer value) {
  // Without this test the cast would turn any number a script passes into a TQuoted that matches
  // no enumerator. The upper bound is qtAutoDouble, so a mode declared after it would be refused
  // here until the bound is moved.
  if (value < 0 || value > static_cast<Integer>(TQuoted::qtAutoDouble))
    throw EOleSysError(u"Invalid quoting: " + IntToStr(value), E_INVALIDARG);
  return static_cast<TQuoted>(value);
}

// Every member of an object over one of the engine's own runs under the object's lock.
class TLockedCalls {
 protected:
  // The result is built before the guard is destroyed, so a returned string is copied while the
  // lock is still held. The return type follows the callable, so void setters work as well, and an
  // exception releases the lock on its way out. The callables used here go to the engine's object
  // or to private helpers, not to other public members, so the lock isn't taken twice.
  template <class F>
  auto Locked(F&& f) -> decltype(f()) {
    TLockGuard g(FLock);
    return f();
  }

 private:
  TCriticalSection FLock;
};

// Over the engine's own argument, so it renders as a builder's arguments do.
class TArgumentObject : public TZCTableDispatchWrapper<TArgumentObject>,
                        public virtual ICOMArgument,
                        private TLockedCalls {
 public:
  // Starts with an empty name and value, because creation by class id passes no arguments. The
  // script fills in the rest through the setters.
  TArgumentObject() : FArgument(Make<TArgument>(String(), String())) {}
  String Get_Name() override { return Locked([&] { return FArgument->GetName(); }); }
  void Set_Name(const String& value) override { Locked([&] { FArgument->SetName(value); }); }
  String Get_Value() override { return Locked([&] { return FArgument->GetValue(); }); }
  void Set_Value(const String& value) override { Locked([&] { FArgument->SetValue(value); }); }
  Integer Get_Quoted() override { return Locked([&] { return static_cast<Integer>(FArgument->GetQuoted()); }); }
  // The mode is checked before the lock is taken and before anything changes, so an invalid number
  // raises an error and leaves the argument with its former quoting.
  void Set_Quoted(Integer value) override {
    const TQuoted quoted = QuotedOf(value);
    Locked([&] { FArgument->SetQuoted(quoted); });
  }
  String Get_NameSep() override { return Locked([&] { return FArgument->GetNameSep(); }); }
  void Set_NameSep(const String& value) override { Locked([&] { FArgument->SetNameSep(value); }); }
  String Get_Sep() override { return Locked([&] { return FArgument->GetSep(); }); }
  void Set_Sep(const String& value) override { Locked([&] { FArgument->SetSep(value); }); }
  bool Get_QuoteName() override { return Locked([&] { return FArgument->GetQuoteName(); }); }
  void Set_QuoteName(bool value) override { Locked([&] { FArgument->SetQuoteName(value); }); }
  bool Get_IsPassword() override { return Locked([&] { return FArgument->IsPassword(); }); }
  void Set_IsPassword(bool value) override { Locked([&] { FArgument->SetIsPassword(value); }); }
  String GetAsString() override { return Locked([&] { return FArgument->GetAsString(); }); }
  String GetAsLogString() override { return Locked([&] { return FArgument->GetAsLogString(); }); }

  static const TDispatchTable<TArgumentObject>& DispatchMembers() {
    using S = TArgumentObject;
    static const TDispatchTable<S> table{
        {u"Get_Name", 200, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Name()); }},
        {u"Set_Name", 201, dkMethod, 1, [](S& s, A a) { return s.Set_Name(ArgText(a, 0)), Done(); }},
        {u"Get_Value", 202, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Value()); }},
        {u"Set_Value", 203, dkMethod, 1, [](S& s, A a) { return s.Set_Value(ArgText(a, 0)), Done(); }},
        {u"Get_Quoted", 204, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Quoted()); }},
        {u"Set_Quoted", 205, dkMethod, 1, [](S& s, A a) { return s.Set_Quoted(a[0].AsInteger()), Done(); }},
        {u"Get_NameSep", 206, dkProperty, 0, [](S& s, A) { return Variant(s.Get_NameSep()); }},
        {u"Set_NameSep", 207, dkMethod, 1, [](S& s, A a) { return s.Set_NameSep(ArgText(a, 0)), Done(); }},
        {u"Get_Sep", 208, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Sep()); }},
        {u"Set_Sep", 209, dkMethod, 1, [](S& s, A a) { return s.Set_Sep(ArgText(a, 0)), Done(); }},
        {u"Get_QuoteName", 210, dkProperty, 0, [](S& s, A) { return Variant(s.Get_QuoteName()); }},
        {u"Set_QuoteName", 211, dkMethod, 1, [](S& s, A a) { return s.Set_QuoteName(a[0].AsBoolean()), Done(); }},
        {u"Get_IsPassword", 212, dkProperty, 0, [](S& s, A) { return Variant(s.Get_IsPassword()); }},
        {u"Set_IsPassword", 213, dkMethod, 1, [](S& s, A a) { return s.Set_IsPassword(a[0].AsBoolean()), Done(); }},
        {u"GetAsString", 214, dkMethod, 0, [](S& s, A) { return Variant(s.GetAsString()); }},
        {u"GetAsLogString", 215, dkMethod, 0, [](S& s, A) { return Variant(s.GetAsLogString()); }},
    };
    return table;
  }

 private:
  // The engine's object stays private to this wrapper and isn't handed out, so access to it passes
  // through the lock.
  Ref<TArgument> FArgument;
};

// Over the engine's own builder, so a program started for a user action gets the same quoting and its log the
// same masking of passwords.
class TCommandLineBuilderObject : public TZCTableDispatchWrapper<TCommandLineBuilderObject>,
                                  public virtual ICOMCommandLineBuilder,
                                  private TLockedCalls {
 public:
  TCommandLineBuilderObject() : FLine(Make<TCommandLine>()) {}
  String Get_DefValueSep() override { return Locked([&] { return FLine->GetDefValueSep(); }); }
  void Set_DefValueSep(const String& value) override { Locked([&] { FLine->SetDefValueSep(value); }); }
  String Get_DefArgSep() override { return Locked([&] { return FLine->GetDefArgSep(); }); }
  void Set_DefArgSep(const String& value) override { Locked([&] { FLine->SetDefArgSep(value); }); }
  String GetAsString() override { return Locked([&] { return FLine->GetAsString(); }); }
  // This is the form to write to a log. GetAsString gives the text for starting the program, and
  // so must not be logged when the line holds password arguments.
  String GetAsLogString() override { return Locked([&] { return FLine->GetAsLogString(); }); }
  // QuotedOf runs while the parameters for the engine call are being evaluated, so a bad quoting
  // mode raises an error before the line is touched. The other methods that add an argument follow
  // the same order.
  void AddArgument(const String& name, const String& value, Integer quoted) override {
    Locked([&] { FLine->AddArgument(name, value, QuotedOf(quoted)); });
  }
  void AddPasswordArgument(const String& name, const String& value, Integer quoted) override {
    Locked([&] { FLine->AddPasswordArgument(name, value, QuotedOf(quoted)); });
  }
  // The engine's result is reduced to true or false, so the script learns the outcome without
  // getting a reference to the engine's argument, through which it could bypass the lock.
  bool AddArgumentBefore(const String& beforeName, const String& name, const String& value, Integer quoted) override {
    return Locked([&] { return static_cast<bool>(FLine->AddArgumentBefore(beforeName, name, value, QuotedOf(quoted))); });
  }
  bool AddArgumentAfter(const String& afterName, const String& name, const String& value, Integer quoted) override {
    return Locked([&] { return static_cast<bool>(FLine->AddArgumentAfter(afterName, name, value, QuotedOf(quoted))); });
  }
  void RemoveArgument(const String& name) override { Locked([&] { FLine->RemoveArgument2(name); }); }
  Integer Get_Count() override { return Locked([&] { return FLine->GetCount(); }); }
  String Get_ArgumentName(Integer index) override { return Locked([&] { return At(index)->GetName(); }); }
  String Get_ArgumentValue(Integer index) override { return Locked([&] { return At(index)->GetValue(); }); }
  void Set_ArgumentValue(Integer index, const String& value) override {
    Locked([&] { At(index)->SetValue(value); });
  }
  // Compares names exactly, including case, unlike the property store. The whole search runs under
  // one lock, so count and entries match each other. The first match is returned, or -1 if there
  // is none. The index loses its meaning once an argument is inserted or removed before it.
  Integer IndexOfArgument(const String& name) override {
    return Locked([&] {
      for (Integer i = 0; i < FLine->GetCount(); ++i)
        if (FLine->GetArgument(i)->GetName() == name) return i;
      return -1;
    });
  }
  void Clear() override { Locked([&] { FLine->Clear(); }); }
  bool Get_IsPassword(Integer index) override {
    return Locked([&] {
      // At returns the general argument interface, while the password flag is asked of TArgument,
      // hence the cast; an argument of another class counts as no password. The reference from At
      // ends with this statement, so the raw pointer relies on the line still holding the
      // argument, and the lock keeps other calls from removing it meanwhile.
      const auto* argument = dynamic_cast<const TArgument*>(At(index).get());
      return argument && argument->IsPassword();
    });
  }

  // The rows that add an argument declare one argument fewer than the method takes, because
  // quoting may be omitted. AddArgument declares 2: called with two values it uses the default
  // mode, called with three it uses the third.
  static const TDispatchTable<TCommandLineBuilderObject>& DispatchMembers() {
    using S = TCommandLineBuilderObject;
    static const TDispatchTable<S> table{
        {u"Get_DefValueSep", 200, dkProperty, 0, [](S& s, A) { return Variant(s.Get_DefValueSep()); }},
        {u"Set_DefValueSep", 201, dkMethod, 1, [](S& s, A a) { return s.Set_DefValueSep(ArgText(a, 0)), Done(); }},
        {u"Get_DefArgSep", 202, dkProperty, 0, [](S& s, A) { return Variant(s.Get_DefArgSep()); }},
        {u"Set_DefArgSep", 203, dkMethod, 1, [](S& s, A a) { return s.Set_DefArgSep(ArgText(a, 0)), Done(); }},
        {u"GetAsString", 204, dkMethod, 0, [](S& s, A) { return Variant(s.GetAsString()); }},
        {u"GetAsLogString", 205, dkMethod, 0, [](S& s, A) { return Variant(s.GetAsLogString()); }},
        {u"AddArgument", 206, dkMethod, 2, [](S& s, A a) { return s.AddArgument(ArgText(a, 0), ArgText(a, 1), QuotedArg(a, 2)), Done(); }},
        {u"AddPasswordArgument", 207, dkMethod, 2, [](S& s, A a) { return s.AddPasswordArgument(ArgText(a, 0), ArgText(a, 1), QuotedArg(a, 2)), Done(); }},
        {u"AddArgumentBefore", 208, dkMethod, 3, [](S& s, A a) { return Variant(s.AddArgumentBefore(ArgText(a, 0), ArgText(a, 1), ArgText(a, 2), QuotedArg(a, 3))); }},
        {u"AddArgumentAfter", 209, dkMethod, 3, [](S& s, A a) { return Variant(s.AddArgumentAfter(ArgText(a, 0), ArgText(a, 1), ArgText(a, 2), QuotedArg(a, 3))); }},
        {u"RemoveArgument", 210, dkMethod, 1, [](S& s, A a) { return s.RemoveArgument(ArgText(a, 0)), Done(); }},
        {u"Get_Count", 211, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Count()); }},
        {u"Get_ArgumentName", 212, dkProperty, 1, [](S& s, A a) { return Variant(s.Get_ArgumentName(a[0].AsInteger())); }},
        {u"Get_ArgumentValue", 213, dkProperty, 1, [](S& s, A a) { return Variant(s.Get_ArgumentValue(a[0].AsInteger())); }},
        {u"Set_ArgumentValue", 214, dkMethod, 2, [](S& s, A a) { return s.Set_ArgumentValue(a[0].AsInteger(), ArgText(a, 1)), Done(); }},
        {u"IndexOfArgument", 215, dkMethod, 1, [](S& s, A a) { return Variant(s.IndexOfArgument(ArgText(a, 0))); }},
        {u"Clear", 216, dkMethod, 0, [](S& s, A) { return s.Clear(), Done(); }},
        {u"Get_IsPassword", 217, dkProperty, 1, [](S& s, A a) { return Variant(s.Get_IsPassword(a[0].AsInteger())); }},
    };
    return table;
  }

 private:
  // The quoting argument may be left out: automatic double quotes.
  static Integer QuotedArg(A a, size_t i) {
    return a.size() > i ? a[i].AsInteger() : static_cast<Integer>(TQuoted::qtAutoDouble);
  }
  // Call it inside Locked, as it takes no lock itself. It turns the null that marks a missing
  // argument into a list index error, so callers can use the result directly.
  Ref<IArgument> At(Integer index) {
    Ref<IArgument> argument = FLine->GetArgument(index);
    if (!argument) RaiseListIndexError(index);
    return argument;
  }
  Ref<TCommandLine> FLine;
};

}  // namespace

// ---- Registration -------------------------------------------------------------------------------------------

namespace {

// Adds IDispatch to the interfaces of each class, which is what lets scripts call members by name.
// The factory gets the type but no constructor arguments, so TImpl needs a default constructor;
// TStoreProperty has one for this reason.
template <class TImpl, class... TIfaces>
void RegisterActionCtxClass(const TGUID& clsid, const char16_t* progID) {
  RegisterComClass(clsid, progID, Ref<IClassFactory>(Make<TComClassFactory<TImpl, IDispatch, TIfaces...>>()));
}

// The program ids are the names scripts use to create the objects, so changing one breaks the
// scripts that use it. The interfaces listed for a class must be ones that it implements.
void RegisterActionCtxClasses() {
  RegisterActionCtxClass<TStringsObject, IStringsObject, IStringsObjectEx>(CLASS_CoStringsImpl,
                                                                            u"ZC80ActionCtx.StringsImpl");
  // The same implementation under a second class id. Objects made through either id behave alike,
  // and a change to TStringsObject affects both.
  RegisterActionCtxClass<TStringsObject, IStringsObject, IStringsObjectEx>(CLASS_CoIteratorItemsImpl,
                                                                            u"ZC80ActionCtx.IteratorItemsImpl");
  RegisterActionCtxClass<TStoreProperty, IProperty>(CLASS_CoPropertyImpl, u"ZC80ActionCtx.PropertyImpl");
  RegisterActionCtxClass<TPropertyStore, IPropertyStore, IPropertyStoreBuilder>(CLASS_CoPropertyStoreImpl,
                                                                                 u"ZC80ActionCtx.PropertyStoreImpl");
  RegisterActionCtxClass<TVariablesList, IVariablesList, IVariablesListBuilder>(CLASS_CoVariablesList,
                                                                                 u"ZC80ActionCtx.VariablesList");
  RegisterActionCtxClass<TFileReaderObject, IFileReader>(CLASS_CoFileReaderImpl, u"ZC80ActionCtx.FileReaderImpl");
  RegisterActionCtxClass<TArgumentObject, ICOMArgument>(CLASS_CoArgument, u"ZC80ActionCtx.Argument");
  RegisterActionCtxClass<TCommandLineBuilderObject, ICOMCommandLineBuilder>(CLASS_CoCommandLineBuilder,
                                                                             u"ZC80ActionCtx.CommandLineBuilder");
}
// Nothing here calls the registration directly; it is attached to the ComClasses startup step.
// Objects made in code with Make, such as the lists returned by Get_Names and Get_Lines, don't
// depend on it.
KX_STARTUP_STEP(TStartupStep::ComClasses, RegisterActionCtxClasses);

}  // namespace

}  // namespace Kestrix
