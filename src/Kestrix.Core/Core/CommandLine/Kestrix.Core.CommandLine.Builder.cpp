/*
 * Keeps an ordered list of arguments and renders it to one text, either for running or for the
 * log. Arguments the builder creates come from NewArgument, which gives them the current default
 * separators. Positions for inserting and removing come from IndexOf; the overloads taking a name
 * first resolve it with GetArgumentByName and pass the result on, so an unknown name becomes an
 * empty reference and then index -1. The last part registers the builder for scripts.
 */
#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"

#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {
// A fixed text, so the log does not reveal the length of a secret either.
constexpr const char16_t* cMasked = u"****";
}  // namespace

String QuoteArgumentText(const String& text, TQuoted quoted) {
  // Leaves before the stripping below, so outer quotes in the text survive in this mode.
  if (quoted == TQuoted::qtNone) return text;
  String s = text;
  // Stripping first prevents doubled quotes when the text arrives already quoted. With
  // qtAutoDouble, "ab" in quotes becomes plain ab, while 'a b' in single quotes becomes "a b" in
  // double ones.
  if (s.size() >= 3 && s.front() == s.back() && (s.front() == u'"' || s.front() == u'\'')) s = s.substr(1, s.size() - 2);
  switch (quoted) {
    case TQuoted::qtSingle:
      return u"'" + s + u"'";
    case TQuoted::qtDouble:
      return u"\"" + s + u"\"";
    case TQuoted::qtAutoSingle:
      return s.find(u' ') == String::npos ? s : u"'" + s + u"'";
    case TQuoted::qtAutoDouble:
      return s.find(u' ') == String::npos ? s : u"\"" + s + u"\"";
    case TQuoted::qtNone:
      break;
  }
  return s;
}

// ---- One argument -------------------------------------------------------------------------------------------

TArgument::TArgument(const String& name, const String& value, bool isPassword)
    : FName(name), FValue(value), FIsPassword(isPassword) {}

String TArgument::GetAsString() { return Render(false); }
String TArgument::GetAsLogString() { return Render(true); }

// With name -p, the separator a space and value "a b", qtAutoDouble gives -p "a b" for running and
// -p **** for the log if it is a password. The mask passes through the same quoting, so qtDouble
// puts quotes around it too.
String TArgument::Render(bool forLog) const {
  const bool masked = forLog && FIsPassword;
  if (!FValue.empty()) {
    String r = FName;
    // An argument without a name is just its value, with no separator in front.
    if (!FName.empty()) r += FNameSep;
    return r + QuoteArgumentText(masked ? String(cMasked) : FValue, FQuoted);
  }
  // A secret passed as a bare switch hides the switch itself.
  const String name = masked ? String(cMasked) : FName;
  // FQuoteName matters only here, for an argument without a value; a name followed by a value is
  // never quoted.
  return FQuoteName ? QuoteArgumentText(name, FQuoted) : name;
}

KX_REGISTER_CLASS(TArgument, TInterfacedObject) {
  c.Property(u"Sep", &T::GetSep, &T::SetSep);
  c.Property(u"NameSep", &T::GetNameSep, &T::SetNameSep);
  c.Property(u"Value", &T::GetValue, &T::SetValue);
  c.Property(u"Name", &T::GetName, &T::SetName);
  c.Property(u"Quoted", &T::GetQuoted, &T::SetQuoted);
  c.ReadOnly(u"AsString", &T::GetAsString);
  c.ReadOnly(u"AsLogString", &T::GetAsLogString);
  c.Property(u"QuoteName", &T::GetQuoteName, &T::SetQuoteName);
}

// ---- The builder --------------------------------------------------------------------------------------------

Ref<IArgument> TCommandLine::NewArgument(const String& name, const String& value, TQuoted quoted,
                                         bool isPassword) const {
  // Only creates the argument; the caller puts it in the list. The separators are copied, which is
  // why later changes to the defaults do not reach it.
  Ref<TArgument> arg = Make<TArgument>(name, value, isPassword);
  arg->SetNameSep(FDefValueSep);
  arg->SetSep(FDefArgSep);
  arg->SetQuoted(quoted);
  return arg;
}

