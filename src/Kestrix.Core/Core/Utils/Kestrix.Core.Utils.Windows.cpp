/*
 * Answers questions about the system and the user from POSIX calls. The version methods share one
 * parse of the kernel release, while the user methods ask for the effective user id.
 */
#include "Core/Utils/Kestrix.Core.Utils.Windows.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "RTL/Clock.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

const bool Win32HaveExInfo = false;
const Word Win32ServicePackMajor = 0;
const Word Win32ServicePackMinor = 0;
const Word Win32SuiteMask = 0;
const Byte Win32ProductType = 0;

namespace {

struct TKernelVersion {
  Integer Major = 0, Minor = 0, Patch = 0;
};

const TKernelVersion& KernelVersion() {
  // Filled on the first call and kept, so uname runs once per process.
  static const TKernelVersion v = [] {
    TKernelVersion r;
    utsname u;
    // A release of 5.15.0-91-generic gives 5, 15 and 0. Numbers that cannot be read stay 0.
    if (::uname(&u) == 0) std::sscanf(u.release, "%d.%d.%d", &r.Major, &r.Minor, &r.Patch);
    return r;
  }();
  return v;
}

}  // namespace

bool TOSInfo::IsServer() {
  const TOSProductType t = ProductType();
  return t == TOSProductType::ptNTServer || t == TOSProductType::ptNTDomainController ||
         t == TOSProductType::ptNTAdvancedServer;
}

Integer TOSInfo::MajorVersion() { return KernelVersion().Major; }
Integer TOSInfo::MinorVersion() { return KernelVersion().Minor; }
Integer TOSInfo::BuildNumber() { return KernelVersion().Patch; }

String TWindowsUtils::MachineName() {
  char name[256] = {0};
  // One byte is held back so that the name stays terminated.
  if (::gethostname(name, sizeof name - 1) != 0) return String();
  return FromUTF8(name);
}

String TWindowsUtils::WindowsUserID() {
  if (const passwd* pw = ::getpwuid(::geteuid())) return Copy(FromUTF8(pw->pw_name), 1, 255);
  return String();
}

bool TWindowsUtils::IsAdministrator() { return ::geteuid() == 0; }

bool TWindowsUtils::IsElevated() {
  // Decided once, unlike IsAdministrator, which asks again on every call.
  static const bool elevated = ::geteuid() == 0;
  return elevated;
}

Cardinal TWindowsUtils::GetTickCount() { return static_cast<Cardinal>(Clock().Ticks()); }

}  // namespace Kestrix
