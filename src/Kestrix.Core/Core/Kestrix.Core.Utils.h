// The product's well-known files and folders, the hooks through which a host receives global error reports
// and supplies stack traces, and the bug report file.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

String GetProductIniFileName();
String GetProductUserIniFileName();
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
void ReportGlobalError(const String& Text);
void AssignStackTraceProc(TZCGetStackTraceProc Proc);
String GetStackTrace(bool hideUglyItems, bool showRelativeAddrs, bool showRelativeLines);

// The bug report lives in the user's private temporary folder.
String GetBugReportFileName();
// Puts Text first in the bug report file (UTF-16 with a byte-order mark); never raises.
void WriteBugReportFile(const String& Text);

// A new random GUID as text: braces, upper-case hexadecimal, 8-4-4-4-12 digits.
String NewGUIDString();

}  // namespace Kestrix
