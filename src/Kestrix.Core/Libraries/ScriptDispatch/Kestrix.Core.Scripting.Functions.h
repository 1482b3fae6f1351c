// The hooks through which a host program takes over what only it can do in a script (its caption, saving the
// project, the clipboard, message boxes, progress totals and status lines), the run a script is bound to and
// its sleep. The global functions and constants every script sees and the script methods of actions are
// registered above the script engines (Core/Scripting/Kestrix.Core.Scripting.Functions.Globals.cpp).
#pragma once

#include <atomic>
#include <functional>

#include "Core/Utils/Kestrix.Core.Utils.System.h"
#include "RTL/System.h"

namespace Kestrix {

class TEvent;
struct IZCAction;

using TSetMainFormCaptionMethod = void (*)(const String& value);
using TSaveProjectMethod = void (*)();
using TSetEstimatedProgressTotalMethod = void (*)(Integer value);
using TSetBuildStatusMethod = void (*)(const String& value);
using TSetBuildStatusMethodEx = void (*)(const String& value, bool setColour, TColor colour, bool setBold,
                                         bool isBold);
using TZCCopyToClipBoard = void (*)(const String& value);
using TZCGetClipBoardText = String (*)();
// Shows text under title with the message-box style flags (buttons + icon + default button) and answers the
// button the user chose (mrOK 1 ... mrHELP 9).
using TMessageBoxMethod = Integer (*)(const String& text, const String& title, Cardinal style);
// Asks the user for a text under title, value holding the proposal; false when the user cancelled.
using TInputBoxMethod = bool (*)(const String& prompt, const String& title, String& value);

// Unset until a host sets them, before its first run; run threads read them, hence atomic. They are called on
// the run thread: a host that updates a user interface from them hands the call to its own thread.
extern std::atomic<TSetMainFormCaptionMethod> SetCaptionMethod;
extern std::atomic<TSaveProjectMethod> SaveProjectFromScriptMethod;
extern std::atomic<TSetEstimatedProgressTotalMethod> SetEstimatedProgressTotalMethod;
extern std::atomic<TSetBuildStatusMethod> SetBuildStatusMethod;
extern std::atomic<TSetBuildStatusMethodEx> SetBuildStatusMethodEx;
extern std::atomic<TZCCopyToClipBoard> ZCCopyToClipBoardMethod;
extern std::atomic<TZCGetClipBoardText> ZCGetClipBoardTextMethod;
extern std::atomic<TMessageBoxMethod> MessageBoxMethod;
extern std::atomic<TInputBoxMethod> InputBoxMethod;

// What the script running on this thread is bound to, set by the script host for the length of one run: the
// event that asks it to stop (set by an interrupt, or by a terminate of the action it runs in), the action,
// and how a wait that the event cut short stops the script.
class TScriptRunScope {
 public:
  TScriptRunScope(TEvent* interrupt, IZCAction* action, std::function<void()> interrupted);
  ~TScriptRunScope();
  TScriptRunScope(const TScriptRunScope&) = delete;
  TScriptRunScope& operator=(const TScriptRunScope&) = delete;

  // The innermost run of this thread; nil outside scripts.
  static TScriptRunScope* Current() noexcept;
  // The innermost run's interrupt event; nil outside scripts.
  static TEvent* CurrentInterruptEvent() noexcept;
  TEvent* InterruptEvent() const { return FInterrupt; }
  IZCAction* Action() const { return FAction; }
  // Stops the script once the native call that noticed the event returns.
  void Interrupted() const {
    if (FInterrupted) FInterrupted();
  }

 private:
  TEvent* FInterrupt;
  IZCAction* FAction;
  std::function<void()> FInterrupted;
  TScriptRunScope* FOuter;
};

// A script's sleep: waits ms on the running script's interrupt event, and raises "Script execution
// interrupted." when the event ends it early.
void ScriptSleep(Cardinal ms);

}  // namespace Kestrix
