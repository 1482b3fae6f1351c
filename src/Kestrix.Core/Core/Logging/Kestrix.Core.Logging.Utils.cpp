/*
 * Cuts a file name into folder, base name and extension by position, and builds the log name
 * helpers on that cut. Both sanitisers run one loop that differs only in the characters it lets
 * through, and SanitiseLogFileName appends the extension the loop left off. The statistics list
 * takes ownership of the buckets handed to it.
 */
#include "Core/Logging/Kestrix.Core.Logging.Utils.h"

#include <memory>

#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

// Where the name part starts: after the last path delimiter or drive colon.
size_t NameStart(const String& fileName) {
  const size_t p = fileName.find_last_of(u"/\\:");
  return p == String::npos ? 0 : p + 1;
}

// Where the extension starts (its dot), or the end when the name has none.
size_t ExtensionStart(const String& fileName) {
  const size_t dot = fileName.rfind(u'.');
  // A dot before the name part belongs to a folder: "C:\my.dir\run" has no extension.
  return dot == String::npos || dot < NameStart(fileName) ? fileName.size() : dot;
}

bool Allowed(char16_t c, bool blanksAndHyphens) {
  if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_') return true;
  return blanksAndHyphens && (c == u' ' || c == u'-');
}

String Sanitise(const String& fileName, bool blanksAndHyphens) {
  // Only the last dot starts the extension, so "a b.v2.txt" gives "a_b_v2", or "a b_v2" when
  // blanks are allowed.
  const size_t start = NameStart(fileName);
  const size_t end = ExtensionStart(fileName);
  String result = fileName.substr(0, start);
  result.reserve(end);
  for (size_t i = start; i < end; ++i) result.push_back(Allowed(fileName[i], blanksAndHyphens) ? fileName[i] : u'_');
  return result;
}

void ReplaceAll(String& text, StringView from, char16_t to) {
  // Searching on from p + 1 steps over the character just written, so the loop ends even if that
  // character occurs in the searched text.
  for (size_t p = text.find(from); p != String::npos; p = text.find(from, p + 1)) text.replace(p, from.size(), 1, to);
}

}  // namespace

String SanitiseTextOld(const String& fileName) { return Sanitise(fileName, false); }

String SanitiseText(const String& fileName) { return Sanitise(fileName, true); }

String SanitiseLogFileName(const String& fileName) {
  return SanitiseText(fileName) + fileName.substr(ExtensionStart(fileName));
}

String SafeSQLString(const String& text) {
  String result = text;
  ReplaceAll(result, u"'", u' ');
  ReplaceAll(result, u"\"", u' ');
  ReplaceAll(result, u"\r\n", u' ');
  return result;
}

bool IsZCLogArchiveDB(const String& fileName) {
  const String ext = fileName.substr(ExtensionStart(fileName));
  return SameText(ext, u".log5") || SameText(ext, u".log4");
}

Integer TStatsList::AddStatsObject(TStatsObj* AObject) {
  std::unique_ptr<TStatsObj> owned(AObject);  // freed when adding fails
  // The label is read from the bucket here, so a null pointer must not be passed.
  const Integer index = AddObject(AObject->Item, AObject);
  owned.release();
  return index;
}

TStatsObj* TStatsList::GetStatObject(Integer Index) const { return static_cast<TStatsObj*>(GetObject(Index)); }

}  // namespace Kestrix
