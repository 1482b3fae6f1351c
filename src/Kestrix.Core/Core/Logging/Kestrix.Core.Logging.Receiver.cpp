/*
 * Turns the messages of a run into writes on a log archive. The dispatcher takes them from the
 * application's action channel and calls Dispatch, and Handle picks the record type by its id and
 * passes the fields to the matching archive method through Write. The start record decides whether
 * the run is logged at all, and the records after it follow that decision. Export markers take a
 * side path: they are stored for WaitForExportReady, which other threads may be blocked in. The
 * destructor flushes first, then releases those waiters, and only then takes the dispatcher down.
 */
#include "Core/Logging/Kestrix.Core.Logging.Receiver.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "RTL/WeakReference.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Dispatcher.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "RTL/Clock.h"
#include "RTL/Tasks.h"
#include "RTL/Threads.h"

namespace Kestrix {

namespace {

class TZCLogReceiver : public TInterfacedObject, public virtual IZCLogReceiver {
 public:
  explicit TZCLogReceiver(const Ref<IZCApplicationInstance>& app) {
    // An application object without weak reference support leaves FAppInstance nil, and its runs
    // are then written without asking whether saving is disabled.
    if (app && dynamic_cast<TWeakReferencedObject*>(app.get()))
      FAppInstance = Make<TWeakReference<IZCApplicationInstance>>(app);
    FMessageDispatcher = TMessageDispatcherFactory::CreateDispatcher();
    FMessageDispatcher->SetTarget(this);
    FMessageDispatcher->SetEnabled(true);
    // Subscribing comes last, so that the target is set and the dispatcher enabled before the
    // first record can arrive.
    if (app) FMessageDispatcher->SetChannel(app->GetActionMessageChannel());
  }

  ~TZCLogReceiver() override {
    // What the run posted before the host let go still reaches the log.
    try {
      Flush();
    } catch (...) {
    }
    // The flag is set before the event, so a waiter woken by it finds the reason to leave. One
    // signal may release just one waiter, and a waiter may be between its test and its wait, so
    // the event is set again until the count is 0. The members the waiters use must not go before
    // that.
    FDestroying.store(true);
    FEvent.SetEvent();
    while (FWaiters.load() > 0) {
      FEvent.SetEvent();
      Clock().Sleep(1);
    }
    FMessageDispatcher->SetEnabled(false);
    FMessageDispatcher->SetTarget(nullptr);
    FMessageDispatcher->SetChannel(nullptr);
    FMessageDispatcher = nullptr;  // its worker ends here
    TLockGuard g(FLock);
  }

  // The archive has a lock of its own, apart from FLock, so that setting it need not wait for a
  // record being written. That record keeps the reference Write took and finishes on the old
  // archive.
  void SetArchive(const Ref<IZCLogArchive>& value) override { WriteLocked(FArchiveLock, FArchive, value); }
  Ref<IZCLogArchive> GetArchive() override { return ReadLocked(FArchiveLock, FArchive); }
  bool GetFinished() override { return FFinished.load(); }

  void WaitForExportReady(const String& ASourceID, const Ref<ICancellationToken>& ACancellationToken) override {
    // Counts this call for as long as it runs, also when it leaves by an exception, because the
    // destructor waits for the count to reach 0.
    struct TWaiting {
      std::atomic<Integer>& Count;
      explicit TWaiting(std::atomic<Integer>& c) : Count(c) { ++Count; }
      ~TWaiting() { --Count; }
    } waiting(FWaiters);
    for (;;) {
      {
        std::lock_guard<std::mutex> g(FMarkerLock);
        // One marker serves one wait: two markers of the same id let two calls return. The search
        // comes before the tests for closing and cancelling, so a marker that has already arrived
        // wins over both.
        for (auto it = FExportFlaggedFor.begin(); it != FExportFlaggedFor.end(); ++it)
          if (*it == ASourceID) {
            FExportFlaggedFor.erase(it);
            return;
          }
      }
      if (FDestroying.load())
        throw EZCLogReceiverWaitEnded(u"The log receiver closed before the log was ready for export (" + ASourceID +
                                      u")");
      if (ACancellationToken && ACancellationToken->IsCancelled())
        throw EZCLogReceiverWaitEnded(u"The run was stopped before the log was ready for export (" + ASourceID + u")");
      // The wait is bounded because cancelling the token does not set FEvent, and because a waiter
      // for another id may have used up the signal. Either way the loop looks again after at most
      // 100 ms.
      Clock().WaitFor(&FEvent, 100);
    }
  }

  void Flush() override {
    if (!FMessageDispatcher) return;
    FFlushBarrier.Wait(FMessageDispatcher);
  }

  void Dispatch(void* message) override {
    try {
      Handle(message);
    } catch (const Exception&) {
      throw;
    } catch (const std::exception& e) {
      // The dispatcher's worker reports engine errors and ends on anything else: keep it serving.
      throw Exception(FromUTF8(e.what()));
    }
  }

