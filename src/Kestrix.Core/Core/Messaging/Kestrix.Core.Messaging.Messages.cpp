/*
 * Builds the run message records and the composite keys that tie records about the same action or
 * list together. Each Create gets its record from Head, directly or through one of the two larger
 * helpers, so id and time stamp are set in one place, and then copies or moves its arguments into
 * the remaining fields. Nothing is checked, kept or posted here; the finished record goes back to
 * the caller by value. The key methods all join an id and an instance through Key, and
 * SplitInstanceID takes such a key apart again by length.
 */
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"

#include "RTL/Clock.h"

namespace Kestrix {

namespace {

// Starts a record of type T, which needs an ID constant and the fields of TCoreMessageHead. Fields
// that a Create does not set keep the initial values declared in the struct, so a field without an
// argument still has a defined value.
template <class T>
T Head() {
  T m;
  // Receivers pick their handler by this value; a record made without Create would keep MsgID 0.
  m.MsgID = T::ID;
  // The time is taken when the record is built, not when it is posted, so a record held back
  // before posting shows the earlier time.
  m.MessageDateTime = Clock().Now();
  return m;
}

// Adds the four fields behind the action key and the list key. T must have them under exactly
// these names, as the types derived from TCoreActionMessageHead do. The strings come by value: a
// caller that passes a const reference pays one copy and keeps its string, while one that moves
// its string in pays none.
template <class T>
T ActionHead(String actionID, Integer actionInstance, String targetCurrentID, Integer actionListInstance) {
  auto m = Head<T>();
  m.ActionID = std::move(actionID);
  m.ActionInstance = actionInstance;
  m.TargetCurrentID = std::move(targetCurrentID);
  m.ActionListInstance = actionListInstance;
  return m;
}

// Shared by the pause and resume records of a breakpoint, which name the action by its original id
// and carry no run instance, so no instance key can be formed from them.
template <class T>
T BreakPointHead(const String& originalActionID, const String& targetID) {
  auto m = Head<T>();
  m.OriginalActionID = originalActionID;
  m.TargetID = targetID;
  return m;
}

// No separator stands between the parts, so the key can be split only because the id has a fixed
// length of 38 units. A 38-unit id with instance 12 gives a key of 40 units ending in "12"; an
// empty id with instance 0 gives just "0".
String Key(const String& id, Integer instance) { return id + IntToStr(instance); }

}  // namespace

// List keys are built from the current id, not from TargetID. Records about the same list run must
// agree on TargetCurrentID and instance to get equal keys.
String TCoreActionListMessageHead::ActionListInstanceID() const { return Key(TargetCurrentID, ActionListInstance); }
String TCoreActionMessageHead::ActionInstanceID() const { return Key(ActionID, ActionInstance); }
String TCoreActionMessageHead::ActionListInstanceID() const { return Key(TargetCurrentID, ActionListInstance); }
String TCoreParentActionKey::ParentActionInstanceID() const { return Key(ParentActionID, ParentActionInstance); }

// Reverses Key for ids of exactly 38 units. The id is written before the rest of the key is read,
// so id must not be the same string object as key: the cut would drop the digits and the instance
// would come out as 0.
void SplitInstanceID(const String& key, String& id, Integer& instance) {
  // A key shorter than 38 units ends up whole in id.
  id = key.substr(0, static_cast<size_t>(cInstanceKeyIDLength));
  instance = 0;
  // Only a key longer than 38 units has an instance part to parse. A 38-unit id followed by "12"
  // gives 12; the id alone, or the id followed by "x", gives 0. The reset after a failed parse
  // keeps the result independent of what the parser left in instance.
  if (key.size() > static_cast<size_t>(cInstanceKeyIDLength) &&
      !TryStrToInt(StringView(key).substr(static_cast<size_t>(cInstanceKeyIDLength)), instance))
    instance = 0;
}

// Both flags are bool, so swapping them at a call compiles without complaint; restart comes first,
// auto start second.
TCoreBuildStartMessage TCoreBuildStartMessage::Create(const String& AProjectFile, const String& AServerProjectID,
                                                      const String& AStartedBy, bool AIsRestart, bool AIsAutoStart) {
  auto m = Head<TCoreBuildStartMessage>();
  m.ProjectFile = AProjectFile;
  m.ServerProjectID = AServerProjectID;
  m.StartedBy = AStartedBy;
  m.IsAutoStart = AIsAutoStart;
  m.IsRestart = AIsRestart;
  return m;
}

// ABuildResult and ABuildStopped are stored independently, and neither is derived from the other
// or from the error action.
TCoreBuildEndMessage TCoreBuildEndMessage::Create(const String& AErrorActionID, Integer AErrorActionInstance,
                                                  bool ABuildResult, bool ABuildStopped) {
  auto m = Head<TCoreBuildEndMessage>();
  m.ErrorActionID = AErrorActionID;
  m.ErrorActionInstance = AErrorActionInstance;
  m.BuildResult = ABuildResult;
  m.BuildStopped = ABuildStopped;
  return m;
}

// The two records carry nothing beyond the common head, so only MsgID tells a pause from a
// continue.
TCoreBuildPauseMessage TCoreBuildPauseMessage::Create(Integer) { return Head<TCoreBuildPauseMessage>(); }
TCoreBuildContinueMessage TCoreBuildContinueMessage::Create(Integer) { return Head<TCoreBuildContinueMessage>(); }

TCoreBuildSetLogTitleMessage TCoreBuildSetLogTitleMessage::Create(const String& ALogTitle) {
  auto m = Head<TCoreBuildSetLogTitleMessage>();
  m.LogTitle = ALogTitle;
  return m;
}

TCoreBuildExportLogMessage TCoreBuildExportLogMessage::Create(const String& ACallingActionID) {
  auto m = Head<TCoreBuildExportLogMessage>();
  m.CallingActionID = ACallingActionID;
  return m;
}

// Fills two bases at once: the list's own key fields and the key of the action that started it.
// Two instance numbers are passed, so keep them apart: AActionListInstance belongs to the list,
// AParentActionInstance to the parent action.
TCoreActionListStartMessage TCoreActionListStartMessage::Create(const String& ATargetCurrentID,
                                                                const String& ATargetID, Integer AActionListInstance,
                                                                const String& AActionListName,
                                                                const String& AParentActionID,
                                                                Integer AParentActionInstance, bool AIsAsync) {
  auto m = Head<TCoreActionListStartMessage>();
  m.TargetCurrentID = ATargetCurrentID;
  m.TargetID = ATargetID;
  m.ActionListInstance = AActionListInstance;
  m.ActionListName = AActionListName;
  m.ParentActionID = AParentActionID;
  m.ParentActionInstance = AParentActionInstance;
  m.IsAsync = AIsAsync;
  return m;
}

// Has no parent key. A receiver can match the end to its start through ActionListInstanceID, which
// is equal for both when the sender passes the same current id and instance.
TCoreActionListEndMessage TCoreActionListEndMessage::Create(const String& ATargetCurrentID, const String& ATargetID,
                                                            Integer AActionListInstance,
                                                            const String& AActionListName, bool AIsAsync,
                                                            bool AResult) {
  auto m = Head<TCoreActionListEndMessage>();
  m.TargetCurrentID = ATargetCurrentID;
  m.TargetID = ATargetID;
  m.ActionListInstance = AActionListInstance;
  m.ActionListName = AActionListName;
  m.IsAsync = AIsAsync;
  m.ActionListResult = AResult;
  return m;
}

// TargetInstance is left at 0 here, and AActionListName lands in TargetName. Set TargetInstance on
// the returned record before posting it, since subscribers receive copies.
TCoreTargetStatusMessage TCoreTargetStatusMessage::Create(const String& ATargetCurrentID, const String& ATargetID,
                                                          const String& AParentTargetID,
                                                          Integer AParentTargetInstance,
                                                          const String& AActionListName, bool AIsAsync,
                                                          TStatusTag AStatus, const String& AMessageText) {
  auto m = Head<TCoreTargetStatusMessage>();
  m.TargetCurrentID = ATargetCurrentID;
  m.TargetID = ATargetID;
  m.MessageText = AMessageText;
  m.Status = AStatus;
  m.TargetName = AActionListName;
  m.ParentTargetID = AParentTargetID;
  m.ParentTargetInstance = AParentTargetInstance;
  m.IsAsync = AIsAsync;
  return m;
}
// Reads TargetInstance, so it ends in "0" until the sender has set that field; with 3 set, it
// equals the key of a list record with the same current id and ActionListInstance 3.
String TCoreTargetStatusMessage::ActionListInstanceID() const { return Key(TargetCurrentID, TargetInstance); }

// Starts from Head rather than ActionHead because this type keeps the list's run instance in
// TargetInstance and has no ActionListInstance field. Each string parameter is moved into one
// field and must not be read after that.
TCoreActionStartMessage TCoreActionStartMessage::Create(
    String AActionID, Integer AActionInstance, Integer AActionImageIndex, String AActionClassName,
    String AActionName, String AActionDescription, String AActionLogTitle,
    String AOriginalActionID, TZCActionStatus AActionStatus, bool AActionHidden,
    String AParentActionID, Integer AParentActionInstance, String ATargetCurrentID,
    String ATargetID, Integer ATargetInstance, bool AIsAsync, bool AIgnoreErrors) {
  auto m = Head<TCoreActionStartMessage>();
  m.ActionID = std::move(AActionID);
  m.ActionInstance = AActionInstance;
  m.ActionImageIndex = AActionImageIndex;
  m.ActionClassName = std::move(AActionClassName);
  m.ActionName = std::move(AActionName);
  m.ActionDescription = std::move(AActionDescription);
  m.ActionLogTitle = std::move(AActionLogTitle);
  m.OriginalActionID = std::move(AOriginalActionID);
  m.ActionStatus = AActionStatus;
  m.ActionHidden = AActionHidden;
  m.ParentActionID = std::move(AParentActionID);
  m.ParentActionInstance = AParentActionInstance;
  m.TargetCurrentID = std::move(ATargetCurrentID);
  m.TargetID = std::move(ATargetID);
  m.TargetInstance = ATargetInstance;
  m.IsAsync = AIsAsync;
  m.IgnoreErrors = AIgnoreErrors;
  return m;
}
// The type does not derive from TCoreActionMessageHead, so it forms both keys itself. They must
// follow the same pattern as the head's methods, or the start of an action would no longer match
// its status and end records.
String TCoreActionStartMessage::ActionInstanceID() const { return Key(ActionID, ActionInstance); }
String TCoreActionStartMessage::ActionListInstanceID() const { return Key(TargetCurrentID, TargetInstance); }

TCoreActionEndMessage TCoreActionEndMessage::Create(String AActionID, Integer AActionInstance,
                                                    String AActionLogTitle, String AOriginalActionID,
                                                    TZCActionStatus AActionStatus, bool AActionResult,
                                                    TCoreEndActionMessageSubType AMessageSubType,
                                                    String AParentActionID, Integer AParentActionInstance,
                                                    String ATargetCurrentID, String ATargetID,
                                                    Integer AActionListInstance, bool AActionHidden) {
  // AActionID and ATargetCurrentID are moved away in this call, so later lines must use m.ActionID
  // and m.TargetCurrentID if they need the values.
  auto m = ActionHead<TCoreActionEndMessage>(std::move(AActionID), AActionInstance, std::move(ATargetCurrentID),
                                             AActionListInstance);
  m.ActionResult = AActionResult;
  m.ActionStatus = AActionStatus;
  m.ActionHidden = AActionHidden;
  m.OriginalActionID = std::move(AOriginalActionID);
  m.TargetID = std::move(ATargetID);
  m.ActionLogTitle = std::move(AActionLogTitle);
  m.ParentActionID = std::move(AParentActionID);
  m.ParentActionInstance = AParentActionInstance;
  m.MessageSubType = AMessageSubType;
  return m;
}

// Takes no hidden flag, target id or log title, unlike the ordinary end record.
TCoreActionEndGroupMessage TCoreActionEndGroupMessage::Create(const String& AActionID, Integer AActionInstance,
                                                              const String& AOriginalActionID,
                                                              TZCActionStatus AActionStatus, bool AActionResult,
                                                              const String& AParentActionID,
                                                              Integer AParentActionInstance,
                                                              const String& ATargetCurrentID,
                                                              Integer AActionListInstance) {
  auto m = ActionHead<TCoreActionEndGroupMessage>(AActionID, AActionInstance, ATargetCurrentID, AActionListInstance);
  m.ActionResult = AActionResult;
  m.ActionStatus = AActionStatus;
  m.OriginalActionID = AOriginalActionID;
  m.ParentActionID = AParentActionID;
  m.ParentActionInstance = AParentActionInstance;
  // Same value as the field's initializer; callers have no argument to choose another subtype.
  m.MessageSubType = TCoreEndActionMessageSubType::msNone;
  return m;
}

TCoreActionBreakPointMessage TCoreActionBreakPointMessage::Create(const String& AOriginalActionID,
                                                                  const String& ATargetID) {
  return BreakPointHead<TCoreActionBreakPointMessage>(AOriginalActionID, ATargetID);
}

TCoreActionEndBreakPointMessage TCoreActionEndBreakPointMessage::Create(const String& AOriginalActionID,
                                                                        const String& ATargetID) {
  return BreakPointHead<TCoreActionEndBreakPointMessage>(AOriginalActionID, ATargetID);
}

// ProgramStdErr stays false unless the sender sets it on the returned record, which has to happen
// before posting.
TCoreActionStatusMessage TCoreActionStatusMessage::Create(String AActionID, Integer AActionInstance,
                                                          String AClassName, String ATargetCurrentID,
                                                          String ATargetID, Integer AActionListInstance,
                                                          TStatusTag AStatus, String AMessageText,
                                                          bool AActionHidden, bool AActionIgnoreErrors) {
  auto m = ActionHead<TCoreActionStatusMessage>(std::move(AActionID), AActionInstance,
                                                std::move(ATargetCurrentID), AActionListInstance);
  m.ActionClassName = std::move(AClassName);
  m.TargetID = std::move(ATargetID);
  m.Status = AStatus;
  m.MessageText = std::move(AMessageText);
  m.ActionHidden = AActionHidden;
  m.ActionIgnoreErrors = AActionIgnoreErrors;
  return m;
}

// Carries the action id without a run instance or list key, so ActionHead does not fit this type.
// AProgress is stored as given; keeping it within 0 to 100 is up to the caller.
TCoreActionProgressMessage TCoreActionProgressMessage::Create(const String& AActionID,
                                                              const String& AOriginalActionID,
                                                              const String& ATargetID, const String& AMessageText,
                                                              Integer AProgress, TStatusTag AStatus) {
  auto m = Head<TCoreActionProgressMessage>();
  m.ActionID = AActionID;
  m.OriginalActionID = AOriginalActionID;
  m.TargetID = ATargetID;
  m.MessageText = AMessageText;
  m.Progress = AProgress;
  m.Status = AStatus;
  return m;
}

TCoreActionPausingMessage TCoreActionPausingMessage::Create(Cardinal AMilliseconds) {
  auto m = Head<TCoreActionPausingMessage>();
  m.Milliseconds = AMilliseconds;
  return m;
}

TCoreActionContinuingMessage TCoreActionContinuingMessage::Create(Integer) {
  return Head<TCoreActionContinuingMessage>();
}

TCoreActionSetLogTitleMessage TCoreActionSetLogTitleMessage::Create(String AActionID, Integer AActionInstance,
                                                                    String ATargetCurrentID,
                                                                    Integer AActionListInstance,
                                                                    String ALogTitle) {
  auto m = ActionHead<TCoreActionSetLogTitleMessage>(std::move(AActionID), AActionInstance,
                                                     std::move(ATargetCurrentID), AActionListInstance);
  m.LogTitle = std::move(ALogTitle);
  return m;
}

TCoreActionStartMessageGroupMessage TCoreActionStartMessageGroupMessage::Create(
    const String& AActionID, Integer AActionInstance, const String& ATargetCurrentID, Integer AActionListInstance,
    TMessageGroupType AMessageGroupType, const String& AMessageGroupName, TStatusTag AStatus, bool AActionHidden) {
  auto m = ActionHead<TCoreActionStartMessageGroupMessage>(AActionID, AActionInstance, ATargetCurrentID, AActionListInstance);
  m.ActionHidden = AActionHidden;
  m.MessageGroupType = AMessageGroupType;
  m.MessageGroupName = AMessageGroupName;
  m.Status = AStatus;
  return m;
}

// The group name comes second, directly after the action id, while the opening record takes it
// after the group type. Both are strings, so the compiler does not notice if they are swapped.
TCoreActionEndMessageGroupMessage TCoreActionEndMessageGroupMessage::Create(
    const String& AActionID, const String& AGroupName, Integer AActionInstance, const String& ATargetCurrentID,
    Integer AActionListInstance, TStatusTag AStatus, bool AActionHidden) {
  auto m = ActionHead<TCoreActionEndMessageGroupMessage>(AActionID, AActionInstance, ATargetCurrentID, AActionListInstance);
  m.ActionHidden = AActionHidden;
  m.Status = AStatus;
  m.GroupName = AGroupName;
  return m;
}

// Here the result comes before the status, whereas the two end records take the status first. The
// status is a scoped enum and the result a bool, so mixing up that pair fails to compile.
TCoreActionChildrenDoneMessage TCoreActionChildrenDoneMessage::Create(
    String AActionID, Integer AActionInstance, bool AActionResult, TZCActionStatus AActionStatus,
    String AOriginalActionID, String ATargetCurrentID, String ATargetID,
    Integer AActionListInstance, String AMessageText, String AParentActionID,
    Integer AParentActionInstance, TCoreEndActionMessageSubType AMessageSubType, TStatusTag AStatus,
    bool AHasChildErrors) {
  auto m = ActionHead<TCoreActionChildrenDoneMessage>(std::move(AActionID), AActionInstance,
                                                      std::move(ATargetCurrentID), AActionListInstance);
  m.ActionResult = AActionResult;
  m.ActionStatus = AActionStatus;
  m.OriginalActionID = std::move(AOriginalActionID);
  m.TargetID = std::move(ATargetID);
  m.MessageText = std::move(AMessageText);
  m.ParentActionID = std::move(AParentActionID);
  m.ParentActionInstance = AParentActionInstance;
  m.MessageSubType = AMessageSubType;
  m.Status = AStatus;
  m.HasChildErrors = AHasChildErrors;
  return m;
}

// Stores all three values whatever AMetricType says; receivers must look at MetricType before
// reading one. The type has only mtInt and mtString, so no metric type selects FloatValue.
TCoreMetricsDataMessage TCoreMetricsDataMessage::Create(const String& AActionID, Integer AActionInstance,
                                                        const String& ACategory, const String& AName,
                                                        TCoreMetricType AMetricType, bool ASingleton,
                                                        const String& AStringValue, Integer AIntValue,
                                                        double AFloatValue) {
  auto m = Head<TCoreMetricsDataMessage>();
  m.ActionID = AActionID;
  m.ActionInstance = AActionInstance;
  m.MetricType = AMetricType;
  m.StringValue = AStringValue;
  m.IntValue = AIntValue;
  m.FloatValue = AFloatValue;
  m.Singleton = ASingleton;
  m.Category = ACategory;
  m.Name = AName;
  return m;
}

// The overloads differ by argument count, seven against nine, so this call reaches the longer one
// and does not recurse.
TCoreMetricsDataMessage TCoreMetricsDataMessage::Create(const String& ACategory, const String& AName,
                                                        TCoreMetricType AMetricType, bool ASingleton,
                                                        const String& AStringValue, Integer AIntValue,
                                                        double AFloatValue) {
  return Create(String(), 0, ACategory, AName, AMetricType, ASingleton, AStringValue, AIntValue, AFloatValue);
}
// For a metric without an action this returns "0", not an empty string, so test ActionID to tell
// whether an action is named.
String TCoreMetricsDataMessage::ActionInstanceID() const { return Key(ActionID, ActionInstance); }

}  // namespace Kestrix
