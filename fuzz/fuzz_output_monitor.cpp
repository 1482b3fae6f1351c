// Feeds arbitrary match strings, modes, behaviours and message lines through an output monitor on a running
// action and asks for its verdict. Nothing may crash or hang; an expression that cannot be built or matched
// (a match limit included) may only end in the monitoring-error text.
#include <cstdint>
#include <cstdlib>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.OutputMonitor.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"
#include "RTL/Reflection.h"

using namespace Kestrix;

namespace {

class TFuzzAction : public TZCAction {};
KX_REGISTER_CLASS(TFuzzAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.fuzzmonitor"); }
KX_ACTION_CLASS(TFuzzAction, {.ActionName = u"Fuzz Action"});

// An action whose messages are checked: an Error from a monitor must be one of its own texts.
class TCheckingContext : public Testing::TDroppingActionContext {
 public:
  void SendMessage(const Ref<IZCAction>&, const String& text, TStatusTag tag) override {
    if (tag == TStatusTag::Error && text.rfind(u"Output Monitor : An error", 0) == 0 &&
        text.rfind(u"Output Monitor : An error occurred while monitoring output : ", 0) != 0)
      std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  RegisterActionClass<TFuzzAction>();
  return 0;
}

// Layout: byte 0 mode, byte 1 behaviour, byte 2 flags (case, whole words, can terminate), then UTF-16 units:
// the match string up to the first unit 0xFFFF, the lines after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const auto mode = static_cast<TMonitorMatchMode>(data[0] % 3);
  const auto behaviour = static_cast<TMonitorBehaviour>(data[1] % 11);
  const uint8_t flags = data[2];
  String units;
  for (size_t i = 3; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const size_t split = units.find(u'\xFFFF');
  const String match = units.substr(0, split);
  const String lines = split == String::npos ? String() : units.substr(split + 1);

  auto action = Make<TFuzzAction>();
  auto monitor = Make<TZCActionOutputMonitor>();
  monitor->SetMatchMode(mode);
  monitor->SetBehaviour(behaviour);
  monitor->SetMatchString(match);
  monitor->SetCaseSensitive(flags & 1);
  monitor->SetWholeWords(flags & 2);
  action->SetCanTerminate(flags & 4);
  action->GetOutputMonitors().push_back(Ref<IZCActionOutputMonitor>(monitor.get()));
  auto context = Make<TCheckingContext>();
  action->StartAction(Ref<IZCActionContext>(context.get()));
  try {
    // Each part between two 0xFFFE units is one message.
    size_t start = 0;
    while (start <= lines.size()) {
      const size_t end = lines.find(u'\xFFFE', start);
      String line = lines.substr(start, end == String::npos ? String::npos : end - start);
      action->SendMessage(line, static_cast<TStatusTag>(line.size() % 5));
      if (end == String::npos) break;
      start = end + 1;
    }
    (void)monitor->GetResult(flags & 8, Ref<IInterface>(static_cast<IZCAction*>(action.get())));
  } catch (...) {
    std::abort();  // the monitor catches what matching raises; nothing may escape
  }
  action->EndAction(true);
  return 0;
}
