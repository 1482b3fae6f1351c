// The result codes a host reports when it ends, with their names.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

// The engine's codes, unchanged inside the engine and in logs. A Linux exit status keeps only the low 8 bits
// (TERMINATED, 9999, would read as 15, UNHANDLEDEXCEPTION), so the console host maps these onto statuses of
// its own choosing before it exits.
namespace ReturnCodes {
constexpr Integer OK = 0;
constexpr Integer BUILDFAILED = 1;
constexpr Integer INVALIDARGS = 2;
constexpr Integer FILENOTFOUND = 3;
constexpr Integer EXPECTEDLOGFILE = 4;
constexpr Integer LOGFILEPROBLEM = 5;
constexpr Integer INVALIDPROJECT = 6;
constexpr Integer PROJTHREADEXCEPTION = 7;
constexpr Integer RUNABORTED = 8;
constexpr Integer PROJECTLOADERROR = 9;
constexpr Integer INITERROR = 10;
constexpr Integer VALIDATIONERROR = 11;
constexpr Integer PACKAGEERROR = 12;
constexpr Integer REQUIREDPACKAGENOTLOADED = 13;
constexpr Integer ERRORSETTINGVARIABLE = 14;
constexpr Integer UNHANDLEDEXCEPTION = 15;
constexpr Integer PARAMFILEMISSING = 16;
constexpr Integer PARAMFILEERROR = 17;
constexpr Integer PROJECTINFOREADONLY = 21;
constexpr Integer EMPTYMAINACTIONLIST = 23;
constexpr Integer NOMSXML = 25;
constexpr Integer TERMINATED = 9999;
}  // namespace ReturnCodes

// The code's name; "Unknown Error Code" for any code not in the table.
KX_API String ReturnCodeToText(Integer code);

}  // namespace Kestrix
