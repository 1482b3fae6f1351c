/*
 * Reads facts about the host from the C library and wraps a few process-level operations as static
 * functions. They are independent of each other, keep no state between calls and need no set
 * order. The host queries report failure through their result, a zero mask, an empty name or a
 * fixed text, and do not throw on it themselves.
 */
#include "Core/Utils/Kestrix.Core.Utils.System.h"

#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <fenv.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>

#include "RTL/SysUtils.h"

namespace Kestrix {

String TSystemUtils::NewGUIDString() { return GUIDToString(CreateGUID()); }

// Applies to the calling thread only, as the floating-point environment belongs to each thread.
// The control word reaches just the x87 unit, so the calls after it also cover SSE arithmetic.
void TSystemUtils::TurnOffFloatingPointExceptions() {
  // Control word 0x133F: all six exceptions masked, 64-bit precision, round to nearest.
#if defined(__x86_64__) || defined(__i386__)
  const unsigned short cw = 0x133F;
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
#endif
  feclearexcept(FE_ALL_EXCEPT);
  fedisableexcept(FE_ALL_EXCEPT);
  fesetround(FE_TONEAREST);
}

Ref<IInterface> TSystemUtils::ReferenceIUnknown(IInterface* Intf) {
  if (Intf) Intf->_AddRef();
  return Ref<IInterface>::Adopt(Intf);
}

// The void pointer must have been made from an IInterface pointer: the cast back adjusts nothing,
// so another base's address would call through the wrong table.
void TSystemUtils::ReleaseIUnknown(void* Ptr) {
  if (Ptr) static_cast<IInterface*>(Ptr)->_Release();
}

Cardinal TSystemUtils::GetRGBColor(TColor Color) {
  if (Color == clNone) return 0xFFFFFFFFu;
  // Both special values are tested first because their top byte is not 0xFF, so the next test
  // would return them unchanged.
  if (Color == clDefault) return 0xFF000000u;
  const auto value = static_cast<Cardinal>(Color);
  if ((value & 0xFF000000u) != 0xFF000000u) return value;
  // System colours resolve to the standard scheme (0x00BBGGRR); there is no desktop theme to ask.
  static constexpr Cardinal cSystemColors[] = {
      0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
      0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
      0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
      0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
  };
  // The low byte picks the entry: 0xFF000005 gives index 5, 0xFFFFFF. The table ends at index 30;
  // higher ones give 0.
  const Cardinal index = value & 0xFF;
  return index < std::size(cSystemColors) ? cSystemColors[index] : 0;
}

UInt64 TSystemUtils::GetSystemProcessorAffinity() {
  const long count = sysconf(_SC_NPROCESSORS_CONF);
  if (count <= 0) return 0;
  // Shifting a 64-bit value by 64 is undefined, so this case is answered apart. Below it, 8
  // processors give 0x100 - 1 = 0xFF.
  if (count >= 64) return ~UInt64{0};
  return (UInt64{1} << count) - 1;
}

String TSystemUtils::GetComputerName() {
  // The first label of the host name, upper case and at most 15 characters, as a NetBIOS name is.
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return String();
  std::string name(buf);
  // Without a dot, find gives npos and substr keeps the whole name.
  name = name.substr(0, name.find('.'));
  return UpperCase(FromUTF8(name.substr(0, 15)));
}

String TSystemUtils::GetIPAddress() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return u"Unable to detect.";
  addrinfo hints{};
  // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return u"Unable to detect.";
  char text[INET_ADDRSTRLEN] = {};
  const auto* addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool ok = inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text) != nullptr;
  // The list is freed only after the address, which points into it, has been turned into text.
  freeaddrinfo(found);
  return ok ? FromUTF8(text) : String(u"Unable to detect.");
}

}  // namespace Kestrix
