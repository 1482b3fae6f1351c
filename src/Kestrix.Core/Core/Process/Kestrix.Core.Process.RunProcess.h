// Runs a command line and collects its output through a temporary file: the small runner for callers that
// need no live output.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

class TEvent;
class TStrings;

// Runs program with parameters (the command line is split by the Windows rules and run without a shell) in
// startFolder (the current folder when empty). With wait and an output list, standard output and standard
// error replace the list's content after the end. With a cancel event that is set first, the program and
// everything it started are killed, the result is 999 and the list gets "Process Terminated!". Without wait
// the result is 0. A program that cannot be started gives the error number, and the list gets
// "Failed to execute program. Error : " and the system's message. When the output is to be captured and the
// temporary folder takes no file, EFCreateError naming the folder is raised before the program starts.
Cardinal RunProcess(const String& program, const String& parameters, bool hideWindow, bool wait,
                    const String& startFolder, TStrings* output, TEvent* cancel);

}  // namespace Kestrix
