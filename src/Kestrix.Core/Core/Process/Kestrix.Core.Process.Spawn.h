// Starting a program the way every runner here does: found on the caller's search path, .NET images through
// mono, no shell, standard streams as given, its own process group, default signal handling. No program
// outlives the host: each runs under a small supervisor of its own (the program kestrix-supervisor beside the
// engine library), started from one thread that lives as long as the process. The supervisor leads the
// program's process group, adopts what the program leaves behind, and kills the whole group when the host
// dies, however it dies; the program itself gets SIGKILL when its supervisor dies.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "RTL/System.h"

namespace Kestrix::ProcessSpawn {

struct TSpawnPlan {
  std::string Path;
  std::vector<std::string> Argv;
  char** Env = nullptr;  // none: a copy of the current environment
  std::string Dir;       // empty: the current folder
  int In = -1;           // -1: /dev/null
  int Out = -1;          // -1: inherited
  int Err = -1;          // -1: inherited
  int Nice = 0;          // 0: the host's; raising the priority needs privileges and is skipped without them
  Cardinal Affinity = 0; // processors the program may run on, bit n for processor n; 0: no restriction
};

// What failed when SpawnChild returns an error.
enum class TSpawnStep { Start, Folder, Affinity, Exec };

// Fills Path and Argv for program (as written by the caller) and its arguments; returns 0 or an error number.
KX_API int PrepareProgram(const String& program, const TStringDynArray& args, TSpawnPlan& plan);
// Starts the child in a process group of its own; returns 0 or the error number (and the step that failed).
// pid is the supervisor's: signals and waits go to it, and it ends as the program ends, with its status.
KX_API int SpawnChild(const TSpawnPlan& plan, pid_t& pid, TSpawnStep* failed = nullptr);
// Kills every process group SpawnChild started that still has members in our session: for a host that ends.
// Never our own group.
KX_API void KillStartedProcessGroups();
// A descriptor that becomes readable when the child ends; -1 where the system has none.
KX_API int OpenPidFd(pid_t pid);
// Reaps a child that nobody waits for, so that it does not stay a zombie.
KX_API void ReapInBackground(pid_t pid);
// Ends a child we started and everything below it: its process group and every descendant found through
// /proc, also those that left the group or the session (setsid). The tree is stopped first, so that nothing
// forks past the kill. Never signals our own process or process group. The child itself stays to be reaped.
void KillProcessTree(pid_t pid);
// A .NET command-line image: an MZ file whose PE optional header has a CLI header directory entry.
bool IsDotNetImage(const std::string& path);
// Closes a descriptor that is open and marks it closed.
KX_API void CloseFd(int& fd);

}  // namespace Kestrix::ProcessSpawn
