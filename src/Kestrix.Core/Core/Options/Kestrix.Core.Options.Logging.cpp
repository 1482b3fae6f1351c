/*
 * Moves the logging settings between an options store and the fields of one object, and makes that
 * object reachable through the options service. SaveOptions and LoadOptions use the same value
 * names, so a setting added to one needs its twin in the other. Both call the base class first and
 * then work on the fields under FFieldLock. A startup step registers the class; LogOptions finds
 * the object by category and name, so it depends on that step having run.
 */
#include "Core/Options/Kestrix.Core.Options.Logging.h"

#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

KX_REGISTER_CLASS(TZCLogOptions, TZCOptionsObject) {}

namespace {

constexpr const char16_t* cDefaultTemplate = u"ConvertLogToHTML.xsl";

// The list travels as TAB-delimited text; unquoted blanks also separate items when it is read.
void ConfigureDelimited(TStrings& list) {
  list.SetDelimiter(u'\t');
  list.SetQuoteChar(u'"');
  // With strict mode off, an unquoted a b reads back as two items, while "a b" in quotes stays
  // one.
  list.SetStrictDelimiter(false);
}

// An ordinal outside the enumeration reads as the load default.
template <class E>
E ReadEnum(const Ref<IZCOptionsReader>& reader, StringView name, E defaultValue, E last) {
  // The range is checked on the integer, before the cast: the enumerations are one byte wide, so
  // casting 258 first would turn it into a valid-looking 2. With last = efText (2), a stored 2
  // gives efText, while 3 or -1 gives defaultValue.
  const Integer v = reader->ReadInteger(name, static_cast<Integer>(defaultValue));
  return v >= 0 && v <= static_cast<Integer>(last) ? static_cast<E>(v) : defaultValue;
}

// The theme the host's own settings give its editors; Light when they cannot be read.
TLogExportHtmlTheme HostTheme() {
  try {
    // A reader of its own, so the key selected on the reader that LoadOptions is working with
    // stays as it is.
    Ref<IZCOptionsReader> reader = NewOptionsReader(ktUser);
    reader->SetKey(u"IDEDesignTime", false);
    // A missing value reads as 1 and so gives Light; a number other than 1 gives Dark.
    return reader->ReadInteger(u"Theme", 1) == 1 ? TLogExportHtmlTheme::Light : TLogExportHtmlTheme::Dark;
  } catch (...) {
    return TLogExportHtmlTheme::Light;
  }
}

}  // namespace

TZCLogOptions::TZCLogOptions()
    : FDefaultHTMLExportTemplate(cDefaultTemplate), FOtherXMLOptions(std::make_unique<TStringList>()) {
  // Has to happen before the first save or load, since both pass the list through its delimited
  // form.
  ConfigureDelimited(*FOtherXMLOptions);
}

// Defined here, where TStringList is a complete type; the unique_ptr could not delete it from the
// header's forward declaration.
TZCLogOptions::~TZCLogOptions() = default;

void TZCLogOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  // Held across all the writes, so that code taking the same lock cannot change a field halfway
  // and leave a mixture of old and new settings in the store.
  std::lock_guard<std::mutex> g(FFieldLock);
  writer->WriteBool(u"ConfirmClearLogFile", FConfirmClearLogFile);
  writer->WriteBool(u"ConfirmDeleteRunLog", FConfirmDeleteRunLog);
  writer->WriteBool(u"IncludeActionOutput", FIncludeActionOutput);
  writer->WriteBool(u"OnlyIncludeErrorAction", FOnlyIncludeErrorAction);
  writer->WriteInteger(u"LogHistoryCount", FLogHistoryCount);
  writer->WriteInteger(u"DefExportFormat", FDefExportFormat);
  writer->WriteInteger(u"DefExportHtmlTheme", static_cast<Integer>(FTheme));
  writer->WriteInteger(u"DefExportHtmlStyle", static_cast<Integer>(FStyle));
  writer->WriteString(u"DefaultHTMLExportTemplate", FDefaultHTMLExportTemplate);
  writer->WriteBool(u"IncludeActionRunTime", FIncludeActionRunTime);
  writer->WriteBool(u"IncludeActionStartTime", FIncludeActionStartTime);
  writer->WriteBool(u"IncludeActionEndTime", FIncludeActionEndTime);
  writer->WriteBool(u"IncludeActionType", FIncludeActionType);
  writer->WriteBool(u"IncludeSummary", FIncludeSummary);
  writer->WriteBool(u"IncludeHeading", FIncludeHeading);
  writer->WriteBool(u"IncludeLineNumbers", FIncludeLineNumbers);
  writer->WriteBool(u"IncludeSearch", FIncludeSearch);
  // One value holds the whole list, in the format set by ConfigureDelimited; LoadOptions parses it
  // with the same settings.
  writer->WriteString(u"IncludeOtherXMLOptions", FOtherXMLOptions->DelimitedText());
  writer->WriteBool(u"AutoCollapse", FAutoCollapse);
  writer->WriteBool(u"LiveLogging", FLiveLogging);
  writer->WriteBool(u"ShowMessagesError", FShowMessagesError);
  writer->WriteBool(u"ShowMessagesInfo", FShowMessagesInfo);
  writer->WriteBool(u"ShowMessagesSuccess", FShowMessagesSuccess);
  writer->WriteBool(u"ShowMessagesWarning", FShowMessagesWarning);
  writer->WriteBool(u"ShowMessageHierarchy", FShowMessageHierarchy);
  writer->WriteBool(u"ShowHiddenActions", FShowHiddenActions);
  writer->WriteBool(u"SwitchToLiveLoggingTabIfEnabled", FSwitchToLiveLoggingTab);
}

void TZCLogOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  // Carries the loaded theme out of the locked block, so the test below need not read FTheme
  // without the lock.
  TLogExportHtmlTheme theme;
  {
    std::lock_guard<std::mutex> g(FFieldLock);
    // The defaults passed here apply to values missing from the store. They are not the field
    // initialisers: IncludeActionStartTime, for one, starts as false in a new object but loads as
    // true when absent.
    FConfirmClearLogFile = reader->ReadBool(u"ConfirmClearLogFile", true);
    FConfirmDeleteRunLog = reader->ReadBool(u"ConfirmDeleteRunLog", true);
    FIncludeActionOutput = reader->ReadBool(u"IncludeActionOutput", true);
    FOnlyIncludeErrorAction = reader->ReadBool(u"OnlyIncludeErrorAction", false);
    FLogHistoryCount = reader->ReadInteger(u"LogHistoryCount", 25);
    FDefExportFormat = ReadEnum(reader, u"DefExportFormat", efHTML, efText);
    // Unset is both the default and the highest valid ordinal, so a missing value, an out-of-range
    // one and a stored 2 all lead to the host's theme below.
    FTheme = ReadEnum(reader, u"DefExportHtmlTheme", TLogExportHtmlTheme::Unset, TLogExportHtmlTheme::Unset);
    FDefaultHTMLExportTemplate = reader->ReadString(u"DefaultHTMLExportTemplate", cDefaultTemplate);
    // The style's default follows the template, so it is read after it.
    const TLogExportHTMLStyle style =
        FDefaultHTMLExportTemplate.empty() || AnsiSameText(FDefaultHTMLExportTemplate, cDefaultTemplate)
            ? TLogExportHTMLStyle::Flat
            : TLogExportHTMLStyle::Custom;
    // A valid stored style wins over the template. Without one, a template named MyLog.xsl gives
    // Custom, while convertlogtohtml.XSL gives Flat because the comparison ignores case.
    FStyle = ReadEnum(reader, u"DefExportHtmlStyle", style, TLogExportHTMLStyle::Custom);
    FIncludeActionRunTime = reader->ReadBool(u"IncludeActionRunTime", true);
    FIncludeActionStartTime = reader->ReadBool(u"IncludeActionStartTime", true);
    FIncludeActionEndTime = reader->ReadBool(u"IncludeActionEndTime", true);
    FIncludeActionType = reader->ReadBool(u"IncludeActionType", true);
    FIncludeSummary = reader->ReadBool(u"IncludeSummary", true);
    FIncludeHeading = reader->ReadBool(u"IncludeHeading", true);
    FIncludeLineNumbers = reader->ReadBool(u"IncludeLineNumbers", true);
    FIncludeSearch = reader->ReadBool(u"IncludeSearch", true);
    FOtherXMLOptions->SetDelimitedText(reader->ReadString(u"IncludeOtherXMLOptions", u""));
    FAutoCollapse = reader->ReadBool(u"AutoCollapse", true);
    FLiveLogging = reader->ReadBool(u"LiveLogging", false);
    FShowMessagesError = reader->ReadBool(u"ShowMessagesError", true);
    FShowMessagesInfo = reader->ReadBool(u"ShowMessagesInfo", true);
    FShowMessagesSuccess = reader->ReadBool(u"ShowMessagesSuccess", true);
    FShowMessagesWarning = reader->ReadBool(u"ShowMessagesWarning", true);
    FShowMessageHierarchy = reader->ReadBool(u"ShowMessageHierarchy", true);
    FShowHiddenActions = reader->ReadBool(u"ShowHiddenActions", false);
    FSwitchToLiveLoggingTab = reader->ReadBool(u"SwitchToLiveLoggingTabIfEnabled", true);
    theme = FTheme;
  }
  // Opens another store: done without holding the object's lock.
  if (theme == TLogExportHtmlTheme::Unset) WriteLocked(FFieldLock, FTheme, HostTheme());
}

TStrings* TZCLogOptions::GetOtherXMLOptions() { return FOtherXMLOptions.get(); }

// A null list clears the options. The text is copied out before the lock is taken.
void TZCLogOptions::SetOtherXMLOptions(const TStrings* value) { AssignOtherXMLOptions(value ? value->Text() : String()); }

void TZCLogOptions::AssignOtherXMLOptions(const String& text) {
  // Passing the text through a list first gives both sides of the comparison the same line-break
  // form, so a mere difference in line endings does not count as a change.
  TStringList incoming;
  incoming.SetText(text);
  std::lock_guard<std::mutex> g(FFieldLock);
  if (FOtherXMLOptions->Text() == incoming.Text()) return;
  FOtherXMLOptions->SetText(text);
  // Set under the same lock as the list, so the flag and the new content change together.
  FModified = true;
}

namespace {
// The logging options, with the options service in place.
void RegisterLogOptions() { OptionsService()->RegisterOptionsClass(OptionsClassOf<TZCLogOptions>(), u"LOGOPT"); }
}  // namespace

KX_STARTUP_STEP(TStartupStep::LogOptions, RegisterLogOptions);

Ref<IZCLogOptions> LogOptions() {
  // Looked up anew on each call; no reference is cached here.
  return Supports<IZCLogOptions>(
      OptionsService()->LookupOptionsObject(TZCLogOptions::GetCategory(), TZCLogOptions::GetName()).get());
}

}  // namespace Kestrix
