// What the receiver tests run against: an application object with a channel of its own, and an archive that
// records each writer call as text (and can fail one of them).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Kestrix.Core.Application.h"
#include "RTL/WeakReference.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.Utils.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Channel.h"
#include "LogArchiveTestSupport.h"

namespace Kestrix::LogTesting {

// A record with its id and the time T0.
template <class T>
T Record() {
  // Only the id and the time are filled in; any other field keeps what T's own default
  // initialisation gives it, so a test sets the fields it checks afterwards. T needs a static ID,
  // a MsgID and a MessageDateTime.
  T m;
  m.MsgID = T::ID;
  m.MessageDateTime = T0;
  return m;
}

// Stands in for the application with one channel and one flag the test can switch. Both channel
// getters hand out the same object, so action and variable messages share it.
class TFakeApplication : public TZCApplication {
 public:
  TFakeApplication() : TZCApplication(false) {}
  Ref<IMessageChannel> Channel = TMessageChannelFactory::CreateChannel();
  // Atomic, as is CountAtRead, so a test can change or read it while another thread calls
  // GetDisableSaveLogtoArchive.
  std::atomic<bool> DisableSaveLog{false};
  Ref<IMessageChannel> GetActionMessageChannel() override { return Channel; }
  Ref<IMessageChannel> GetVariableMessageChannel() override { return Channel; }
  // The references held when the flag was last read.
  std::atomic<Integer> CountAtRead{-1};
  // The count is stored before the flag is loaded, so it shows how many references kept the
  // application alive at that moment. CountAtRead stays at -1 until the first call, which tells a
  // flag that was never read from one that was.
  bool GetDisableSaveLogtoArchive() override {
    CountAtRead = GetRefCount();
    return DisableSaveLog.load();
  }
};

// The Receiver_ methods and RecoverFromBrokenLogFile turn their arguments into text and go through
// Add; the queries and file operations return fixed neutral values and leave no trace. A test
// drives the receiver, then compares Take's list with the calls it expects, in order.
class TRecordingArchive : public TInterfacedObject, public virtual IZCLogArchive {
 public:
  // The call named FailOn runs Raise instead of being recorded after its text.
  std::string FailOn;
  // Runs on the thread that made the call and after FLock is released, so it may throw into the
  // caller or call Take without a deadlock. With no function set, a matching FailOn does nothing.
  // Both are read without the lock, so they must be set before another thread starts calling.
  std::function<void()> Raise;

  // Swapping with an empty list hands over the calls so far and clears the record under one lock,
  // so no call is lost or returned twice. A second Take with nothing in between gives an empty
  // list.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(FLock);
    std::vector<std::string> calls;
    calls.swap(FCalls);
    return calls;
  }

  String GetErrorMessage() override { return {}; }
  String GetFileName() override { return {}; }
  Integer GetLogCount() override { return 0; }
  Integer GetMaxEntries() override { return 1; }
  void SetMaxEntries(Integer) override {}
  bool Open(const String&, bool, const TDBProgressCallback&) override { return false; }
  void Close() override {}
  void Clear() override {}
  bool SaveAs(const String&, bool) override { return false; }
  bool GetIsOpen() override { return true; }
  Integer GetActionCountOfLastGoodBuild() override { return 0; }
  void PackLogfile(const TDBProgressCallback&) override {}
  // Recorded like a writer call, so FailOn set to "Recover" makes it raise as well. Otherwise it
  // reports success whatever the exception was.
  bool RecoverFromBrokenLogFile(const Exception& e) override {
    Add("Recover", {ToUTF8(e.Message())});
    return true;
  }
  String GetWriteError() override { return {}; }
  String GetRecoveryNotice() override { return {}; }
  Ref<IZCLogItemCollection> FindActionsWithDescription(const String&, const String&) override { return nullptr; }
  void WaitForBuildFinish() override {}
  void GetBuildHistoryIDs(bool, TStringList&, bool) override {}
  Ref<IZCBuildHistoryItem> GetBuildHistoryItemByID(const String&) override { return nullptr; }
  bool ExportBuildLog(TExportFormat, const String&, const String&, const String&, String&,
                      TZCLogExportOptions) override {
    return false;
  }
  bool ExportBuildLogTarget(TExportFormat, const String&, const String&, const String&, const String&, String&,
                            TZCLogExportOptions) override {
    return false;
  }
  bool ExportBuildLogAction(TExportFormat, const String&, const String&, const String&, const String&, bool, String&,
                            TZCLogExportOptions) override {
    return false;
  }
  Ref<IZCBuildHistoryItem> GetLatestBuildHistoryItem() override { return nullptr; }
  void DeleteBuildLog(const String&) override {}
  Ref<IZCLogItemCollection> GetLogItems(const String&, Integer, bool) override { return nullptr; }
  Ref<IZCLogMessagesCollection> GetMessagesForLogItem(const String&, Integer) override { return nullptr; }
  Ref<IZCLogItemCollection> GetIgnoredActionsInError(const String&) override { return nullptr; }
  Ref<IZCLogItemCollection> GetActionsInError(const String&, Integer) override { return nullptr; }
  Ref<IZCLogItemCollection> GetLastErrorAction(const String&) override { return nullptr; }
  Ref<IZCLogItemCollection> GetLogsForAction(const String&, const String&) override { return nullptr; }
  Ref<IZCLogItem> GetLogEntry(const String&, Integer) override { return nullptr; }
  // Both counts are set, since the caller would otherwise read whatever its variables held before.
  void GetBuildSuccessRatio(Integer& good, Integer& bad, TDateTime, TDateTime) override { good = bad = 0; }
  std::unique_ptr<TStatsList> GetBuildHistoryStats(TBuildStatsType, bool, bool, TDateTime, TDateTime) override {
    return nullptr;
  }

