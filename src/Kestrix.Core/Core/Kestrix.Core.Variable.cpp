/*
 * Keeps a variable's default, flags and typed value and answers reads of it as text or Variant.
 * Depending on the flags, a read resets a macro from its default, asks the process environment, or
 * takes the field that the type selects. A reset expands the default through an expander, passing
 * on one recursion guard for the whole chain of nested resets, and converts the result in
 * InternalSetValue. FFieldLock covers the fields in short holds, and a monitor keeps resets of one
 * variable apart. A proxy forwards to the variable it wraps but has its own scope, namespace and
 * expander.
 */
#include "Core/Kestrix.Core.Variable.h"

#include <cerrno>
#include <deque>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.Variants.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Exceptions.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "Core/Variables/Kestrix.Core.Variables.Utils.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "RTL/Reflection.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

namespace {

using Guard = std::lock_guard<TSmallLock>;

// The text of a value; dates read as date and time, as the user sees them.
String ValueText(const Variant& v) {
  if (VarType(v) == varDate) return DateTimeToStr(v.AsDateTime());
  return VarToStr(v);
}

// Either condition is enough: a project variable with MakeEnv set goes through the process
// environment just as one of environment scope does. Reads, assignments and resets all ask this
// one function, so they agree on which variables are bound.
bool IsEnvironmentBound(bool makeEnv, TVariableScope scope) { return makeEnv || scope == TVariableScope::vtEnvironment; }

// "yyyy-mm-dd" optionally followed by a blank and "hh:nn[:ss[.zzz]]": the ISO form, which the fixed short date
// format does not cover.
bool TryISODateTime(StringView s, TDateTime& value) {
  size_t i = 0;
  // Reads up to maxDigits digits at the shared position i and fails when there were fewer than
  // minDigits. With (1, 2), "123" gives 12 and leaves the 3, which the next expect or the final
  // length check then rejects. The digit limits also keep the result far from overflow.
  auto number = [&](size_t minDigits, size_t maxDigits, Integer& out) {
    size_t n = 0;
    out = 0;
    while (i < s.size() && n < maxDigits && s[i] >= u'0' && s[i] <= u'9') {
      out = out * 10 + (s[i] - u'0');
      ++i;
      ++n;
    }
    return n >= minDigits;
  };
  // Moves on only when the character matches, so a missing optional part costs nothing: in "10:30"
  // the test for a second colon fails, i stays at the end and the seconds keep their zero.
  auto expect = [&](Char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  while (i < s.size() && s[i] == u' ') ++i;
  Integer y, m, d, h = 0, n = 0, sec = 0, ms = 0;
  // The year needs exactly four digits, while month and day may have one, so "2024-3-5" passes.
  // Only the shape is checked here; a month of 13 gets through and is left to TryEncodeDateTime.
  if (!number(4, 4, y) || !expect(u'-') || !number(1, 2, m) || !expect(u'-') || !number(1, 2, d)) return false;
  if (i < s.size() && s[i] == u' ') {
    while (i < s.size() && s[i] == u' ') ++i;
    if (!number(1, 2, h) || !expect(u':') || !number(1, 2, n)) return false;
    if (expect(u':')) {
      if (!number(1, 2, sec)) return false;
      if (expect(u'.')) {
        // The digits are a fraction of a second, so their count matters: ".5" reads 5 and is
        // multiplied by ten twice to 500, ".25" becomes 250 and ".123" stays as it is. Digits
        // after the third are skipped without rounding, so ".1239" is 123.
        const size_t start = i;
        if (!number(1, 3, ms)) return false;
        for (size_t k = i - start; k < 3; ++k) ms *= 10;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i;
      }
    }
  }
  while (i < s.size() && s[i] == u' ') ++i;
  // The whole text must be used up. Anything left over, such as a zone letter after the seconds,
  // makes this not a date instead of being ignored.
  if (i != s.size()) return false;
  // The casts lose nothing, because the digit limits above keep the year at 9999 or less and the
  // other parts at 999 or less.
  return TryEncodeDateTime(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d), static_cast<Word>(h),
                           static_cast<Word>(n), static_cast<Word>(sec), static_cast<Word>(ms), value);
}

// Converts to a date in a fixed order. Numbers, dates and an empty Variant convert directly; a
// text is tried in the fixed date format, then in the ISO form, and last as a plain number. The
// order decides how a text that fits more than one form is read.
TDateTime ToDateTimeValue(const Variant& value) {
  if (!VarIsStr(value) && (VarIsNumeric(value) || VarType(value) == varDate || VarIsEmpty(value)))
    return value.AsDateTime();
  String text = VarToStr(value);
  // An ISO text has a T between date and time.
  if (text.find(u'T') != String::npos) text[text.find_first_of(u"Tt")] = u' ';
  TDateTime d;
  if (TryStrToDateTime(text, d) || TryISODateTime(text, d)) return d;
  // A number in text form counts as a date value in days, so 45000.5 is noon of day 45000.
  double f;
  if (TryStrToFloat(text, f)) return f;
  throw EConvertError(u"'" + text + u"' is not a valid date and time");
}

[[noreturn]] void RaiseEnvironmentWrite(const String& name, int error) {
  throw Exception(u"Unable to set environment variable " + name + u"\r\n" + SysErrorMessage(error) + u"\r\n" +
                  u"NOTE : This may indicate that the value is too large to fit in an eviroment variable (the windows "
                  u"error message is uninformative!");
}

// An empty text removes the entry instead of storing an empty one. A value that has no text form
// leaves text empty and so removes the entry too.
void WriteEnvironmentVariable(const String& name, const Variant& value) {
  String text;
  if (TVariantUtils::VarCanConvertToString(value)) text = ValueText(value);
  const bool ok = text.empty() ? TProcessEnvironment::Remove(name) : TProcessEnvironment::Set(name, text);
  // errno is read here, as the argument, before building the message can make other calls that
  // change it.
  if (!ok) RaiseEnvironmentWrite(name, errno);
}

// The words true and false come back as Booleans whatever their case; any other text, "1"
// included, stays text.
Variant ReadEnvironmentVariable(const String& name) {
  const String text = TProcessEnvironment::Get(name);
  if (AnsiSameText(text, u"false")) return Variant(false);
  if (AnsiSameText(text, u"true")) return Variant(true);
  return Variant(text);
}

[[noreturn]] void AssertionFailed(const char16_t* message) { throw EAssertionFailed(message); }

// Starts a new chain of resets. Code already running inside a reset has to pass on the guard it
// was given, since a fresh one knows nothing of the variables being reset further up.
Ref<IVariableAntiRecursion> NewGuard() { return Ref<IVariableAntiRecursion>(Make<TVariableAntiRecursion>()); }

// The variant read of a variable: a macro is reset (with the given expander) and mirrored into the environment
// when MakeEnv is set; an environment-bound variable reads the process environment into its storage; any other
// reads its slot. The flags and the reset are the variable's, the slots are those of storage.
Variant ReadVariant(IVariable& variable, IVariableInternals& storage, const TVariableExpanderFunc& expander,
                    const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) {
  // The macro test comes before the environment test, so a macro with MakeEnv is computed anew and
  // written out, not read back from the environment.
  if (variable.GetIsMacro()) {
    variable.Reset(expander, antiRecursion, raiseExcptions);
    Variant v = storage.InternalGetValue();
    if (variable.GetMakeEnv()) WriteEnvironmentVariable(variable.GetName(), v);
    return v;
  }
  if (IsEnvironmentBound(variable.GetMakeEnv(), variable.GetVariableScope())) {
    Variant v = ReadEnvironmentVariable(variable.GetName());
    // Storing converts to the variable's type and raises when the text does not fit it. The caller
    // still receives the value as the environment gave it: an integer variable over "42" stores
    // the number 42, while the Variant returned holds the text.
    storage.InternalSetValue(v);
    return v;
  }
  return storage.InternalGetValue();
}

// The recursion guard's key in place: ASCII (the usual name) needs no second text.
void LowerCaseKey(String& key) {
  for (char16_t& c : key) {
    // The first character outside ASCII hands the whole key to AnsiLowerCase. The letters already
    // lowered before it do no harm, as lowering them again changes nothing.
    if (c >= 0x80) {
      key = AnsiLowerCase(key);
      return;
    }
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
}

// The recursion keys of the resets running on this thread, one slot per depth of nesting: each keeps its buffer
// for the next reset at that depth (a deque, so that a deeper reset never moves the slots of those above it).
struct TResetKeys {
  std::deque<String> Slots;
  // The number of slots in use. Slots from this index on are idle and only keep their buffers.
  size_t Depth = 0;
};
// One set per thread, so the slots need no lock and the depth counts only this thread's nesting.
thread_local TResetKeys resetKeys;

// The key slot of one reset, left when the reset ends.
class TResetKeySlot {
 public:
  // Takes the slot at the current depth, adding one only when nesting goes deeper than it has
  // before on this thread. An outer reset uses slot 0 and one nested in it slot 1; when both have
  // ended, the next reset gets slot 0 again, and clear empties the text while its buffer can be
  // reused.
  TResetKeySlot() {
    if (resetKeys.Depth == resetKeys.Slots.size()) resetKeys.Slots.emplace_back();
    FKey = &resetKeys.Slots[resetKeys.Depth++];
    FKey->clear();
  }
  // Gives back the deepest slot, whichever object runs this, so these objects must end in the
  // reverse order of their creation. As locals of Reset they do.
  ~TResetKeySlot() { --resetKeys.Depth; }
  // A copy would lower Depth a second time for a single slot.
  TResetKeySlot(const TResetKeySlot&) = delete;
  TResetKeySlot& operator=(const TResetKeySlot&) = delete;
  String& Key() { return *FKey; }

 private:
  String* FKey;
};

// Always leaves the guard and the monitor, also when the reset fails.
struct TResetExit {
  // Guard and Key are references, so whatever they refer to must be declared before this object
  // and outlive it; Reset arranges its locals that way.
  const Ref<IVariableAntiRecursion>& Guard;
  const String& Key;
  const void* Object;
  ~TResetExit() {
    // The key is taken off the guard while the monitor is still held, and only then may another
    // thread begin its reset of this variable.
    Guard->TryPopVariable(Key);
    TMonitor::ExitAddress(Object);
  }
};

}  // namespace

// ---- TCustomVariable ----------------------------------------------------------------------------------------

TCustomVariable::TCustomVariable()
    : FVariableScope(TVariableScope::vtProject),
      FVariableType(TVariableType::btVariant),
      FDefaultValue(String()),
      FDateTimeValue(Clock().Now()) {
  // Starts as an empty text and not as an unassigned Variant, so the value has a string type from
  // the beginning.
  FValue = Variant(String());
}

// Copies the values, default and flags, but not the namespace, its name text or the expander. A
// clone therefore belongs to no namespace and expands nothing until it is given them.
TCustomVariable::TCustomVariable(TCustomVariable& source) {
  // Read before the hold, because the getter takes the same lock of the source.
  const bool canonicalize = source.GetCanonicalizePath();
  Guard hold(source.FFieldLock);
  FValue = source.FValue;
  FStringValue = source.FStringValue;
  FIntValue = source.FIntValue;
  FDateTimeValue = source.FDateTimeValue;
  FDoubleValue = source.FDoubleValue;
  FBoolValue = source.FBoolValue;
  // A separate copy, so that later changes to the clone's comment, group or format do not reach
  // the source.
  if (source.FRare) FRare = std::make_unique<TRareFields>(*source.FRare);
  FDefaultValue = source.FDefaultValue;
  FDefaultMayRefer = source.FDefaultMayRefer;
  FName = source.FName;
  FMakeEnv = source.FMakeEnv;
  FIsMacro = source.FIsMacro;
  FIsPersistent = source.FIsPersistent;
  FVariableType = source.FVariableType;
  FCanonicalizePath = canonicalize;
  FVariableScope = source.FVariableScope;
}

TCustomVariable::~TCustomVariable() { FVariableNamespace = nullptr; }

void TCustomVariable::InitCreateEx(const Ref<ISerializable>& parentObject, const String& originalClass) {
  TSerializableObject::InitCreateEx(parentObject, originalClass);
  // A variable read into a project belongs to the project's own namespace.
  if (Ref<IZCProject> project = Supports<IZCProject>(parentObject))
    if (Ref<IVariableNameSpace> ns = project->GetVariables()) SetVariableNamespace(ns);
}

// Lets stored data that still calls the property BasicType load into VariableType. The type names
// stored with it are mapped in RegisterTypes.
String TCustomVariable::GetRenamedProperty(const String& name) {
  if (SameText(name, u"BasicType")) return u"VariableType";
  return TSerializableObject::GetRenamedProperty(name);
}

String TCustomVariable::GetName() { return ReadLocked(FFieldLock, FName); }
void TCustomVariable::SetName(const String& newValue) { WriteLocked(FFieldLock, FName, newValue); }
// The member pointer selects the text to read, so one function serves the group name, comment and
// format string. These live in a block that exists only once one of them has been set, and without
// it each reads as empty.
String TCustomVariable::RareField(String TRareFields::*field) {
  Guard hold(FFieldLock);
  return FRare ? (*FRare).*field : String();
}
void TCustomVariable::SetRareField(String TRareFields::*field, const String& value) {
  Guard hold(FFieldLock);
  if (!FRare) {
    // Setting an empty text on a variable without the block changes nothing and allocates nothing.
    // A block once made stays, even when its texts are emptied again.
    if (value.empty()) return;
    FRare = std::make_unique<TRareFields>();
  }
  (*FRare).*field = value;
}
String TCustomVariable::GetGroupName() { return RareField(&TRareFields::GroupName); }
void TCustomVariable::SetGroupName(const String& newValue) { SetRareField(&TRareFields::GroupName, newValue); }
String TCustomVariable::GetDefaultValue() {
  Guard hold(FFieldLock);
  return VarToStr(FDefaultValue);
}
void TCustomVariable::SetDefaultValue(const String& newValue) {
  Guard hold(FFieldLock);
  FDefaultValue = Variant(newValue);
  // A cheap test that errs towards true: "$(Name)" sets the flag, but so does "50%", which refers
  // to nothing. False means that neither marker occurs in the text.
  FDefaultMayRefer = newValue.find(u'%') != String::npos || newValue.find(u"$(") != String::npos;
}
bool TCustomVariable::GetDefaultMayRefer() { return ReadLocked(FFieldLock, FDefaultMayRefer); }
Variant TCustomVariable::GetDefaultVariantValue() { return ReadLocked(FFieldLock, FDefaultValue); }
void TCustomVariable::SetDefaultVariantValue(const Variant& value) {
  Guard hold(FFieldLock);
  FDefaultValue = value;
  FDefaultMayRefer = true;  // not worth converting to find out
}
TVariableScope TCustomVariable::GetVariableScope() { return ReadLocked(FFieldLock, FVariableScope); }
void TCustomVariable::SetVariableScope(TVariableScope value) { WriteLocked(FFieldLock, FVariableScope, value); }
bool TCustomVariable::GetMakeEnv() { return ReadLocked(FFieldLock, FMakeEnv); }
void TCustomVariable::SetMakeEnv(bool value) { WriteLocked(FFieldLock, FMakeEnv, value); }
bool TCustomVariable::GetIsMacro() { return ReadLocked(FFieldLock, FIsMacro); }
void TCustomVariable::SetIsMacro(bool value) { WriteLocked(FFieldLock, FIsMacro, value); }
bool TCustomVariable::GetIsPersistent() { return ReadLocked(FFieldLock, FIsPersistent); }
void TCustomVariable::SetIsPersistent(bool value) { WriteLocked(FFieldLock, FIsPersistent, value); }
bool TCustomVariable::GetIsPassword() {
  Guard hold(FFieldLock);
  return FVariableType == TVariableType::btPassword;
}
bool TCustomVariable::GetCanonicalizePath() { return ReadLocked(FFieldLock, FCanonicalizePath); }
void TCustomVariable::SetCanonicalizePath(bool value) { WriteLocked(FFieldLock, FCanonicalizePath, value); }
TVarType TCustomVariable::GetVariantType() {
  Guard hold(FFieldLock);
  return VarType(FValue);
}
bool TCustomVariable::CanConvertToString() {
  Guard hold(FFieldLock);
  // The typed fields all have a text form; only a btVariant value can hold something that has
  // none.
  return FVariableType != TVariableType::btVariant || TVariantUtils::VarCanConvertToString(FValue);
}
String TCustomVariable::GetComment() { return RareField(&TRareFields::Comment); }
void TCustomVariable::SetComment(const String& Value) { SetRareField(&TRareFields::Comment, Value); }
TVariableType TCustomVariable::GetVariableType() { return ReadLocked(FFieldLock, FVariableType); }
void TCustomVariable::SetVariableType(TVariableType value) {
  bool password;
  {
    Guard hold(FFieldLock);
    // True only when the change crosses between password and some other type: string to integer
    // gives no notice, string to password does. The notice goes out after the lock is left. The
    // stored value is not converted, so the new type reads whatever its own field holds until the
    // next set or reset.
    password = (FVariableType == TVariableType::btPassword) != (value == TVariableType::btPassword);
    FVariableType = value;
  }
  if (password) TPasswordLayout::Changed();
}
String TCustomVariable::GetFormatString() { return RareField(&TRareFields::FormatString); }
void TCustomVariable::SetFormatString(const String& value) { SetRareField(&TRareFields::FormatString, value); }
void TCustomVariable::SetNamespace(const String& value) { WriteLocked(FFieldLock, FNameSpace, value); }
// Without a namespace name the result still has the dot, as in ".Name". Reset builds its recursion
// key from the same two parts, so variables are told apart there by this name in lower case.
String TCustomVariable::GetFullName() {
  Guard hold(FFieldLock);
  return FNameSpace + u"." + FName;
}
bool TCustomVariable::GetIsProxy() { return false; }
String TCustomVariable::GetVariableTypeName() { return TVariableTypeHelper::Name(GetVariableType()); }

// Reads FValue whatever the type is, which for a typed variable is not its current value:
// SetAsVariant on an integer variable changes FIntValue and leaves FValue alone. InternalGetValue
// is the read that follows the type.
Variant TCustomVariable::GetValue() { return ReadLocked(FFieldLock, FValue); }
void TCustomVariable::SetValue(const Variant& value) { WriteLocked(FFieldLock, FValue, value); }
// The expander is kept in one of two forms. A foreign function is returned as it was given; a
// namespace's own is rebuilt around the stored weak link. With neither set the result is an empty
// function, which Reset takes to mean that nothing is expanded.
TVariableExpanderFunc TCustomVariable::GetExpander() {
  Ref<IWeakReference<IVariableNameSpace>> link;
  {
    Guard hold(FFieldLock);
    if (FOtherExpander) return *FOtherExpander;
    link = FExpanderNamespace;
  }
  return link ? TVariableExpanderFunc(TNamespaceExpander{std::move(link)}) : TVariableExpanderFunc();
}
void TCustomVariable::SetExpander(const TVariableExpanderFunc& value) {
  Ref<IWeakReference<IVariableNameSpace>> link;
  std::unique_ptr<TVariableExpanderFunc> other;
  // A namespace's expander is recognized by its type and reduced to its weak link, which saves
  // each variable a function object. An empty function matches neither branch below, and so clears
  // whatever was set.
  const auto* own = value.target<TNamespaceExpander>();
  if (own && own->Self)
    link = own->Self;
  else if (value)
    other = std::make_unique<TVariableExpanderFunc>(value);
  // The previous ones are released after the lock is left.
  Guard hold(FFieldLock);
  // Both forms are exchanged in one hold, so a reader sees at most one of them set.
  std::swap(FExpanderNamespace, link);
  std::swap(FOtherExpander, other);
}

namespace {
// A namespace of ours hands out the one weak reference to itself that all its variables share.
Ref<IWeakReference<IVariableNameSpace>> WeakNamespace(const Ref<IVariableNameSpace>& value) {
  if (!value) return nullptr;
  auto* own = dynamic_cast<TVariableNamespace*>(value.get());
  return own ? own->WeakSelf() : MakeWeak<IVariableNameSpace>(value);
}
}  // namespace

// The variable holds its namespace only weakly and takes the namespace's project as its root
// object; null clears both. The calls into the namespace and SetRootObject stay outside the lock,
// since they run code of other objects.
void TCustomVariable::SetVariableNamespace(const Ref<IVariableNameSpace>& value) {
  Ref<IWeakReference<IVariableNameSpace>> link = WeakNamespace(value);
  Ref<ISerializable> root = value ? Supports<ISerializable>(value->GetProject()) : nullptr;
  {
    Guard hold(FFieldLock);
    FVariableNamespace = link;
  }
  SetRootObject(root);
}

Ref<IVariableNameSpace> TCustomVariable::GetVariableNamespace() {
  Ref<IWeakReference<IVariableNameSpace>> link;
  {
    Guard hold(FFieldLock);
    link = FVariableNamespace;
  }
  return link ? link->Data() : nullptr;
}

Ref<IVariable> TCustomVariable::Proxify() { return Ref<IVariable>(New<TVariableProxy>(Ref<IVariable>(this))); }

// Works in three steps: read the type under the lock, convert without it, store under it again.
// The type seen at the start selects the field. As the store comes after the conversion, a value
// that does not convert leaves the old one in place.
void TCustomVariable::InternalSetValue(const Variant& value) {
  TVariableType type;
  bool canonicalize;
  {
    Guard hold(FFieldLock);
    type = FVariableType;
    canonicalize = FCanonicalizePath;
  }
  try {
    switch (type) {
      case TVariableType::btVariant: {
        Guard hold(FFieldLock);
        FValue = value;
        break;
      }
      case TVariableType::btString:
      case TVariableType::btPassword: {
        if (!TVariantUtils::VarCanConvertToString(value)) throw EConvertError(u"Cannot convert value to string");
        // A text is copied into the buffer the value already has (a reset writes the same length again),
        // unless that is too small (a new one is made to the length) or far larger than the text.
        StringView view;
        // A path that has to be compressed cannot take the short way, as its text changes first.
        // Passwords can, because CanonicalizePath applies to btString alone.
        if (VarTryViewString(value, view) && !(type == TVariableType::btString && canonicalize && !view.empty())) {
          Guard hold(FFieldLock);
          const size_t room = FStringValue.capacity();
          // For a text of 10 characters the buffer is kept when its capacity lies between 10 and
          // 84 (2 * 10 + 64). A capacity of 200 fails the test, and the value is stored through a
          // new text below.
          if (room >= view.size() && room <= 2 * view.size() + 64) {
            FStringValue.assign(view);
            break;
          }
        }
        String text = ValueText(value);
        if (type == TVariableType::btString && canonicalize && !text.empty())
          text = TPathUtils::CompressRelativePath(text);
        Guard hold(FFieldLock);
        FStringValue = std::move(text);
        break;
      }
      case TVariableType::btInteger: {
        const Int64 i = value.AsInt64();
        Guard hold(FFieldLock);
        FIntValue = i;
        break;
      }
      case TVariableType::btDouble: {
        const double d = value.AsDouble();
        Guard hold(FFieldLock);
        FDoubleValue = d;
        break;
      }
      case TVariableType::btDateTime: {
        const TDateTime d = ToDateTimeValue(value);
        Guard hold(FFieldLock);
        FDateTimeValue = d;
        break;
      }
      case TVariableType::btBoolean: {
        const bool b = value.AsBoolean();
        Guard hold(FFieldLock);
        FBoolValue = b;
        break;
      }
    }
  } catch (const Exception& e) {
    const String name = ReadLocked(FFieldLock, FName);  // only an error needs it
    throw EVariableTypeException(u"Variable " + name + u" Is of Type " + TVariableTypeHelper::Name(type) + u"\r\n" +
                                 u"Failed to set the value : " + e.Message());
  }
}

Variant TCustomVariable::InternalGetValue() {
  Guard hold(FFieldLock);
  switch (FVariableType) {
    case TVariableType::btVariant:
      return FValue;
    case TVariableType::btString:
    case TVariableType::btPassword:
      return Variant(FStringValue);
    case TVariableType::btInteger:
      return Variant(FIntValue);
    case TVariableType::btDouble:
      return Variant(FDoubleValue);
    case TVariableType::btDateTime:
      return Variant::FromDateTime(FDateTimeValue);
    case TVariableType::btBoolean:
      return Variant(FBoolValue);
  }
  // Reached only by a type value outside the cases above.
  return FValue;
}

void TCustomVariable::WriteEnvironment(const Variant& value) { WriteEnvironmentVariable(GetName(), value); }

String TCustomVariable::GetAsString(const TVariableExpanderFunc& variableExpanderFunc,
                                    const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) {
  bool makeEnv, isMacro;
  TVariableScope scope;
  String name;
  {
    // The flags and the name are copied in one hold, so the choice of path below rests on a single
    // consistent state.
    Guard hold(FFieldLock);
    makeEnv = FMakeEnv;
    isMacro = FIsMacro;
    scope = FVariableScope;
    name = FName;
  }
  // The environment is asked before the macro flag here, so the text of a macro with MakeEnv is
  // what the environment holds at the moment, without a reset. It is returned unconverted and
  // without the format string.
  if (IsEnvironmentBound(makeEnv, scope)) return TProcessEnvironment::Get(name);
  // A macro's text is made from its Variant, so the format string plays no part here either;
  // PlainText alone applies it.
  if (isMacro) return ValueText(GetAsVariant(variableExpanderFunc, antiRecursion, raiseExcptions));

  return PlainText(PlainSnapshot());
}

// The stored value of a variable that is neither a macro nor bound to the environment, as read under one hold:
// only the field its type reads is copied.
TCustomVariable::TPlainValue TCustomVariable::PlainSnapshot() {
  TPlainValue plain;
  Guard hold(FFieldLock);
  plain.Type = FVariableType;
  if (FRare) plain.Format = FRare->FormatString;
  switch (FVariableType) {
    case TVariableType::btVariant:
      plain.Value = FValue;
      break;
    case TVariableType::btString:
    case TVariableType::btPassword:
      plain.Text = FStringValue;
      break;
    case TVariableType::btInteger:
      plain.Int = FIntValue;
      break;
    case TVariableType::btDouble:
      plain.Double = FDoubleValue;
      break;
    case TVariableType::btDateTime:
      // A date travels in the Double field, and PlainText tells the two apart by Type.
      plain.Double = FDateTimeValue;
      break;
    case TVariableType::btBoolean:
      plain.Bool = FBoolValue;
      break;
  }
  return plain;
}

// Outside the hold: a Variant's text may call into an object.
String TCustomVariable::PlainText(const TPlainValue& plain) {
  switch (plain.Type) {
    case TVariableType::btVariant:
      // A Variant that has no text form reads as empty instead of raising.
      return TVariantUtils::VarCanConvertToString(plain.Value) ? ValueText(plain.Value) : String();
    case TVariableType::btString:
      return plain.Format.empty() ? plain.Text : Format(plain.Format, {plain.Text});
    case TVariableType::btInteger:
      // An integer 7 with the format "%.3d" reads "007"; without a format it reads "7".
      return plain.Format.empty() ? IntToStr(plain.Int) : Format(plain.Format, {plain.Int});
    case TVariableType::btDouble:
      return plain.Format.empty() ? FloatToStr(plain.Double) : Format(plain.Format, {plain.Double});
    case TVariableType::btDateTime:
      // The format is passed on even when empty, so choosing a default form is left to
      // FormatDateTime.
      return FormatDateTime(plain.Format, plain.Double);
    case TVariableType::btBoolean:
      return plain.Bool ? u"True" : u"False";
    case TVariableType::btPassword:
      return plain.Text;
  }
  return String();
}

String TCustomVariable::GetAsString(const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) {
  return GetAsString(GetExpander(), antiRecursion, raiseExcptions);
}

String TCustomVariable::GetAsString() {
  bool plain;
  {
    Guard hold(FFieldLock);
    plain = !FIsMacro && !IsEnvironmentBound(FMakeEnv, FVariableScope);
    // Only a password reads differently from the general form: as the text of its default.
    if (plain && FVariableType == TVariableType::btPassword) return VarToStr(FDefaultValue);
  }
  // A plain value is read under one hold, without the guard and the expander that only a macro's reset uses
  // (a loop reads its variable several times a pass).
  if (plain) return PlainText(PlainSnapshot());
  // What gets this far is a macro or bound to the environment. A variable that is only bound is
  // read by name, so it needs neither guard nor expander.
  const bool macro = GetIsMacro();
  const Ref<IVariableAntiRecursion> guard = macro ? NewGuard() : nullptr;
  return GetAsString(macro ? GetExpander() : TVariableExpanderFunc(), guard, true);
}

Variant TCustomVariable::GetAsVariant(const TVariableExpanderFunc& variableExpanderFunc,
                                      const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) {
  // The variable serves as its own storage here. A proxy calls the same function with the variable
  // it wraps, so both follow the same rules.
  return ReadVariant(*this, *this, variableExpanderFunc, antiRecursion, raiseExcptions);
}

Variant TCustomVariable::GetAsVariant(const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) {
  return GetAsVariant(GetExpander(), antiRecursion, raiseExcptions);
}

Variant TCustomVariable::GetAsVariant() {
  // Only a macro's reset uses the guard.
  const Ref<IVariableAntiRecursion> guard = GetIsMacro() ? NewGuard() : nullptr;
  return GetAsVariant(GetExpander(), guard, true);
}

void TCustomVariable::SetAsVariant(const Variant& newValue) {
  // A macro's value comes from its default at each reset, so an assignment is ignored without an
  // error.
  if (GetIsMacro()) return;
  InternalSetValue(newValue);
  // The environment receives the value after conversion: assigning "007" to an integer variable
  // writes "7". A value without a text form is written as empty, which removes the entry.
  if (IsEnvironmentBound(GetMakeEnv(), GetVariableScope()))
    WriteEnvironment(TVariantUtils::VarCanConvertToString(newValue) ? InternalGetValue() : Variant(String()));
}

void TCustomVariable::SetAsString(const String& value) {
  if (GetIsMacro()) return;
  const TVariableType type = GetVariableType();
  // Text goes straight into the field, without the path compression that InternalSetValue would
  // apply. The other types still have to be converted, and can fail there.
  if (type == TVariableType::btString || type == TVariableType::btPassword) {
    Guard hold(FFieldLock);
    FStringValue = value;
  } else {
    InternalSetValue(Variant(value));
  }
  if (IsEnvironmentBound(GetMakeEnv(), GetVariableScope())) WriteEnvironment(InternalGetValue());
}

void TCustomVariable::Reset(const TVariableExpanderFunc& expandExpressionFunc,
                            const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) {
  // Declared first so that it is destroyed last: the TResetExit below still needs the key's text
  // to take it off the guard.
  TResetKeySlot slot;
  String& key = slot.Key();
  {
    Guard hold(FFieldLock);
    // Room for both parts and the dot, so the three appends need at most one allocation. Namespace
    // "Sys" and name "Path" give "sys.path" once lowered.
    key.reserve(FNameSpace.size() + 1 + FName.size());
    key += FNameSpace;
    key += u'.';
    key += FName;
  }
  LowerCaseKey(key);
  Ref<IVariableAntiRecursion> ownGuard;
  // The caller's guard continues its chain; without one, a new chain starts here and ownGuard
  // keeps it alive until the reset ends.
  const Ref<IVariableAntiRecursion>& guard = antiRecursion ? antiRecursion : (ownGuard = NewGuard());
  // If A refers to B and B back to A, the keys of A and B go in and the second push of A fails.
  // The exception leaves before TResetExit exists, which matters: its destructor would otherwise
  // remove the key that the outer reset of A still relies on.
  if (!guard->TryPushVariable(key))
    throw EVariableRecursionException(u"Reset variable caught recursive variable reference " + GetName());
  // Held for the whole reset, so that two threads do not mix their steps on one variable.
  // FFieldLock could not do this job, because expanding calls back into methods that take it,
  // GetVariableNamespace among them.
  TMonitor::Enter(static_cast<TObject*>(this));
  // The cast to void gives the address of the complete object, whichever base the pointer came
  // from. TResetExit then needs only this address to leave the monitor.
  const void* self = dynamic_cast<const void*>(static_cast<TObject*>(this));
  TResetExit leave{guard, key, self};

  TVariableScope scope;
  TVariableType type;
  Variant defaultValue;
  bool makeEnv;
  {
    // Everything the steps below decide on is copied at once, so a change made during the
    // expansion does not affect this reset.
    Guard hold(FFieldLock);
    scope = FVariableScope;
    type = FVariableType;
    defaultValue = FDefaultValue;
    makeEnv = FMakeEnv;
  }
  try {
    switch (scope) {
      case TVariableScope::vtLocal:
      case TVariableScope::vtParameters:
      case TVariableScope::vtProject:
      case TVariableScope::vtSystem: {
        // A password's value is its default as stored, so its references are never expanded: expanding them
        // could only fail (a password may hold a percent sign) or quote the password in the error. Without an
        // expander (a variable outside any namespace) there is nothing to resolve against.
        const bool expand = expandExpressionFunc && type != TVariableType::btPassword;
        String defaultText;
        Variant text;
        if (!expand && type != TVariableType::btPassword && VarType(defaultValue) == varUString) {
          text = defaultValue;  // the default's own text, shared rather than copied
        } else {
          defaultText = VarToStr(defaultValue);
          // The guard goes along with the text, so that a variable reset during the expansion is
          // checked against the same chain.
          text = expand ? Variant(expandExpressionFunc(false, GetVariableNamespace(), guard, defaultText, raiseExcptions))
                        : Variant(defaultText);
        }
        {
          Guard hold(FFieldLock);
          // FValue receives the expanded text for every type. The branches below then set the
          // typed field, or for btVariant replace FValue with what CreateDefaultValue makes of the
          // text.
          FValue = text;
        }
        if (type == TVariableType::btVariant) {
          const Variant typed = CreateDefaultValue(text);
          Guard hold(FFieldLock);
          FValue = typed;
        } else if (type == TVariableType::btPassword) {
          Guard hold(FFieldLock);
          FStringValue = defaultText;
        } else {
          InternalSetValue(text);
        }
        break;
      }
      case TVariableScope::vtEnvironment: {
        // The default of an environment variable is not expanded: it goes through
        // CreateDefaultValue as stored, then into both FValue and the typed field.
        const Variant typed = CreateDefaultValue(defaultValue);
        {
          Guard hold(FFieldLock);
          FValue = typed;
        }
        InternalSetValue(typed);
        break;
      }
      default:
        throw Exception(u"Invalid variable scope.");
    }
  } catch (const Exception& e) {
    // Failures of expansion and conversion leave as this one exception type with the original
    // message, so a caller cannot catch them by their first type. Recursion and environment writes
    // are raised outside the try and keep theirs.
    throw EVariableResetException(GetName(), e.Message());  // only an error needs the name
  }
  // Passes FValue, which for a typed variable is the text before its conversion to the type.
  if (IsEnvironmentBound(makeEnv, scope)) WriteEnvironment(GetValue());
}

void TCustomVariable::Reset() {
  Reset(GetExpander(), NewGuard(), true);
}

TCryptoAlgorithm TCustomVariable::CryptoAlgorithm() {
  Ref<IVariableNameSpace> ns = GetVariableNamespace();
  Ref<IInterface> project = ns ? ns->GetProject() : nullptr;
  // Without a project, passwords use Blowfish.
  Ref<IZCProject> owner = Supports<IZCProject>(project);
  return owner ? owner->GetCryptoAlgorithm() : TCryptoAlgorithm::Blowfish;
}

// Nothing encrypted is kept in memory: this is computed from the default at each read, and setting
// it decrypts straight into the default.
String TCustomVariable::GetEncryptedValue() {
  return TCryptoUtils::EncryptString(CryptoAlgorithm(), GetDefaultValue());
}

void TCustomVariable::SetEncryptedValue(const String& value) {
  // Decrypting needs the algorithm used for encrypting, and that comes from the project. The
  // namespace must therefore be set before this property is read in; InitCreateEx does so when the
  // parent is a project.
  SetDefaultValue(TCryptoUtils::DecryptString(CryptoAlgorithm(), value));
}

// Exact opposite of IsEncryptedValueStored, so just one of the two properties is marked for
// storing: a password's default as EncryptedValue, any other as DefaultValue.
bool TCustomVariable::IsDefaultValueStored() { return !GetIsPassword(); }
bool TCustomVariable::IsEncryptedValueStored() { return GetIsPassword(); }

Ref<IVariable> TVariable::Clone() { return Ref<IVariable>(New<TVariable>(*this)); }

// ---- TVariableProxy -----------------------------------------------------------------------------------------

TVariableProxy::TVariableProxy(const Ref<IVariable>& variable) : FVariable(variable) {
  // Refusing null here is what lets the forwarding methods use FVariable without a check.
  if (!FVariable) AssertionFailed(u"Assertion failure");
  // Copied once. Later changes to the scope of the proxy or of the wrapped variable do not reach
  // the other.
  FVariableScope = FVariable->GetVariableScope();
}

// The copy wraps the same variable, so a value set through one is seen through both. Scope and
// expander are taken over; the namespace is not.
TVariableProxy::TVariableProxy(TVariableProxy& source) : FVariable(source.FVariable) {
  Guard hold(source.FFieldLock);
  FVariableScope = source.FVariableScope;
  FExpanderFunc = source.FExpanderFunc;
}

TObject* TVariableProxy::GetImplementation() {
  Ref<ISerializable> target = Supports<ISerializable>(FVariable);
  // Answers with the object behind the wrapped variable and not with the proxy, so code that asks
  // for the implementation works on the real one.
  return target ? target->GetImplementation() : ObjectOf(FVariable.get());
}

Ref<IVariableInternals> TVariableProxy::Internals() {
  Ref<IVariableInternals> internals = Supports<IVariableInternals>(FVariable);
  // Access to the raw fields needs a wrapped variable that offers IVariableInternals; one that
  // does not raises here instead of returning null to the callers.
  if (!internals) AssertionFailed(u"Assertion failure");
  return internals;
}

String TVariableProxy::GetName() { return FVariable->GetName(); }
void TVariableProxy::SetName(const String& newValue) { FVariable->SetName(newValue); }
String TVariableProxy::GetGroupName() { return FVariable->GetGroupName(); }
void TVariableProxy::SetGroupName(const String& newValue) { FVariable->SetGroupName(newValue); }
String TVariableProxy::GetDefaultValue() { return FVariable->GetDefaultValue(); }
void TVariableProxy::SetDefaultValue(const String& newValue) { FVariable->SetDefaultValue(newValue); }
// This is the scope the proxy reports. Whether a read goes to the environment is still decided by
// the wrapped variable's own scope.
TVariableScope TVariableProxy::GetVariableScope() { return ReadLocked(FFieldLock, FVariableScope); }
void TVariableProxy::SetVariableScope(TVariableScope value) { WriteLocked(FFieldLock, FVariableScope, value); }
void TVariableProxy::SetAsVariant(const Variant& newValue) { FVariable->SetAsVariant(newValue); }
bool TVariableProxy::GetMakeEnv() { return FVariable->GetMakeEnv(); }
void TVariableProxy::SetMakeEnv(bool value) { FVariable->SetMakeEnv(value); }
bool TVariableProxy::GetIsMacro() { return FVariable->GetIsMacro(); }
void TVariableProxy::SetIsMacro(bool value) { FVariable->SetIsMacro(value); }
bool TVariableProxy::GetIsPersistent() { return FVariable->GetIsPersistent(); }
void TVariableProxy::SetIsPersistent(bool value) { FVariable->SetIsPersistent(value); }
bool TVariableProxy::GetIsPassword() { return FVariable->GetIsPassword(); }
bool TVariableProxy::GetCanonicalizePath() { return FVariable->GetCanonicalizePath(); }
void TVariableProxy::SetCanonicalizePath(bool value) { FVariable->SetCanonicalizePath(value); }
void TVariableProxy::Reset(const TVariableExpanderFunc& expandExpressionFunc,
                           const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) {
  FVariable->Reset(expandExpressionFunc, antiRecursion, raiseExcptions);
}
void TVariableProxy::Reset() {
  // Expands with the proxy's expander but stores the result in the wrapped variable, where every
  // other holder of that variable sees it.
  FVariable->Reset(GetExpander(), NewGuard(), true);
}
TVarType TVariableProxy::GetVariantType() { return FVariable->GetVariantType(); }
Ref<IVariable> TVariableProxy::Clone() { return Ref<IVariable>(New<TVariableProxy>(*this)); }
bool TVariableProxy::CanConvertToString() { return FVariable->CanConvertToString(); }
String TVariableProxy::GetComment() { return FVariable->GetComment(); }
void TVariableProxy::SetComment(const String& Value) { FVariable->SetComment(Value); }
TVariableType TVariableProxy::GetVariableType() { return FVariable->GetVariableType(); }
void TVariableProxy::SetVariableType(TVariableType value) { FVariable->SetVariableType(value); }
String TVariableProxy::GetFormatString() { return FVariable->GetFormatString(); }
void TVariableProxy::SetFormatString(const String& value) { FVariable->SetFormatString(value); }
void TVariableProxy::SetNamespace(const String& value) { FVariable->SetNamespace(value); }
String TVariableProxy::GetFullName() { return FVariable->GetFullName(); }
String TVariableProxy::GetAsString(const TVariableExpanderFunc& variableExpanderFunc,
                                   const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) {
  return FVariable->GetAsString(variableExpanderFunc, antiRecursion, raiseExcptions);
}
Variant TVariableProxy::GetAsVariant(const TVariableExpanderFunc& variableExpanderFunc,
                                     const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) {
  return FVariable->GetAsVariant(variableExpanderFunc, antiRecursion, raiseExcptions);
}
// Text reads use the wrapped variable's expander. The proxy's own serves Reset without arguments
// and the Variant reads that go through ReadAsVariant.
String TVariableProxy::GetAsString(const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) {
  return FVariable->GetAsString(antiRecursion, raiseExcptions);
}
String TVariableProxy::GetAsString() { return FVariable->GetAsString(); }
void TVariableProxy::SetAsString(const String& value) { FVariable->SetAsString(value); }
// Sets the proxy's namespace only; the wrapped variable keeps its namespace and root object.
// SetNamespace, which takes just the name, is forwarded instead.
void TVariableProxy::SetVariableNamespace(const Ref<IVariableNameSpace>& value) {
  Ref<IWeakReference<IVariableNameSpace>> link = WeakNamespace(value);
  Guard hold(FFieldLock);
  FVariableNamespace = link;
}
Ref<IVariableNameSpace> TVariableProxy::GetVariableNamespace() {
  Ref<IWeakReference<IVariableNameSpace>> link;
  {
    Guard hold(FFieldLock);
    link = FVariableNamespace;
  }
  return link ? link->Data() : nullptr;
}
void TVariableProxy::SetExpander(const TVariableExpanderFunc& value) { WriteLocked(FFieldLock, FExpanderFunc, value); }
TVariableExpanderFunc TVariableProxy::GetExpander() { return ReadLocked(FFieldLock, FExpanderFunc); }
bool TVariableProxy::GetIsProxy() { return true; }
String TVariableProxy::GetVariableTypeName() { return FVariable->GetVariableTypeName(); }

Variant TVariableProxy::GetValue() { return Internals()->GetValue(); }
void TVariableProxy::SetValue(const Variant& value) { Internals()->SetValue(value); }
Variant TVariableProxy::GetDefaultVariantValue() { return Internals()->GetDefaultVariantValue(); }
void TVariableProxy::SetDefaultVariantValue(const Variant& value) { Internals()->SetDefaultVariantValue(value); }
void TVariableProxy::InternalSetValue(const Variant& value) { Internals()->InternalSetValue(value); }
Variant TVariableProxy::InternalGetValue() { return Internals()->InternalGetValue(); }

Variant TVariableProxy::ReadAsVariant(const TVariableExpanderFunc& expander,
                                      const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) {
  const Ref<IVariableInternals> internals = Internals();
  // Through a proxy, a macro without an expander is an error, whereas a TCustomVariable would take
  // its default unexpanded.
  if (FVariable->GetIsMacro() && !expander) AssertionFailed(u"ExpanderFunc not assigned");
  return ReadVariant(*FVariable, *internals, expander, antiRecursion, raiseExcptions);
}

Variant TVariableProxy::GetAsVariant() {
  return ReadAsVariant(GetExpander(), NewGuard(), true);
}

Variant TVariableProxy::GetAsVariant(const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) {
  return ReadAsVariant(GetExpander(), antiRecursion, raiseExcptions);
}

// The new proxy wraps this one, so its calls pass through both.
Ref<IVariable> TVariableProxy::Proxify() { return Ref<IVariable>(New<TVariableProxy>(Ref<IVariable>(this))); }

// ---- Factory and registration -------------------------------------------------------------------------------

Ref<IVariable> TVariableFactory::Create() { return TCoreIoC::Resolve<IVariable>(); }

KX_REGISTER_CLASS(TCustomVariable, TSerializableObject) {
  c.Property(u"Name", &T::GetName, &T::SetName);
  c.Property(u"GroupName", &T::GetGroupName, &T::SetGroupName);
  c.Property(u"DefaultValue", &T::GetDefaultValue, &T::SetDefaultValue).Stored(&T::IsDefaultValueStored);
  c.Property(u"EncryptedValue", &T::GetEncryptedValue, &T::SetEncryptedValue).Stored(&T::IsEncryptedValueStored);
  c.Property(u"VariableScope", &T::GetVariableScope, &T::SetVariableScope);
  c.Property(u"IsMacro", &T::GetIsMacro, &T::SetIsMacro).Default(false);
  c.Property(u"MakeEnv", &T::GetMakeEnv, &T::SetMakeEnv).Default(false);
  c.Property(u"IsPersistent", &T::GetIsPersistent, &T::SetIsPersistent).Default(false);
  c.Property(u"Comment", &T::GetComment, &T::SetComment);
  // The default agrees with the constructor, which also starts with btVariant.
  c.Property(u"VariableType", &T::GetVariableType, &T::SetVariableType).Default(TVariableType::btVariant);
  c.Property(u"FormatString", &T::GetFormatString, &T::SetFormatString);
  c.Property(u"CanonicalizePath", &T::GetCanonicalizePath, &T::SetCanonicalizePath).Default(false);
}

KX_REGISTER_CLASS(TVariable, TCustomVariable) {}

namespace Core::Variable {
// TVariable for IVariable (a new one per resolve), its serialization names and the old stored type names.
void RegisterTypes() {
  TCoreIoCRegister::RegisterType<IVariable, TVariable>(false);
  TSerializationRegistry::RegisterClass<TVariable>(u"variable");
  TSerializationRegistry::RegisterClassAlias(ClassInfo<TVariable>(), u"TZCVariable");
  // The values keep their names under the new type names, so the stored text is handed back as it
  // is.
  auto unchanged = [](const String& value) { return value; };
  TSerializationRegistry::RegisterTypeConversion(u"TBasicType", u"TVariableType", unchanged);
  TSerializationRegistry::RegisterTypeConversion(u"TZCVariableScope", u"TVariableScope", unchanged);
  TSerializationRegistry::RegisterTypeConversion(u"TZCVariableType", u"TVariableType", unchanged);
}
// TVariableFactory::Create resolves IVariable through the registration made in this step, so it
// depends on the step having run.
KX_STARTUP_STEP(TStartupStep::VariableTypes, RegisterTypes);
}  // namespace Core::Variable

}  // namespace Kestrix