 private:
  void Handle(void* message) {
    // A message the barrier claims goes no further; it marks the point a Flush is waiting for.
    // Anything else is read as a record that begins with its Cardinal id, which decides the cast
    // below.
    if (FFlushBarrier.Handle(message)) return;
    const Cardinal id = *static_cast<const Cardinal*>(message);
    switch (id) {
      case TCoreBuildStartMessage::ID: {
        const auto& m = *static_cast<const TCoreBuildStartMessage*>(message);
        TLockGuard g(FLock);
        FFinished.store(false);
        // An application object that has gone leaves the run written. It is read without a reference: the
        // application's last release must not fall to this thread, where its close would wait on this very
        // receiver's flush.
        bool disabled = false;
        if (FAppInstance)
          FAppInstance->Peek([&](IZCApplicationInstance& app) { disabled = app.GetDisableSaveLogtoArchive(); });
        // Decided once per run: a change of the application's setting during the run takes effect
        // at the next start record.
        FWriteToLogFile = !disabled;
        if (FWriteToLogFile)
          Write([&](IZCLogArchive& a) {
          a.Receiver_StartBuild(m.ProjectFile, m.MessageDateTime, m.IsRestart, m.ServerProjectID, m.IsAutoStart,
                                m.StartedBy);
        });
        break;
      }
      case TCoreBuildEndMessage::ID: {
        const auto& m = *static_cast<const TCoreBuildEndMessage*>(message);
        TLockGuard g(FLock);
        // Ends the run from a destructor, so that an archive error in the write below cannot leave
        // GetFinished at false. Markers nobody consumed are dropped first, or one could satisfy a
        // wait of the next run. It is declared after the lock guard and therefore runs while FLock
        // is still held.
        struct TEnd {
          TZCLogReceiver& R;
          ~TEnd() {
            {
              std::lock_guard<std::mutex> g(R.FMarkerLock);
              R.FExportFlaggedFor.clear();
            }
            R.FFinished.store(true);
          }
        } end{*this};
        if (FWriteToLogFile)
          Write([&](IZCLogArchive& a) {
            a.Receiver_EndBuild(m.BuildResult, m.MessageDateTime, m.BuildStopped, m.ErrorActionID,
                                m.ErrorActionInstance);
          });
        // No pause after the end: whoever waits for it (a flush, the host's close) is woken by events.
        break;
      }
      case TCoreBuildSetLogTitleMessage::ID: {
        const auto& m = *static_cast<const TCoreBuildSetLogTitleMessage*>(message);
        WriteWhenOn([&](IZCLogArchive& a) { a.Receiver_SetLogTitle(m.LogTitle); });
        break;
      }
      case TCoreBuildExportLogMessage::ID: {
        const auto& m = *static_cast<const TCoreBuildExportLogMessage*>(message);
        // The marker goes into the list before the event is set, so that a woken waiter finds it.
        // It comes through the same dispatcher as the records, which is what ties it to a point in
        // the log. It writes nothing itself and so works with logging off too. A marker without a
        // calling action is not stored.
        if (!m.CallingActionID.empty()) {
          std::lock_guard<std::mutex> g(FMarkerLock);
          FExportFlaggedFor.push_back(m.CallingActionID);
        }
        FEvent.SetEvent();
        break;
      }
      case TCoreActionListStartMessage::ID: {
        const auto& m = *static_cast<const TCoreActionListStartMessage*>(message);
        TLockGuard g(FLock);
        if (FWriteToLogFile)
          Write([&](IZCLogArchive& a) {
            a.Receiver_StartActionList(m.TargetCurrentID, m.ParentActionID, m.ActionListName, m.ActionListInstance,
                                       m.ParentActionInstance, m.MessageDateTime);
          });
        break;
      }
      case TCoreActionListEndMessage::ID: {
        const auto& m = *static_cast<const TCoreActionListEndMessage*>(message);
        WriteWhenOn([&](IZCLogArchive& a) {
          a.Receiver_EndActionList(m.TargetCurrentID, m.ActionListInstance, m.MessageDateTime, m.ActionListResult);
        });
        break;
      }
      case TCoreTargetStatusMessage::ID: {
        const auto& m = *static_cast<const TCoreTargetStatusMessage*>(message);
        WriteWhenOn([&](IZCLogArchive& a) {
          a.Receiver_LogTargetMessage(m.ParentTargetID, m.ParentTargetInstance, m.Status, m.MessageText);
        });
        break;
      }
      case TCoreActionStartMessage::ID: {
        const auto& m = *static_cast<const TCoreActionStartMessage*>(message);
        WriteWhenOn([&](IZCLogArchive& a) {
          a.Receiver_StartAction(m.ActionID, m.OriginalActionID, m.ParentActionID, m.TargetCurrentID, m.ActionName,
                                 m.ActionClassName, m.ActionLogTitle, m.ActionInstance, m.ParentActionInstance,
                                 m.TargetInstance, m.ActionStatus, m.MessageDateTime, m.ActionHidden);
        });
        break;
      }
      case TCoreActionEndMessage::ID: {
        const auto& m = *static_cast<const TCoreActionEndMessage*>(message);
        WriteWhenOn([&](IZCLogArchive& a) {
          a.Receiver_EndAction(m.ActionID, m.TargetCurrentID, m.ActionInstance, m.ActionListInstance, m.ActionResult,
                               m.ActionStatus, m.MessageDateTime, false);
        });
        break;
      }
      case TCoreActionStatusMessage::ID: {
        const auto& m = *static_cast<const TCoreActionStatusMessage*>(message);
        WriteWhenOn([&](IZCLogArchive& a) {
          a.Receiver_LogMessage(m.ActionID, m.ActionInstance, m.MessageText, m.Status, m.MessageDateTime);
        });
        break;
      }
      case TCoreActionSetLogTitleMessage::ID: {
        const auto& m = *static_cast<const TCoreActionSetLogTitleMessage*>(message);
        TLockGuard g(FLock);
        if (FWriteToLogFile)
          Write([&](IZCLogArchive& a) { a.Receiver_SetActionLogTitle(m.ActionID, m.ActionInstance, m.LogTitle); });
        break;
      }
      case TCoreActionStartMessageGroupMessage::ID: {
        const auto& m = *static_cast<const TCoreActionStartMessageGroupMessage*>(message);
        WriteWhenOn([&](IZCLogArchive& a) {
          a.Receiver_StartMessageGroup(m.ActionID, m.ActionInstance, m.MessageGroupName, m.MessageGroupType,
                                       m.Status);
        });
        break;
      }
      case TCoreActionEndMessageGroupMessage::ID: {
        const auto& m = *static_cast<const TCoreActionEndMessageGroupMessage*>(message);
        WriteWhenOn([&](IZCLogArchive& a) { a.Receiver_EndMessageGroup(m.ActionID, m.ActionInstance, m.Status); });
        break;
      }
      case TCoreActionChildrenDoneMessage::ID: {
        const auto& m = *static_cast<const TCoreActionChildrenDoneMessage*>(message);
        WriteWhenOn([&](IZCLogArchive& a) {
          a.Receiver_ActionChildrenDone(m.TargetCurrentID, m.ActionListInstance, m.ActionID, m.ActionInstance,
                                        m.HasChildErrors);
        });
        break;
      }
      // Messages with other ids on the channel are ignored.
      default: break;
    }
  }

