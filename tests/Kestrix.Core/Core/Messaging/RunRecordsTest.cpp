/*
 * Builds the message records of a run and checks their ids, time stamps, field values and
 * composite keys. The first test sends records through the helper of a recording channel, which
 * wraps each one and hands it back to the channel, and then compares the ids the channel kept with
 * the posting order. The other tests need no channel: they call Create or SplitInstanceID directly
 * and read the results. A fixed clock is installed only in the first test, so only there can a
 * time stamp be compared with a known value.
 */
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"

#include <functional>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Kestrix.Core/Core/Messaging/RecordingChannel.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/Clock.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::TRecordingChannel;

// The three ids differ from one another, so a key built from the wrong field cannot match by
// chance. Each is 38 characters long with its braces, and what follows those 38 in a composite key
// is the instance number.
const String cAction = u"{11111111-2222-3333-4444-555555555555}";
const String cList = u"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
const String cParent = u"{99999999-8888-7777-6666-555555555555}";

// The requires expression is inside a template, so a record without the member makes this false
// instead of stopping the build.
template <class T>
constexpr bool HasTimeStamp = requires(T m) { m.MessageDateTime; };

// Every record posted through a channel's helper arrives with its own id and, but for 5190, the clock's time.
TEST(RunRecords, IdsAndTimeStamps) {
  // The clock has to be in place before a record is created. The fraction .25 is exact in binary
  // floating point, so the stamps can be compared for equality without a tolerance.
  TFakeClock clock(45000.25);
  TScopedClock useClock(clock);
  Ref<TRecordingChannel> channel(New<TRecordingChannel>());
  // The helper posts back through a lambda that holds a bare pointer to the channel, so the
  // channel reference above must outlive every use of this queue.
  const TChannelHelper queue = channel->GetQueue();
  struct Case {
    Cardinal id;
    std::function<TDateTime()> post;  // posts the record, answers its time stamp
  };
  // The time comes from the record as it was created, not from the copy the channel recorded. The
  // recorded copies are checked by their ids further down.
  auto stamp = [&](const auto& record) {
    queue.PostMessage(record);
    return record.MessageDateTime;
  };
  // Each record is created inside its lambda, so nothing is built or posted until the loop calls
  // it. The posting order is therefore the order of this table, and a new record type needs only a
  // new row.
  const Case cases[] = {
      {5121, [&] { return stamp(TCoreBuildStartMessage::Create(u"p", u"", u"me", false, false)); }},
      {5122, [&] { return stamp(TCoreBuildEndMessage::Create(u"", 0, true, false)); }},
      {5123, [&] { return stamp(TCoreBuildPauseMessage::Create(7)); }},
      {5124, [&] { return stamp(TCoreBuildContinueMessage::Create(7)); }},
      {5125, [&] { return stamp(TCoreBuildSetLogTitleMessage::Create(u"Unsaved Project")); }},
      {5127, [&] { return stamp(TCoreBuildExportLogMessage::Create(cAction)); }},
      {5140, [&] { return stamp(TCoreActionListStartMessage::Create(cList, u"t", 1, u"Default", u"", 0, false)); }},
      {5141, [&] { return stamp(TCoreActionListEndMessage::Create(cList, u"t", 1, u"Default", false, true)); }},
      {5144,
       [&] {
         return stamp(TCoreTargetStatusMessage::Create(cList, u"t", u"", 0, u"Default", false,
                                                       TStatusTag::Information, u"x"));
       }},
      {5150,
       [&] {
         return stamp(TCoreActionStartMessage::Create(cAction, 1, 2, u"C", u"N", u"D", u"L", cAction,
                                                      TZCActionStatus::bsRunning, false, u"", 0, cList, u"t", 1,
                                                      false, false));
       }},
      {5151,
       [&] {
         return stamp(TCoreActionEndMessage::Create(cAction, 1, u"L", cAction, TZCActionStatus::bsCompleted, true,
                                                    TCoreEndActionMessageSubType::msNone, u"", 0, cList, u"t", 1,
                                                    false));
       }},
      {5152,
       [&] {
         return stamp(TCoreActionEndGroupMessage::Create(cAction, 1, cAction, TZCActionStatus::bsCompleted, true,
                                                         u"", 0, cList, 1));
       }},
      {5153, [&] { return stamp(TCoreActionBreakPointMessage::Create(cAction, u"t")); }},
      {5154, [&] { return stamp(TCoreActionEndBreakPointMessage::Create(cAction, u"t")); }},
      {5155,
       [&] {
         return stamp(TCoreActionStatusMessage::Create(cAction, 1, u"C", cList, u"t", 1, TStatusTag::Error, u"x",
                                                       false, false));
       }},
      {5156,
       [&] {
         return stamp(TCoreActionProgressMessage::Create(cAction, cAction, u"t", u"x", 50, TStatusTag::Information));
       }},
      {5157, [&] { return stamp(TCoreActionPausingMessage::Create(250)); }},
      {5158, [&] { return stamp(TCoreActionContinuingMessage::Create(7)); }},
      {5159, [&] { return stamp(TCoreActionSetLogTitleMessage::Create(cAction, 1, cList, 1, u"T")); }},
      {5160,
       [&] {
         return stamp(TCoreActionStartMessageGroupMessage::Create(cAction, 1, cList, 1, TMessageGroupType::gtConsole,
                                                                  u"g", TStatusTag::Information, false));
       }},
      {5161,
       [&] {
         return stamp(
             TCoreActionEndMessageGroupMessage::Create(cAction, u"g", 1, cList, 1, TStatusTag::Information, false));
       }},
      {5162,
       [&] {
         return stamp(TCoreActionChildrenDoneMessage::Create(
             cAction, 1, true, TZCActionStatus::bsCompleted, cAction, cList, u"t", 1, u"L", u"", 0,
             TCoreEndActionMessageSubType::msNone, TStatusTag::Information, false));
       }},
      {5180, [&] { return stamp(TCoreMetricsDataMessage::Create(u"c", u"n", TCoreMetricType::mtInt, false, u"", 3, 0)); }},
  };
  // Filled in step with the posting, so it ends up as the exact sequence the channel should hold.
  std::vector<Cardinal> expected;
  for (const auto& c : cases) {
    // Calling post both sends the record and gives its stamp, so it must run once for each case; a
    // second call would put an extra id in the channel.
    EXPECT_EQ(45000.25, c.post()) << c.id;
    expected.push_back(c.id);
  }
  // Posted outside the table because stamp reads MessageDateTime, which this type lacks, and would
  // not compile with it.
  queue.PostMessage(TCoreVariableChangeMessage::Create(u"V", u"*****", TVariableScope::vtProject, false, u"p"));
  expected.push_back(5190);
  // Comparing the whole sequence catches a wrong id as well as a record that is missing, doubled
  // or out of order.
  EXPECT_EQ(expected, channel->Ids());
  // The variable-change record has no time stamp at all: an observer takes its own.
  static_assert(!HasTimeStamp<TCoreVariableChangeMessage>);
  // An assertion that ends the test on failure, since the next line reads element 0.
  ASSERT_EQ(1u, channel->RecordsOf<TCoreVariableChangeMessage>().size());
  EXPECT_EQ(u"*****", VarToStr(channel->RecordsOf<TCoreVariableChangeMessage>()[0].Value));
}

