// Run message records: plain value structures whose first field is the message id. A sender fills one with its
// Create (which also takes the local time, except for the variable-change record) and posts it on a message
// channel; the channel hands a copy to every subscribed dispatcher, which picks the handler by the id.
//
// Records naming an action or an action list by id and run instance offer composite keys: the id text
// immediately followed by the decimal instance number.
#pragma once

#include <array>

#include "RTL/Variants.h"

namespace Kestrix {

// Core/Actions/Kestrix.Core.Actions.Types.h and Core/Variables/Kestrix.Core.Variables.Interfaces.h
enum class TZCActionStatus : Byte;
enum class TStatusTag : Byte;
enum class TMessageGroupType : Byte;
enum class TVariableScope : Byte;

using TMessageFiller = std::array<Byte, 12>;

// What an action's end record says beyond its status.
enum class TCoreEndActionMessageSubType : Byte { msNone, msEndSwitchList, msExceptionHandled };
// Which value field of a metric record carries the metric.
enum class TCoreMetricType : Byte { mtInt, mtString };

// The length of a braced GUID text, the id part of a composite instance key.
constexpr Integer cInstanceKeyIDLength = 38;

// Splits a composite instance key: its first 38 units are the id, the rest the decimal instance (0 when
// missing or no number).
void SplitInstanceID(const String& key, String& id, Integer& instance);

// The head every record but the variable-change record starts with.
struct TCoreMessageHead {
  Cardinal MsgID = 0;
  TMessageFiller Dummy{};
  TDateTime MessageDateTime = 0;  // local time of construction
};

// The keys of a record about one action of a list run: the action by id and run instance, and its list by
// current id and run instance.
struct KX_API TCoreActionMessageHead : TCoreMessageHead {
  String ActionID;
  Integer ActionInstance = 0;
  String TargetCurrentID;
  Integer ActionListInstance = 0;

  String ActionInstanceID() const;
  String ActionListInstanceID() const;
};

// The keys of a record about a list run: the list by current id and run instance, its id and name.
struct KX_API TCoreActionListMessageHead : TCoreMessageHead {
  String TargetCurrentID;
  String TargetID;
  Integer ActionListInstance = 0;
  String ActionListName;

  String ActionListInstanceID() const;
};

// The key of the action a list or an action was started from.
struct KX_API TCoreParentActionKey {
  String ParentActionID;
  Integer ParentActionInstance = 0;

  String ParentActionInstanceID() const;
};

// 5121: a run starts.
struct TCoreBuildStartMessage : TCoreMessageHead {
  static constexpr Cardinal ID = 5121;
  String ProjectFile;
  String ServerProjectID;  // the project task posts it empty
  String StartedBy;
  bool IsAutoStart = false;
  bool IsRestart = false;

  // The flags come in the opposite order to the fields.
  static TCoreBuildStartMessage Create(const String& AProjectFile, const String& AServerProjectID,
                                       const String& AStartedBy, bool AIsRestart, bool AIsAutoStart);
};

// 5122: a run ends.
struct TCoreBuildEndMessage : TCoreMessageHead {
  static constexpr Cardinal ID = 5122;
  String ErrorActionID;
  Integer ErrorActionInstance = 0;
  bool BuildResult = false;
  bool BuildStopped = false;

  static TCoreBuildEndMessage Create(const String& AErrorActionID, Integer AErrorActionInstance, bool ABuildResult,
                                     bool ABuildStopped);
};

// 5123, 5124: the run pauses at an action, and resumes. Their argument is ignored.
struct TCoreBuildPauseMessage : TCoreMessageHead {
  static constexpr Cardinal ID = 5123;
  static TCoreBuildPauseMessage Create(Integer ADummy);
};
struct TCoreBuildContinueMessage : TCoreMessageHead {
  static constexpr Cardinal ID = 5124;
  static TCoreBuildContinueMessage Create(Integer ADummy);
};

// 5125: the title of the whole run in the log.
struct TCoreBuildSetLogTitleMessage : TCoreMessageHead {
  static constexpr Cardinal ID = 5125;
  String LogTitle;
  static TCoreBuildSetLogTitleMessage Create(const String& ALogTitle);
};

// 5127: the export marker; the log receiver flushes up to it.
struct TCoreBuildExportLogMessage : TCoreMessageHead {
  static constexpr Cardinal ID = 5127;
  String CallingActionID;
  static TCoreBuildExportLogMessage Create(const String& ACallingActionID);
};

// 5140: an action list starts.
struct TCoreActionListStartMessage : TCoreActionListMessageHead, TCoreParentActionKey {
  static constexpr Cardinal ID = 5140;
  bool IsAsync = false;

