/*
 * Turns a project path into the path of a file beside it, turns free text into legal XML element
 * names and back, and reads and writes the XML under a two-level lock. Load and Save hold that
 * lock through TFileMutexHold only while the file itself is touched. Save collects the owner's
 * data under the owner's lock and lets it go before formatting and writing, so a slow disk does
 * not block the owner.
 */
#include "Core/Project/Kestrix.Core.Project.SideFiles.h"

#include <filesystem>
#include <system_error>

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"

namespace Kestrix {

namespace {

// XML 1.0 names. The colon is left out: it would make the name a namespace prefix.
bool IsNameStartChar(char32_t c) {
  return (c >= u'A' && c <= u'Z') || c == u'_' || (c >= u'a' && c <= u'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Padding to four hex digits gives each escape a length of seven characters, which
// DecodeElementName relies on: a space becomes "_x0020_".
void AppendEscape(String& out, Char unit) { out += Format(u"_x%.4X_", {static_cast<Integer>(unit)}); }

Integer HexValue(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Members are built in declaration order, so the thread lock is taken before the file mutex; the
// destructor body releases the mutex before FAccess lets the next thread in. If Acquire throws,
// FAccess is still unlocked.
class TFileMutexHold {
 public:
  TFileMutexHold(TSideFileLock& lock, const String& path) : FAccess(lock.Access), FFile(lock.File) {
    FFile.Acquire(path);
  }
  ~TFileMutexHold() { FFile.Release(); }
  TFileMutexHold(const TFileMutexHold&) = delete;
  TFileMutexHold& operator=(const TFileMutexHold&) = delete;

 private:
  std::lock_guard<std::mutex> FAccess;
  TFileMutex& FFile;
};

}  // namespace

String TSideFiles::SideFileName(const String& projectFileName, const String& extension) {
  return projectFileName.empty() ? String() : ChangeFileExt(projectFileName, extension);
}

bool TSideFiles::Exists(const String& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(ToUTF8(path)), ec);
}

String TSideFiles::EncodeElementName(const String& name) {
  if (name.empty()) return u"_x_";
  String out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const Char unit = name[i];
    char32_t c = unit;
    size_t units = 1;
    // A surrogate pair is judged as one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600, a valid name character. A lone surrogate is escaped.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(name[i + 1]) - 0xDC00);
      units = 2;
    }
    const bool valid = (c < 0xD800 || c > 0xDFFF) && (i == 0 ? IsNameStartChar(c) : IsNameChar(c));
    // Underscore is itself a valid name character, so this test comes before valid; otherwise the
    // text "_x0041_" would be stored unchanged and decoded as "A".
    if (unit == u'_' && i + 1 < name.size() && name[i + 1] == u'x') {
      AppendEscape(out, unit);
    } else if (valid) {
      out.append(name, i, units);
    } else {
      for (size_t k = 0; k < units; ++k) AppendEscape(out, name[i + k]);
    }
    i += units - 1;
  }
  return out;
}

String TSideFiles::DecodeElementName(const String& name) {
  if (name == u"_x_") return String();
  String out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    // Seven characters must remain before the fixed positions are read. Text that only resembles
    // an escape, such as "_xZZZZ_", is copied one character at a time.
    if (name[i] == u'_' && i + 7 <= name.size() && name[i + 1] == u'x' && name[i + 6] == u'_') {
      Integer value = 0;
      bool hex = true;
      for (size_t k = 2; k < 6 && hex; ++k) {
        const Integer d = HexValue(name[i + k]);
        hex = d >= 0;
        value = value * 16 + d;
      }
      if (hex) {
        out += static_cast<Char>(value);
        i += 6;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

Ref<TXMLDocument> TSideFiles::Load(const String& path, TSideFileLock& lock, const String& what) {
  Ref<TXMLDocument> document = NewXMLDocument();
  bool loaded;
  {
    TFileMutexHold hold(lock, path);
    loaded = document->Load(path);
  }
  if (!loaded) throw Exception(u"Error loading " + what + u" (" + path + u"): " + document->ParseError().Reason);
  return document;
}

void TSideFiles::Save(const String& path, TSideFileLock& lock, const String& what, std::mutex& ownerLock,
                      std::atomic<bool>& modified,
                      const std::function<void(TXMLDocument& document, TXMLNode& project)>& build) {
  if (path.empty()) return;
  Ref<TXMLDocument> document = NewXMLDocument();
  bool wasModified;
  {
    std::lock_guard<std::mutex> hold(ownerLock);
    TXMLNode project = document->AppendChild(document->CreateElement(u"project"));
    build(*document, project);
    // Cleared after build and still under ownerLock: if build throws, the flag keeps its value.
    wasModified = modified.exchange(false);
  }
  try {
    Integer indent = 0;
    PrettyFormatXML(document->DocumentElement(), 2, indent);
    TFileMutexHold hold(lock, path);
    try {
      document->Save(path);
    } catch (const Exception& e) {
      throw Exception(u"Error saving " + what + u" : " + path + u"\r\n" + e.Message());
    }
  } catch (...) {
    if (wasModified) modified = true;
    throw;
  }
}

}  // namespace Kestrix
