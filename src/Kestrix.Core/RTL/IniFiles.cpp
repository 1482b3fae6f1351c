/*
 * Keeps an INI file as a list of text lines and parses them again for each lookup, so an edit
 * touches only the lines it concerns. The base class does its reads and edits on an image that the
 * derived class hands out through ImageForRead and ImageForWrite, then announces an edit through
 * Changed. TIniFile reloads that image for each operation and saves it in Changed. TMemIniFile
 * loads it up front, and its Changed only sets a flag until UpdateFile or the destructor saves.
 * Loading decodes the bytes, and saving encodes the lines again.
 */
#include "RTL/IniFiles.h"

#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace Kestrix {

// ---- The image of one INI file ------------------------------------------------------------------------------

// The file's lines as they are; every operation reads the layout from them, so comments, blank lines and the
// order of everything stay as they were. The profile rules also trim values and take off one pair of quote
// marks around them, as the Windows profile functions do.
class TIniImage {
 public:
  // The encoding is borrowed, not owned; null lets each load detect one.
  TIniImage(bool profileRules, TEncoding* encoding) : FProfileRules(profileRules), FForced(encoding) {}

  // The encoding and mark found by the last load stay, so a later save still uses them.
  void Clear() { FLines.clear(); }

  // The image is reused between loads, so lines, encoding and mark are reset before the file is
  // opened. SetBytes only appends, and without the reset old lines would stay in front of the new
  // ones.
  void LoadFromFile(const String& fileName) {
    FLines.clear();
    FEncoding = TEncoding::UTF8();
    FWriteMark = false;
    std::ifstream in(ToUTF8(fileName), std::ios::binary);
    if (!in) return;  // a missing file reads as an empty one
    std::ostringstream buf;
    buf << in.rdbuf();
    SetBytes(buf.str());
  }

  void SaveToFile(const String& fileName) const;

  // Leaves value untouched when the section or key is missing.
  bool Read(StringView section, StringView key, String& value) const {
    const size_t start = FindSection(section);
    return start != npos && FindKey(start, key, &value) != npos;
  }

  std::vector<String> Sections() const {
    std::vector<String> r;
    for (const auto& line : FLines) {
      String name, v;
      // A section name that occurs twice is listed twice, though lookups by name reach only the
      // first.
      if (Parse(line, name, v) == TKind::Section) r.push_back(std::move(name));
    }
    return r;
  }

  // Key names, or "name=value" lines when withValues.
  std::vector<String> Entries(StringView section, bool withValues) const {
    std::vector<String> r;
    const size_t start = FindSection(section);
    if (start == npos) return r;
    for (size_t i = start + 1; i < FLines.size(); ++i) {
      String name, v;
      const TKind kind = Parse(FLines[i], name, v);
      if (kind == TKind::Section) break;
      // The line is rebuilt from its parsed parts: under the profile rules `Path = "a b"` comes
      // out as `Path=a b`. A line without "=" counts as a key with an empty value.
      if (kind == TKind::Entry) r.push_back(withValues ? name + u"=" + v : name);
    }
    return r;
  }

  bool SectionExists(StringView section) const { return FindSection(section) != npos; }