  static TCoreActionListStartMessage Create(const String& ATargetCurrentID, const String& ATargetID,
                                            Integer AActionListInstance, const String& AActionListName,
                                            const String& AParentActionID, Integer AParentActionInstance,
                                            bool AIsAsync);
};

// 5141: an action list ends.
struct TCoreActionListEndMessage : TCoreActionListMessageHead {
  static constexpr Cardinal ID = 5141;
  bool IsAsync = false;
  bool ActionListResult = false;

  static TCoreActionListEndMessage Create(const String& ATargetCurrentID, const String& ATargetID,
                                          Integer AActionListInstance, const String& AActionListName, bool AIsAsync,
                                          bool AResult);
};

// 5144: a status text of an action list.
struct KX_API TCoreTargetStatusMessage : TCoreMessageHead {
  static constexpr Cardinal ID = 5144;
  String TargetCurrentID;
  String TargetID;
  String MessageText;
  TStatusTag Status{};
  Integer TargetInstance = 0;  // not an argument: the sender sets it after construction
  String TargetName;
  String ParentTargetID;
  Integer ParentTargetInstance = 0;
  bool IsAsync = false;

  static TCoreTargetStatusMessage Create(const String& ATargetCurrentID, const String& ATargetID,
                                         const String& AParentTargetID, Integer AParentTargetInstance,
                                         const String& AActionListName, bool AIsAsync, TStatusTag AStatus,
                                         const String& AMessageText);
  String ActionListInstanceID() const;
};

// 5150: an action starts.
struct KX_API TCoreActionStartMessage : TCoreMessageHead, TCoreParentActionKey {
  static constexpr Cardinal ID = 5150;
  String ActionID;
  Integer ActionInstance = 0;
  Integer ActionImageIndex = 0;
  String ActionClassName;  // the action type id of a user-defined action, else the class name
  String ActionName;
  String ActionDescription;
  String ActionLogTitle;
  String OriginalActionID;
  TZCActionStatus ActionStatus{};
  bool ActionHidden = false;
  String TargetCurrentID;
  String TargetID;
  Integer TargetInstance = 0;
  bool IsAsync = false;
  bool IgnoreErrors = false;

  static TCoreActionStartMessage Create(String AActionID, Integer AActionInstance, Integer AActionImageIndex,
                                        String AActionClassName, String AActionName,
                                        String AActionDescription, String AActionLogTitle,
                                        String AOriginalActionID, TZCActionStatus AActionStatus,
                                        bool AActionHidden, String AParentActionID,
                                        Integer AParentActionInstance, String ATargetCurrentID,
                                        String ATargetID, Integer ATargetInstance, bool AIsAsync,
                                        bool AIgnoreErrors);
  String ActionInstanceID() const;
  String ActionListInstanceID() const;
};

// 5151: an action ends.
struct TCoreActionEndMessage : TCoreActionMessageHead, TCoreParentActionKey {
  static constexpr Cardinal ID = 5151;
  bool ActionResult = false;
  TZCActionStatus ActionStatus{};
  bool ActionHidden = false;
  String OriginalActionID;
  String TargetID;
  String ActionLogTitle;
  TCoreEndActionMessageSubType MessageSubType = TCoreEndActionMessageSubType::msNone;

