/*
 * Checks the Windows-style helpers as they behave on a POSIX host. Product, edition and
 * redirection queries must give neutral answers, while user and machine facts are compared with
 * what the system calls report. Bitmap text and the field editor are tested apart from the host,
 * with an image built by hand and a substitute editor function.
 */
#include <unistd.h>

#include "Core/DesignSupport/Kestrix.Core.DesignSupport.ZoomEdit.h"
#include "Core/Utils/Kestrix.Core.Utils.Bitmap.h"
#include "Core/Utils/Kestrix.Core.Utils.Windows.h"
#include "Core/Utils/Kestrix.Core.Utils.WoW64Redirect.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(WindowsUtils, ElapsedTimeAcrossTheWrap) {
  EXPECT_EQ(10u, TWindowsUtils::GetElapsedTime(4294967290u, 5u));
  EXPECT_EQ(25u, TWindowsUtils::GetElapsedTime(100u, 125u));
  EXPECT_EQ(0u, TWindowsUtils::GetElapsedTime(7u, 7u));
  const Cardinal start = TWindowsUtils::GetTickCount();
  usleep(20000);
  const Cardinal elapsed = TWindowsUtils::GetElapsedTime(start);
  // Allows one millisecond less than the sleep of 20. The upper limit is wide so that a busy
  // machine does not fail the test.
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 5000u);
}

TEST(WindowsUtils, SystemFacts) {
  EXPECT_EQ(TOSProduct::osUnknown, TOSInfo::Product());
  EXPECT_EQ(TOSProductType::ptNA, TOSInfo::ProductType());
  EXPECT_FALSE(TOSInfo::IsServer());
  EXPECT_EQ(u"", TOSInfo::Edition());
  EXPECT_EQ(u"", TOSInfo::ServicePack());
  EXPECT_FALSE(TOSInfo::IsWOW64());
  EXPECT_GT(TOSInfo::MajorVersion(), 0);
  // Administrator and elevated both mean an effective user id of 0 here, so the test holds for
  // root and for ordinary users.
  EXPECT_EQ(::geteuid() == 0, TWindowsUtils::IsAdministrator());
  EXPECT_EQ(::geteuid() == 0, TWindowsUtils::IsElevated());
  char host[256] = {0};
  // The zeroed buffer and the length of one less than its size keep a terminating zero even if the
  // name is cut.
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(FromUTF8(host), TWindowsUtils::MachineName());
  EXPECT_FALSE(TWindowsUtils::WindowsUserID().empty());
}

TEST(WindowsUtils, Wow64RedirectDoesNothingHere) {
  Ref<IWow64Redirect> r = NewWow64Redirect();
  EXPECT_FALSE(r->Is64Bit());
  r->DisableRedirection();
  r->RestoreRedirection();
  auto* obj = dynamic_cast<TWow64Redirect*>(r.get());
  ASSERT_NE(nullptr, obj);
  EXPECT_FALSE(obj->IsRedirected());
}

TEST(WindowsUtils, BitmapTextRoundTrip) {
  // A 1x1 24-bit bitmap file.
  const TBytes image = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1,
                        0,   24,  0, 0, 0, 0, 0, 4, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0xFF, 0x10, 0xAB, 0};
  TBitmap bmp;
  bmp.LoadFromBytes(image);
  // Each byte becomes two hex digits. The file size field of 58 is 0x3A, so the text starts with
  // 424D3A, the letters BM and that size.
  const String text = TBitmapUtils::GetBitmapAsString(bmp);
  EXPECT_EQ(u"424D3A", Copy(text, 1, 6));
  EXPECT_EQ(image.size() * 2, text.size());
  // Copy counts from 1: the 58 bytes give 116 digits, and the last eight, from 109 on, are the
  // three colour bytes and the padding that fills the row to four.
  EXPECT_EQ(u"FF10AB00", Copy(text, static_cast<Int64>(text.size()) - 7, 8));
  TBitmap back;
  TBitmapUtils::SetBitmapFromString(text, back);
  EXPECT_EQ(image, back.SaveToBytes());
  EXPECT_EQ(1, back.Width());
  EXPECT_EQ(1, back.Height());
  TBitmapUtils::SetBitmapFromString(LowerCase(text), back);
  EXPECT_EQ(image, back.SaveToBytes());

  EXPECT_THROW(TBitmapUtils::SetBitmapFromString(u"424D00", back), EInvalidGraphic);
  EXPECT_THROW(TBitmapUtils::SetBitmapFromString(u"not hex", back), EInvalidGraphic);
  // A header size so large that adding the file header to it wraps around.
  TBytes huge = image;
  // Bytes 14 to 17 hold the size of the info header, now 0xFFFFFFFF. Adding the 14 bytes of the
  // file header in 32 bits would give 13, which looks small enough to pass a bounds check.
  huge[14] = huge[15] = huge[16] = huge[17] = 0xFF;
  EXPECT_THROW(back.LoadFromBytes(huge), EInvalidGraphic);
  EXPECT_EQ(image, back.SaveToBytes());  // a failed load leaves the bitmap alone
}

bool gEditorCalled = false;
bool FakeEditor(TObject*, String& text, bool a, bool b, IStringExpand*, Integer n) {
  gEditorCalled = true;
  // Puts the arguments into the text so the test can see that they arrived: from "x", with n = 3,
  // a true and b false, comes "x!3a".
  text += u"!" + IntToStr(n) + (a ? u"a" : u"") + (b ? u"b" : u"");
  return true;
}

TEST(WindowsUtils, EditTextFieldUsesTheHostsEditor) {
  String text = u"x";
  // With no editor installed the call answers false and must leave the text as it was.
  EXPECT_FALSE(EditTextField(nullptr, text, true, false, nullptr, 3));
  EXPECT_EQ(u"x", text);
  Testing::TScopedHook<TEditTextFieldFunc> editor(EditTextFieldFunc, &FakeEditor);
  EXPECT_TRUE(EditTextField(nullptr, text, true, false, nullptr, 3));
  EXPECT_EQ(u"x!3a", text);
}

}  // namespace
}  // namespace Kestrix