  // The arguments keep their declared order. A start with text "run" at T0, restart true, server
  // "srv", autoStart false and by "me" is recorded as "StartBuild(run,T0,1,srv,0,me)".
  void Receiver_StartBuild(const String& text, TDateTime at, bool restart, const String& server, bool autoStart,
                           const String& by) override {
    Add("StartBuild", {S(text), D(at), B(restart), S(server), B(autoStart), S(by)});
  }
  void Receiver_EndBuild(bool result, TDateTime at, bool stopped, const String& error, Integer inst) override {
    Add("EndBuild", {B(result), D(at), B(stopped), S(error), I(inst)});
  }
  void Receiver_SetLogTitle(const String& text) override { Add("SetLogTitle", {S(text)}); }
  void Receiver_StartActionList(const String& list, const String& parent, const String& text, Integer inst,
                                Integer parentInst, TDateTime at) override {
    Add("StartActionList", {S(list), S(parent), S(text), I(inst), I(parentInst), D(at)});
  }
  // The tag is recorded as its number, so reordering TStatusTag changes the texts a test must
  // expect.
  void Receiver_LogTargetMessage(const String& parent, Integer inst, TStatusTag tag, const String& text) override {
    Add("LogTargetMessage", {S(parent), I(inst), I(static_cast<Integer>(tag)), S(text)});
  }
  void Receiver_EndActionList(const String& list, Integer inst, TDateTime at, bool result) override {
    Add("EndActionList", {S(list), I(inst), D(at), B(result)});
  }
  void Receiver_StartAction(const String& id, const String& orig, const String& parent, const String& list,
                            const String& name, const String& type, const String& text, Integer inst,
                            Integer parentInst, Integer listInst, TZCActionStatus status, TDateTime at,
                            bool hidden) override {
    Add("StartAction", {S(id), S(orig), S(parent), S(list), S(name), S(type), S(text), I(inst), I(parentInst),
                        I(listInst), I(static_cast<Integer>(status)), D(at), B(hidden)});
  }
  void Receiver_EndAction(const String& id, const String& list, Integer inst, Integer listInst, bool result,
                          TZCActionStatus status, TDateTime at, bool group) override {
    Add("EndAction", {S(id), S(list), I(inst), I(listInst), B(result), I(static_cast<Integer>(status)), D(at), B(group)});
  }
  void Receiver_ActionChildrenDone(const String& list, Integer listInst, const String& id, Integer inst,
                                   bool errors) override {
    Add("ActionChildrenDone", {S(list), I(listInst), S(id), I(inst), B(errors)});
  }
  void Receiver_LogMessage(const String& id, Integer inst, const String& text, TStatusTag tag, TDateTime at) override {
    Add("LogMessage", {S(id), I(inst), S(text), I(static_cast<Integer>(tag)), D(at)});
  }
  void Receiver_StartMessageGroup(const String& id, Integer inst, const String& name, TMessageGroupType type,
                                  TStatusTag tag) override {
    Add("StartMessageGroup", {S(id), I(inst), S(name), I(static_cast<Integer>(type)), I(static_cast<Integer>(tag))});
  }
  void Receiver_EndMessageGroup(const String& id, Integer inst, TStatusTag tag) override {
    Add("EndMessageGroup", {S(id), I(inst), I(static_cast<Integer>(tag))});
  }
  void Receiver_CommitLog() override { Add("CommitLog", {}); }
  void Receiver_SetActionLogTitle(const String& id, Integer inst, const String& text) override {
    Add("SetActionLogTitle", {S(id), I(inst), S(text)});
  }
  void Receiver_TerminateBuildNOW() override { Add("TerminateBuildNOW", {}); }

 private:
  static std::string S(const String& s) { return ToUTF8(s); }
  static std::string B(bool b) { return b ? "1" : "0"; }
  static std::string I(Integer i) { return std::to_string(i); }
  // T0 is matched exactly and printed by name, so expected texts don't depend on its value. Any
  // other time comes out as the digits of std::to_string.
  static std::string D(TDateTime t) { return t == T0 ? "T0" : std::to_string(t); }
  // Builds the text outside the lock, which guards only the list. The call is stored before Raise
  // runs, so a failing call still shows up in Take.
  void Add(const std::string& name, const std::vector<std::string>& args) {
    std::string call = name + "(";
    // The comma goes before each argument but the first, so an empty list gives "CommitLog()" and
    // two arguments give "Name(a,b)".
    for (size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i];
    call += ")";
    {
      std::lock_guard<std::mutex> g(FLock);
      FCalls.push_back(call);
    }
    if (name == FailOn && Raise) Raise();
  }
  std::mutex FLock;
  std::vector<std::string> FCalls;
};

}  // namespace Kestrix::LogTesting
