// Builds small PE images with a version resource, for the version reader's tests and fuzz target: the DOS
// header, the PE headers (PE32 or PE32+), one ".rsrc" section and the resource directory of type 16, its first
// name and its first language. Free of the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "RTL/System.h"

namespace Kestrix::Testing {

// Language and CodePage serve twice: as the hex key of the string table and as the pair in the
// Translation value. Values are written in the order given, and a repeated name is written again.
struct TVersionStrings {
  Word Language = 0x0409, CodePage = 0x04B0;
  std::vector<std::pair<String, String>> Values;
};

// An empty Tables list gives an image that holds only the fixed version numbers.
struct TVersionImageLayout {
  bool Plus = false;  // PE32+
  Word Major = 1, Minor = 2, Release = 3, Build = 4;
  std::vector<TVersionStrings> Tables;  // the translations, in this order
  bool WithResources = true;
};

class TVersionImageBuilder {
 public:
  // Fills a header area of exactly 0x200 bytes and appends the section, so section offset x lies
  // at file offset 0x200 + x. The version block, at section offset 0x58, therefore starts at
  // 0x258; tests that cut or patch an image depend on these places.
  static TBytes Build(const TVersionImageLayout& layout) {
    const TBytes version = VersionBlock(layout);
    TBytes image(0x200, 0);
    Put16(image, 0, 0x5A4D);
    Put32(image, 0x3C, 0x40);
    Put32(image, 0x40, 0x00004550);
    const size_t coff = 0x44;
    const Word optionalSize = layout.Plus ? 240 : 224;
    Put16(image, coff, layout.Plus ? 0x8664 : 0x014C);
    Put16(image, coff + 2, 1);
    Put16(image, coff + 16, optionalSize);
    Put16(image, coff + 18, 0x0102);
    const size_t optional = coff + 20;
    Put16(image, optional, layout.Plus ? 0x20B : 0x10B);
    // PE32+ has 16 more bytes ahead of the directory table, which moves both the count and the
    // table.
    const size_t countAt = optional + (layout.Plus ? 108 : 92), directories = optional + (layout.Plus ? 112 : 96);
    Put32(image, countAt, 16);
    // The resource section: three directory levels, one data entry, then the version block.
    TBytes rsrc(0x58, 0);
    // A level takes 0x18 bytes: a 16-byte directory header, whose word at 0x0E counts the numbered
    // entries, and one 8-byte entry. So the levels start at 0, 0x18 and 0x30, and the data entry
    // at 0x48.
    Put16(rsrc, 0x0E, 1);
    Put32(rsrc, 0x10, 16);
    // The high bit marks an offset to a further directory. The language's entry leaves it clear
    // because it leads to the data entry.
    Put32(rsrc, 0x14, 0x80000000u | 0x18);
    Put16(rsrc, 0x18 + 0x0E, 1);
    Put32(rsrc, 0x18 + 0x10, 1);
    Put32(rsrc, 0x18 + 0x14, 0x80000000u | 0x30);
    Put16(rsrc, 0x30 + 0x0E, 1);
    Put32(rsrc, 0x30 + 0x10, 0x0409);
    Put32(rsrc, 0x30 + 0x14, 0x48);
    const Cardinal rva = 0x1000;
    // A data entry holds an RVA, not a section offset: 0x1000 + 0x58 = 0x1058. The size beside it
    // is taken before the section is padded.
    Put32(rsrc, 0x48, rva + 0x58);
    Put32(rsrc, 0x4C, static_cast<Cardinal>(version.size()));
    rsrc.insert(rsrc.end(), version.begin(), version.end());
    while (rsrc.size() % 0x200) rsrc.push_back(0);
    // Directory entry 2 is the resource table, at 8 bytes an entry. Without it the section is
    // still written in full, so a reader has to go by the directory and not by the section's name.
    if (layout.WithResources) {
      Put32(image, directories + 16, rva);
      Put32(image, directories + 20, static_cast<Cardinal>(rsrc.size()));
    }
    const size_t section = optional + optionalSize;
    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    for (size_t i = 0; i < 8; ++i) image[section + i] = static_cast<Byte>(name[i]);
    Put32(image, section + 8, static_cast<Cardinal>(rsrc.size()));
    Put32(image, section + 12, rva);
    Put32(image, section + 16, static_cast<Cardinal>(rsrc.size()));
    // Must equal the size of the header area, since the section is appended right there.
    Put32(image, section + 20, 0x200);
    image.insert(image.end(), rsrc.begin(), rsrc.end());
    return image;
  }

