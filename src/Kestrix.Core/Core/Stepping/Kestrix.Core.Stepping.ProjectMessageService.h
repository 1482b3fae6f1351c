// The process-wide notices that a project run has started or completed. Any code (plug-ins included) can
// subscribe, for example to release something it held for the run; notices are delivered synchronously on the
// sender's thread.
#pragma once

#include "Core/Kestrix.Core.Interfaces.h"

namespace Kestrix {

enum class TProjectStartMode : Byte {
  smRun,
  smRunSelectedAction,
  smRunSelectedActionAndChildren,
  smStartFromAction,
  smContinue
};

constexpr Cardinal cProjectStartedMessage = 1281;
constexpr Cardinal cProjectCompletedMessage = 1282;

// A notice record starts with its 32-bit id, so a subscriber hands it to Dispatch.
struct TProjectStartedMessage {
  Cardinal Msg = cProjectStartedMessage;
  Ref<IZCProject> Project;
  TProjectStartMode StartMode = TProjectStartMode::smRun;
  bool IsIncludedProject = false;

  static TProjectStartedMessage Create(const Ref<IZCProject>& AProject, TProjectStartMode AStartMode,
                                       bool AIsIncludedProject) {
    return TProjectStartedMessage{cProjectStartedMessage, AProject, AStartMode, AIsIncludedProject};
  }
};

struct TProjectCompletedMessage {
  Cardinal Msg = cProjectCompletedMessage;
  Ref<IZCProject> Project;
  bool Result = false;  // true when the run succeeded
  bool IsIncludedProject = false;

  static TProjectCompletedMessage Create(const Ref<IZCProject>& AProject, bool AResult, bool AIsIncludedProject) {
    return TProjectCompletedMessage{cProjectCompletedMessage, AProject, AResult, AIsIncludedProject};
  }
};

struct IProjectRunnerMessageSubscriber : virtual IInterface {
  KX_INTERFACE(IProjectRunnerMessageSubscriber, "{D22ADAC4-A5E0-4A95-A622-B54D2E22E8F3}")
  // message points at a notice record.
  virtual void ProjectRunnerMessage(void* message) = 0;
};

struct IProjectRunnerMessageService : virtual IInterface {
  KX_INTERFACE(IProjectRunnerMessageService, "{916E4B35-FCA2-4242-B6F5-3FF614BFA943}")
  // A filter of 0 admits every notice, any other one the ids whose bits it holds all of. False, and nothing
  // changes, when the subscriber is registered already.
  virtual bool SubScribe(const Ref<IProjectRunnerMessageSubscriber>& subscriber, Integer filter) = 0;
  // A subscriber that is not registered is ignored. A handler may unsubscribe during a delivery.
  virtual void UnSubScribe(const Ref<IProjectRunnerMessageSubscriber>& subscriber) = 0;
  // message points at a notice record whose id is above 1280 (EAssertionFailed otherwise). Subscribing and
  // unsubscribing from another thread waits until the delivery has ended.
  virtual void SendProjectMessage(void* message) = 0;
};

// Made on first use; lives until the library is unloaded.
KX_API Ref<IProjectRunnerMessageService> ProjectRunnerMessageService();

// A new service apart from the process-wide one, so that tests share nothing.
Ref<IProjectRunnerMessageService> NewProjectMessageService();

}  // namespace Kestrix
