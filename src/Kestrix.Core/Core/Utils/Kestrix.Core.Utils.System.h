// Process-wide helpers: machine name and address, processor affinity, floating-point control, interface
// reference helpers and colours.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

using TColor = Integer;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

class TSystemUtils {
 public:
  TSystemUtils() = delete;

  static String NewGUIDString();
  static void TurnOffFloatingPointExceptions();
  static Ref<IInterface> ReferenceIUnknown(IInterface* Intf);
  static void ReleaseIUnknown(void* Ptr);
  static Cardinal GetRGBColor(TColor Color);
  // Leaves the reference pointing at the invalid address 1, so that a late use faults at once.
  template <class T>
  static void FreeAndInvalidate(T*& Obj) {
    T* p = Obj;
    Obj = reinterpret_cast<T*>(std::uintptr_t{1});
    if (p) p->Free();
  }
  static UInt64 GetSystemProcessorAffinity();
  static String GetComputerName();
  static String GetIPAddress();
};

}  // namespace Kestrix