// Compares references, not contents, so another argument with the same name and value is not a
// match.
Integer TCommandLine::IndexOf(const Ref<IArgument>& arg) const {
  if (!arg) return -1;
  for (size_t i = 0; i < FArguments.size(); ++i)
    if (FArguments[i] == arg) return static_cast<Integer>(i);
  return -1;
}

// An index equal to the size appends. There is no upper check: callers pass a result of IndexOf or
// one more, which is at most the size.
bool TCommandLine::InsertAt(Integer index, const Ref<IArgument>& arg) {
  if (index < 0 || !arg) return false;
  FArguments.insert(FArguments.begin() + index, arg);
  return true;
}

String TCommandLine::Render(bool forLog) const {
  String r;
  for (size_t i = 0; i < FArguments.size(); ++i) {
    IArgument& a = *FArguments[i];
    r += forLog ? a.GetAsLogString() : a.GetAsString();
    // Each argument supplies the separator that follows it, and the last one's is left out. An
    // argument that renders to an empty text still gets its separator.
    if (i + 1 < FArguments.size()) r += a.GetSep();
  }
  return r;
}

String TCommandLine::GetAsString() { return Render(false); }
String TCommandLine::GetAsLogString() { return Render(true); }

Ref<IArgument> TCommandLine::AddArgument(const String& name, const String& value, TQuoted quoted) {
  Ref<IArgument> arg = NewArgument(name, value, quoted, false);
  FArguments.push_back(arg);
  return arg;
}

// Differs from AddArgument only in the password flag, which masks the log text; GetAsString still
// contains the real value.
Ref<IArgument> TCommandLine::AddPasswordArgument(const String& name, const String& value, TQuoted quoted) {
  Ref<IArgument> arg = NewArgument(name, value, quoted, true);
  FArguments.push_back(arg);
  return arg;
}

// Removes one occurrence, the first; an argument inserted twice stays in the list once.
void TCommandLine::RemoveArgument(const Ref<IArgument>& arg) {
  const Integer i = IndexOf(arg);
  if (i >= 0) FArguments.erase(FArguments.begin() + i);
}

void TCommandLine::RemoveArgument2(const String& argName) { RemoveArgument(GetArgumentByName(argName)); }

Ref<IArgument> TCommandLine::GetArgument(Integer index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  return FArguments[static_cast<size_t>(index)];
}

Ref<IArgument> TCommandLine::GetArgumentByName(const String& name) {
  for (const auto& a : FArguments)
    if (a->GetName() == name) return a;
  return nullptr;
}

Ref<IArgument> TCommandLine::AddArgumentBefore(const Ref<IArgument>& arg, const String& name, const String& value,
                                               TQuoted quoted) {
  // Looked up before anything is created, so a reference outside the list leaves no trace. In a
  // list x, y, adding before y finds index 1 and gives x, new, y.
  const Integer i = IndexOf(arg);
  if (i < 0) return nullptr;
  Ref<IArgument> added = NewArgument(name, value, quoted, false);
  InsertAt(i, added);
  return added;
}

Ref<IArgument> TCommandLine::AddArgumentBefore(const String& argName, const String& name, const String& value,
                                               TQuoted quoted) {
  return AddArgumentBefore(GetArgumentByName(argName), name, value, quoted);
}

Ref<IArgument> TCommandLine::AddArgumentAfter(const Ref<IArgument>& arg, const String& name, const String& value,
                                              TQuoted quoted) {
  const Integer i = IndexOf(arg);
  if (i < 0) return nullptr;
  Ref<IArgument> added = NewArgument(name, value, quoted, false);
  // After the last argument, i + 1 equals the size and the new one is appended.
  InsertAt(i + 1, added);
  return added;
}

Ref<IArgument> TCommandLine::AddArgumentAfter(const String& argName, const String& name, const String& value,
                                              TQuoted quoted) {
  return AddArgumentAfter(GetArgumentByName(argName), name, value, quoted);
}

// Stores the given reference itself, so an argument inserted at several places is one object and a
// change to it shows at each of them. An empty newArg gives false.
bool TCommandLine::InsertArgumentBefore(const Ref<IArgument>& newArg, const Ref<IArgument>& beforeArg) {
  const Integer i = IndexOf(beforeArg);
  return i >= 0 && InsertAt(i, newArg);
}

