// Starting a program the way every runner here does: found on the caller's search path, .NET images through
// mono, no shell, standard streams as given, its own process group, default signal handling.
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
};

// Fills Path and Argv for program (as written by the caller) and its arguments; returns 0 or an error number.
int PrepareProgram(const String& program, const TStringDynArray& args, TSpawnPlan& plan);
// Starts the child in a process group of its own; returns 0 or the error number.
int SpawnChild(const TSpawnPlan& plan, pid_t& pid);
// A descriptor that becomes readable when the child ends; -1 where the system has none.
int OpenPidFd(pid_t pid);
// Reaps a child that nobody waits for, so that it does not stay a zombie.
void ReapInBackground(pid_t pid);
// Ends a child we started and everything below it: its process group and every descendant found through
// /proc, also those that left the group or the session (setsid). The tree is stopped first, so that nothing
// forks past the kill. Never signals our own process or process group. The child itself stays to be reaped.
void KillProcessTree(pid_t pid);
// A .NET command-line image: an MZ file whose PE optional header has a CLI header directory entry.
bool IsDotNetImage(const std::string& path);
// Closes a descriptor that is open and marks it closed.
void CloseFd(int& fd);

}  // namespace Kestrix::ProcessSpawn
