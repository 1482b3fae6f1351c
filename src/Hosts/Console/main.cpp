// The console host's entry: the command line, then the run (ConsoleHost.cpp).
#include <cstdio>
#include <cstring>
#include <string>

#include "ConsoleHost.h"
#include "Core/Kestrix.Core.ReturnCodes.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "regsvr") == 0) return Lumacron::RunRegsvr(argc, argv);
  Lumacron::THostArguments args;
  std::string error;
  if (!Lumacron::ParseArguments(argc, argv, args, error)) {
    Lumacron::HostError(error);
    std::fputs(Lumacron::UsageText(), stderr);
    return Kestrix::ReturnCodes::INVALIDARGS;
  }
  if (args.Help) {
    std::fputs(Lumacron::UsageText(), stdout);
    return Kestrix::ReturnCodes::OK;
  }
  return Lumacron::RunHost(args);
}