bool TCommandLine::InsertArgumentBefore(const Ref<IArgument>& newArg, const String& beforeArgName) {
  return InsertArgumentBefore(newArg, GetArgumentByName(beforeArgName));
}

bool TCommandLine::InsertArgumentAfter(const Ref<IArgument>& newArg, const Ref<IArgument>& afterArg) {
  const Integer i = IndexOf(afterArg);
  return i >= 0 && InsertAt(i + 1, newArg);
}

bool TCommandLine::InsertArgumentAfter(const Ref<IArgument>& newArg, const String& afterArgName) {
  return InsertArgumentAfter(newArg, GetArgumentByName(afterArgName));
}

void TCommandLine::ScriptRemoveArgument(const Variant& arg) {
  // A script hands back either the argument it was given or the scripting service's wrapper of it.
  Ref<IArgument> a = Supports<IArgument>(VariantInterface(arg));
  // If this form yields no argument either, a stays empty and RemoveArgument changes nothing.
  if (!a) a = Supports<IArgument>(dynamic_cast<IInterface*>(Reflection::ObjectFromVariant(arg)));
  RemoveArgument(a);
}

KX_REGISTER_CLASS(TCommandLine, TInterfacedObject) {
  c.Property(u"DefValueSep", &T::GetDefValueSep, &T::SetDefValueSep);
  c.Property(u"DefArgSep", &T::GetDefArgSep, &T::SetDefArgSep);
  c.ReadOnly(u"AsString", &T::GetAsString);
  c.ReadOnly(u"AsLogString", &T::GetAsLogString);
  c.ReadOnly(u"Count", &T::GetCount);
  // Bound to the Variant version, since a script's value has to be turned into an argument
  // reference first.
  c.Method(u"RemoveArgument", &T::ScriptRemoveArgument, {u"arg"});
  c.Method(u"RemoveArgument2", &T::RemoveArgument2, {u"argname"});
  c.Method(u"GetArgument", &T::GetArgument, {u"index"});
  c.Method(u"GetArgumentByName", &T::GetArgumentByName, {u"name"});
  c.Method(u"AddArgument", &T::AddArgument, {u"name", u"value", u"Quoted"});
  c.Method(u"AddPasswordArgument", &T::AddPasswordArgument, {u"name", u"value", u"Quoted"});
}

namespace {
// The builder's methods and the "qt" constants for action scripts, with the other global script functions.
void InitCmdLineScriptProcs() {
  Ref<ICoreScriptingService> scripting = CoreScriptingService();
  const TClassInfo* cls = ClassInfo<TCommandLine>();
  // These method names repeat those in the class registration above, so a rename has to be made in
  // both places.
  scripting->RegisterMethod(cls, u"RemoveArgument", String());
  scripting->RegisterMethod(cls, u"RemoveArgument2", String());
  scripting->RegisterMethod(cls, u"RemoveArgument2", u"RemoveArgumentByName");
  scripting->RegisterMethod(cls, u"GetArgument", String());
  scripting->RegisterMethod(cls, u"GetArgumentByName", String());
  scripting->RegisterMethod(cls, u"AddArgument", String());
  scripting->RegisterMethod(cls, u"AddPasswordArgument", String());
  static constexpr std::pair<const char16_t*, TQuoted> kConstants[] = {
      {u"qtNone", TQuoted::qtNone},           {u"qtSingle", TQuoted::qtSingle},
      {u"qtDouble", TQuoted::qtDouble},       {u"qtAutoSingle", TQuoted::qtAutoSingle},
      {u"qtAutoDouble", TQuoted::qtAutoDouble},
  };
  // Scripts get the modes as plain integers, so reordering TQuoted would change the values of
  // these constants.
  for (const auto& [name, value] : kConstants) scripting->RegisterConstant(name, Variant(static_cast<Integer>(value)));
}
KX_STARTUP_SCRIPTING_STEP(TStartupStep::CoreActions, InitCmdLineScriptProcs);
}  // namespace

}  // namespace Kestrix
