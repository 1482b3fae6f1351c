// Sends any text (its bytes taken as UTF-16 units, so NUL and lone surrogates come through) to a JScript engine:
// a syntax check, then an evaluation that a watchdog interrupts after a short budget. A crash or hang is a
// finding, and so is a syntax error whose line lies outside the text.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "RTL/Clock.h"

using namespace Kestrix;

namespace {

Ref<IZCActionScriptEngine>& FuzzEngine() {
  static Ref<IZCActionScriptEngine> engine = TCoreScripting::Provider()->GetEngine(u"JavaScript", true);
  return engine;
}

// Interrupts an evaluation that runs longer than its budget.
std::atomic<uint64_t> FuzzStarted{0};
constexpr uint64_t cFuzzBudgetMs = 200;

void FuzzWatchdog() {
  for (;;) {
    SystemClock().Sleep(20);
    const uint64_t started = FuzzStarted.load();
    if (started != 0 && SystemClock().Ticks() - started > cFuzzBudgetMs) FuzzEngine()->InterruptScript();
  }
}

Integer FuzzLineCount(const String& text) {
  Integer lines = 1;
  for (const char16_t c : text)
    if (c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029') ++lines;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  FuzzEngine();
  std::thread(FuzzWatchdog).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  String text;
  for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  IZCActionScriptEngine& engine = *FuzzEngine();
  Integer line = 0, ch = 0;
  String message;
  if (!engine.CheckScriptSyntax(text, line, ch, message, false) && message.rfind(u"Could not check syntax", 0) != 0) {
    if (line < 1 || line > FuzzLineCount(text)) std::abort();
  }
  FuzzStarted.store(SystemClock().Ticks());
  try {
    engine.EvaluateScript(u"Fuzz", text, u"JavaScript");
  } catch (const Exception&) {
  }
  FuzzStarted.store(0);
  engine.EngineReleased();
  return 0;
}
