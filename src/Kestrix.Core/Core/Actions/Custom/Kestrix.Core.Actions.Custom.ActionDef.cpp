/*
 * Holds one user action's definition: its attributes, properties, events, property pages and
 * scripts, with their XML form and their checks. The base type picks a fixed list of standard
 * scripts, and a second table gives each of these its parameters. FScripts keeps an order that the
 * loader relies on: the standard scripts first, then CommonScript, then further scripts from the
 * XML. LoadFromXML therefore reads the attributes before it builds scripts, since the base type,
 * implementation type and language decide what is built. Pages that stand for a shared one are
 * loaded as proxies and swapped for the package's page by a later ResolveSharedPageProxies.
 */
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.ActionDef.h"

#include <algorithm>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PageDefs.h"
#include "Core/Actions/Kestrix.Core.Actions.DefaultActionScripts.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"

namespace Kestrix {

namespace {

using enum TZCUserActionBaseType;
using enum TZCScriptType;

// A row's place in its list becomes the script's index in FScripts, and LoadFromXML tracks by that
// index which scripts the XML supplied.
struct TActionDefScriptRow {
  const char16_t* Name;
  TZCScriptType Type;
};

// The standard scripts of each base kind, in the order they are added.
const std::vector<TActionDefScriptRow>& ActionDefStandardScripts(TZCUserActionBaseType kind) {
  // The lists are static because the function returns a reference to them; they are built once, on
  // first use.
  static const std::vector<TActionDefScriptRow> standard = {{u"OnExecute", stFunction},
                                                            {u"OnValidate", stFunction},
                                                            {u"OnLoaded", stProcedure},
                                                            {u"OnPropertiesChanged", stProcedure},
                                                            {u"OnRenameVariables", stProcedure}};
  // Execute actions have 14 scripts and no OnExecute; BeforeExecute, OnSuccess, OnFailure and the
  // output scripts surround the program's run instead.
  static const std::vector<TActionDefScriptRow> execute = {
      {u"OnValidate", stFunction},       {u"GetExecutablePath", stFunction}, {u"GetStartDir", stFunction},
      {u"GetEnvironmentBlock", stFunction}, {u"GetCommandLine", stFunction}, {u"BeforeExecute", stFunction},
      {u"OnInterpretResult", stFunction}, {u"OnSuccess", stFunction},       {u"OnFailure", stFunction},
      {u"OnStdOut", stProcedure},         {u"OnStdErr", stProcedure},         {u"OnLoaded", stProcedure},
      {u"OnPropertiesChanged", stProcedure}, {u"OnRenameVariables", stProcedure}};
  // Iterators have no OnExecute either: one script fills the list and another gives the value for
  // the current iteration.
  static const std::vector<TActionDefScriptRow> iterator = {
      {u"OnValidate", stFunction},      {u"OnInitialiseIterator", stFunction}, {u"OnGetCurrentValue", stFunction},
      {u"IsVariableCompulsory", stFunction}, {u"OnLoaded", stProcedure},    {u"OnPropertiesChanged", stProcedure},
      {u"OnRenameVariables", stProcedure}};
  switch (kind) {
    case ExecuteProgramAction: return execute;
    case IteratorAction: return iterator;
    default: return standard;  // StandardAction and DecisionAction
  }
}

// One row covers each pairing of its kinds with its scripts. The members are initializer lists,
// which only refer to their elements: they hold here because the rows are initialised in place in
// a static table. A row filled inside a function and kept longer would be left with dangling
// lists.
struct TActionDefParamRow {
  std::initializer_list<TZCUserActionBaseType> Kinds;
  std::initializer_list<const char16_t*> Scripts;
  std::initializer_list<std::pair<const char16_t*, TZCEventParamType>> Params;
};

constexpr auto cActionDefIn = TZCEventParamType::ptIn;
constexpr auto cActionDefInOut = TZCEventParamType::ptInOut;

// Each pair of kind and standard script appears in one row, and the first match ends the search,
// so a second row for the same pair would have no effect. A standard script added above without a
// row here simply gets no parameters. The order within a row is the order in which the parameters
// are added. Only BeforeExecute has in-out parameters, the five after CommandLine.
const TActionDefParamRow cActionDefParams[] = {
    {{StandardAction, DecisionAction}, {u"OnExecute", u"OnValidate", u"OnLoaded", u"OnPropertiesChanged"},
     {{u"Context", cActionDefIn}}},
    {{StandardAction, DecisionAction, ExecuteProgramAction, IteratorAction}, {u"OnRenameVariables"},
     {{u"Properties", cActionDefIn}, {u"List", cActionDefIn}}},
    {{ExecuteProgramAction}, {u"OnValidate", u"GetExecutablePath", u"GetStartDir", u"OnLoaded", u"OnPropertiesChanged"},
     {{u"Context", cActionDefIn}}},
    {{ExecuteProgramAction}, {u"GetCommandLine"}, {{u"Context", cActionDefIn}, {u"CommandLine", cActionDefIn}}},
    {{ExecuteProgramAction}, {u"GetEnvironmentBlock"}, {{u"Context", cActionDefIn}, {u"EnvironmentBlock", cActionDefIn}}},
    {{ExecuteProgramAction},
     {u"BeforeExecute"},
     {{u"Context", cActionDefIn},
      {u"CommandLine", cActionDefIn},
      {u"RedirectStdOut", cActionDefInOut},
      {u"RedirectStdErr", cActionDefInOut},
      {u"LiveCapture", cActionDefInOut},
      {u"HideWindow", cActionDefInOut},
      {u"WaitForCompletion", cActionDefInOut}}},
    {{ExecuteProgramAction}, {u"OnInterpretResult", u"OnSuccess", u"OnFailure"}, {{u"Context", cActionDefIn}, {u"iRes", cActionDefIn}}},
    {{ExecuteProgramAction}, {u"OnStdOut", u"OnStdErr"}, {{u"Context", cActionDefIn}, {u"Data", cActionDefIn}}},
    {{IteratorAction}, {u"OnInitialiseIterator"}, {{u"Context", cActionDefIn}, {u"IteratorList", cActionDefIn}}},
    {{IteratorAction}, {u"OnValidate", u"IsVariableCompulsory", u"OnLoaded", u"OnPropertiesChanged"},
     {{u"Context", cActionDefIn}}},
    {{IteratorAction},
     {u"OnGetCurrentValue"},
     {{u"Context", cActionDefIn}, {u"IteratorList", cActionDefIn}, {u"CurrentIteration", cActionDefIn}}},
};

}  // namespace

// Appends to whatever params already holds and clears nothing. A name without a row for this base
// type leaves params untouched, which is how a freely named script from the XML passes through.
// Names match without regard to case, so "onexecute" gets the parameters of OnExecute.
void AddStandardScriptParams(TZCUserActionBaseType baseType, const String& scriptName,
                             IZCUserActionScriptParamsDef* params) {
  const bool ascii = std::all_of(scriptName.begin(), scriptName.end(), [](Char c) { return c < 0x80; });
  for (const TActionDefParamRow& row : cActionDefParams) {
    if (std::find(row.Kinds.begin(), row.Kinds.end(), baseType) == row.Kinds.end()) continue;
    for (const char16_t* script : row.Scripts)
      // The names of the table are ASCII, and Unicode folds an ASCII name as the ASCII folding does.
      if (ascii ? SameText(script, scriptName) : AnsiSameText(script, scriptName)) {
        for (const auto& [name, type] : row.Params) params->AddParam(name, type);
        // Leaves both loops: going on could add the parameters twice if another row matched.
        return;
      }
  }
}

// FScripts is still empty here, so SetBaseType does not return early even if the base type already
// has this value, and a new definition starts with its scripts built.
TZCUserActionDef::TZCUserActionDef(String fileName) : FFileName(std::move(fileName)) {
  SetBaseType(TZCUserActionBaseType::StandardAction);
}

TZCUserActionDef::~TZCUserActionDef() = default;

// A change to atComObject or atDotNet drops the scripts with their texts, CommonScript included. A
// change to another type leaves FScripts as it is, so after a switch back the list stays empty
// until SetBaseType or RebuildScripts fills it.
void TZCUserActionDef::SetActionImplType(TZCUserActionImplType value) {
  if (value == FActionImplType) return;
  FActionImplType = value;
  if (value == TZCUserActionImplType::atComObject || value == TZCUserActionImplType::atDotNet) FScripts.clear();
}

void TZCUserActionDef::SetBaseType(TZCUserActionBaseType value) {
  // Setting the same base type again must not rebuild, as that would replace edited texts with the
  // defaults. An empty list is the exception and is filled even then.
  if (value == FBaseType && !FScripts.empty()) return;
  FBaseType = value;
  // The old scripts are discarded, not carried over, even those whose names also exist for the new
  // base type.
  RebuildScripts();
}

// Appends one script, so the order of calls fixes the order in FScripts. Without withText the text
// is left for the caller to supply, as LoadFromXML does; with it, a missing provider gives an
// empty text. The parameters follow FBaseType, which must be set beforehand.
void TZCUserActionDef::AddStandardScript(const String& name, TZCScriptType type,
                                         IZCDefaultActionScriptProvider* defaults, const String& baseTypeName,
                                         bool withText) {
  Ref<IZCUserScriptDef> script = TCoreIoC::Resolve<IZCUserScriptDef>();
  script->SetName(name);
  if (withText)
    script->SetScript(defaults ? defaults->GetDefaultScript(FScriptLanguage, baseTypeName, name) : String());
  script->SetScriptType(type);
  FScripts.push_back(script);
  AddStandardScriptParams(FBaseType, name, script->GetParams().get());
}

void TZCUserActionDef::RebuildScripts() { BuildScripts(true); }

// Replaces the whole list and returns how many standard scripts lead it. A StandardAction of type
// atScript returns 5, with OnExecute at index 0 and CommonScript at 5; an atComObject action
// returns 0, with CommonScript at 0.
size_t TZCUserActionDef::BuildScripts(bool withTexts) {
  FScripts.clear();
  TZCScriptEngineClass engineClass = UserScriptEngineClass(FScriptLanguage);
  // A language without an engine class still needs some comment mark for the text of CommonScript
  // below, and gets "#".
  const String token = engineClass ? engineClass->GetCommentToken() : String(u"#");
  if (FActionImplType == TZCUserActionImplType::atScript || FActionImplType == TZCUserActionImplType::atRuntimeScript) {
    // What every standard script asks for, asked once: packages rebuild the scripts of thousands of actions.
    const Ref<IZCDefaultActionScriptProvider> defaults = ZCDefaultActionScriptProvider();
    const String baseTypeName = GetEnumName(TypeInfo<TZCUserActionBaseType>(), static_cast<Int64>(FBaseType));
    for (const TActionDefScriptRow& row : ActionDefStandardScripts(FBaseType))
      AddStandardScript(row.Name, row.Type, defaults.get(), baseTypeName, withTexts);
  }
  // Counted before CommonScript is added, because LoadFromXML must not treat that one as a
  // standard script with a default text.
  const size_t standard = FScripts.size();
  Ref<IZCUserScriptDef> common = TCoreIoC::Resolve<IZCUserScriptDef>();
  common->SetName(u"CommonScript");
  // This type is what GetCommonScriptText collects by; the standard scripts are functions and
  // procedures, so they stay out of it.
  common->SetScriptType(stStandalone);
  // Set even when withTexts is false: LoadFromXML fills in only the standard scripts afterwards,
  // so an action whose XML has no CommonScript keeps this text. The token in front turns the hint
  // into a comment in the script's language.
  common->SetScript(token + (FScriptLanguage == u"PowerShell"
                                 ? u"Any script in here is available to the other script events for this action, "
                                   u"however not the UI events!"
                                 : u"Any script in here is available to the other script events for this action"));
  FScripts.push_back(common);
  return standard;
}

// Shows the format with the properties' default values in place of their tags. With an Integer
// property Count that has no default, "Copy {Count} files" becomes "Copy 0 files". A tag that
// matches no property stays as written, and an empty format gives the bare action name.
String TZCUserActionDef::GetFormattedDescription() {
  if (FDescriptionFormat.empty()) return FActionName;
  const TReplaceFlags all{TReplaceFlag::ReplaceAll, TReplaceFlag::IgnoreCase};
  String result = SuperFastStringReplace(FDescriptionFormat, u"{Action Name}", FActionName, all);
  for (const auto& property : FProperties.Items()) {
    // Looked for again on each pass, since the last replacement may have moved or removed braces.
    // With no brace left, no further tag can match and the loop ends early.
    const Integer brace = Pos(u"{", result);
    if (brace == 0) break;
    const String tag = u"{" + property->GetName() + u"}";
    // No tag can start before the first brace, so the search begins there. Skipping absent tags
    // also avoids fetching defaults that are not needed.
    if (FastPosNoCase(result, tag, Length(result), Length(tag), brace) == 0) continue;
    String value = property->GetDefaultValue();
    if (value.empty()) switch (property->GetPropertyType()) {
        case TZCUserActionPropertyType::ptInteger: value = u"0"; break;
        case TZCUserActionPropertyType::ptBoolean: value = u"False"; break;
        case TZCUserActionPropertyType::ptDateTime: value = DateTimeToStr(0); break;
        case TZCUserActionPropertyType::ptDouble: value = u"0.0"; break;
        default: break;
      }
    // Replaced values become part of the searched text, so a default that itself contains a tag is
    // expanded if that property comes later in the list.
    result = SuperFastStringReplace(result, tag, value, all);
  }
  // Only the pair of carriage return and line feed becomes a space; a lone line feed is kept.
  return StringReplaceAll(result, u"\r\n", u" ");
}

// ---- Events -------------------------------------------------------------------------------------------------

void TZCUserActionDef::RemoveEvent(const Ref<IZCUserActionEventDef>& event) { std::erase(FEvents, event); }

void TZCUserActionDef::DeleteEventAt(Integer index) { PackageItemDeleteAt(FEvents, index); }

Ref<IZCUserActionEventDef> TZCUserActionDef::GetEvent(Integer index) { return PackageItemAt(FEvents, index); }

Ref<IZCUserActionEventDef> TZCUserActionDef::FindEvent(const String& name) {
  return PackageItemFind(FEvents, name, [](const auto& e) { return e->GetName(); });
}

// A taken name is no error here, since the event gets a name made unique among FEvents;
// InsertEvent throws instead. Callers should read the name back from the result.
Ref<IZCUserActionEventDef> TZCUserActionDef::NewEvent(const String& name) {
  Ref<IZCUserActionEventDef> event = TCoreIoC::Resolve<IZCUserActionEventDef>();
  event->SetName(UniquePackageItemName(name, FEvents, [](const auto& e) { return e->GetName(); }));
  FEvents.push_back(event);
  return event;
}

// The name is checked before anything is created, so a duplicate leaves FEvents unchanged. If
// before is not in the list, std::find yields the end and the event is appended.
Ref<IZCUserActionEventDef> TZCUserActionDef::InsertEvent(const Ref<IZCUserActionEventDef>& before, const String& name) {
  if (FindEvent(name)) throw Exception(u"Event : " + name + u" - already exists!");
  Ref<IZCUserActionEventDef> event = TCoreIoC::Resolve<IZCUserActionEventDef>();
  event->SetName(name);
  FEvents.insert(std::find(FEvents.begin(), FEvents.end(), before), event);
  return event;
}

Integer TZCUserActionDef::IndexOfEvent(const Ref<IZCUserActionEventDef>& event) {
  return PackageItemIndex(FEvents, event);
}

void TZCUserActionDef::ExchangeEvents(const Ref<IZCUserActionEventDef>& a, const Ref<IZCUserActionEventDef>& b) {
  PackageItemsExchange(FEvents, a, b);
}

// ---- Pages --------------------------------------------------------------------------------------------------

void TZCUserActionDef::RemovePropertyPage(const Ref<IZCUserActionPropertyPageDef>& page) {
  std::erase(FPropertyPages, page);
}

void TZCUserActionDef::DeletePropertyPageAt(Integer index) { PackageItemDeleteAt(FPropertyPages, index); }

Ref<IZCUserActionPropertyPageDef> TZCUserActionDef::GetPropertyPage(Integer index) {
  return PackageItemAt(FPropertyPages, index);
}

Ref<IZCUserActionPropertyPageDef> TZCUserActionDef::FindPropertyPage(const String& name) {
  return PackageItemFind(FPropertyPages, name, [](const auto& p) { return p->GetName(); });
}

Ref<IZCUserActionPropertyPageDef> TZCUserActionDef::NewPropertyPage(const String& name) {
  Ref<IZCUserActionPropertyPageDef> page = TCoreIoC::Resolve<IZCUserActionPropertyPageDef>();
  page->SetName(UniquePackageItemName(name, FPropertyPages, [](const auto& p) { return p->GetName(); }));
  FPropertyPages.push_back(page);
  return page;
}

namespace {

// The proxy is resolved by its own interface, but FPropertyPages holds the page interface, so it
// is asked for that one. Throwing here keeps an empty reference out of the list, whose loops call
// the pages without testing them.
Ref<IZCUserActionPropertyPageDef> ActionDefNewProxy() {
  Ref<IZCUserActionPropertyPageProxyDef> proxy = TCoreIoC::Resolve<IZCUserActionPropertyPageProxyDef>();
  Ref<IZCUserActionPropertyPageDef> page = Supports<IZCUserActionPropertyPageDef>(proxy.get());
  if (!page) throw EAssertionFailed(u"A shared page proxy is no property page");
  return page;
}

}  // namespace

// The name given here is the key by which ResolveSharedPageProxies later asks the package for the
// page.
Ref<IZCUserActionPropertyPageDef> TZCUserActionDef::NewSharedPageProxy(const String& name) {
  Ref<IZCUserActionPropertyPageDef> page = ActionDefNewProxy();
  page->SetName(UniquePackageItemName(name, FPropertyPages, [](const auto& p) { return p->GetName(); }));
  FPropertyPages.push_back(page);
  return page;
}

// Swaps each proxy in place, so the page order is kept. A proxy whose name the package does not
// know stays a proxy and can be resolved by a later call; without a package nothing changes.
void TZCUserActionDef::ResolveSharedPageProxies(IZCUserActionPackageDef* package) {
  if (!package) return;
  for (auto& page : FPropertyPages)
    if (page->GetIsProxy())
      if (Ref<IZCUserPropPageWithScriptDef> shared = package->FindPropertyPage(page->GetName())) page = shared;
}

void TZCUserActionDef::ExchangePropertyPages(const Ref<IZCUserActionPropertyPageDef>& a,
                                             const Ref<IZCUserActionPropertyPageDef>& b) {
  PackageItemsExchange(FPropertyPages, a, b);
}

// ---- Scripts ------------------------------------------------------------------------------------------------

Ref<IZCUserScriptDef> TZCUserActionDef::GetScript(Integer index) { return PackageItemAt(FScripts, index); }

// Without clone the caller gets the object held in FScripts, and changes to it change this action;
// with clone it gets the result of Clone instead. A name that is not found gives an empty
// reference either way.
Ref<IZCUserScriptDef> TZCUserActionDef::FindScript(const String& name, bool clone) {
  Ref<IZCUserScriptDef> script = PackageItemFind(FScripts, name, [](const auto& s) { return s->GetName(); });
  return script && clone ? script->Clone() : script;
}

// Joins the standalone scripts in list order with nothing between them: "a" and "b" give "ab", so
// a text that must end its line needs its own line break.
String TZCUserActionDef::GetCommonScriptText() {
  String text;
  for (const auto& s : FScripts)
    if (s->GetScriptType() == stStandalone) text += s->GetScript();
  return text;
}

// An atScript action has one language for everything. An atRuntimeScript action returns its UI
// language even when that is empty, while the remaining types fall back to the script language.
String TZCUserActionDef::GetUIScriptLanguage() {
  switch (FActionImplType) {
    case TZCUserActionImplType::atScript: return FScriptLanguage;
    case TZCUserActionImplType::atRuntimeScript: return FUIScriptLanguage;
    default: return FUIScriptLanguage.empty() ? FScriptLanguage : FUIScriptLanguage;
  }
}

// Mirrors the getter: for atScript this changes the language of the action's scripts too. The
// existing scripts are not rebuilt or translated.
void TZCUserActionDef::SetUIScriptLanguage(const String& value) {
  if (FActionImplType == TZCUserActionImplType::atScript)
    FScriptLanguage = value;
  else
    FUIScriptLanguage = value;
}

void TZCUserActionDef::NewActionID() { FActionID = NewGUIDString(); }

// ---- XML ----------------------------------------------------------------------------------------------------

void TZCUserActionDef::SaveToXML(TXMLDocument* document, const TXMLNode& parent) {
  // Saving changes the object for these two types. With UI language "X" and script language "Y",
  // both language attributes are written as "X" and FScriptLanguage stays "X" afterwards. It has
  // to happen before the language attribute is written below.
  if (FActionImplType == TZCUserActionImplType::atComObject || FActionImplType == TZCUserActionImplType::atDotNet)
    FScriptLanguage = GetUIScriptLanguage();
  TXMLNode element = NewPackageElement(document, parent, u"action");
  // A field written through this needs UnEscapeForXML in ReadAttributes, as the name, category and
  // author have it. The description format goes unescaped both ways; changing one side alone would
  // alter texts on each round trip.
  auto escaped = [](const String& s) { return EscapeForXML(s, true, false); };
  element.SetAttribute(u"name", escaped(FActionName));
  element.SetAttribute(u"category", escaped(FCategory));
  element.SetAttribute(u"id", FActionID);
  element.SetAttribute(u"serialize-as", FSerializeAs);
  element.SetAttribute(u"progid", FProgID);
  element.SetAttribute(u"typeenabled", FEnabled ? u"-1" : u"0");
  element.SetAttribute(u"searchkeywords", escaped(FSearchKeyWords));
  // Written as the reader takes it back: a signed integer.
  if (FCodePage != 1) element.SetAttribute(u"codepage", IntToStr(static_cast<Integer>(FCodePage)));
  // Left out when empty, like the assembly below; the reader then keeps the value the object
  // already has.
  if (!FPropertyPageFactory.empty()) element.SetAttribute(u"propertypagefactory", FPropertyPageFactory);
  if (!FAssembly.empty()) element.SetAttribute(u"assembly", FAssembly);
  element.SetAttribute(u"descriptionformat", FDescriptionFormat);
  // The enumerator's value is the index into the name table, so the table must follow the enum's
  // order and grow with it. The same holds for the base type on the next line.
  element.SetAttribute(u"type", ZCUserActionTypeToString[static_cast<Byte>(FActionImplType)]);
  element.SetAttribute(u"base", ZCUserActionBaseTypeToString[static_cast<Byte>(FBaseType)]);
  element.SetAttribute(u"version", IntToStr(FActionVersion));
  element.SetAttribute(u"author", escaped(FAuthor));
  element.SetAttribute(u"copyright", escaped(FCopyright));
  element.SetAttribute(u"autoincver", FAutoIncVer ? u"True" : u"False");
  element.SetAttribute(u"language", FScriptLanguage);
  element.SetAttribute(u"uilanguage", FUIScriptLanguage);
  element.SetAttribute(u"quickhelpfilename", escaped(FQuickHelpFilename));
  element.SetAttribute(u"helptopicid", IntToStr(FHelpTopicID));
  if (!FActionDescription.empty()) AddPackageCDataChild(document, element, u"description", escaped(FActionDescription));
  if (!FIconString.empty()) AddPackageCDataChild(document, element, u"bitmap", FIconString);
  FProperties.SaveToXML(document, element);
  // The events and propertypages elements are written even when empty, whereas scripts appears
  // only if there are any.
  TXMLNode events = NewPackageElement(document, element, u"events");
  for (const auto& e : FEvents) e->SaveToXML(document, events);
  TXMLNode pages = NewPackageElement(document, element, u"propertypages");
  for (const auto& p : FPropertyPages) p->SaveToXML(document, pages);
  if (!FScripts.empty()) {
    TXMLNode scripts = NewPackageElement(document, element, u"scripts");
    for (const auto& s : FScripts) s->SaveToXML(document, scripts);
  }
}

// Most missing attributes leave their field as it was. The category, code page, description
// format, base type, description and icon do not: they are set on each call, so a value from
// before the load cannot survive in them.
void TZCUserActionDef::ReadAttributes(const TXMLNode& element) {
  // Each attribute is looked up once; has leaves its value in v.
  String v;
  // Moving from v is fine in the lines below, because v is read only after a successful lookup has
  // filled it again.
  auto has = [&](const char16_t* name) { return element.TryGetAttribute(name, v); };
  if (has(u"name")) FActionName = UnEscapeForXML(std::move(v));
  FCategory = has(u"category") ? UnEscapeForXML(std::move(v)) : String(u"Custom");
  if (has(u"id")) FActionID = v;
  if (has(u"serialize-as")) FSerializeAs = v;
  if (has(u"progid")) FProgID = v;
  if (has(u"typeenabled")) FEnabled = StrToBoolDef(v, true);
  if (has(u"searchkeywords")) FSearchKeyWords = UnEscapeForXML(std::move(v));
  // A missing or unreadable code page becomes 1, the value SaveToXML leaves out. A written "-1"
  // turns back into 4294967295 through the cast.
  FCodePage = has(u"codepage") ? static_cast<Cardinal>(StrToIntDef(UnEscapeForXML(std::move(v)), 1)) : 1;
  if (has(u"propertypagefactory")) FPropertyPageFactory = v;
  if (has(u"assembly")) FAssembly = v;
  FDescriptionFormat = has(u"descriptionformat") ? v : String(u"{Action Name}");
  // Assigned directly, not through SetBaseType, which would build scripts before the type and
  // language below are known. LoadFromXML builds them once everything is read.
  FBaseType = has(u"base") ? PackageKeyword(v, u"@base", ZCUserActionStringToBaseType)
                           : TZCUserActionBaseType::StandardAction;
  if (has(u"type")) FActionImplType = PackageKeyword(v, u"@type", ZCUserActionStringToType);
  if (has(u"version")) FActionVersion = StrToIntDef(v, 0);
  if (has(u"author")) FAuthor = UnEscapeForXML(std::move(v));
  if (has(u"copyright")) FCopyright = UnEscapeForXML(std::move(v));
  if (has(u"autoincver")) FAutoIncVer = StrToBoolDef(v, false);
  if (has(u"language")) FScriptLanguage = v;
  if (has(u"uilanguage")) FUIScriptLanguage = v;
  if (has(u"quickhelpfilename")) FQuickHelpFilename = UnEscapeForXML(std::move(v));
  if (has(u"helptopicid")) FHelpTopicID = StrToIntDef(v, 0);
  FActionDescription = UnEscapeForXML(PackageCDataChild(element, u"description"));
  FIconString = PackageCDataChild(element, u"bitmap");
}

// Events and pages are appended to those already present, while the script list is replaced, so
// loading is meant for a newly made definition. The attributes must come first, because
// BuildScripts and the parameter lookup use them.
void TZCUserActionDef::LoadFromXML(const TXMLNode& element) {
  ReadAttributes(element);
  FProperties.LoadFromXML(element);
  Integer position = 0;
  for (const TXMLNode& node : PackageChildElements(element, u"events/event")) {
    Ref<IZCUserActionEventDef> event = TCoreIoC::Resolve<IZCUserActionEventDef>();
    // Counted up before the element is read, so that the first event is number 1 in the path that
    // the first lambda builds.
    ++position;
    ReadPackageElement(
        [&] { return u"events/" + PackageElementStep(u"event", node, position); },
        [&] { event->LoadFromXML(node); });
    FEvents.push_back(event);
  }
  for (const TXMLNode& node : PackageChildElements(element, u"propertypages/propertypage")) {
    // The mere presence of the attribute decides, not its value. Such a page stays a proxy until
    // ResolveSharedPageProxies is called.
    Ref<IZCUserActionPropertyPageDef> page = node.HasAttribute(u"sharedpageproxy")
                                                 ? ActionDefNewProxy()
                                                 : TCoreIoC::Resolve<IZCUserActionPropertyPageDef>();
    page->LoadFromXML(node);
    FPropertyPages.push_back(page);
  }
  // The standard scripts come without their default texts: most files give each its own, and those they do not
  // give get theirs after the file's scripts are read.
  const size_t standard = BuildScripts(false);
  // Flag i belongs to FScripts[i]. CommonScript sits at index standard, just past the flags, and
  // so never gets a default text from the provider.
  std::vector<bool> given(standard, false);
  position = 0;
  for (const TXMLNode& node : PackageChildElements(element, u"scripts/script")) {
    const String name = node.GetAttribute(u"name");
    ++position;
    // A script of a name already there gives it only its text, so no new definition is made for it.
    auto existing = std::find_if(FScripts.begin(), FScripts.end(), [&](const auto& s) { return s->GetName() == name; });
    ReadPackageElement(
        [&] { return u"scripts/" + PackageElementStep(u"script", name, position); },
        [&] {
          // The search also sees scripts added earlier in this loop, so when the XML repeats a
          // name, the last text wins and the list does not grow.
          if (existing != FScripts.end()) {
            // Read because ReadXML delivers it, but not applied: a script already in the list
            // keeps the type it was built with.
            TZCScriptType type;
            String text;
            TZCUserScriptDef::ReadXML(node, type, text);
            (*existing)->SetScript(text);
            // Records that the script was present, not that it had text: a standard script given
            // with an empty text stays empty.
            if (const auto at = static_cast<size_t>(existing - FScripts.begin()); at < standard)
              given[at] = true;
            return;
          }
          Ref<IZCUserScriptDef> script = TCoreIoC::Resolve<IZCUserScriptDef>();
          script->LoadFromXML(node);
          FScripts.push_back(script);
          // Comes after the load, since the script's name is only known then. It serves, for
          // example, an atComObject action, whose OnValidate is not built as a standard script and
          // so arrives here as a new one.
          AddStandardScriptParams(FBaseType, script->GetName(), script->GetParams().get());
        });
  }
  // Also returns when there are no standard scripts: both searches over the empty vector give its
  // end.
  if (std::find(given.begin(), given.end(), false) == given.end()) return;
  const Ref<IZCDefaultActionScriptProvider> defaults = ZCDefaultActionScriptProvider();
  const String baseTypeName = GetEnumName(TypeInfo<TZCUserActionBaseType>(), static_cast<Int64>(FBaseType));
  // If the XML of a StandardAction gives only OnExecute and CommonScript, the flags are true,
  // false, false, false, false, and the scripts at 1 to 4 get the defaults for the language just
  // read.
  for (size_t i = 0; i < standard; ++i)
    if (!given[i])
      FScripts[i]->SetScript(defaults->GetDefaultScript(FScriptLanguage, baseTypeName, FScripts[i]->GetName()));
}

// Runs a full save with no parent node, so it has the same effect on FScriptLanguage as SaveToXML
// for atComObject and atDotNet.
String TZCUserActionDef::GetXML() {
  return PackageObjectXML([this](TXMLDocument* d) { SaveToXML(d, TXMLNode()); });
}

// Collects messages and goes on after each finding, so one call reports problems from all areas.
// It throws nothing itself.
void TZCUserActionDef::Validate(TStrings* messages) {
  if (Trim(FActionName).empty()) messages->Add(u"Action name is blank");
  if (FActionID.empty()) messages->Add(u"Action ID is blank");
  FProperties.Validate(messages, u"Duplicate property name: ");
  ValidatePackageItems(FEvents, messages, u"Duplicate event name: ", [&](const auto& e) { e->Validate(messages); });
  if (FActionImplType == TZCUserActionImplType::atDotNet && !FPropertyPageFactory.empty() && !FPropertyPages.empty())
    messages->Add(
        u"Property pages cannot be loaded from both a Property Page Factory Class and also from Ostinel.");
  const StringView format(FDescriptionFormat);
  // In "Copy {Source}" the brace is at 5 and its partner at 12, so the name is the 6 characters
  // from 6 on, and the search resumes at 13.
  for (size_t p = format.find(u'{'); p != StringView::npos; p = format.find(u'{', p)) {
    // Text opening with "{?" is not taken as a property name. Only that brace is stepped over, so
    // a plain tag further on, as in "{?{Name}", is still checked.
    if (p + 1 < format.size() && format[p + 1] == u'?') {
      ++p;
      continue;
    }
    const size_t close = format.find(u'}', p + 1);
    // Without a closing brace there is no telling where the name ends, so the rest is reported
    // once and the scan stops.
    if (close == StringView::npos) {
      messages->Add(u"Unterminated property name in Format string : " + String(format.substr(p + 1)));
      break;
    }
    const String name(format.substr(p + 1, close - p - 1));
    // The action name is no property, but GetFormattedDescription replaces its tag as well,
    // ignoring case as this comparison does.
    if (!AnsiSameText(name, u"Action Name") && !FProperties.Find(name))
      messages->Add(u"Property not found from format string : " + name);
    p = close + 1;
  }
  // Pages are checked against the UI language and the scripts below against the script language;
  // the two can differ for types other than atScript.
  const String uiLanguage = GetUIScriptLanguage();
  ValidatePackageItems(FPropertyPages, messages, u"Duplicate property page name: ",
                        [&](const auto& page) { page->Validate(messages, uiLanguage); });
  for (const auto& s : FScripts) s->Validate(messages, FScriptLanguage);
}

}  // namespace Kestrix
