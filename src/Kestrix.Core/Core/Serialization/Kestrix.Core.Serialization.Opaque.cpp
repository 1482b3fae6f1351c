#include "Core/Serialization/Kestrix.Core.Serialization.Opaque.h"

#include <mutex>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

// The stored lines as one text for the deep copy, which carries published properties only: each line is its
// form letter and name, then its value, as two fields separated by a blank. Blanks, backslashes and control
// characters inside a field are written as a backslash and two hex digits, so no field holds a blank.
void AppendField(String& out, const String& text) {
  static constexpr char16_t hex[] = u"0123456789ABCDEF";
  for (Char c : text) {
    if (c <= u' ' || c == u'\\') {
      out += u'\\';
      out += hex[(c >> 4) & 15];
      out += hex[c & 15];
    } else {
      out += c;
    }
  }
}

Integer HexDigit(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

String ReadField(const String& text, size_t& pos) {
  String out;
  while (pos < text.size() && text[pos] != u' ') {
    const Char c = text[pos++];
    if (c == u'\\' && pos + 1 < text.size()) {
      const Integer hi = HexDigit(text[pos]), lo = HexDigit(text[pos + 1]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<Char>(hi * 16 + lo);
        pos += 2;
        continue;
      }
    }
    out += c;
  }
  if (pos < text.size()) ++pos;  // the separator
  return out;
}

constexpr Char FormLetter(TOpaqueValueForm form) {
  return form == TOpaqueValueForm::ofQuoted ? u'q' : form == TOpaqueValueForm::ofScript ? u's' : u'p';
}

}  // namespace

String OpaqueObjectCannotRunMessage(const String& storedName) {
  return u"Cannot run \"" + storedName + u"\": no action class of that name is registered (is its package installed?)";
}

class TZCOpaqueObject : public TZCAction, public virtual ISerializeAs, public virtual IOpaqueObject {
  KX_REFLECT(TZCOpaqueObject)

 public:
  // ISerializeAs: the stored name; the class name for an object never given one, so it still writes.
  String GetSerializeAs() override { return FStoredName.empty() ? String(cOpaqueObjectClassName) : FStoredName; }

  // IOpaqueObject
  String GetStoredName() override { return FStoredName; }
  std::vector<TOpaqueProperty> GetStoredProperties() override { return FProperties; }
  void AddStoredProperty(const TOpaqueProperty& property) override { FProperties.push_back(property); }

  // Every child in the order it came, whatever its kind; the base still links child actions to this one.
  void GetChildren(const TSerializeChildProc& proc) override {
    for (const auto& child : FStoredChildren) proc(child);
  }
  void AddChildObject(const Ref<ISerializable>& child) override {
    if (!child) return;
    TZCAction::AddChildObject(child);
    FStoredChildren.push_back(child);
  }

  bool Execute() override { throw EFailAction(OpaqueObjectCannotRunMessage(FStoredName)); }
  bool Validate(const Ref<IZCActionValidationError>& error) override {
    error->AddError(String(), OpaqueObjectCannotRunMessage(FStoredName), nullptr);
    return false;
  }

  void SetStoredName(const String& value) { FStoredName = value; }

  String GetStoredText() const {
    String out;
    for (const TOpaqueProperty& p : FProperties) {
      if (!out.empty()) out += u' ';
      out += FormLetter(p.Form);
      AppendField(out, p.Name);
      out += u' ';
      AppendField(out, p.Value);
    }
    return out;
  }
  void SetStoredText(const String& value) {
    FProperties.clear();
    size_t pos = 0;
    while (pos < value.size()) {
      TOpaqueProperty p;
      const Char form = value[pos++];
      p.Form = form == u'q' ? TOpaqueValueForm::ofQuoted : form == u's' ? TOpaqueValueForm::ofScript
                                                                       : TOpaqueValueForm::ofPlain;
      p.Name = ReadField(value, pos);
      p.Value = ReadField(value, pos);
      FProperties.push_back(std::move(p));
    }
  }

 private:
  String FStoredName;
  std::vector<TOpaqueProperty> FProperties;
  std::vector<Ref<ISerializable>> FStoredChildren;
};

Ref<ISerializable> CreateOpaqueObject(const Ref<ISerializable>& parent, const String& storedName) {
  Ref<ISerializable> object = TSerializableObject::CreateEx(ClassInfo<TZCOpaqueObject>(), parent, storedName);
  static_cast<TZCOpaqueObject*>(object->GetImplementation())->SetStoredName(storedName);
  return object;
}

KX_REGISTER_CLASS(TZCOpaqueObject, TZCAction) {
  c.Property(u"StoredName", &T::GetStoredName, &T::SetStoredName);
  c.Property(u"StoredProperties", &T::GetStoredText, &T::SetStoredText);
}
// Every action class answers for itself; the stored name is what tells such objects apart.
KX_ACTION_CLASS(TZCOpaqueObject, {.ActionName = u"Unregistered Action"});

namespace {
// Registered under its class name, which the deep copy stores.
void RegisterOpaqueObject() { TSerializationRegistry::RegisterClass<TZCOpaqueObject>(); }
KX_STARTUP_STEP(TStartupStep::UnitRegistrations, RegisterOpaqueObject);
}  // namespace

}  // namespace Kestrix