  // Writes little-endian over bytes that must already exist; the buffer is not grown.
  static void Put16(TBytes& b, size_t at, Word v) {
    b[at] = static_cast<Byte>(v);
    b[at + 1] = static_cast<Byte>(v >> 8);
  }
  static void Put32(TBytes& b, size_t at, Cardinal v) {
    Put16(b, at, static_cast<Word>(v));
    Put16(b, at + 2, static_cast<Word>(v >> 16));
  }

 private:
  static void Pad(TBytes& b) {
    while (b.size() % 4) b.push_back(0);
  }
  // wLength, wValueLength, wType, the key, the value and the children, each part on a 4-byte boundary.
  static TBytes Block(const String& key, const TBytes& value, Word valueLength, bool text,
                      const std::vector<TBytes>& children) {
    // The header is reserved now and filled in last, when the length is known. Padding counts from
    // the block's own start, which stays right when nested because the parent pads before it
    // appends a child.
    TBytes b(6, 0);
    for (Char c : key) {
      b.push_back(static_cast<Byte>(c));
      b.push_back(static_cast<Byte>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    Pad(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const TBytes& child : children) {
      Pad(b);
      b.insert(b.end(), child.begin(), child.end());
    }
    // The length leaves out padding after the block. InternalName with "demo" gives 6 + 26 + 10 =
    // 42, and the next sibling starts at 44. The total has to fit a Word.
    Put16(b, 0, static_cast<Word>(b.size()));
    Put16(b, 2, valueLength);
    Put16(b, 4, text ? 1 : 0);
    return b;
  }
  // The value length counts characters with the terminator, not bytes: "demo" gives 5 for 10
  // bytes.
  static TBytes Text(const String& key, const String& value) {
    TBytes v;
    for (Char c : value) {
      v.push_back(static_cast<Byte>(c));
      v.push_back(static_cast<Byte>(c >> 8));
    }
    v.push_back(0);
    v.push_back(0);
    return Block(key, v, static_cast<Word>(value.size() + 1), true, {});
  }
  static TBytes VersionBlock(const TVersionImageLayout& layout) {
    TBytes fixed(52, 0);
    Put32(fixed, 0, 0xFEEF04BD);
    Put32(fixed, 4, 0x00010000);
    // Versions are packed two to a field: 1 and 2 become 0x00010002, 3 and 4 become 0x00030004.
    // File and product version get the same numbers.
    Put32(fixed, 8, (Cardinal(layout.Major) << 16) | layout.Minor);
    Put32(fixed, 12, (Cardinal(layout.Release) << 16) | layout.Build);
    Put32(fixed, 16, (Cardinal(layout.Major) << 16) | layout.Minor);
    Put32(fixed, 20, (Cardinal(layout.Release) << 16) | layout.Build);
    Put32(fixed, 24, 0x3F);
    Put32(fixed, 32, 0x40004);
    Put32(fixed, 36, 1);
    std::vector<TBytes> tables;
    TBytes translations;
    for (const TVersionStrings& t : layout.Tables) {
      std::vector<TBytes> strings;
      for (const auto& [name, value] : t.Values) strings.push_back(Text(name, value));
      // Language 0x0409 with code page 0x04E4 gives the key "040904E4" here and the bytes 09 04 E4
      // 04 in the translation list, so both stay in the same order.
      tables.push_back(Block(Hex(t.Language) + Hex(t.CodePage), {}, 0, true, strings));
      translations.push_back(static_cast<Byte>(t.Language));
      translations.push_back(static_cast<Byte>(t.Language >> 8));
      translations.push_back(static_cast<Byte>(t.CodePage));
      translations.push_back(static_cast<Byte>(t.CodePage >> 8));
    }
    std::vector<TBytes> children{Block(u"StringFileInfo", {}, 0, true, tables)};
    if (!translations.empty())
      children.push_back(Block(u"VarFileInfo", {}, 0, true,
                               {Block(u"Translation", translations, static_cast<Word>(translations.size()), false, {})}));
    return Block(u"VS_VERSION_INFO", fixed, 52, false, children);
  }
  // Keeps leading zeros, which the eight-digit table key needs: 0x04E4 gives "04E4".
  static String Hex(Word v) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    String s;
    for (int shift = 12; shift >= 0; shift -= 4) s += kDigits[(v >> shift) & 0xF];
    return s;
  }
};

}  // namespace Kestrix::Testing
