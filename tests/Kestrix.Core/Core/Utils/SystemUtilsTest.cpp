/*
 * Exercises the system helpers for code page names, colour resolution, manual reference counting
 * and facts about the host. The first tests compare fixed inputs with fixed results. The machine
 * test can only check ranges and shapes, because the values differ from one computer to the next.
 */
#include "Core/Utils/Kestrix.Core.Utils.System.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "RTL/WeakReference.h"
#include "Core/Utils/Kestrix.Core.Utils.Unicode.h"
#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(SystemUtils, CodePageNames) {
  EXPECT_EQ(u"ANSI - Latin I", TUnicodeUtils::CodePageToString(1252));
  EXPECT_EQ(u"UTF-8", TUnicodeUtils::CodePageToString(65001));
  EXPECT_EQ(u"IBM EBCDIC - Turkish (Latin-5)", TUnicodeUtils::CodePageToString(1026));  // first ( to last )
  EXPECT_EQ(u"unknown", TUnicodeUtils::CodePageToString(12345));
}

TEST(SystemUtils, Colours) {
  EXPECT_EQ(0xFFFFFFFFu, TSystemUtils::GetRGBColor(clNone));
  EXPECT_EQ(0xFF000000u, TSystemUtils::GetRGBColor(clDefault));
  EXPECT_EQ(0x00336699u, TSystemUtils::GetRGBColor(0x00336699));
  // A top byte of 0xFF selects a system colour by the index in the low byte, whereas the plain
  // value 0x00336699 above comes back unchanged.
  EXPECT_EQ(0x00FFFFFFu, TSystemUtils::GetRGBColor(static_cast<TColor>(0xFF000005u)));  // window background
  EXPECT_EQ(0x00000000u, TSystemUtils::GetRGBColor(static_cast<TColor>(0xFF000008u)));  // window text
}

class TCounted : public TWeakReferencedObject {};

TEST(SystemUtils, InterfaceReferencesAndInvalidation) {
  Ref<IInterface> held = Make<TCounted>();
  auto* raw = dynamic_cast<TCounted*>(held.get());
  {
    Ref<IInterface> more = TSystemUtils::ReferenceIUnknown(held.get());
    EXPECT_EQ(2, raw->GetRefCount());
    more.detach();  // the extra reference now travels as a raw pointer
  }
  EXPECT_EQ(2, raw->GetRefCount());
  // detach gave up ownership without releasing, so the count stayed at 2 after the inner scope
  // ended. This call gives that reference back and leaves only held.
  TSystemUtils::ReleaseIUnknown(static_cast<IInterface*>(raw));
  EXPECT_EQ(1, raw->GetRefCount());

  TObject* obj = New<TObject>();
  TSystemUtils::FreeAndInvalidate(obj);
  // The freed pointer becomes address 1, not null, so a null test does not recognise it as freed.
  EXPECT_EQ(reinterpret_cast<TObject*>(std::uintptr_t{1}), obj);
}

TEST(SystemUtils, MachineFacts) {
  EXPECT_NE(0u, TSystemUtils::GetSystemProcessorAffinity());
  const String name = TSystemUtils::GetComputerName();
  EXPECT_LE(name.size(), 15u);
  EXPECT_EQ(UpperCase(name), name);
  const String ip = TSystemUtils::GetIPAddress();
  EXPECT_TRUE(ip == u"Unable to detect." || std::count(ip.begin(), ip.end(), u'.') == 3) << StringToUTF8(ip);
  TSystemUtils::TurnOffFloatingPointExceptions();
  // volatile keeps the compiler from working out the division itself; it has to run under the mask
  // just set.
  volatile double zero = 0.0;
  EXPECT_TRUE(std::isinf(1.0 / zero));  // masked: no trap
  EXPECT_EQ(FE_TONEAREST, fegetround());
}

}  // namespace
}  // namespace Kestrix