// The records whose constructors take their arguments in another order than their fields.
TEST(RunRecords, ConstructorOrders) {
  {
    // The two neighbouring flags get opposite values, so exchanging them in the constructor would
    // fail both checks.
    const auto m = TCoreBuildStartMessage::Create(u"file", u"server", u"by", /*restart*/ true, /*auto*/ false);
    EXPECT_EQ(u"file", m.ProjectFile);
    EXPECT_EQ(u"server", m.ServerProjectID);
    EXPECT_EQ(u"by", m.StartedBy);
    EXPECT_TRUE(m.IsRestart);
    EXPECT_FALSE(m.IsAutoStart);
  }
  {
    // The 4 belongs to the parent target. The target's own instance is not an argument, which is
    // why it is still 0 at the end of this block.
    auto m = TCoreTargetStatusMessage::Create(u"cur", u"tid", u"parent", 4, u"name", true, TStatusTag::Warning,
                                              u"text");
    EXPECT_EQ(u"cur", m.TargetCurrentID);
    EXPECT_EQ(u"tid", m.TargetID);
    EXPECT_EQ(u"parent", m.ParentTargetID);
    EXPECT_EQ(4, m.ParentTargetInstance);
    EXPECT_EQ(u"name", m.TargetName);
    EXPECT_TRUE(m.IsAsync);
    EXPECT_EQ(TStatusTag::Warning, m.Status);
    EXPECT_EQ(u"text", m.MessageText);
    EXPECT_EQ(0, m.TargetInstance);  // the sender sets it afterwards
  }
  {
    // The instance numbers are 2 for the action, 3 for its parent and 5 for the action list, and
    // the strings all differ, so a value that lands in a neighbouring field of the same type is
    // noticed.
    const auto m = TCoreActionEndMessage::Create(u"a", 2, u"title", u"orig", TZCActionStatus::bsError, true,
                                                 TCoreEndActionMessageSubType::msExceptionHandled, u"p", 3, u"cur",
                                                 u"tid", 5, true);
    EXPECT_EQ(u"a", m.ActionID);
    EXPECT_EQ(2, m.ActionInstance);
    EXPECT_EQ(u"title", m.ActionLogTitle);
    EXPECT_EQ(u"orig", m.OriginalActionID);
    EXPECT_EQ(TZCActionStatus::bsError, m.ActionStatus);
    EXPECT_TRUE(m.ActionResult);
    EXPECT_EQ(TCoreEndActionMessageSubType::msExceptionHandled, m.MessageSubType);
    EXPECT_EQ(u"p", m.ParentActionID);
    EXPECT_EQ(3, m.ParentActionInstance);
    EXPECT_EQ(u"cur", m.TargetCurrentID);
    EXPECT_EQ(u"tid", m.TargetID);
    EXPECT_EQ(5, m.ActionListInstance);
    EXPECT_TRUE(m.ActionHidden);
  }
  {
    // The group record takes neither a log title nor a sub type; the sub type is expected to be
    // msNone without being passed.
    const auto m = TCoreActionEndGroupMessage::Create(u"a", 2, u"orig", TZCActionStatus::bsCompleted, true, u"p", 3,
                                                      u"cur", 5);
    EXPECT_EQ(u"a", m.ActionID);
    EXPECT_EQ(2, m.ActionInstance);
    EXPECT_EQ(u"orig", m.OriginalActionID);
    EXPECT_EQ(TZCActionStatus::bsCompleted, m.ActionStatus);
    EXPECT_TRUE(m.ActionResult);
    EXPECT_EQ(u"p", m.ParentActionID);
    EXPECT_EQ(3, m.ParentActionInstance);
    EXPECT_EQ(u"cur", m.TargetCurrentID);
    EXPECT_EQ(5, m.ActionListInstance);
    EXPECT_EQ(TCoreEndActionMessageSubType::msNone, m.MessageSubType);
  }
  {
    // The group's type comes before its name here, and both follow the action list instance.
    const auto m = TCoreActionStartMessageGroupMessage::Create(u"a", 2, u"cur", 5, TMessageGroupType::gtTestResults,
                                                               u"group", TStatusTag::Error, true);
    EXPECT_EQ(u"a", m.ActionID);
    EXPECT_EQ(2, m.ActionInstance);
    EXPECT_EQ(u"cur", m.TargetCurrentID);
    EXPECT_EQ(5, m.ActionListInstance);
    EXPECT_EQ(TMessageGroupType::gtTestResults, m.MessageGroupType);
    EXPECT_EQ(u"group", m.MessageGroupName);
    EXPECT_EQ(TStatusTag::Error, m.Status);
    EXPECT_TRUE(m.ActionHidden);
  }
  {
    // Unlike the start record, the end record takes the group name second, ahead of the action
    // instance.
    const auto m = TCoreActionEndMessageGroupMessage::Create(u"a", u"group", 2, u"cur", 5, TStatusTag::Success, true);
    EXPECT_EQ(u"a", m.ActionID);
    EXPECT_EQ(u"group", m.GroupName);
    EXPECT_EQ(2, m.ActionInstance);
    EXPECT_EQ(u"cur", m.TargetCurrentID);
    EXPECT_EQ(5, m.ActionListInstance);
    EXPECT_EQ(TStatusTag::Success, m.Status);
    EXPECT_TRUE(m.ActionHidden);
  }
  {
    // This form names the action that reports the metric. All three values are filled at once,
    // although the type is mtString, to show that each reaches its own field.
    const auto m = TCoreMetricsDataMessage::Create(u"a", 2, u"cat", u"name", TCoreMetricType::mtString, true, u"s", 7,
                                                   1.5);
    EXPECT_EQ(u"a", m.ActionID);
    EXPECT_EQ(2, m.ActionInstance);
    EXPECT_EQ(u"cat", m.Category);
    EXPECT_EQ(u"name", m.Name);
    EXPECT_EQ(TCoreMetricType::mtString, m.MetricType);
    EXPECT_TRUE(m.Singleton);
    EXPECT_EQ(u"s", m.StringValue);
    EXPECT_EQ(7, m.IntValue);
    EXPECT_EQ(1.5, m.FloatValue);
    // The shorter form has no action arguments and leaves the action id empty and its instance 0.
    const auto bare = TCoreMetricsDataMessage::Create(u"cat", u"name", TCoreMetricType::mtInt, false, u"", 9, 0);
    EXPECT_EQ(u"", bare.ActionID);
    EXPECT_EQ(0, bare.ActionInstance);
    EXPECT_EQ(9, bare.IntValue);
    EXPECT_EQ(u"", bare.StringValue);
  }
}

