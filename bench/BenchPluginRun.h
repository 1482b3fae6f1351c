// What the plug-in benchmarks share: one run of an action against a context that drops what it is sent, and a
// shell command that ends the benchmark when it fails.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"

namespace Kestrix::Bench {

inline bool RunAction(const Ref<IZCAction>& a) {
  auto context = Make<Testing::TDroppingActionContext>();
  a->StartAction(Ref<IZCActionContext>(context.get()));
  const bool ok = a->DoExecute();
  a->EndAction(ok);
  return ok;
}

inline void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

}  // namespace Kestrix::Bench
