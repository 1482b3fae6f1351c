// What the engine and the program supervisor (src/Hosts/Supervisor) agree on. The engine starts the supervisor
// with posix_spawn, beside the engine library, in a process group of its own, with the program's standard
// streams as its own, its error pipe as descriptor kErrorFd, the program's environment as its own, and
//   kestrix-supervisor HOST-PID FOLDER NICE AFFINITY PATH ARGV0 ARGS...
// (FOLDER empty: stay; NICE 0: the host's; AFFINITY a decimal processor mask, 0: no restriction). The
// supervisor starts the program and, until its exec, reports on the error pipe what failed before it.
#pragma once

namespace Kestrix::ProcessSupervisor {

// The supervisor's file name, beside the engine library.
inline constexpr const char* kFileName = "kestrix-supervisor";
inline constexpr int kErrorFd = 3;
// Arguments before the program's: the supervisor's own name, then these.
enum TArgument { argHost = 1, argFolder, argNice, argAffinity, argPath, argProgram };

// What failed before the exec, as the engine's spawn step numbers it (TSpawnStep).
struct TStartError {
  int Step;
  int Error;
};

}  // namespace Kestrix::ProcessSupervisor
