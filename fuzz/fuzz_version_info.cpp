// Feeds arbitrary bytes to the version reader: as a whole file, and as patches over a well-formed image (two
// translations, PE32 and PE32+) so that every header, directory and block gets bad offsets and lengths. A crash,
// a read out of bounds (the sanitizers), a raised exception or a half-filled record is a finding.
#include <cstdint>
#include <cstdlib>

#include "Kestrix.Core/VersionInfoImage.h"
#include "Kestrix.VersionInfo.h"

using namespace Kestrix;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const TBytes& Crafted(bool plus) {
  static const auto build = [](bool p) {
    Testing::TVersionImageLayout layout;
    layout.Plus = p;
    layout.Tables = {{0x0409, 0x04B0, {{u"CompanyName", u"Kestrel Tools"}, {u"LegalTrademarks", u"KT"}, {u"X", u""}}},
                   {0x0407, 0x04E4, {{u"Comments", u"zweite"}}}};
    return Testing::TVersionImageBuilder::Build(layout);
  };
  static const TBytes pe32 = build(false), pe32plus = build(true);
  return plus ? pe32plus : pe32;
}

void Read(const TBytes& image) {
  try {
    const TVersionRec v = TVersionInfo::GetVersion(image, u"/opt/x.exe", nullptr, TStatusTag::Warning);
    // A record is either read whole or empty.
    if (!v.Loaded) Check(v.FileVersion.empty() && v.CompanyName.empty() && v.MajorVersion == 0);
    for (const char16_t* name : {u"CompanyName", u"legaltrademarks", u"X", u"Comments", u""})
      (void)TVersionInfo::GetCustomValue(image, name);
  } catch (...) {
    std::abort();  // a malformed file has no version information; it never raises
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Read(TBytes(data, data + size));
  // The first byte picks the image; then each three bytes are a 16-bit offset and the byte written there.
  if (size >= 1) {
    TBytes image = Crafted(data[0] & 1);
    for (size_t i = 1; i + 2 < size; i += 3) {
      const size_t at = (static_cast<size_t>(data[i]) | static_cast<size_t>(data[i + 1]) << 8) % (image.size() + 1);
      if (at < image.size())
        image[at] = data[i + 2];
      else
        image.resize(image.size() * data[i + 2] / 256);  // cut the file short
    }
    Read(image);
  }
  return 0;
}
