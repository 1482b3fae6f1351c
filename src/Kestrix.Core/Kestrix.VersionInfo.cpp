/*
 * Reads version details out of Windows PE images, from a file or from bytes in memory, and turns
 * version settings into resource script lines. For reading, the section table maps image addresses
 * to file offsets, the version resource is copied out, and its nested blocks are walked by key.
 * Data that does not check out ends the walk with false, which the readers turn into an empty
 * string or a record that was never marked as loaded. For writing, LoadFromPropertySet fills an
 * IVersionInformation, and GenerateVersionInfoRC expands its values into script text.
 * TVersionInfoContainer keeps such settings in memory, with the string values as name=value lines.
 */
#include "Kestrix.VersionInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/LazyLibrary.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"

namespace Kestrix {

namespace {

// ---- The bytes of a file ------------------------------------------------------------------------------------

// Reads ranges of a file or of bytes in memory; a range that does not lie wholly inside fails.
class TSource {
 public:
  virtual ~TSource() = default;
  virtual UInt64 Size() const = 0;
  virtual bool Read(UInt64 offset, void* target, size_t count) const = 0;

  // The bytes land in the integer as they are stored, so this relies on a little-endian host to
  // match the little-endian fields of a PE image.
  bool U16(UInt64 offset, Word& value) const { return Read(offset, &value, 2); }
  bool U32(UInt64 offset, Cardinal& value) const { return Read(offset, &value, 4); }
  // Subtracting instead of adding keeps a huge offset or count from wrapping round. With a size of
  // 100, offset 90 and count 20, the test is 20 <= 10 and fails.
  bool Inside(UInt64 offset, UInt64 count) const { return offset <= Size() && count <= Size() - offset; }
};

// Holds only a reference, so the bytes must outlive the source.
class TMemorySource : public TSource {
 public:
  explicit TMemorySource(const TBytes& bytes) : FBytes(bytes) {}
  UInt64 Size() const override { return FBytes.size(); }
  bool Read(UInt64 offset, void* target, size_t count) const override {
    if (!Inside(offset, count)) return false;
    // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
    if (count) std::memcpy(target, FBytes.data() + offset, count);
    return true;
  }