// A composite key is the id followed directly by the instance in decimal, with no separator: the
// list id with instance 3 ends in "}3". Different records about the same list instance must give
// the same key.
TEST(RunRecords, CompositeKeys) {
  auto status = TCoreTargetStatusMessage::Create(cList, u"t", cParent, 2, u"Default", false, TStatusTag::Information,
                                                 u"x");
  // Set before the key is read, because Create takes only the parent's instance (2) and leaves
  // this one at 0. With 3 the status key equals that of the start record below.
  status.TargetInstance = 3;
  const auto start = TCoreActionListStartMessage::Create(cList, u"t", 3, u"Default", cParent, 2, false);
  EXPECT_EQ(start.ActionListInstanceID(), status.ActionListInstanceID());
  EXPECT_EQ(cList + u"3", start.ActionListInstanceID());
  EXPECT_EQ(cParent + u"2", start.ParentActionInstanceID());

  // Three different instances go in: 12 for the action, 4 for its parent and 3 for the list. The
  // 12 also shows that an instance of two digits is appended whole.
  const auto action = TCoreActionStartMessage::Create(cAction, 12, 0, u"C", u"N", u"D", u"L", cAction,
                                                      TZCActionStatus::bsRunning, false, cParent, 4, cList, u"t", 3,
                                                      false, false);
  EXPECT_EQ(cAction + u"12", action.ActionInstanceID());
  EXPECT_EQ(cList + u"3", action.ActionListInstanceID());
  EXPECT_EQ(cParent + u"4", action.ParentActionInstanceID());
}

// Splitting is the reverse of the composite key: the first 38 characters are the id and the rest
// is the number. An instance of 0 is the answer for a missing suffix, an unreadable one and a real
// "0" alike, so a caller cannot tell these apart.
TEST(RunRecords, SplitInstanceID) {
  struct Case {
    String key;
    String id;
    Integer instance;
  } cases[] = {
      {cAction + u"12", cAction, 12},
      {cAction, cAction, 0},            // no instance
      {cAction + u"x1", cAction, 0},    // not a number
      {cAction + u"0", cAction, 0},
      {u"{short}7", u"{short}7", 0},    // shorter than an id: all of it is the id
      {u"", u"", 0},
  };
  for (const auto& c : cases) {
    // Both outputs start with values no case expects, so a path that returns without assigning
    // them fails, the empty key included.
    String id = u"stale";
    Integer instance = -1;
    SplitInstanceID(c.key, id, instance);
    EXPECT_EQ(c.id, id) << ToUTF8(c.key);
    EXPECT_EQ(c.instance, instance) << ToUTF8(c.key);
  }
}

}  // namespace
}  // namespace Kestrix
