// The product's well-known files and folders, the hooks through which a host receives global error reports
// and supplies stack traces, and the bug report file.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

String GetProductIniFileName();
KX_API String GetProductUserIniFileName();
String GetZCUserVariablesIniFileName();
String GetUserPersistentVarFile();
// Forced into existence; empty when that fails.
String GetDefaultProjectDir();
// Whether the per-machine options file can be written: an existing file with write permission that opens for
// writing, or a missing one that its folder lets this user create. Asked once per process and file.
bool IsZelcorINIWritable();

// A procedure bound to an object. Two procedures are the same procedure when their code is the same,
// whatever object they are bound to.
struct TZCErrorHandlingProc {
  void* Data = nullptr;
  void (*Code)(void* Data, const String& AErrorMessage) = nullptr;
  explicit operator bool() const { return Code != nullptr; }

  template <class T, void (T::*Method)(const String&)>
  static TZCErrorHandlingProc Bind(T* Obj) {
    return {Obj, [](void* data, const String& message) { (static_cast<T*>(data)->*Method)(message); }};
  }
};
using TZCGetStackTraceProc = String (*)(bool hideUglyItems, bool showRelativeAddrs, bool showRelativeLines);

void AssignGlobalErrorReportingProcedure(TZCErrorHandlingProc Proc);
void RemoveGlobalErrorReportingProcedure(TZCErrorHandlingProc Proc);
KX_API void ReportGlobalError(const String& Text);
void AssignStackTraceProc(TZCGetStackTraceProc Proc);
String GetStackTrace(bool hideUglyItems, bool showRelativeAddrs, bool showRelativeLines);

// The bug report lives in the user's private temporary folder.
String GetBugReportFileName();
// Puts Text first in the bug report file (UTF-16 with a byte-order mark); never raises.
void WriteBugReportFile(const String& Text);

// The process runs inside the interactive editor: its host sets this before InitCore. Only then are action
// icons loaded.
void SetDesignMode(bool value) noexcept;
bool IsDesignMode() noexcept;

// The process is a console program: its host sets this at start-up. Actions then send no progress (unless the
// console shows it) and run synchronized work on their own thread.
KX_API void SetConsoleHost(bool value) noexcept;
bool IsConsoleHost() noexcept;
// A console that shows progress (its output is a terminal) has actions send it as any host does.
KX_API void SetConsoleShowsProgress(bool value) noexcept;
bool ConsoleShowsProgress() noexcept;

// A new random GUID as text: braces, upper-case hexadecimal, 8-4-4-4-12 digits.
String NewGUIDString();

}  // namespace Kestrix
