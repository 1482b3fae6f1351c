// What system the engine runs on and who runs it: version and edition facts, the session's machine and user,
// privileges, and tick arithmetic.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

enum class TOSProduct { osUnknown, osWin95, osWin98, osWinMe, osWinNT4, osWin2000, osWinXP, osWinServer2003 };
enum class TOSProductType { ptNA, ptUnknown, ptNTWorkstation, ptNTServer, ptNTDomainController, ptNTAdvancedServer };

// The extended version information. This system has no such record: the values stay empty.
extern const bool Win32HaveExInfo;
extern const Word Win32ServicePackMajor;
extern const Word Win32ServicePackMinor;
extern const Word Win32SuiteMask;
extern const Byte Win32ProductType;

// Version facts. The platform here is neither of the two Windows families, so every family-specific answer is
// the "not that family" one: Product osUnknown, ProductType ptNA, Edition and ServicePack empty.
struct TOSInfo {
  static bool IsWin9x() { return false; }
  static bool IsWinNT() { return false; }
  static TOSProduct Product() { return TOSProduct::osUnknown; }
  static TOSProductType ProductType() { return TOSProductType::ptNA; }
  static bool IsServer();
  static bool CheckSuite(Word mask) { return (Win32SuiteMask & mask) != 0; }
  static bool IsMediaCenter() { return false; }
  static bool IsTablet() { return false; }
  static bool IsWOW64() { return false; }
  static bool IsNT4SP6a() { return false; }
  static String ServicePack() { return String(); }
  static Integer ServicePackMajor() { return Win32ServicePackMajor; }
  static Integer ServicePackMinor() { return Win32ServicePackMinor; }
  // The kernel's version numbers stand for the system version: major.minor and the patch level as build.
  static Integer MajorVersion();
  static Integer MinorVersion();
  static Integer BuildNumber();
  static String Edition() { return String(); }
};

struct TWindowsUtils {
  static bool IsVista() { return TOSInfo::MajorVersion() > 5; }
  static bool IsRemoteSession() { return false; }
  static String MachineName();
  static String WindowsUserID();
  // The administrator is the super-user (effective user id 0); there is no power-user group.
  static bool IsAdministrator();
  static bool IsPowerUser() { return false; }
  static bool IsAdminOrPowerUser() { return IsAdministrator() || IsPowerUser(); }
  static bool IsElevated();
  static bool IsWin64() { return false; }
  // Milliseconds of a monotonic clock, as a 32-bit count that wraps.
  static Cardinal GetTickCount();
  // Milliseconds since lastTick, across the wrap of the count.
  static Cardinal GetElapsedTime(Cardinal lastTick) { return GetElapsedTime(lastTick, GetTickCount()); }
  static Cardinal GetElapsedTime(Cardinal lastTick, Cardinal now) {
    return now < lastTick ? 4294967295u - lastTick + now : now - lastTick;
  }
};

}  // namespace Kestrix