  void Write(StringView section, StringView key, StringView value) {
    const String line = String(key) + u"=" + String(value);
    size_t start = FindSection(section);
    if (start == npos) {
      FLines.push_back(u"[" + String(section) + u"]");
      FLines.push_back(line);
      return;
    }
    // Starting at the header makes the first key of an empty section go right below it. With
    // "[a]", "x=1", "", "[b]" a new key of a gets lastEntry 1 and is inserted at index 2, so the
    // blank line still separates the sections.
    size_t lastEntry = start;
    const size_t i = FindKey(start, key, nullptr, &lastEntry);
    if (i != npos) {
      // The whole line is replaced, so spacing and quote marks of the old one are not kept.
      FLines[i] = line;
      return;
    }
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), line);
  }

  bool DeleteKey(StringView section, StringView key) {
    const size_t start = FindSection(section);
    if (start == npos) return false;
    const size_t i = FindKey(start, key);
    if (i == npos) return false;
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }

  // Takes everything from the header up to the next header or the end of the file, including
  // comments and blank lines in between. Only the first section of that name goes.
  bool EraseSection(StringView section) {
    const size_t start = FindSection(section);
    if (start == npos) return false;
    size_t end = start + 1;
    String name, v;
    while (end < FLines.size() && Parse(FLines[end], name, v) != TKind::Section) ++end;
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(start), FLines.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
  }

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);
  enum class TKind { Blank, Comment, Section, Entry };

  // Sets name for sections and entries, and value for entries alone; otherwise the caller's
  // strings keep what they held.
  TKind Parse(const String& raw, String& name, String& value) const {
    const String line = Trim(raw);
    if (line.empty()) return TKind::Blank;
    if (line[0] == u';') return TKind::Comment;
    if (line[0] == u'[') {
      const auto close = line.find(u']');
      // For "[ab]" close is 3, so two characters are taken from index 1. Without a "]" the rest of
      // the line is the name; text after a "]" is ignored.
      name = Trim(StringView(line).substr(1, close == String::npos ? String::npos : close - 1));
      return TKind::Section;
    }
    const auto eq = line.find(u'=');
    if (eq == String::npos) {
      name = line;
      value.clear();
      return TKind::Entry;
    }
    name = TrimRight(StringView(line).substr(0, eq));
    value = line.substr(eq + 1);
    // Without the profile rules "k = v" gives the value " v", and quote marks stay. Trailing
    // blanks are gone either way, as the whole line was trimmed.
    if (FProfileRules) {
      value = TrimLeft(value);
      // The length test keeps a lone quote mark from counting as both opening and closing one.
      if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    }
    return TKind::Entry;
  }

  // The line of key in the section that starts at line start, or npos; value receives the key's value, and
  // lastLine, when the key is missing, the last line of the section that is not blank.
  size_t FindKey(size_t start, StringView key, String* value = nullptr, size_t* lastLine = nullptr) const {
    for (size_t i = start + 1; i < FLines.size(); ++i) {
      String name, v;
      const TKind kind = Parse(FLines[i], name, v);
      if (kind == TKind::Section) break;
      if (kind == TKind::Entry && AnsiSameText(name, key)) {
        if (value) *value = std::move(v);
        return i;
      }
      // Comments count as well, so a new key goes below a comment that ends the section.
      if (lastLine && kind != TKind::Blank) *lastLine = i;
    }
    return npos;
  }

  // The first match wins, compared without case. Entries above the first header belong to no
  // section: no lookup reaches them, but they are saved back.
  size_t FindSection(StringView section) const {
    for (size_t i = 0; i < FLines.size(); ++i) {
      String name, v;
      if (Parse(FLines[i], name, v) == TKind::Section && AnsiSameText(name, section)) return i;
    }
    return npos;
  }

  void SetBytes(const std::string& bytes) {
    const auto* data = reinterpret_cast<const Byte*>(bytes.data());
    TEncoding* encoding = FForced;
    // The encoding goes in as the forced one or null and comes back as the one to decode with; the
    // result is the length of the byte-order mark to skip.
    const Integer mark = TEncoding::GetBufferEncoding(data, bytes.size(), encoding);
    if (!FForced) {
      FEncoding = encoding;
      FWriteMark = mark > 0;
    }
    const String text = encoding->GetString(data + mark, bytes.size() - static_cast<size_t>(mark));
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != u'\r' && text[i] != u'\n') continue;
      FLines.push_back(text.substr(start, i - start));
      // CR LF is one line end; without this step each such line would be followed by a blank one.
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
    // Keeps a last line that has no line end, while a text that ends with one gains no extra empty
    // line.
    if (start < text.size()) FLines.push_back(text.substr(start));
  }

  TBytes Bytes() const {
    String text;
    // Line ends are not remembered: a file with bare LF gets CR LF throughout on its first save.
    for (const auto& line : FLines) text += line + u"\r\n";
    TEncoding* encoding = FForced ? FForced : FEncoding;
    bool mark = FForced ? true : FWriteMark;
    // Text the ANSI code page cannot hold turns the file into UTF-8 rather than into question marks.
    if (encoding == TEncoding::ANSI() && encoding->GetString(encoding->GetBytes(text)) != text) {
      encoding = TEncoding::UTF8();
      mark = false;
    }
    TBytes out = mark ? encoding->GetPreamble() : TBytes();
    encoding->Encode(text, out);
    return out;
  }

  bool FProfileRules;
  TEncoding* FForced = nullptr;                // the encoding the owner asked for, if any
  TEncoding* FEncoding = TEncoding::UTF8();    // found in the file
  bool FWriteMark = false;
  std::vector<String> FLines;
};

// Through the one atomic writer: temporary copy with the original's mode, flushed, renamed, folder flushed.
void TIniImage::SaveToFile(const String& fileName) const {
  // Encoding happens outside the try, so only a failure of the write itself is reported as
  // EIniFileException.
  const TBytes bytes = Bytes();
  try {
    AtomicWriteFile(fileName, bytes.data(), bytes.size());
  } catch (const Exception&) {
    throw EIniFileException(u"Unable to write to " + fileName);
  }
}

// ---- TCustomIniFile -----------------------------------------------------------------------------------------

TCustomIniFile::TCustomIniFile(StringView FileName) : FFileName(FileName) {}

TCustomIniFile::~TCustomIniFile() = default;