  // The handlers that look at the flag before taking the lock.
  template <class F>
  void WriteWhenOn(F&& f) {
    // Reading the flag without the lock is sound because the handlers run on the one thread that
    // also sets it.
    if (!FWriteToLogFile) return;
    TLockGuard g(FLock);
    Write(f);
  }

  // A broken log file is moved aside, the run goes on in the new one and the record that found the damage is
  // written there; any other error reaches the channel's error handler, and the archive, which counted it,
  // writes nothing more of this run.
  template <class F>
  void Write(F&& f) {
    // Holds its own reference for the whole write, including a retry, even if SetArchive replaces
    // the archive meanwhile.
    const Ref<IZCLogArchive> archive = GetArchive();
    if (!archive) return;
    try {
      f(*archive);
    } catch (const Exception& e) {
      if (!IsBrokenLogFileError(e)) throw;
      // The callback may run twice, so it must only read from the message and not use it up. An
      // error of the second run leaves this handler and is not retried. When the recovery answers
      // false, the record is dropped without an error.
      if (archive->RecoverFromBrokenLogFile(e)) f(*archive);
    }
  }

  Ref<TWeakReference<IZCApplicationInstance>> FAppInstance;
  Ref<IMessageDispatcher> FMessageDispatcher;
  std::mutex FArchiveLock;
  Ref<IZCLogArchive> FArchive;
  // Starts as true, so a receiver that has not yet seen a run reads as finished.
  std::atomic<bool> FFinished{true};
  TEvent FEvent{false, false};
  // Serializes the handling of records. FMarkerLock may be taken while this is held, as the end
  // record does; keep that order and never take this one under FMarkerLock.
  TCriticalSection FLock;
  bool FWriteToLogFile = true;  // the dispatcher thread's alone
  std::mutex FMarkerLock;
  // One element per marker handled, duplicates included; guarded by FMarkerLock.
  std::vector<String> FExportFlaggedFor;
  std::atomic<bool> FDestroying{false};
  std::atomic<Integer> FWaiters{0};
  TDispatcherBarrier FFlushBarrier;
};

}  // namespace

// The receiver is already subscribed when it is returned, but records are dropped until SetArchive
// gives it an archive.
Ref<IZCLogReceiver> NewLogReceiver(const Ref<IZCApplicationInstance>& AApplicationInstance) {
  return Make<TZCLogReceiver>(AApplicationInstance);
}

}  // namespace Kestrix
