// The logging options: the run log's view, its export and how many runs it keeps. They live in the
// per-machine options file.
#pragma once

#include <memory>

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

// A forward declaration is enough for the unique_ptr member as long as the constructor and
// destructor are defined in the source file.
class TStringList;

// The options file holds the ordinals of these three enumerations, so renumbering an enumerator
// changes what saved files mean. LoadOptions also names the last enumerator as its upper bound; a
// new one added at the end is rejected on load until that bound is moved.
enum TExportFormat : Byte { efXML = 0, efHTML = 1, efText = 2 };
// Unset stands for no choice made. LoadOptions replaces it with the host's Light or Dark, but
// SetDefLogExportHtmlTheme accepts it like the other two.
enum class TLogExportHtmlTheme : Byte { Dark = 0, Light = 1, Unset = 2 };
// When no style is stored, LoadOptions picks Flat for the built-in template and Custom for another
// one; Tree comes only from a stored value or the setter.
enum class TLogExportHTMLStyle : Byte { Flat = 0, Tree = 1, Custom = 2 };
// The Export Log action stores them by name.
KX_ENUM_TYPEINFO(TExportFormat, efXML, efHTML, efText)
KX_ENUM_TYPEINFO(TLogExportHtmlTheme, Dark, Light, Unset)
KX_ENUM_TYPEINFO(TLogExportHTMLStyle, Flat, Tree, Custom)

struct IZCLogOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCLogOptions)
  virtual void SetLogHistoryCount(Integer value) = 0;
  // LoadOptions takes the stored integer as it is, without a range check, so a caller has to cope
  // with zero or a negative count.
  virtual Integer GetLogHistoryCount() = 0;
  virtual void SetConfirmDeleteRunLog(bool value) = 0;
  virtual bool GetConfirmDeleteRunLog() = 0;
  virtual void SetConfirmClearLogFile(bool value) = 0;
  virtual bool GetConfirmClearLogFile() = 0;
  virtual void SetIncludeActionOutput(bool value) = 0;
  virtual bool GetIncludeActionOutput() = 0;
  virtual void SetOnlyIncludeErrorAction(bool value) = 0;
  virtual bool GetOnlyIncludeErrorAction() = 0;
  virtual TExportFormat GetDefExportFormat() = 0;
  virtual void SetDefExportFormat(TExportFormat value) = 0;
  // Can return Unset if that was set explicitly, or briefly while LoadOptions is still asking for
  // the host's theme.
  virtual TLogExportHtmlTheme GetDefLogExportHtmlTheme() = 0;
  virtual void SetDefLogExportHtmlTheme(TLogExportHtmlTheme value) = 0;
  virtual TLogExportHTMLStyle GetDefLogExportHtmlStyle() = 0;
  virtual void SetDefLogExportHtmlStyle(TLogExportHTMLStyle value) = 0;
  virtual bool GetIncludeActionEndTime() = 0;
  virtual bool GetIncludeActionRunTime() = 0;
  virtual bool GetIncludeActionStartTime() = 0;
  virtual bool GetIncludeActionType() = 0;
  virtual bool GetIncludeHeading() = 0;
  virtual bool GetIncludeSummary() = 0;
  // The owned list; edit it on the host thread only, or replace it through SetOtherXMLOptions.
  virtual TStrings* GetOtherXMLOptions() = 0;
  virtual bool GetIncludeLineNumbers() = 0;
  virtual bool GetIncludeSearch() = 0;
  virtual void SetIncludeActionEndTime(bool value) = 0;
  virtual void SetIncludeActionRunTime(bool value) = 0;
  virtual void SetIncludeActionStartTime(bool value) = 0;
  virtual void SetIncludeActionType(bool value) = 0;
  virtual void SetIncludeHeading(bool value) = 0;
  virtual void SetIncludeSummary(bool value) = 0;
  virtual void SetIncludeLineNumbers(bool value) = 0;
  virtual void SetIncludeSearch(bool value) = 0;
  // Takes over the text of the list, not the list itself; the caller keeps ownership of value.
  // Null means an empty list.
  virtual void SetOtherXMLOptions(const TStrings* value) = 0;
  virtual String GetDefaultHTMLExportTemplate() = 0;
  // Leaves the export style alone: the style follows the template only inside LoadOptions, and
  // only when no valid style is stored.
  virtual void SetDefaultHTMLExportTemplate(const String& value) = 0;
  virtual void SetLiveLogging(bool value) = 0;
  virtual bool GetLiveLogging() = 0;
  virtual bool GetAutoCollapse() = 0;
  virtual void SetAutoCollapse(bool value) = 0;
  virtual bool GetShowMessagesError() = 0;
  virtual bool GetShowMessagesInfo() = 0;
  virtual bool GetShowMessagesSuccess() = 0;
  virtual bool GetShowMessagesWarning() = 0;
  virtual void SetShowMessagesError(bool value) = 0;
  virtual void SetShowMessagesInfo(bool value) = 0;
  virtual void SetShowMessagesSuccess(bool value) = 0;
  virtual void SetShowMessagesWarning(bool value) = 0;
  virtual void SetShowHiddenActions(bool value) = 0;
  virtual void SetShowMessageHierarchy(bool value) = 0;
  virtual bool GetShowHiddenActions() = 0;
  virtual bool GetShowMessageHierarchy() = 0;
  virtual bool GetSwitchToLiveLoggingTabIfEnabled() = 0;
  virtual void SetSwitchToLiveLoggingTabIfEnabled(bool value) = 0;
  // For one run: changes LiveLogging without marking the options modified.
  virtual void SetLiveLoggingForThisRun(bool value) = 0;
};

