// An action's messages on their way to the log: 200,000 lines of about 80 characters through SendMessage of
// an action with one output monitor (a regular expression, every match into a variable) to a context that
// drops the records. The target is at least 250,000 lines a second. The reference is what a monitor cannot do
// with less: the same PCRE2 expression (16-bit, JIT) run over each line with its matches appended to one text.
// The row without a monitor shows what the message path itself costs. The masked row sends the lines of an action
// in a project of 200 variables, two of them passwords whose values one line in ten holds: each value becomes
// "****"; its reference finds and replaces the two values in each line, which is the least a mask must do; its
// target is the same rate. Run from an optimised build.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.OutputMonitor.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"
#include "RTL/Reflection.h"

using namespace Kestrix;

namespace {

constexpr int cLines = 200000;
const char16_t* const cPattern = u"build\\d+";

class TSendingBenchAction : public TZCAction {};
KX_REGISTER_CLASS(TSendingBenchAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.benchsend"); }
KX_ACTION_CLASS(TSendingBenchAction, {.ActionName = u"Sending Bench Action"});

std::vector<String> MakeLines() {
  std::vector<String> lines;
  lines.reserve(cLines);
  for (int i = 0; i < cLines; ++i) {
    String line = u"[" + IntToStr(i) + u"] compiling unit " + IntToStr(i % 977) + u" of the project";
    if (i % 10 == 0) line += u" for build" + IntToStr(i);
    while (line.size() < 80) line += u" .";
    lines.push_back(std::move(line));
  }
  return lines;
}

struct TSender {
  Ref<TSendingBenchAction> Action = Make<TSendingBenchAction>();
  Ref<Testing::TDroppingActionContext> Context = Make<Testing::TDroppingActionContext>();
  Ref<TZCActionOutputMonitor> Monitor;

  explicit TSender(bool monitored) {
    if (monitored) {
      Monitor = Make<TZCActionOutputMonitor>();
      Monitor->SetMatchMode(TMonitorMatchMode::mmRegex);
      Monitor->SetBehaviour(TMonitorBehaviour::mbAllMatchesToVariable);
      Monitor->SetMatchString(cPattern);
      Monitor->SetVariableName(u"MATCHES");
      Action->GetOutputMonitors().push_back(Ref<IZCActionOutputMonitor>(Monitor.get()));
    }
    Action->StartAction(Ref<IZCActionContext>(Context.get()));
  }
  ~TSender() { Action->EndAction(true); }
  void Send(const std::vector<String>& lines) {
    Action->StartAction(Ref<IZCActionContext>(Context.get()));  // resets the monitor
    for (const String& line : lines) Action->SendMessage(line, TStatusTag::Information);
  }
};

// An action of a project whose variables hold two passwords, and the lines it sends, one in ten with a value.
struct TMaskedSender {
  Ref<IZCProject> Project = TCoreIoC::Resolve<IZCProject>();
  Ref<TSendingBenchAction> Action = Make<TSendingBenchAction>();
  Ref<Testing::TDroppingActionContext> Context = Make<Testing::TDroppingActionContext>();
  const std::vector<String> Secrets{u"s3cr3t-one", u"an0ther-secret-value"};
  std::vector<String> Lines;

  explicit TMaskedSender(const std::vector<String>& lines) : Lines(lines) {
    Ref<IVariableNameSpace> variables = Project->GetVariables();
    for (int i = 0; i < 198; ++i)
      variables->AddVariable(u"V" + IntToStr(i), String(), TVariableType::btString, String(), u"value " + IntToStr(i),
                             false, false, false, String(), String());
    for (size_t i = 0; i < Secrets.size(); ++i)
      variables->AddVariable(u"P" + IntToStr(Int64(i)), String(), TVariableType::btPassword, String(), Secrets[i],
                             false, false, false, String(), String());
    for (size_t i = 0; i < Lines.size(); i += 10) Lines[i] += u" -p " + Secrets[(i / 10) % 2];
    Action->SetParent(Project->GetActionLists()->GetListByIndex(0)->GetRootAction());
    Action->StartAction(Ref<IZCActionContext>(Context.get()));
  }
  ~TMaskedSender() { Action->EndAction(true); }
  void Send() {
    for (const String& line : Lines) Action->SendMessage(line, TStatusTag::Information);
  }
  // The reference: each value found and replaced in each line; the count keeps the work from being dropped.
  volatile size_t Changed = 0;
  void Replace() {
    size_t changed = 0;
    for (const String& line : Lines) {
      String out = line;
      for (const String& secret : Secrets)
        for (size_t at = out.find(secret); at != String::npos; at = out.find(secret, at + 4)) {
          out.replace(at, secret.size(), u"****");
          ++changed;
        }
    }
    Changed = changed;
  }
};

// The reference: one compiled expression, each line matched in turn, every match appended.
struct TPlainMatcher {
  pcre2_code* Code = nullptr;
  pcre2_match_data* Data = nullptr;
  std::u16string Found;

  TPlainMatcher() {
    int error = 0;
    PCRE2_SIZE offset = 0;
    Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(cPattern), PCRE2_ZERO_TERMINATED, PCRE2_CASELESS | PCRE2_UTF,
                         &error, &offset, nullptr);
    pcre2_jit_compile(Code, PCRE2_JIT_COMPLETE);
    Data = pcre2_match_data_create_from_pattern(Code, nullptr);
  }
  ~TPlainMatcher() {
    pcre2_match_data_free(Data);
    pcre2_code_free(Code);
  }
  void Run(const std::vector<String>& lines) {
    Found.clear();
    for (const String& line : lines) {
      PCRE2_SIZE start = 0;
      const auto subject = reinterpret_cast<PCRE2_SPTR>(line.data());
      while (start <= line.size() && pcre2_match(Code, subject, line.size(), start, 0, Data, nullptr) > 0) {
        const PCRE2_SIZE* v = pcre2_get_ovector_pointer(Data);
        if (!Found.empty()) Found += u"\r\n";
        Found.append(line, v[0], v[1] - v[0]);
        start = v[1] > v[0] ? v[1] : v[1] + 1;
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  RegisterActionClass<TSendingBenchAction>();
  Bench::SetFilter(argc, argv);
  const std::vector<String> lines = MakeLines();
  Bench::PrintHeader();

  TSender monitored(true);
  TPlainMatcher plain;
  // The target is a rate: 250,000 lines a second, turned into the ratio it allows against the reference here.
  std::vector<double> reference;
  for (int i = 0; i < 5; ++i) reference.push_back(Bench::Seconds([&] { plain.Run(lines); }));
  const double allowed = (cLines / 250000.0) / Bench::Median(reference);
  const double ratio = Bench::Compare("`SendMessage`, 200,000 lines, one `mmRegex` monitor (all matches)",
                                      "PCRE2 JIT over the lines", allowed, 5, [&] { monitored.Send(lines); },
                                      [&] { plain.Run(lines); });
  std::vector<double> withMonitor, without;
  TSender bare(false);
  for (int i = 0; i < 5; ++i) {
    withMonitor.push_back(Bench::Seconds([&] { monitored.Send(lines); }));
    without.push_back(Bench::Seconds([&] { bare.Send(lines); }));
  }
  TMaskedSender masked(lines);
  std::vector<double> replaced;
  for (int i = 0; i < 5; ++i) replaced.push_back(Bench::Seconds([&] { masked.Replace(); }));
  Bench::Compare("`SendMessage`, 200,000 lines of an action in a project of 200 variables, 2 passwords (1 line in 10 "
                 "holds one)",
                 "find and replace the two values in each line", (cLines / 250000.0) / Bench::Median(replaced), 5,
                 [&] { masked.Send(); }, [&] { masked.Replace(); });
  const double perSecond = cLines / Bench::Median(withMonitor);
  std::printf("\nlines per second: %.0f with the monitor (target >= 250000%s), %.0f without a monitor; ratio %.2f\n",
              perSecond, perSecond >= 250000 ? "" : ", missed", cLines / Bench::Median(without), ratio);
  return 0;
}