  static TCoreActionEndMessage Create(String AActionID, Integer AActionInstance, String AActionLogTitle,
                                      String AOriginalActionID, TZCActionStatus AActionStatus,
                                      bool AActionResult, TCoreEndActionMessageSubType AMessageSubType,
                                      String AParentActionID, Integer AParentActionInstance,
                                      String ATargetCurrentID, String ATargetID,
                                      Integer AActionListInstance, bool AActionHidden);
};

// 5152: a group-like action's end, sent by the action itself.
struct TCoreActionEndGroupMessage : TCoreActionMessageHead, TCoreParentActionKey {
  static constexpr Cardinal ID = 5152;
  bool ActionResult = false;
  TZCActionStatus ActionStatus{};
  String OriginalActionID;
  TCoreEndActionMessageSubType MessageSubType = TCoreEndActionMessageSubType::msNone;  // always msNone

  static TCoreActionEndGroupMessage Create(const String& AActionID, Integer AActionInstance,
                                           const String& AOriginalActionID, TZCActionStatus AActionStatus,
                                           bool AActionResult, const String& AParentActionID,
                                           Integer AParentActionInstance, const String& ATargetCurrentID,
                                           Integer AActionListInstance);
};

// 5153, 5154: the run paused at a breakpoint, and resumes from it.
struct TCoreBreakPointMessageHead : TCoreMessageHead {
  String OriginalActionID;
  String TargetID;
};
struct TCoreActionBreakPointMessage : TCoreBreakPointMessageHead {
  static constexpr Cardinal ID = 5153;
  static TCoreActionBreakPointMessage Create(const String& AOriginalActionID, const String& ATargetID);
};
struct TCoreActionEndBreakPointMessage : TCoreBreakPointMessageHead {
  static constexpr Cardinal ID = 5154;
  static TCoreActionEndBreakPointMessage Create(const String& AOriginalActionID, const String& ATargetID);
};

// 5155: one status or output text of an action.
struct TCoreActionStatusMessage : TCoreActionMessageHead {
  static constexpr Cardinal ID = 5155;
  String ActionClassName;
  String TargetID;
  TStatusTag Status{};
  String MessageText;
  bool ActionHidden = false;
  bool ActionIgnoreErrors = false;
  // Not an argument: the text is a program's stderr output, which a console shows as the program's output
  // (the log keeps the tag).
  bool ProgramStdErr = false;

  static TCoreActionStatusMessage Create(String AActionID, Integer AActionInstance, String AClassName,
                                         String ATargetCurrentID, String ATargetID,
                                         Integer AActionListInstance, TStatusTag AStatus, String AMessageText,
                                         bool AActionHidden, bool AActionIgnoreErrors);
};

// 5156: an action's progress, 0 to 100.
struct TCoreActionProgressMessage : TCoreMessageHead {
  static constexpr Cardinal ID = 5156;
  String ActionID;
  String OriginalActionID;
  String TargetID;
  String MessageText;
  Integer Progress = 0;
  TStatusTag Status{};

  static TCoreActionProgressMessage Create(const String& AActionID, const String& AOriginalActionID,
                                           const String& ATargetID, const String& AMessageText, Integer AProgress,
                                           TStatusTag AStatus);
};

// 5157: an action is about to pause.
struct TCoreActionPausingMessage : TCoreMessageHead {
  static constexpr Cardinal ID = 5157;
  Cardinal Milliseconds = 0;
  static TCoreActionPausingMessage Create(Cardinal AMilliseconds);
};

// 5158: the paused action goes on. The argument is ignored.
struct TCoreActionContinuingMessage : TCoreMessageHead {
  static constexpr Cardinal ID = 5158;
  static TCoreActionContinuingMessage Create(Integer ADummy);
};

// 5159: an action's title in the log.
struct TCoreActionSetLogTitleMessage : TCoreActionMessageHead {
  static constexpr Cardinal ID = 5159;
  String LogTitle;

  static TCoreActionSetLogTitleMessage Create(String AActionID, Integer AActionInstance,
                                              String ATargetCurrentID, Integer AActionListInstance,
                                              String ALogTitle);
};

// 5160: an action opens a message group.
struct TCoreActionStartMessageGroupMessage : TCoreActionMessageHead {
  static constexpr Cardinal ID = 5160;
  bool ActionHidden = false;
  TMessageGroupType MessageGroupType{};
  String MessageGroupName;
  TStatusTag Status{};