 private:
  const TBytes& FBytes;
};

// Owns the descriptor and closes it on destruction; a copy would close it twice, hence no copying.
// The size is taken once at opening and stays 0 for anything but a regular file, so every
// non-empty read from such a source fails.
class TFileSource : public TSource {
 public:
  explicit TFileSource(const String& fileName) : FFile(::open(StringToUTF8(fileName).c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (FFile >= 0 && ::fstat(FFile, &st) == 0 && S_ISREG(st.st_mode)) FSize = static_cast<UInt64>(st.st_size);
  }
  ~TFileSource() override {
    if (FFile >= 0) ::close(FFile);
  }
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;
  UInt64 Size() const override { return FSize; }
  bool Read(UInt64 offset, void* target, size_t count) const override {
    if (FFile < 0 || !Inside(offset, count)) return false;
    auto* p = static_cast<char*>(target);
    // pread may deliver less than asked for, so the loop goes on from where the last call stopped.
    // A signal that interrupts the call just repeats it.
    while (count > 0) {
      const ssize_t n = ::pread(FFile, p, count, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes inside the known size means the file has shrunk since it was opened.
      if (n <= 0) return false;
      p += n;
      offset += static_cast<UInt64>(n);
      count -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  // Negative when the file could not be opened; Read and the destructor both test for that.
  int FFile;
  UInt64 FSize = 0;
};

// ---- The PE image: section table and resource directory -----------------------------------------------------

constexpr Cardinal cVersionResourceType = 16;
// In a resource directory entry this bit marks the first field as a name rather than a number, and
// the second as the offset of a further directory rather than of a data entry.
constexpr Cardinal cHighBit = 0x80000000u;
// A version resource is a few kilobytes; a length beyond this is not one.
constexpr Cardinal cMaxResourceSize = 16u << 20;

// The virtual fields describe the section as loaded, the raw ones its bytes in the file. The sizes
// may differ, since a loaded section can have a zero-filled tail that is not stored.
struct TSection {
  Cardinal VirtualSize = 0, VirtualAddress = 0, RawSize = 0, RawPointer = 0;
};

// The file offset of length bytes at rva, when a section holds them all in the file.
bool RvaToOffset(const std::vector<TSection>& sections, const TSource& file, Cardinal rva, Cardinal length,
                 UInt64& offset) {
  // The first section that covers the address decides. With VirtualAddress 0x2000, RawPointer
  // 0x600 and RawSize 0x400, rva 0x2010 is 0x10 into the section and gives offset 0x610; a length
  // up to 0x3F0 fits, 0x3F1 fails.
  for (const TSection& s : sections) {
    if (rva < s.VirtualAddress) continue;
    // Kept in 64 bits so that adding a 32-bit length below cannot wrap.
    const UInt64 into = rva - s.VirtualAddress;
    // The larger size counts because padding to the file alignment often makes the raw size exceed
    // the virtual one.
    if (into >= std::max(s.VirtualSize, s.RawSize)) continue;
    if (into + length > s.RawSize) return false;
    offset = s.RawPointer + into;
    return file.Inside(offset, length);
  }
  return false;
}

// The version resource's bytes: type 16, its first name, its first language.
bool FindVersionResource(const TSource& file, TBytes& resource) {
  Word mz = 0;
  Cardinal peOffset = 0, signature = 0;
  // The DOS header starts with "MZ" and holds at 0x3C the offset of the PE signature, which the
  // next step checks.
  if (!file.U16(0, mz) || mz != 0x5A4D || !file.U32(0x3C, peOffset)) return false;
  if (!file.U32(peOffset, signature) || signature != 0x00004550) return false;
  // 64-bit from here on, so a peOffset close to the 32-bit limit does not wrap to the start of the
  // file.
  const UInt64 coff = UInt64(peOffset) + 4;
  Word sectionCount = 0, optionalSize = 0, magic = 0;
  if (!file.U16(coff + 2, sectionCount) || !file.U16(coff + 16, optionalSize)) return false;
  const UInt64 optional = coff + 20;
  if (!file.U16(optional, magic)) return false;
  UInt64 countAt, directoriesAt;
  // PE32 and PE32+ differ in the width of some optional header fields, which moves the directory
  // count and the directories by 16 bytes.
  if (magic == 0x10B) {
    countAt = 92;
    directoriesAt = 96;
  } else if (magic == 0x20B) {
    countAt = 108;
    directoriesAt = 112;
  } else {
    return false;
  }
  // The resource directory is the third data directory.
  Cardinal directoryCount = 0, resourceRva = 0, resourceSize = 0;
  // Three directories of 8 bytes must fit into the declared optional header, so PE32 needs at
  // least 96 + 24 = 120 bytes and PE32+ 136.
  if (directoriesAt + 3 * 8 > optionalSize || !file.U32(optional + countAt, directoryCount) || directoryCount < 3)
    return false;
  // The third directory starts 2 * 8 = 16 bytes in, address first and size 4 bytes later. Anything
  // under 16 bytes could not even hold the header of the root directory level.
  if (!file.U32(optional + directoriesAt + 16, resourceRva) || !file.U32(optional + directoriesAt + 20, resourceSize) ||
      resourceRva == 0 || resourceSize < 16)
    return false;

  std::vector<TSection> sections(sectionCount);
  // The section table follows the optional header at its declared size, not at a size fixed by the
  // format's magic number.
  const UInt64 table = optional + optionalSize;
  for (Word i = 0; i < sectionCount; ++i) {
    const UInt64 at = table + UInt64(i) * 40;
    TSection& s = sections[i];
    if (!file.U32(at + 8, s.VirtualSize) || !file.U32(at + 12, s.VirtualAddress) || !file.U32(at + 16, s.RawSize) ||
        !file.U32(at + 20, s.RawPointer))
      return false;
  }
  UInt64 base = 0;
  // The whole directory must be stored within one section; that lets the steps below address it
  // simply as base plus an offset.
  if (!RvaToOffset(sections, file, resourceRva, resourceSize, base)) return false;

  // One entry of a directory level, every offset inside the resource directory.
  auto entryAt = [&](Cardinal directory, bool byType, Cardinal& target) {
    // A level is a 16-byte header, with the counts of named and numbered entries at 12 and 14,
    // followed by 8-byte entries.
    Word named = 0, ids = 0;
    if (UInt64(directory) + 16 > resourceSize || !file.U16(base + directory + 12, named) ||
        !file.U16(base + directory + 14, ids))
      return false;
    const Cardinal count = Cardinal(named) + ids;
    for (Cardinal i = 0; i < count; ++i) {
      const UInt64 at = UInt64(directory) + 16 + UInt64(i) * 8;
      Cardinal id = 0, data = 0;
      // This check also bounds the loop: a count too large for the directory ends in false at the
      // directory's end.
      if (at + 8 > resourceSize || !file.U32(base + at, id) || !file.U32(base + at + 4, data)) return false;
      // By type, named entries and other numbers are passed over; otherwise the first entry is
      // taken. With types 3 and 16 present, the second entry, at offset 16 + 8 = 24, is the match.
      if (byType && ((id & cHighBit) || id != cVersionResourceType)) continue;
      target = data;
      return true;
    }
    return false;
  };
  Cardinal names = 0, languages = 0, leaf = 0;
  // The levels are type, name and language. The first two targets must be directories, so their
  // high bit has to be set and is masked off to get the offset; the third must be a 16-byte data
  // entry, so the bit has to be clear.
  if (!entryAt(0, true, names) || !(names & cHighBit)) return false;
  if (!entryAt(names & ~cHighBit, false, languages) || !(languages & cHighBit)) return false;
  if (!entryAt(languages & ~cHighBit, false, leaf) || (leaf & cHighBit) || UInt64(leaf) + 16 > resourceSize)
    return false;
  Cardinal dataRva = 0, dataSize = 0;
  UInt64 dataOffset = 0;
  // The data entry holds an image address, not an offset in the directory, so it goes through the
  // section table again. The size is checked before the buffer is allocated, so a damaged length
  // cannot ask for gigabytes.
  if (!file.U32(base + leaf, dataRva) || !file.U32(base + leaf + 4, dataSize) || dataSize == 0 ||
      dataSize > cMaxResourceSize || !RvaToOffset(sections, file, dataRva, dataSize, dataOffset))
    return false;
  resource.assign(dataSize, 0);
  return file.Read(dataOffset, resource.data(), dataSize);
}

// ---- The version resource: blocks of length, value length, type, key, value and children -------------------

size_t Align4(size_t offset) { return (offset + 3) & ~size_t(3); }

// Holds positions in the resource bytes, not copies, so it is of use only with the same data.
// ReadBlock clamps them so that Value <= Children <= End, and the value's bytes end no later than
// End.
struct TBlock {
  size_t End = 0;  // just after the block
  String Key;
  size_t Value = 0, ValueBytes = 0;
  size_t Children = 0;
};

// Does no bounds check: the caller must know that both bytes exist.
Word U16At(const TBytes& data, size_t offset) {
  return static_cast<Word>(data[offset] | (Word(data[offset + 1]) << 8));
}
Cardinal U32At(const TBytes& data, size_t offset) {
  return Cardinal(U16At(data, offset)) | (Cardinal(U16At(data, offset + 2)) << 16);
}

// A block at start that lies wholly before limit; a text value counts its length in characters.
bool ReadBlock(const TBytes& data, size_t start, size_t limit, TBlock& block) {
  if (start + 6 > limit) return false;
  const size_t length = U16At(data, start), valueLength = U16At(data, start + 2), type = U16At(data, start + 4);
  // The minimum of 6 is the block's own header. It also makes End lie beyond start, on which the
  // walk over siblings in Query relies to finish.
  if (length < 6 || start + length > limit) return false;
  block.End = start + length;
  block.Key.clear();
  size_t at = start + 6;
  for (;; at += 2) {
    // The key's terminating zero must lie inside the block, or the block is rejected.
    if (at + 2 > block.End) return false;
    const Char c = U16At(data, at);
    if (c == 0) break;
    block.Key += c;
  }
  // Padding counts from the start of the resource. For a block at 0 with the key "A", the key is
  // at 6 and its zero at 8, so the value starts at Align4(10) = 12. Without a value that may point
  // past the block, hence the clamp.
  block.Value = std::min(Align4(at + 2), block.End);
  // Capping at the block's end lets later code read up to ValueBytes without testing the limit
  // again.
  block.ValueBytes = std::min(type == 1 ? valueLength * 2 : valueLength, block.End - block.Value);
  block.Children = std::min(Align4(block.Value + block.ValueBytes), block.End);
  return true;
}

bool SameKey(const String& a, const String& b) { return SameText(a, b); }

// The block at a path of keys below the root ("\StringFileInfo\040904E4\CompanyName"); keys compare ignoring
// ASCII case, as the system's look-up does.
bool Query(const TBytes& data, const String& path, TBlock& found) {
  // Starts at the root and narrows found by one level per key. After a failure found may hold the
  // last level reached, so it is meaningful only when the result is true.
  if (!ReadBlock(data, 0, data.size(), found)) return false;
  size_t from = 0;
  while (from < path.size()) {
    // Separators are skipped singly, so leading or doubled ones add no level, and an empty path
    // yields the root.
    if (path[from] == u'\\') {
      ++from;
      continue;
    }
    size_t to = path.find(u'\\', from);
    if (to == String::npos) to = path.size();
    const String key = path.substr(from, to - from);
    from = to;
    bool matched = false;
    TBlock child;
    for (size_t at = found.Children; at < found.End;) {
      // A damaged sibling ends the search, because its length is needed to find the next one.
      if (!ReadBlock(data, at, found.End, child)) break;
      if (SameKey(child.Key, key)) {
        matched = true;
        break;
      }
      // Siblings are padded to 4 bytes; after the last one this may step past found.End, which the
      // loop condition allows for.
      at = Align4(child.End);
    }
    if (!matched) return false;
    found = child;
  }
  return true;
}

// Stops at the first zero or at the end of the value, so text stored without a terminator is read
// as well.
String TextValue(const TBytes& data, const TBlock& block) {
  String text;
  for (size_t at = block.Value; at + 2 <= block.Value + block.ValueBytes; at += 2) {
    const Char c = U16At(data, at);
    if (c == 0) break;
    text += c;
  }
  return text;
}

// The string block of the first translation: language and code page, 4 hexadecimal digits each.
bool FirstTranslation(const TBytes& data, String& block) {
  TBlock translation;
  // One translation is two 16-bit words, hence the 4 bytes; further pairs in the value are
  // ignored.
  if (!Query(data, u"\\VarFileInfo\\Translation", translation) || translation.ValueBytes < 4) return false;
  // Language 0x0409 and code page 1252 (0x04E4) give "040904E4", the key of the matching block
  // under StringFileInfo.
  block = IntToHex(U16At(data, translation.Value), 4) + IntToHex(U16At(data, translation.Value + 2), 4);
  return true;
}

// A missing string and an empty one both give an empty result; callers cannot tell them apart.
String StringValue(const TBytes& data, const String& block, const String& name) {
  TBlock value;
  return Query(data, u"\\StringFileInfo\\" + block + u"\\" + name, value) ? TextValue(data, value) : String();
}

// Takes either kind of slash, since the name may be a Windows or a POSIX path.
String LastPart(const String& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == String::npos ? path : path.substr(slash + 1);
}

void Report(const Ref<IZCActionInternal>& action, const String& text, TStatusTag tag) {
  if (action) action->SendMessage(text, tag);
}

// Without a readable resource the record is returned as constructed, with not even the file name
// set. A missing fixed part is only reported: the strings are still read and the record still
// counts as loaded.
TVersionRec VersionOf(const TSource& file, const String& fileName, const Ref<IZCActionInternal>& action,
                      TStatusTag tag) {
  TVersionRec rec;
  TBytes data;
  TBlock root;
  if (!FindVersionResource(file, data) || !ReadBlock(data, 0, data.size(), root)) {
    Report(action, u"Version Information block not in file", tag);
    return rec;
  }
  rec.FullFileName = fileName;
  rec.FileName = LastPart(fileName);
  if (root.ValueBytes >= 52) {
    // Each 32-bit half packs two numbers, the higher one first: ms 0x00010002 and ls 0x00030004
    // give 1.2.3.4.
    const Cardinal ms = U32At(data, root.Value + 8), ls = U32At(data, root.Value + 12);
    rec.Signature = IntToHex(U32At(data, root.Value), 8);
    rec.MajorVersion = static_cast<Word>(ms >> 16);
    rec.MinorVersion = static_cast<Word>(ms & 0xFFFF);
    rec.ReleaseVersion = static_cast<Word>(ls >> 16);
    rec.BuildVersion = static_cast<Word>(ls & 0xFFFF);
    rec.FileVersion = Format(u"%d.%d.%d.%d", {Integer(rec.MajorVersion), Integer(rec.MinorVersion),
                                             Integer(rec.ReleaseVersion), Integer(rec.BuildVersion)});
  } else {
    Report(action, u"Can't read fixed file information (VerQueryValue returned false)", tag);
  }
  String block;
  // The strings are filed under a translation, so without one they all stay empty.
  if (FirstTranslation(data, block)) {
    rec.FileDescription = StringValue(data, block, u"FileDescription");
    rec.InternalName = StringValue(data, block, u"InternalName");
    rec.LegalCopyright = StringValue(data, block, u"LegalCopyright");
    // Key look-up ignores case, so this also finds the key spelled LegalTrademarks.
    rec.LegalTrademarks = StringValue(data, block, u"LegalTradeMarks");
    rec.OriginalFilename = StringValue(data, block, u"OriginalFilename");
    rec.ProductName = StringValue(data, block, u"ProductName");
    rec.ProductVersion = StringValue(data, block, u"ProductVersion");
    rec.Comments = StringValue(data, block, u"Comments");
    rec.CompanyName = StringValue(data, block, u"CompanyName");
  }
  rec.Loaded = true;
  return rec;
}

String CustomValueOf(const TSource& file, const String& name) {
  TBytes data;
  String block;
  if (!FindVersionResource(file, data) || !FirstTranslation(data, block)) return String();
  return StringValue(data, block, name);
}

// The engine is no PE file: its version is the one it was built with.
TVersionRec OwnVersion() {
  TVersionRec rec;
  // When the library's path is unknown, the two name fields are left unset and the numbers still
  // filled in.
  if (const String& file = EngineLibraryFile(); !file.empty()) {
    rec.FullFileName = file;
    rec.FileName = LastPart(rec.FullFileName);
  }
  rec.MajorVersion = LUMACRON_VERSION_MAJOR;
  rec.MinorVersion = LUMACRON_VERSION_MINOR;
  rec.ReleaseVersion = LUMACRON_VERSION_PATCH;
  rec.BuildVersion = LUMACRON_VERSION_TWEAK;
  rec.FileVersion = Format(u"%d.%d.%d.%d", {Integer(rec.MajorVersion), Integer(rec.MinorVersion),
                                           Integer(rec.ReleaseVersion), Integer(rec.BuildVersion)});
  rec.Loaded = true;
  return rec;
}

}  // namespace

// ---- TVersionInfo: reading ----------------------------------------------------------------------------------

TVersionRec TVersionInfo::GetVersion(const String& fileName, const Ref<IZCActionInternal>& action, TStatusTag tag) {
  if (fileName.empty()) return OwnVersion();
  // The temporary source lives until the call has returned, and its destructor then closes the
  // file.
  return VersionOf(TFileSource(fileName), fileName, action, tag);
}

// The file name is only copied into the record here; nothing is opened under it.
TVersionRec TVersionInfo::GetVersion(const TBytes& image, const String& fileName,
                                     const Ref<IZCActionInternal>& action, TStatusTag tag) {
  return VersionOf(TMemorySource(image), fileName, action, tag);
}

String TVersionInfo::GetCustomValue(const String& fileName, const String& name) {
  // An empty name does not stand for the engine here, as it does in GetVersion.
  if (fileName.empty()) return String();
  return CustomValueOf(TFileSource(fileName), name);
}

String TVersionInfo::GetCustomValue(const TBytes& image, const String& name) {
  return CustomValueOf(TMemorySource(image), name);
}

// Gives "0x00L" with no flag set; debug and private together are 0x1 + 0x8, so "0x09L". An object
// that is null or lacks the interface gives an empty string.
String TVersionInfo::GetFileFlagString(IInterface* versionImplementer) {
  auto* info = dynamic_cast<IVersionInformation*>(versionImplementer);
  if (!info) return String();
  Cardinal flags = 0;
  if (info->GetIsDebugFlag()) flags |= 0x1;
  if (info->GetIsPreReleaseFlag()) flags |= 0x2;
  if (info->GetIsPrivateFlag()) flags |= 0x8;
  if (info->GetIsSpecialFlag()) flags |= 0x20;
  return u"0x" + IntToHex(flags, 2) + u"L";
}

// ---- TVersionInfo: the property set ---------------------------------------------------------------------------

void TVersionInfo::LoadFromPropertySet(const Ref<IPropertySet>& propertySet, IVersionInformation* versionInfo) {
  const String typeName = propertySet ? propertySet->TypeName() : String();
  if (!versionInfo || (typeName != cWin32VersionNumbersTypeName && typeName != cWin32VersionInfoTypeName))
    throw EAssertionFailed(u"Invalid property set passed to TVersionInfo.LoadFromPropertySet!");
  // A set of this type starts from no string values, so none survive from an earlier load; the
  // other type overwrites by name and keeps the rest.
  if (typeName == cWin32VersionNumbersTypeName) versionInfo->SetVersionInfoKeys(String());
  TStringList names;
  names.SetCommaText(propertySet->GetPropertyList());
  // A set or removed string value that goes with a flag.
  auto flagValue = [&](bool set, const String& key, const String& text) {
    if (set)
      versionInfo->SetVersionInfoKey(key, text);
    else
      versionInfo->RemoveVersionInfoKey(key);
  };
  bool sawDetails = false;
  String details;
  for (Integer i = 0; i < names.Count(); ++i) {
    const String& name = names[i];
    // These two describe the property set itself; without the skip they would end up as version
    // strings through the last branch.
    if (name == u"ObjectID" || name == u"Name") continue;
    const String text = propertySet->GetPropertyAsString(name, false);
    if (name == u"MajorVersion") {
      versionInfo->SetMajorVersion(StrToIntDef(text, 0));
    } else if (name == u"MinorVersion") {
      versionInfo->SetMinorVersion(StrToIntDef(text, 0));
    } else if (name == u"ReleaseVersion") {
      versionInfo->SetReleaseVersion(StrToIntDef(text, 0));
    } else if (name == u"BuildVersion") {
      versionInfo->SetBuildVersion(StrToIntDef(text, 0));
    } else if (name == u"ProductVersion") {
      versionInfo->SetProductVersion(text);
    } else if (name == u"DLL" || name == u"FileTypeDLL") {
      versionInfo->SetIsDLLFileType(StrToBoolDef(text, false));
    } else if (name == u"FileTypeDRV") {
      versionInfo->SetIsDriverFileType(StrToBoolDef(text, false));
    } else if (name == u"FileTypeVXD") {
      versionInfo->SetIsVXDFileType(StrToBoolDef(text, false));
    } else if (name == u"FileSubType") {
      versionInfo->SetFileSubType(static_cast<Cardinal>(StrToIntDef(text, 0)));
    } else if (name == u"SpecialBuild" || name == u"FileFlagSpecial") {
      versionInfo->SetIsSpecialFlag(StrToBoolDef(text, false));
    } else if (name == u"PrivateBuild" || name == u"FileFlagPrivate") {
      versionInfo->SetIsPrivateFlag(StrToBoolDef(text, false));
      // The flag is read back rather than taken from the text, so the string value follows the
      // state the object really has.
      flagValue(versionInfo->GetIsPrivateFlag(), name, text);
    } else if (name == u"PreReleaseBuild" || name == u"FileFlagPreRelease") {
      versionInfo->SetIsPreReleaseFlag(StrToBoolDef(text, false));
      flagValue(versionInfo->GetIsPreReleaseFlag(), name, text);
    } else if (name == u"FileFlagDebug" || name == u"DebugBuild") {
      versionInfo->SetIsDebugFlag(StrToBoolDef(text, false));
      flagValue(versionInfo->GetIsDebugFlag(), u"SpecialBuildDetails", text);
    } else if (name == u"Locale") {
      versionInfo->SetLocale(StrToIntDef(text, 0));
    } else if (name == u"CodePage") {
      versionInfo->SetCodePage(StrToIntDef(text, 0));
    } else if (name == u"AutoUpdateFileVersionString") {
      // Unreadable text counts as true for this and the next three options, but as false for the
      // flags above.
      versionInfo->SetAutoUpdateFileVersionString(StrToBoolDef(text, true));
    } else if (name == u"AutoUpdateProductVersionString") {
      versionInfo->SetAutoUpdateProductVersionString(StrToBoolDef(text, true));
    } else if (name == u"LinkProductVersion") {
      versionInfo->SetLinkFileAndProductVersion(StrToBoolDef(text, true));
    } else if (name == u"IncludeCompileDate") {
      versionInfo->SetIncludeCompileDate(StrToBoolDef(text, true));
    } else if (name == u"FileVersionString") {
      versionInfo->SetVersionInfoKey(u"FileVersion", text);
    } else if (name == u"ProductVersionString") {
      versionInfo->SetVersionInfoKey(u"ProductVersion", text);
    } else {
      // Remembered because a debug property later in the list can still replace or remove this
      // key; the step after the loop restores it.
      if (name == u"SpecialBuildDetails") {
        sawDetails = true;
        details = text;
      }
      // Any name not handled above becomes a string value under that name.
      versionInfo->SetVersionInfoKey(name, text);
    }
  }
  // The special flag keeps its own value: the details when it is set (the debug flag's step may have put its
  // own text there), none when it is not.
  if (!versionInfo->GetIsSpecialFlag())
    versionInfo->RemoveVersionInfoKey(u"SpecialBuildDetails");
  else if (sawDetails)
    versionInfo->SetVersionInfoKey(u"SpecialBuildDetails", details);
}

// ---- TVersionInfo: the resource script --------------------------------------------------------------------------

namespace {

// "1.02.3.4" as four numbers (an empty one is 0) joined by full stops; false when the text has no such form.
bool NormalisedVersion(const String& text, String& normalised) {
  const Ref<IMatch> m = RegEx::Match(text, u"(\\d*)\\.(\\d*)\\.(\\d*)\\.(\\d*)");
  if (!m || !m->Success()) return false;
  normalised.clear();
  for (Integer g = 1; g <= 4; ++g) {
    if (g > 1) normalised += u'.';
    normalised += IntToStr(StrToIntDef(m->Groups()->Item(g)->Value(), 0));
  }
  return true;
}

String Commas(String text) {
  std::replace(text.begin(), text.end(), u'.', u',');
  return text;
}

// The \0 is written into the script as two characters, for the resource compiler to turn into the
// terminator.
String ValueLine(const String& name, const String& text) {
  return String(14, u' ') + u"VALUE \"" + name + u"\", \"" + text + u"\\0\"";
}

}  // namespace

// Returns false for a null argument, a failed expansion or a skip from the callback. Lines added
// up to then stay in the list, so a caller must discard it on false. The settings object is
// changed as well: without the special flag its SpecialBuildDetails entry is removed.
bool TVersionInfo::GenerateVersionInfoRC(IVersionInformation* versionInfo, TStrings* list, const String& moduleName,
                                         bool addHeader, const TGenerateResourceScriptCallback& callback) {
  if (!versionInfo || !list) return false;
  if (!versionInfo->GetIsSpecialFlag()) versionInfo->RemoveVersionInfoKey(u"SpecialBuildDetails");
  // A working copy: the compile date and the two placeholder entries added below do not reach the
  // settings object.
  TStringList entries;
  entries.SetText(versionInfo->GetVersionInfoKeys());
  auto indexOf = [&](const String& name) {
    for (Integer i = 0; i < entries.Count(); ++i)
      if (SameText(entries.Names(i), name)) return i;
    return Integer(-1);
  };
  auto setEntry = [&](const String& name, const String& value) {
    const Integer i = indexOf(name);
    if (i >= 0)
      entries.Put(i, name + u"=" + value);
    else
      entries.Add(name + u"=" + value);
  };
  if (versionInfo->GetIncludeCompileDate()) setEntry(u"CompileDate", versionInfo->GetCompileDate());
  if (addHeader) list->Add(u"1 VERSIONINFO");

  String fileVersion = versionInfo->GetFileVersion();
  String productVersion;
  if (!versionInfo->TryExpandExpression(u"ProductVersion", versionInfo->GetProductVersion(), false, productVersion))
    return false;
  if (versionInfo->GetLinkFileAndProductVersion() || productVersion.empty()) productVersion = fileVersion;
  String normalised;
  if (fileVersion == u"0.0.0.0" && NormalisedVersion(productVersion, normalised)) fileVersion = normalised;
  // Called after linking and fallback, so it sees the versions that would otherwise be used.
  if (callback) {
    bool skip = false;
    callback(fileVersion, productVersion, skip);
    if (skip) return false;
  }
  // The loop below writes only entries that exist, so both version strings need one, even with an
  // empty value.
  if (indexOf(u"FileVersion") < 0) entries.Add(u"FileVersion=");
  if (indexOf(u"ProductVersion") < 0) entries.Add(u"ProductVersion=");

  list->Add(u"FILEVERSION " + Commas(fileVersion));
  // A product version such as "2.0 beta" has no four numbers, so the numeric statement takes the
  // file version while the string below can keep the text.
  list->Add(u"PRODUCTVERSION " + Commas(NormalisedVersion(productVersion, normalised) ? normalised : fileVersion));
  list->Add(u"FILEFLAGSMASK 0x" + IntToHex(63, 2) + u"L");
  list->Add(u"FILEFLAGS " + GetFileFlagString(versionInfo));
  list->Add(u"FILEOS 0x" + IntToHex(0x40004, 1) + u"L");
  // The first type that is set wins, and 0x1 is written when none is.
  if (versionInfo->GetIsDLLFileType())
    list->Add(u"FILETYPE 0x2L");
  else if (versionInfo->GetIsDriverFileType())
    list->Add(u"FILETYPE 0x3L");
  else if (versionInfo->GetIsVXDFileType())
    list->Add(u"FILETYPE 0x5L");
  else
    list->Add(u"FILETYPE 0x1L");
  list->Add(u"FILESUBTYPE 0x" + IntToHex(versionInfo->GetFileSubType(), 2) + u"L");
  // Must name the same pair as the Translation line further down, since FirstTranslation builds
  // the block's key from that value. Locale 1033 and code page 1252 give "040904E4".
  const String block = IntToHex(versionInfo->GetLocale(), 4) + IntToHex(versionInfo->GetCodePage(), 4);
  list->Add(u"BEGIN");
  list->Add(u"    BLOCK \"StringFileInfo\"");
  list->Add(u"    BEGIN");
  list->Add(u"         BLOCK \"" + block + u"\"");
  list->Add(u"         BEGIN");
  const TReplaceFlags everywhere{TReplaceFlag::ReplaceAll, TReplaceFlag::IgnoreCase};
  for (Integer i = 0; i < entries.Count(); ++i) {
    const String name = entries.Names(i);
    // Both module macros are filled in before expansion, so the expander never needs to know
    // moduleName.
    String value = SuperFastStringReplace(entries.ValueFromIndex(i), u"$(ModuleName)", moduleName, everywhere);
    value = SuperFastStringReplace(value, u"$(MSBuildProjectName)", moduleName, everywhere);
    String expanded;
    if (!versionInfo->TryExpandExpression(name, value, false, expanded)) return false;
    if (UpperCase(name) == u"FILEVERSION") {
      // With automatic update the computed version is written and the entry's own text dropped;
      // without it the expanded entry is used. The numeric statements above are already in the
      // list and stay as they are.
      if (!versionInfo->GetAutoUpdateFileVersionString()) fileVersion = expanded;
      list->Add(ValueLine(name, fileVersion));
    } else if (UpperCase(name) == u"PRODUCTVERSION") {
      if (!versionInfo->GetAutoUpdateProductVersionString()) productVersion = expanded;
      list->Add(ValueLine(name, productVersion));
    } else if (!Trim(expanded).empty()) {
      // Blank strings are left out of the script; only the two version entries above are written
      // even when empty.
      list->Add(ValueLine(name, expanded));
    }
  }
  list->Add(u"         END");
  list->Add(u"    END");
  list->Add(u"    BLOCK \"VarFileInfo\"");
  list->Add(u"    BEGIN");
  // The language is written in hexadecimal and the code page in decimal, 0x0409 and 1252 for
  // example.
  list->Add(u"         VALUE \"Translation\", 0x" + IntToHex(versionInfo->GetLocale(), 4) + u", " +
            IntToStr(versionInfo->GetCodePage()));
  list->Add(u"    END");
  list->Add(u"END");
  return true;
}

// ---- The container ----------------------------------------------------------------------------------------------

TVersionInfoContainer::TVersionInfoContainer(TTryExpandProc expandProc) : FExpandProc(std::move(expandProc)) {}
TVersionInfoContainer::~TVersionInfoContainer() = default;

// The three file types exclude each other: setting one clears the other two. Clearing one leaves
// the others alone, and with all three off the script falls back to its default type.
void TVersionInfoContainer::SetIsDLLFileType(bool value) {
  FIsDLL = value;
  if (value) FIsDRV = FIsVXD = false;
}
void TVersionInfoContainer::SetIsDriverFileType(bool value) {
  FIsDRV = value;
  if (value) FIsDLL = FIsVXD = false;
}
void TVersionInfoContainer::SetIsVXDFileType(bool value) {
  FIsVXD = value;
  if (value) FIsDLL = FIsDRV = false;
}

// Compares the part before the first equals sign, ignoring case; a line without one counts as a
// name as a whole. The first match wins, and -1 means none.
Integer TVersionInfoContainer::IndexOfKey(const String& name) const {
  for (size_t i = 0; i < FVersionInfoKeys.size(); ++i) {
    const String& line = FVersionInfoKeys[i];
    const size_t equals = line.find(u'=');
    if (SameText(StringView(line).substr(0, equals == String::npos ? line.size() : equals), name))
      return static_cast<Integer>(i);
  }
  return -1;
}

// An existing entry is replaced in place, so it keeps its position in the script but takes on the
// new spelling of the name.
void TVersionInfoContainer::SetVersionInfoKey(const String& name, const String& value) {
  const Integer i = IndexOfKey(name);
  if (i >= 0)
    FVersionInfoKeys[static_cast<size_t>(i)] = name + u"=" + value;
  else
    FVersionInfoKeys.push_back(name + u"=" + value);
}

void TVersionInfoContainer::RemoveVersionInfoKey(const String& name) {
  const Integer i = IndexOfKey(name);
  if (i >= 0) FVersionInfoKeys.erase(FVersionInfoKeys.begin() + i);
}

// Splits at the first equals sign, so a value may contain more of them: "A=b=c" gives "b=c". A
// missing entry gives an empty string.
String TVersionInfoContainer::VersionInfoKey(const String& name) const {
  const Integer i = IndexOfKey(name);
  if (i < 0) return String();
  const String& line = FVersionInfoKeys[static_cast<size_t>(i)];
  const size_t equals = line.find(u'=');
  return equals == String::npos ? String() : line.substr(equals + 1);
}

// Replaces the whole list, so an empty text clears it; LoadFromPropertySet uses that.
void TVersionInfoContainer::SetVersionInfoKeys(const String& value) {
  TStringList lines;
  lines.SetText(value);
  FVersionInfoKeys = lines.ToStringArray();
}

String TVersionInfoContainer::GetVersionInfoKeys() {
  String text;
  for (const String& line : FVersionInfoKeys) text += line + u"\r\n";
  return text;
}

String TVersionInfoContainer::GetCompileDate() {
  // The clock is read once, so date and time belong to the same moment even around midnight.
  const TDateTime now = Clock().Now();
  return FormatDateTime(FormatSettings().LongDateFormat, now) + u" " +
         FormatDateTime(FormatSettings().ShortTimeFormat, now);
}

String TVersionInfoContainer::GetFileVersion() {
  return Format(u"%d.%d.%d.%d", {FMajorVer, FMinorVer, FReleaseVer, FBuildVer});
}

// The linked file version comes first, then the version set directly, then the ProductVersion
// entry; the result is empty when none of these has a value.
String TVersionInfoContainer::GetProductVersion() {
  String version = FLinkFileAndProductVersion ? GetFileVersion() : FProductVersion;
  if (version.empty()) version = VersionInfoKey(u"ProductVersion");
  return version;
}

// Without automatic update the text comes from the stored entry and may differ from the four
// numbers.
String TVersionInfoContainer::GetFileVersionString() {
  return FAutoUpdateFileVersionString ? GetFileVersion() : VersionInfoKey(u"FileVersion");
}

String TVersionInfoContainer::GetProductVersionString() {
  return FAutoUpdateProductVersionString ? GetProductVersion() : VersionInfoKey(u"ProductVersion");
}

bool TVersionInfoContainer::TryExpandExpression(const String& propName, const String& value, bool failIfBlank,
                                                String& newValue) {
  // Without an expander nothing can be expanded, not even plain text, so GenerateVersionInfoRC
  // also returns false for such a container.
  if (!FExpandProc) return false;
  // The procedure takes the result before the blank flag, the reverse of this method's order.
  return FExpandProc(propName, value, newValue, failIfBlank);
}

}  // namespace Kestrix
