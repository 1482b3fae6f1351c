// The console host's entry: the command line, then the run (ConsoleHost.cpp).
#include <cstdio>
#include <string>
#include <vector>

#include "ConsoleHost.h"
#include "Core/Kestrix.Core.ReturnCodes.h"
#include "Libraries/CommandLine/Kestrix.CommandLine.Options.h"
#include "Libraries/CommandLine/Kestrix.CommandLine.Utils.h"
#include "RTL/SysUtils.h"

int main(int argc, char** argv) {
  // The C library's heap a thread, as it starts: with one heap for all threads, the run thread's records, the
  // log's SQLite and the console's lines all queued on that heap's one lock (40% of the run thread's time in
  // the allocator, most of it handing the lock on), where now only the frees of the run's records on the log's
  // and the console's threads take the run thread's.
  using namespace Kestrix;
  using namespace Kestrix::CommandLine;
  Lumacron::THostArguments args;
  Lumacron::RegisterCommandLine(args);
  std::vector<String> values;
  for (int i = 1; i < argc; ++i) values.push_back(FromUTF8(argv[i]));
  Ref<ICommandLineParseResult> result = TOptionsRegistry::Parse(values);
  args.Command = ToUTF8(result->GetCommandName());
  if (args.Help) {
    Lumacron::PrintUsage(ToUTF8(result->GetCommandName()), stdout);
    return ReturnCodes::OK;
  }
  if (args.Version && !result->GetHasErrors()) {
    std::printf("%s\n", Lumacron::VersionLine().c_str());
    return ReturnCodes::OK;
  }
  if (result->GetHasErrors()) {
    for (const String& error : TStringUtils::Split(result->GetErrorText(), u"\r\n")) Lumacron::HostError(ToUTF8(error));
    return ReturnCodes::INVALIDARGS;
  }
  if (args.Command.empty()) {
    Lumacron::PrintUsage(std::string(), stderr);
    return ReturnCodes::INVALIDARGS;
  }
  if (args.Quiet && args.Verbose) {
    Lumacron::HostError("--quiet and --verbose exclude each other");
    return ReturnCodes::INVALIDARGS;
  }
  if (args.Command == "regsvr") return Lumacron::RunRegsvr(args);
  if (args.Command == "log") return Lumacron::RunLogExport(args);
  return Lumacron::RunHost(args);
}