  static TCoreActionStartMessageGroupMessage Create(const String& AActionID, Integer AActionInstance,
                                                    const String& ATargetCurrentID, Integer AActionListInstance,
                                                    TMessageGroupType AMessageGroupType,
                                                    const String& AMessageGroupName, TStatusTag AStatus,
                                                    bool AActionHidden);
};

// 5161: an action closes its innermost message group.
struct TCoreActionEndMessageGroupMessage : TCoreActionMessageHead {
  static constexpr Cardinal ID = 5161;
  bool ActionHidden = false;
  TStatusTag Status{};
  String GroupName;

  static TCoreActionEndMessageGroupMessage Create(const String& AActionID, const String& AGroupName,
                                                  Integer AActionInstance, const String& ATargetCurrentID,
                                                  Integer AActionListInstance, TStatusTag AStatus,
                                                  bool AActionHidden);
};

// 5162: an action's children have finished.
struct TCoreActionChildrenDoneMessage : TCoreActionMessageHead, TCoreParentActionKey {
  static constexpr Cardinal ID = 5162;
  bool ActionResult = false;
  TZCActionStatus ActionStatus{};
  String OriginalActionID;
  String TargetID;
  String MessageText;  // the action's log title
  TCoreEndActionMessageSubType MessageSubType = TCoreEndActionMessageSubType::msNone;
  TStatusTag Status{};
  bool HasChildErrors = false;

  static TCoreActionChildrenDoneMessage Create(String AActionID, Integer AActionInstance, bool AActionResult,
                                               TZCActionStatus AActionStatus, String AOriginalActionID,
                                               String ATargetCurrentID, String ATargetID,
                                               Integer AActionListInstance, String AMessageText,
                                               String AParentActionID, Integer AParentActionInstance,
                                               TCoreEndActionMessageSubType AMessageSubType, TStatusTag AStatus,
                                               bool AHasChildErrors);
};

// 5180: a metric of an action; MetricType says which value field carries it.
struct TCoreMetricsDataMessage : TCoreMessageHead {
  static constexpr Cardinal ID = 5180;
  String ActionID;
  Integer ActionInstance = 0;
  TCoreMetricType MetricType = TCoreMetricType::mtInt;
  String StringValue;
  Integer IntValue = 0;
  double FloatValue = 0;
  bool Singleton = false;
  String Category;
  String Name;

  static TCoreMetricsDataMessage Create(const String& AActionID, Integer AActionInstance, const String& ACategory,
                                        const String& AName, TCoreMetricType AMetricType, bool ASingleton,
                                        const String& AStringValue, Integer AIntValue, double AFloatValue);
  // Without an action: ActionID empty, ActionInstance 0.
  static TCoreMetricsDataMessage Create(const String& ACategory, const String& AName, TCoreMetricType AMetricType,
                                        bool ASingleton, const String& AStringValue, Integer AIntValue,
                                        double AFloatValue);
  String ActionInstanceID() const;
};

// 5190: a variable was set, appended to or reset. Posted on the variable channel; carries no time stamp; the
// value is already masked by the sender.
struct TCoreVariableChangeMessage {
  static constexpr Cardinal ID = 5190;

  Cardinal MsgID = 0;
  TMessageFiller Dummy{};
  String Name;
  Variant Value;
  TVariableScope VariableScope{};
  bool IsReset = false;
  String ProjectID;

  static TCoreVariableChangeMessage Create(const String& AName, const Variant& AValue, TVariableScope AScope,
                                           bool AIsReset, const String& AProjectID) {
    TCoreVariableChangeMessage m;
    m.MsgID = ID;
    m.Name = AName;
    m.Value = AValue;
    m.VariableScope = AScope;
    m.IsReset = AIsReset;
    m.ProjectID = AProjectID;
    return m;
  }
};

}  // namespace Kestrix