// Default stands in only for a missing key; a key with an empty value returns the empty value.
String TCustomIniFile::ReadString(StringView Section, StringView Ident, StringView Default) {
  String value;
  return ImageForRead().Read(Section, Ident, value) ? value : String(Default);
}

void TCustomIniFile::WriteString(StringView Section, StringView Ident, StringView Value) {
  ImageForWrite().Write(Section, Ident, Value);
  Changed();
}

Integer TCustomIniFile::ReadInteger(StringView Section, StringView Ident, Integer Default) {
  // "0x1F" is passed on as "$1F" and gives 31. Text that is no number gives Default.
  const String s = ReadString(Section, Ident, u"");
  // Hexadecimal in the C form as well as with "$".
  if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) return StrToIntDef(u"$" + s.substr(2), Default);
  return StrToIntDef(s, Default);
}

void TCustomIniFile::WriteInteger(StringView Section, StringView Ident, Integer Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

bool TCustomIniFile::ReadBool(StringView Section, StringView Ident, bool Default) {
  // Any number but 0 is true; a word such as "yes" is no number and gives Default.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(StringView Section, StringView Ident, bool Value) {
  WriteString(Section, Ident, Value ? u"1" : u"0");
}

void TCustomIniFile::EraseSection(StringView Section) {
  // Nothing is marked or saved when there was no such section.
  if (ImageForWrite().EraseSection(Section)) Changed();
}

void TCustomIniFile::DeleteKey(StringView Section, StringView Ident) {
  if (ImageForWrite().DeleteKey(Section, Ident)) Changed();
}

namespace {
// The items are collected before the list is cleared, so a failing read leaves the list as it was.
// EndUpdate must run on both ways out to match BeginUpdate.
void Fill(TStrings& Strings, const std::vector<String>& items) {
  Strings.BeginUpdate();
  try {
    Strings.Clear();
    for (const auto& item : items) Strings.Add(item);
  } catch (...) {
    Strings.EndUpdate();
    throw;
  }
  Strings.EndUpdate();
}
}  // namespace

void TCustomIniFile::ReadSection(StringView Section, TStrings& Strings) {
  Fill(Strings, ImageForRead().Entries(Section, false));
}

void TCustomIniFile::ReadSections(TStrings& Strings) { Fill(Strings, ImageForRead().Sections()); }

void TCustomIniFile::ReadSectionValues(StringView Section, TStrings& Strings) {
  Fill(Strings, ImageForRead().Entries(Section, true));
}

bool TCustomIniFile::SectionExists(StringView Section) { return ImageForRead().SectionExists(Section); }

bool TCustomIniFile::ValueExists(StringView Section, StringView Ident) {
  String value;
  return ImageForRead().Read(Section, Ident, value);
}

// ---- TIniFile -----------------------------------------------------------------------------------------------

TIniFile::TIniFile(StringView FileName) : TCustomIniFile(FileName), FImage(std::make_unique<TIniImage>(true, nullptr)) {}

TIniFile::~TIniFile() = default;

// The same image is refilled on each call, so an edit not yet saved is lost if anything reads in
// between.
TIniImage& TIniFile::ImageForRead() {
  FImage->LoadFromFile(FFileName);
  return *FImage;
}

// Reloading first keeps what other programs wrote to the file since the last operation.
TIniImage& TIniFile::ImageForWrite() { return ImageForRead(); }

void TIniFile::Changed() { FImage->SaveToFile(FFileName); }

// ---- TMemIniFile --------------------------------------------------------------------------------------------

TMemIniFile::TMemIniFile(StringView FileName, TEncoding* Encoding)
    : TCustomIniFile(FileName), FImage(std::make_unique<TIniImage>(false, Encoding)) {
  FImage->LoadFromFile(FFileName);
}

// Without AutoSave, unsaved changes are dropped here.
TMemIniFile::~TMemIniFile() {
  if (FAutoSave && FModified) {
    try {
      UpdateFile();
    } catch (...) {
      // nothing can be reported from a destructor
    }
  }
}

void TMemIniFile::UpdateFile() {
  FImage->SaveToFile(FFileName);
  // Reached only when the save succeeded, so after a failure the changes still count as unsaved.
  FModified = false;
}

// Changes only the name used from now on; no file on disk is renamed. Without Reload the lines and
// the modified flag stay, so AutoSave writes to the new name only if there were unsaved changes.
void TMemIniFile::Rename(StringView FileName, bool Reload) {
  FFileName = FileName;
  if (Reload) {
    FImage->LoadFromFile(FFileName);
    FModified = false;
  }
}

// Empties the memory only; the file keeps its content until the next save.
void TMemIniFile::Clear() {
  FImage->Clear();
  FModified = true;
}

void TMemIniFile::Changed() { FModified = true; }

}  // namespace Kestrix
