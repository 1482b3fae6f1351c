// The engine's task layer: named tasks on threads of their own, with two-way message endpoints, named
// parameters, timers, shared cancellation tokens, and handlers that run on the thread that created the task.
//
// How the engine's thread model maps onto it:
// - a task from a worker object or a procedure: CreateTask; its control is ITaskControl, the task's own view
//   ITask. A worker's Initialize and Cleanup run on the task's thread, its messages reach Dispatch by id.
// - a task's timer: ITaskControl::SetTimer; ticks are messages handled by the task's own message loop.
// - a cancellation token: the one token type of RTL/CancellationToken.h, shared through ITaskControl::CancelWith.
// - the event monitor: the handlers given to OnMessage and OnTerminated; they run on the creating thread when
//   it pumps: a task's message loop pumps by itself, any other thread calls Pump.
// - branch threads that are no tasks: TThread (RTL/Threads).
// - TThread.Synchronize: RTL/Threads; every wait of this layer made on the main thread keeps serving
//   CheckSynchronize, so a task blocked in Synchronize never deadlocks it. COM initialisation: nothing.
// Timer ticks fall due by the engine's clock (RTL/Clock.h), so a test clock decides when; the layer's own waits
// and time-outs block for real, on the steady clock.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "RTL/CancellationToken.h"
#include "RTL/SyncObjs.h"
#include "RTL/Variants.h"

namespace Kestrix {

// Frees an owned object the way its owner would.
struct TObjectFree {
  void operator()(TObject* obj) const { obj->Free(); }
};
using TOwnedObject = std::unique_ptr<TObject, TObjectFree>;

// A task message: an id with nothing, a Variant, an owned object or an exception. Like every message record of
// the class library it starts with its id, so a worker's Dispatch can handle it.
struct TTaskMessage {
  Word MsgID = 0;
  Variant Value;
  TOwnedObject Object;  // freed with the message unless taken
  std::exception_ptr Exception;

  TTaskMessage() = default;
  explicit TTaskMessage(Word id) : MsgID(id) {}
  TTaskMessage(Word id, Variant value) : MsgID(id), Value(std::move(value)) {}
  static TTaskMessage WithObject(Word id, TObject* owned);
  static TTaskMessage WithException(Word id, std::exception_ptr error);

  // Hands the carried object over to the caller; nil when there is none.
  TObject* TakeObject() noexcept { return Object.release(); }
  [[noreturn]] void RaiseException() const;
};

// One side of a task's channel. Any thread may send; one sender's messages arrive in the order it sent them.
struct ITaskEndpoint : virtual IInterface {
  KX_INTERFACE_NOGUID(ITaskEndpoint)
  virtual void SendMessage(TTaskMessage message) = 0;
  // Takes the next message, waiting up to timeout ms; false when none came. On the task's side it is called on
  // the task's thread, where it also delivers timer ticks and answers false once termination is asked for.
  virtual bool Receive(TTaskMessage& message, Cardinal timeout = 0) = 0;
  // The other side of the same channel: what is sent here arrives there.
  virtual Ref<ITaskEndpoint> OtherEndpoint() = 0;