// Holds the settings as plain fields guarded by FFieldLock. A new setting needs a field, an
// accessor pair here and in the interface, and one line each in SaveOptions and LoadOptions.
class TZCLogOptions : public TZCOptionsObject, public virtual IZCLogOptions {
 public:
  TZCLogOptions();
  ~TZCLogOptions() override;

  // LogOptions looks the object up by this name together with GetCategory, so the pair has to stay
  // the same as what the options service knows the class by.
  static String GetName() { return u"Logging"; }
  static String GetCategory() { return u"Lumacron"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCLogOptions>(); }
  // Made of the category and the name, joined by a backslash; keep the three in step.
  String GetOptionKey() override { return u"Lumacron\\Logging"; }
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;
  // Overwrites every setting, including changes not yet saved; values missing from the store take
  // the load defaults, not the initialisers below.
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;

  // The plain settings go through Set and Get instead of touching the fields directly, because the
  // fields are shared with SaveOptions and LoadOptions, which may run on another thread.
  void SetLogHistoryCount(Integer value) override { Set(FLogHistoryCount, value); }
  Integer GetLogHistoryCount() override { return Get(FLogHistoryCount); }
  void SetConfirmDeleteRunLog(bool value) override { Set(FConfirmDeleteRunLog, value); }
  bool GetConfirmDeleteRunLog() override { return Get(FConfirmDeleteRunLog); }
  void SetConfirmClearLogFile(bool value) override { Set(FConfirmClearLogFile, value); }
  bool GetConfirmClearLogFile() override { return Get(FConfirmClearLogFile); }
  void SetIncludeActionOutput(bool value) override { Set(FIncludeActionOutput, value); }
  bool GetIncludeActionOutput() override { return Get(FIncludeActionOutput); }
  void SetOnlyIncludeErrorAction(bool value) override { Set(FOnlyIncludeErrorAction, value); }
  bool GetOnlyIncludeErrorAction() override { return Get(FOnlyIncludeErrorAction); }
  TExportFormat GetDefExportFormat() override { return Get(FDefExportFormat); }
  void SetDefExportFormat(TExportFormat value) override { Set(FDefExportFormat, value); }
  TLogExportHtmlTheme GetDefLogExportHtmlTheme() override { return Get(FTheme); }
  void SetDefLogExportHtmlTheme(TLogExportHtmlTheme value) override { Set(FTheme, value); }
  TLogExportHTMLStyle GetDefLogExportHtmlStyle() override { return Get(FStyle); }
  // Once SaveOptions has written a style, later loads use that one, whatever the template is.
  void SetDefLogExportHtmlStyle(TLogExportHTMLStyle value) override { Set(FStyle, value); }
  bool GetIncludeActionEndTime() override { return Get(FIncludeActionEndTime); }
  bool GetIncludeActionRunTime() override { return Get(FIncludeActionRunTime); }
  bool GetIncludeActionStartTime() override { return Get(FIncludeActionStartTime); }
  bool GetIncludeActionType() override { return Get(FIncludeActionType); }
  bool GetIncludeHeading() override { return Get(FIncludeHeading); }
  bool GetIncludeSummary() override { return Get(FIncludeSummary); }
  // Returns the internal pointer without taking FFieldLock. It stays valid as long as this object
  // does, because the list is never replaced, only refilled.
  TStrings* GetOtherXMLOptions() override;
  bool GetIncludeLineNumbers() override { return Get(FIncludeLineNumbers); }
  bool GetIncludeSearch() override { return Get(FIncludeSearch); }
  void SetIncludeActionEndTime(bool value) override { Set(FIncludeActionEndTime, value); }
  void SetIncludeActionRunTime(bool value) override { Set(FIncludeActionRunTime, value); }
  void SetIncludeActionStartTime(bool value) override { Set(FIncludeActionStartTime, value); }
  void SetIncludeActionType(bool value) override { Set(FIncludeActionType, value); }
  void SetIncludeHeading(bool value) override { Set(FIncludeHeading, value); }
  void SetIncludeSummary(bool value) override { Set(FIncludeSummary, value); }
  void SetIncludeLineNumbers(bool value) override { Set(FIncludeLineNumbers, value); }
  void SetIncludeSearch(bool value) override { Set(FIncludeSearch, value); }
  // Delegates to AssignOtherXMLOptions, so passing the object's own list changes nothing.
  void SetOtherXMLOptions(const TStrings* value) override;
  // Replaces the list by the lines of text; modified only when the text differs.
  void AssignOtherXMLOptions(const String& text);
  String GetDefaultHTMLExportTemplate() override { return Get(FDefaultHTMLExportTemplate); }
  void SetDefaultHTMLExportTemplate(const String& value) override { Set(FDefaultHTMLExportTemplate, value); }
  void SetLiveLogging(bool value) override { Set(FLiveLogging, value); }
  bool GetLiveLogging() override { return Get(FLiveLogging); }
  bool GetAutoCollapse() override { return Get(FAutoCollapse); }
  void SetAutoCollapse(bool value) override { Set(FAutoCollapse, value); }
  bool GetShowMessagesError() override { return Get(FShowMessagesError); }
  bool GetShowMessagesInfo() override { return Get(FShowMessagesInfo); }
  bool GetShowMessagesSuccess() override { return Get(FShowMessagesSuccess); }
  bool GetShowMessagesWarning() override { return Get(FShowMessagesWarning); }
  void SetShowMessagesError(bool value) override { Set(FShowMessagesError, value); }
  void SetShowMessagesInfo(bool value) override { Set(FShowMessagesInfo, value); }
  void SetShowMessagesSuccess(bool value) override { Set(FShowMessagesSuccess, value); }
  void SetShowMessagesWarning(bool value) override { Set(FShowMessagesWarning, value); }
  void SetShowHiddenActions(bool value) override { Set(FShowHiddenActions, value); }
  void SetShowMessageHierarchy(bool value) override { Set(FShowMessageHierarchy, value); }
  bool GetShowHiddenActions() override { return Get(FShowHiddenActions); }
  bool GetShowMessageHierarchy() override { return Get(FShowMessageHierarchy); }
  bool GetSwitchToLiveLoggingTabIfEnabled() override { return Get(FSwitchToLiveLoggingTab); }
  void SetSwitchToLiveLoggingTabIfEnabled(bool value) override { Set(FSwitchToLiveLoggingTab, value); }
  // GetLiveLogging returns this value from here on, until SetLiveLogging, LoadOptions or another
  // call replaces it.
  void SetLiveLoggingForThisRun(bool value) override { WriteLocked(FFieldLock, FLiveLogging, value); }

