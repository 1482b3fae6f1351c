/*
 * Keeps the properties, events, script parameters and scripts of user actions in memory, and moves
 * them to and from package XML. Saving runs downwards: each object makes its element under the
 * parent it is given and passes that element on to its children, while loading reads the same
 * elements and attributes back. Format errors found while loading are raised as
 * EPackageFormatError with the place in the XML, whereas Validate collects messages in a list and
 * leaves the objects usable. Script checks wrap the code in the header and footer of its language,
 * let a borrowed engine parse the result and remember a success until the script changes.
 */
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PropertyDefs.h"

#include <algorithm>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Utils.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Classes.h"

namespace Kestrix {

namespace {

// An absent attribute and text that is no boolean both read as false. This matches SaveToXML,
// which writes these attributes only when they are true.
bool PropertyDefBoolAttribute(const TXMLNode& element, StringView name) {
  String value;
  return element.TryGetAttribute(name, value) && StrToBoolDef(value, false);
}

}  // namespace

// ---- TZCUserActionPropertyDef -------------------------------------------------------------------------------

void TZCUserActionPropertyDef::SaveToXML(TXMLDocument* document, const TXMLNode& parent) {
  TXMLNode element = NewPackageElement(document, parent, u"property");
  element.SetAttribute(u"name", EscapeForXML(FName, true, false));
  // The enumeration value is the index into the name table, so the table has to stay in the order
  // of the enumeration.
  element.SetAttribute(u"type", ZCUserActionPropertyTypeToString[static_cast<Byte>(FPropertyType)]);
  if (FRequired) element.SetAttribute(u"required", u"true");
  if (FEncrypted) element.SetAttribute(u"encrypted", u"true");
  const bool isString = FPropertyType == TZCUserActionPropertyType::ptString;
  // The subtype is stored as its number, so the order of TZCStringPropertySubtype is part of the
  // file format: a value inserted in the middle would change the meaning of saved packages. The
  // default is left out, and so is the subtype of a property that is no string.
  if (isString && FStringPropertySubtype != TZCStringPropertySubtype::stDefault)
    element.SetAttribute(u"stringsubtype", IntToStr(static_cast<Byte>(FStringPropertySubtype)));
  if (FIsHidden) element.SetAttribute(u"ishidden", u"true");
  if (FIsReadOnly) element.SetAttribute(u"isdesigntimereadonly", u"true");
  // A filter is written for file path strings alone. One that is still set after the type or
  // subtype was changed is not saved.
  if (isString && FStringPropertySubtype == TZCStringPropertySubtype::stFilePath && !FFileFilter.empty())
    AddPackageCDataChild(document, element, u"filefilter", EscapeForXML(FFileFilter, true, false));
  // Holds pointers to the members to avoid copying the texts. The order of the entries is the
  // order of the child elements in the file, and an empty text writes no child.
  const std::pair<const char16_t*, const String*> texts[] = {
      {u"description", &FPropertyDescription}, {u"defaultvalue", &FDefaultValue}, {u"category", &FCategory},
      {u"alias", &FAlias}};
  for (const auto& [child, text] : texts)
    if (!text->empty()) AddPackageCDataChild(document, element, child, EscapeForXML(*text, true, false));
}

String TZCUserActionPropertyDef::GetXML() {
  // Runs the same SaveToXML with an empty parent node, so this text and the element inside a
  // package come from one piece of code.
  return PackageObjectXML([this](TXMLDocument* d) { SaveToXML(d, TXMLNode()); });
}

void TZCUserActionPropertyDef::LoadFromXML(const TXMLNode& element) {
  String v;
  // The name is the one value that survives when its attribute is missing; the fields below are
  // all assigned anew, so nothing else is left over from an earlier load. Moving v out is fine
  // because the next line reads it only after TryGetAttribute has filled it again.
  if (element.TryGetAttribute(u"name", v)) FName = UnEscapeForXML(std::move(v));
  FPropertyType = element.TryGetAttribute(u"type", v) ? PackageKeyword(v, u"@type", ZCUserPropertyStringToType)
                                                      : TZCUserActionPropertyType::ptString;
  FRequired = PropertyDefBoolAttribute(element, u"required");
  FEncrypted = PropertyDefBoolAttribute(element, u"encrypted");
  FIsHidden = PropertyDefBoolAttribute(element, u"ishidden");
  FIsReadOnly = PropertyDefBoolAttribute(element, u"isdesigntimereadonly");
  FStringPropertySubtype = TZCStringPropertySubtype::stDefault;
  // Needs FPropertyType from above, so the type has to be read first. A stringsubtype on a
  // property of another type is ignored.
  if (FPropertyType == TZCUserActionPropertyType::ptString && element.HasAttribute(u"stringsubtype")) {
    // Numbers outside the enumeration read as the default, like text that is no number.
    const Integer subtype = StrToIntDef(element.GetAttribute(u"stringsubtype"), 0);
    // stZCVariable is the upper bound of the range. A subtype added after it would be read as the
    // default until this line names the new last value.
    if (subtype >= 0 && subtype <= static_cast<Integer>(TZCStringPropertySubtype::stZCVariable))
      FStringPropertySubtype = static_cast<TZCStringPropertySubtype>(subtype);
  }
  // Depends on the subtype just read: a filefilter child under any other subtype is dropped, in
  // line with SaveToXML.
  FFileFilter = FStringPropertySubtype == TZCStringPropertySubtype::stFilePath
                    ? UnEscapeForXML(PackageCDataChild(element, u"filefilter"))
                    : String();
  FPropertyDescription = UnEscapeForXML(PackageCDataChild(element, u"description"));
  FDefaultValue = UnEscapeForXML(PackageCDataChild(element, u"defaultvalue"));
  FCategory = UnEscapeForXML(PackageCDataChild(element, u"category"));
  FAlias = UnEscapeForXML(PackageCDataChild(element, u"alias"));
}

// Gives at most one message: a blank name gets the first, a name such as "My Prop" the second.
// Duplicates are not seen here, since a property does not know its list;
// TZCUserPropertyList::Validate looks at those.
void TZCUserActionPropertyDef::Validate(TStrings* messages) {
  if (FName.empty())
    messages->Add(u"Property name is blank");
  else if (FName.find(u' ') != String::npos)
    messages->Add(u"Property names cannot contain spaces");
}

// ---- Parameters ---------------------------------------------------------------------------------------------

Ref<IZCUserActionScriptParamDef> TZCUserActionScriptParamDef::Clone() {
  auto copy = Make<TZCUserActionScriptParamDef>(FName, FParamType);
  // The constructor takes just the name and the type, so the value has to be copied separately.
  copy->FValue = FValue;
  return copy;
}

// The parameter's value is not written: it exists in memory only, and the file describes name and
// type.
void TZCUserActionScriptParamDef::SaveToXML(TXMLDocument* document, const TXMLNode& parent) {
  TXMLNode element = NewPackageElement(document, parent, u"parameter");
  element.SetAttribute(u"name", EscapeForXML(FName, true, false));
  element.SetAttribute(u"type", ZCEventParamTypeToString[static_cast<Byte>(FParamType)]);
}

Ref<IZCUserActionScriptParamsDef> TZCUserActionScriptParamsDef::Clone() {
  auto copy = Make<TZCUserActionScriptParamsDef>();
  // Clones the parameters too. Sharing the references instead would let a value set in the copy
  // show up in the original.
  for (const auto& p : FParams) copy->FParams.push_back(p->Clone());
  return copy;
}

Ref<IZCUserActionScriptParamDef> TZCUserActionScriptParamsDef::GetParam(Integer index) {
  return PackageItemAt(FParams, index);
}

Ref<IZCUserActionScriptParamDef> TZCUserActionScriptParamsDef::FindParam(const String& name) {
  return PackageItemFind(FParams, name, [](const auto& p) { return p->GetName(); });
}

// A name already in the list is no error: the existing parameter gets the new type, keeps its
// value and place, and is returned. TZCUserActionEventDef::AddParameter differs and raises.
Ref<IZCUserActionScriptParamDef> TZCUserActionScriptParamsDef::AddParam(const String& name, TZCEventParamType type) {
  if (Ref<IZCUserActionScriptParamDef> existing = FindParam(name)) {
    existing->SetParamType(type);
    return existing;
  }
  Ref<IZCUserActionScriptParamDef> param = Make<TZCUserActionScriptParamDef>(name, type);
  FParams.push_back(param);
  return param;
}

void TZCUserActionScriptParamsDef::RemoveParam(const Ref<IZCUserActionScriptParamDef>& param) {
  // Erases by reference, so a parameter that is not in this list, such as one from a clone,
  // changes nothing.
  std::erase(FParams, param);
}

void TZCUserActionScriptParamsDef::RemoveParamByName(const String& name) {
  if (Ref<IZCUserActionScriptParamDef> param = FindParam(name)) RemoveParam(param);
}

// ---- TZCUserActionEventDef ----------------------------------------------------------------------------------

Ref<IZCUserActionScriptParamDef> TZCUserActionEventDef::GetParameter(Integer index) {
  return PackageItemAt(FParameters, index);
}

Ref<IZCUserActionScriptParamDef> TZCUserActionEventDef::FindParameter(const String& name) {
  return PackageItemFind(FParameters, name, [](const auto& p) { return p->GetName(); });
}

Ref<IZCUserActionScriptParamDef> TZCUserActionEventDef::AddParameter(const String& name, TZCEventParamType type) {
  // nullptr matches no entry, so InsertParameter puts the new parameter at the end.
  return InsertParameter(nullptr, name, type);
}

Ref<IZCUserActionScriptParamDef> TZCUserActionEventDef::InsertParameter(const Ref<IZCUserActionScriptParamDef>& before,
                                                                        const String& name, TZCEventParamType type) {
  if (FindParameter(name)) throw Exception(u"Parameter : " + name + u" - already exists!");
  Ref<IZCUserActionScriptParamDef> param = Make<TZCUserActionScriptParamDef>(name, type);
  // When before is not in the list, std::find gives end() and the parameter is appended; an
  // unknown position is therefore not an error.
  FParameters.insert(std::find(FParameters.begin(), FParameters.end(), before), param);
  return param;
}

void TZCUserActionEventDef::MoveParameter(const Ref<IZCUserActionScriptParamDef>& param, Integer index) {
  const Integer from = IndexOfParameter(param);
  if (from < 0) return;
  FParameters.erase(FParameters.begin() + from);
  // The index counts in the list without the moved parameter, so the clamp has to come after the
  // erase. Moving A to 2 in A, B, C, D leaves B, C, D and then gives B, C, A, D. An index of 99
  // becomes 3 and puts A last.
  index = std::clamp<Integer>(index, 0, GetParameterCount());
  FParameters.insert(FParameters.begin() + index, param);
}

void TZCUserActionEventDef::DeleteParameterAt(Integer index) { PackageItemDeleteAt(FParameters, index); }

void TZCUserActionEventDef::RemoveParameter(const Ref<IZCUserActionScriptParamDef>& param) {
  std::erase(FParameters, param);
}

Integer TZCUserActionEventDef::IndexOfParameter(const Ref<IZCUserActionScriptParamDef>& param) {
  return PackageItemIndex(FParameters, param);
}

void TZCUserActionEventDef::SaveToXML(TXMLDocument* document, const TXMLNode& parent) {
  TXMLNode element = NewPackageElement(document, parent, u"event");
  element.SetAttribute(u"name", EscapeForXML(FName, true, false));
  if (!FEventDescription.empty())
    AddPackageCDataChild(document, element, u"description", EscapeForXML(FEventDescription, true, false));
  for (const auto& p : FParameters) p->SaveToXML(document, element);
}

String TZCUserActionEventDef::GetXML() {
  return PackageObjectXML([this](TXMLDocument* d) { SaveToXML(d, TXMLNode()); });
}

// Adds to the parameters already present instead of replacing them, so it is meant for a new
// event. A second load of the same element would fail on the first repeated parameter name.
void TZCUserActionEventDef::LoadFromXML(const TXMLNode& element) {
  if (element.HasAttribute(u"name")) FName = UnEscapeForXML(element.GetAttribute(u"name"));
  FEventDescription = UnEscapeForXML(PackageCDataChild(element, u"description"));
  Integer position = 0;
  for (const TXMLNode& p : PackageChildElements(element, u"parameter")) {
    // Counted from 1 and before the test below, so skipped elements count too and the step names
    // the true place in the file. If the first parameter has no type, the next one is still
    // parameter[2].
    const String step = u"parameter[" + IntToStr(++position) + u"]";
    if (!p.HasAttribute(u"name") || !p.HasAttribute(u"type")) continue;
    const String name = UnEscapeForXML(p.GetAttribute(u"name"));
    // Runs outside ReadPackageElement and so has to give the full path itself, such as
    // parameter[2]/@type. Inside the call below, the path is just "@name".
    const TZCEventParamType type = PackageKeyword(p.GetAttribute(u"type"), step + u"/@type", ZCUserEventStringToType);
    ReadPackageElement(step, [&] {
      try {
        AddParameter(name, type);
      } catch (const EPackageFormatError&) {
        // Must stand before the general handler, which would otherwise replace the path this error
        // already carries with "@name".
        throw;
      } catch (const Exception& e) {
        // Turns the plain exception of a duplicate name from InsertParameter into a format error,
        // so the reader of a package learns where the clash is.
        throw EPackageFormatError(e.Message(), u"@name");
      }
    });
  }
}

void TZCUserActionEventDef::Validate(TStrings* messages) {
  if (FName.empty())
    messages->Add(u"Event name is blank");
  else if (FName.find(u' ') != String::npos)
    messages->Add(u"Event names cannot contain spaces");
}

// ---- TZCUserScriptDef ---------------------------------------------------------------------------------------

TZCUserScriptDef::TZCUserScriptDef() : FParams(TCoreIoC::Resolve<IZCUserActionScriptParamsDef>()) {
  // The registry may have no such type. FParams must never stay null, because Clone, GetHeader and
  // others use it without a test.
  if (!FParams) FParams = Make<TZCUserActionScriptParamsDef>();
}

TZCUserScriptDef::TZCUserScriptDef(const String& name) : TZCUserScriptDef() { FName = name; }

// Takes the list as it is, without a copy and without asking the registry. The list must not be
// null, and the caller should not go on sharing it with another script.
TZCUserScriptDef::TZCUserScriptDef(const String& name, Ref<IZCUserActionScriptParamsDef> params)
    : FName(name), FParams(std::move(params)) {}

// A run of a user action takes a copy of its script each time, so the copy asks the registry for nothing.
Ref<IZCUserScriptDef> TZCUserScriptDef::Clone() {
  auto copy = Make<TZCUserScriptDef>(FName, FParams->Clone());
  copy->FScript = FScript;
  copy->FScriptType = FScriptType;
  // The flag may be copied because the script text is the same; a script found valid is not parsed
  // again for each run.
  copy->FScriptIsValid = FScriptIsValid;
  return copy;
}

void TZCUserScriptDef::SetScript(const String& value) {
  // Setting the same text again keeps the result of the last check, which spares another run of
  // the engine.
  if (value == FScript) return;
  FScript = value;
  FScriptIsValid = false;
}

void TZCUserScriptDef::SaveToXML(TXMLDocument* document, const TXMLNode& parent) {
  TXMLNode element = NewPackageElement(document, parent, u"script");
  // Unlike the other names in this file, this one is written without EscapeForXML and read back
  // without UnEscapeForXML, so change both sides together. The parameters are not saved; they come
  // from the constructor of the script.
  element.SetAttribute(u"name", FName);
  element.SetAttribute(u"scripttype", IntToStr(static_cast<Byte>(FScriptType)));
  if (!FScript.empty()) AddPackageCDataChild(document, element, u"scriptcode", EscapeForXML(FScript, true, false));
}

void TZCUserScriptDef::ReadXML(const TXMLNode& element, TZCScriptType& scriptType, String& script) {
  const Integer type = PackageStrictInteger(element, u"scripttype");
  // A number outside the enumeration raises here, whereas an unknown string subtype falls back to
  // its default. The test comes before either output is assigned, so a bad type leaves scriptType
  // and script as they were.
  if (type < 0 || type > static_cast<Integer>(TZCScriptType::stStandalone))
    throw EPackageFormatError(u"Unknown script type : " + IntToStr(type), u"@scripttype");
  scriptType = static_cast<TZCScriptType>(type);
  script = UnEscapeForXML(PackageCDataChild(element, u"scriptcode"));
}

void TZCUserScriptDef::LoadFromXML(const TXMLNode& element) {
  if (element.HasAttribute(u"name")) FName = element.GetAttribute(u"name");
  ReadXML(element, FScriptType, FScript);
  // ReadXML writes FScript directly and so passes by SetScript, which would have cleared the flag.
  FScriptIsValid = false;
}

namespace {

// The parameter names of a script, in list order.
void PropertyDefsParamNames(IZCUserActionScriptParamsDef* params, TStrings* names) {
  for (Integer i = 0; i < params->GetCount(); ++i) names->Add(params->GetParam(i)->GetName());
}

}  // namespace

// Gives null both without a provider and when the provider has no class for the language. The
// callers take null to mean that there is nothing to wrap or to check.
TZCScriptEngineClass UserScriptEngineClass(const String& language) {
  Ref<IZCScriptEngineProvider> provider = TCoreScripting::Provider();
  return provider ? provider->GetEngineClass(language) : nullptr;
}

// A standalone script is complete in itself and gets no header. The others pass their parameter
// names in list order, so that order becomes the order in the generated signature. Any type that
// is neither standalone nor function is treated as a procedure.
String TZCUserScriptDef::GetHeader(const String& language, const String& prefix) {
  if (FScriptType == TZCScriptType::stStandalone) return {};
  TZCScriptEngineClass engineClass = UserScriptEngineClass(language);
  if (!engineClass) return {};
  TStringList names;
  PropertyDefsParamNames(FParams.get(), &names);
  return FScriptType == TZCScriptType::stFunction ? engineClass->GetActionDefScriptFunctionHeader(FName, prefix, &names)
                                                  : engineClass->GetActionDefScriptProcHeader(FName, prefix, &names);
}

// Has to make the same choices as GetHeader, because a function header closed by a procedure
// footer would not parse.
String TZCUserScriptDef::GetFooter(const String& language) {
  if (FScriptType == TZCScriptType::stStandalone) return {};
  TZCScriptEngineClass engineClass = UserScriptEngineClass(language);
  if (!engineClass) return {};
  return FScriptType == TZCScriptType::stFunction ? engineClass->GetScriptFunctionFooter()
                                                  : engineClass->GetScriptFooter();
}

void TZCUserScriptDef::Validate(TStrings* messages, const String& language) {
  if (FScriptIsValid) return;
  // A line reported by the engine counts in this wrapped text, header included, and not in FScript
  // alone. Because of the line breaks the text is never empty, so even a blank script reaches the
  // engine, with its header and footer.
  const String text = GetHeader(language, String()) + u"\r\n" + FScript + u"\r\n" + GetFooter(language);
  FScriptIsValid = CheckUserScript(FName, text, language, messages);
}

// Returns false just for a syntax error that the engine reports. When no check is possible, for
// want of a provider, an engine class or an engine, the script passes.
bool CheckUserScript(const String& prefix, const String& scriptText, const String& language, TStrings* messages) {
  if (scriptText.empty()) return true;
  // Asking for the class first: the pool raises for a language it does not know, and such a script is valid.
  if (!UserScriptEngineClass(language)) return true;
  Ref<IZCScriptEngineProvider> provider = TCoreScripting::Provider();
  Ref<IZCActionScriptEngine> engine;
  try {
    engine = provider->GetEngine(language, false);
  } catch (const Exception& e) {
    // The failure to get an engine is reported but not held against the script, hence the true. No
    // engine was handed over, so there is none to release.
    messages->Add(e.Message());
    return true;
  }
  if (!engine) return true;
  Integer line = 0, character = 0;
  String message;
  bool ok = true;
  try {
    engine->SetDisableDebugger(true);
    ok = engine->CheckScriptSyntax(scriptText, line, character, message, false);
  } catch (...) {
    // The engine is borrowed from the provider and has to go back on both ways out. Without this
    // handler, an exception from the check would keep it from being returned.
    provider->ReleaseEngine(engine, true);
    throw;
  }
  provider->ReleaseEngine(engine, true);
  if (ok) return true;
  messages->Add(prefix + u" script error at line " + IntToStr(line) + u", char " + IntToStr(character) + u": " +
                message);
  return false;
}

// ---- TZCUserPropertyList ------------------------------------------------------------------------------------

void TZCUserPropertyList::Remove(const Ref<IZCUserActionPropertyDef>& property) { std::erase(FItems, property); }

void TZCUserPropertyList::DeleteAt(Integer index) { PackageItemDeleteAt(FItems, index); }

Ref<IZCUserActionPropertyDef> TZCUserPropertyList::Get(Integer index) const { return PackageItemAt(FItems, index); }

Ref<IZCUserActionPropertyDef> TZCUserPropertyList::Find(const String& name) const {
  return PackageItemFind(FItems, name, [](const auto& p) { return p->GetName(); });
}

namespace {

// Makes a property that is in no list yet; New and Insert each settle the name first and then
// decide the place.
Ref<IZCUserActionPropertyDef> PropertyDefsMake(const String& name, TZCUserActionPropertyType type, bool required) {
  Ref<IZCUserActionPropertyDef> property = Make<TZCUserActionPropertyDef>();
  property->SetName(name);
  property->SetPropertyType(type);
  property->SetRequired(required);
  return property;
}

}  // namespace

// Asks UniquePackageItemName for a name that fits the list instead of raising as Insert does. The
// property may thus be called something other than requested, so read the name from the result.
Ref<IZCUserActionPropertyDef> TZCUserPropertyList::New(const String& name, TZCUserActionPropertyType type,
                                                       bool required) {
  Ref<IZCUserActionPropertyDef> property = PropertyDefsMake(
      UniquePackageItemName(name, FItems, [](const auto& p) { return p->GetName(); }), type, required);
  FItems.push_back(property);
  return property;
}

Ref<IZCUserActionPropertyDef> TZCUserPropertyList::Insert(const Ref<IZCUserActionPropertyDef>& before,
                                                          const String& name, TZCUserActionPropertyType type,
                                                          bool required) {
  // Tested before anything is made or inserted, so a refused name leaves the list unchanged.
  if (Find(name)) throw Exception(u"Property : " + name + u" - already exists!");
  Ref<IZCUserActionPropertyDef> property = PropertyDefsMake(name, type, required);
  FItems.insert(std::find(FItems.begin(), FItems.end(), before), property);
  return property;
}

Integer TZCUserPropertyList::IndexOf(const Ref<IZCUserActionPropertyDef>& property) const {
  return PackageItemIndex(FItems, property);
}

void TZCUserPropertyList::Exchange(const Ref<IZCUserActionPropertyDef>& a, const Ref<IZCUserActionPropertyDef>& b) {
  PackageItemsExchange(FItems, a, b);
}

void TZCUserPropertyList::SaveToXML(TXMLDocument* document, const TXMLNode& parent) const {
  // Written even when there are no properties. LoadFromXML searches for properties/property, so it
  // expects the parent given here and not the properties element itself.
  TXMLNode properties = NewPackageElement(document, parent, u"properties");
  for (const auto& p : FItems) p->SaveToXML(document, properties);
}

// Appends to the list without clearing it and without looking for duplicate names; those are left
// for Validate to report.
void TZCUserPropertyList::LoadFromXML(const TXMLNode& element) {
  Integer position = 0;
  for (const TXMLNode& node : PackageChildElements(element, u"properties/property")) {
    ++position;
    Ref<IZCUserActionPropertyDef> property = Make<TZCUserActionPropertyDef>();
    ReadPackageElement(
        [&] { return u"properties/" + PackageElementStep(u"property", node, position); },
        [&] { property->LoadFromXML(node); });
    // Comes after the load, so if an error leaves the loop, the list holds the properties read so
    // far and not a half-filled one.
    FItems.push_back(property);
  }
}

void TZCUserPropertyList::Validate(TStrings* messages, const String& duplicateText) const {
  // The helper gets the list and the text for duplicates, while the lambda adds each property's
  // own messages to the same list.
  ValidatePackageItems(FItems, messages, duplicateText, [&](const auto& p) { p->Validate(messages); });
}

}  // namespace Kestrix