  void Send(Word id) { SendMessage(TTaskMessage(id)); }
  void Send(Word id, const Variant& value) { SendMessage(TTaskMessage(id, value)); }
  void SendObject(Word id, TObject* owned) { SendMessage(TTaskMessage::WithObject(id, owned)); }
  void SendException(Word id, std::exception_ptr error) { SendMessage(TTaskMessage::WithException(id, error)); }
};

// A new token of the one token type, for tasks to share.
KX_API Ref<ICancellationTokenManage> CreateCancellationToken();

// A running task as its own code sees it.
struct ITask : virtual IInterface {
  KX_INTERFACE_NOGUID(ITask)
  virtual String Name() = 0;
  // The parameter of that name (ASCII case ignored); empty when it was not given.
  virtual Variant Param(const String& name) = 0;
  virtual Ref<ITaskEndpoint> Comm() = 0;
  virtual Ref<ICancellationTokenManage> CancellationToken() = 0;
  // Termination was asked for.
  virtual bool Terminated() = 0;
};

// What a task runs its message loop for. Initialize answers false to end the task at once; Cleanup follows a
// successful Initialize, also when the loop ended by an exception.
struct ITaskWorker : virtual IInterface {
  KX_INTERFACE_NOGUID(ITaskWorker)
  virtual bool Initialize() = 0;
  virtual void Cleanup() = 0;
  virtual void DispatchMessage(TTaskMessage& message) = 0;
  virtual void SetTask(const Ref<ITask>& task) = 0;
};

// Base of worker objects: handles a message by passing it to Dispatch, so a worker overrides Dispatch and
// switches on the id; ids it does not know reach DefaultHandler, which ignores them.
class TTaskWorker : public TInterfacedObject, public virtual ITaskWorker {
 public:
  bool Initialize() override { return true; }
  void Cleanup() override {}
  void DispatchMessage(TTaskMessage& message) override { Dispatch(&message); }
  void SetTask(const Ref<ITask>& task) override { FTask.Exchange(task); }
  // The task running this worker; nil before it starts and after it ended.
  Ref<ITask> Task() const { return FTask.Get(); }

 private:
  TLockedValue<Ref<ITask>> FTask;
};

struct ITaskControl;
using TTaskProcedure = std::function<void(const Ref<ITask>& task)>;
using TTaskMessageHandler = std::function<void(const Ref<ITaskControl>& task, TTaskMessage& message)>;
using TTaskTerminatedHandler = std::function<void(const Ref<ITaskControl>& task)>;

// A task as its creator holds it. Parameters, the token and handlers are given before Start. Releasing the
// last reference to a running task terminates it and waits; a task with handlers stays alive until its end
// has been handled. Waits made on the main thread serve CheckSynchronize.
struct ITaskControl : virtual IInterface {
  KX_INTERFACE_NOGUID(ITaskControl)
  virtual String Name() = 0;
  virtual void SetParameter(const String& name, const Variant& value) = 0;
  // Every interval ms the task is sent messageID with the timer's id as value; the same id replaces a timer,
  // interval 0 removes it.
  virtual void SetTimer(Integer timerID, Cardinal interval, Word messageID) = 0;
  // Without one the task has a token of its own.
  virtual void CancelWith(const Ref<ICancellationTokenManage>& token) = 0;
  virtual Ref<ICancellationTokenManage> CancellationToken() = 0;
  // Each message the task sends goes to the handler, in order, on the creating thread; without a handler it
  // waits in Comm for Receive.
  virtual void OnMessage(TTaskMessageHandler handler) = 0;
  // Runs on the creating thread after the task's last message. A fatal exception that the handler leaves
  // attached is raised there afterwards.
  virtual void OnTerminated(TTaskTerminatedHandler handler) = 0;

  virtual void Start() = 0;
  // Waits until the worker's Initialize returned and answers it (false also when it raised).
  virtual bool WaitForInit() = 0;
  // True when the task ended within timeout ms.
  virtual bool WaitFor(Cardinal timeout = INFINITE) = 0;
  // Asks the task to end and waits up to maxWait ms for it; true when it ended. A task that does not end in
  // time keeps running.
  virtual bool Terminate(Cardinal maxWait = INFINITE) = 0;
  virtual bool Finished() = 0;
  virtual Ref<ITaskEndpoint> Comm() = 0;
  // What ended the task, if anything; DetachException takes it, so that nobody raises it again.
  virtual std::exception_ptr FatalException() = 0;
  virtual std::exception_ptr DetachException() = 0;
};

Ref<ITaskControl> CreateTask(const Ref<ITaskWorker>& worker, const String& name);
Ref<ITaskControl> CreateTask(TTaskProcedure procedure, const String& name);

// Runs on the calling thread the handlers queued for it by the tasks it created, in order, waiting up to
// timeout ms for the first; true when something ran. A handler's exception, or a fatal exception of a task
// that nobody detached, leaves here with the rest still queued.
bool Pump(Cardinal timeout = 0);

}  // namespace Kestrix