 private:
  // The initialisers from here down describe an object that has not been loaded yet; LoadOptions
  // carries its own defaults, and several differ.
  bool FConfirmClearLogFile = true;
  bool FConfirmDeleteRunLog = true;
  bool FIncludeActionOutput = true;
  bool FOnlyIncludeErrorAction = false;
  Integer FLogHistoryCount = 25;
  TExportFormat FDefExportFormat = efHTML;
  // Starts as Dark, not Unset, so an object that was never loaded does not consult the host's
  // theme.
  TLogExportHtmlTheme FTheme = TLogExportHtmlTheme::Dark;
  TLogExportHTMLStyle FStyle = TLogExportHTMLStyle::Flat;
  // Filled by the constructor with the built-in template's file name. An empty value is treated
  // like that name when LoadOptions picks the style.
  String FDefaultHTMLExportTemplate;
  bool FIncludeActionRunTime = true;
  // Start time, end time and action type are off here, yet LoadOptions turns them on when the
  // store has no value for them.
  bool FIncludeActionStartTime = false;
  bool FIncludeActionEndTime = false;
  bool FIncludeActionType = false;
  bool FIncludeSummary = true;
  bool FIncludeHeading = true;
  bool FIncludeLineNumbers = true;
  bool FIncludeSearch = true;
  // Created in the constructor and never null afterwards, which is why SaveOptions and LoadOptions
  // use it without a check.
  std::unique_ptr<TStringList> FOtherXMLOptions;
  bool FAutoCollapse = true;
  bool FLiveLogging = false;
  // The four message filters and the hierarchy flag below start off, but a load from a store
  // without them switches them all on.
  bool FShowMessagesError = false;
  bool FShowMessagesInfo = false;
  bool FShowMessagesSuccess = false;
  bool FShowMessagesWarning = false;
  bool FShowMessageHierarchy = false;
  bool FShowHiddenActions = false;
  // Stored under the longer name SwitchToLiveLoggingTabIfEnabled; the field can be renamed freely,
  // the stored name cannot without losing saved values.
  bool FSwitchToLiveLoggingTab = true;
};

// Nil when the group is not registered.
KX_API Ref<IZCLogOptions> LogOptions();

}  // namespace Kestrix
