/*
 * Implements string lists, byte streams and a hashed string list. The base list builds its
 * operations from a few virtual primitives such as Get, Put, InsertObject and Delete, which the
 * vector-backed list supplies together with sorting and ownership of attached objects. Changes go
 * between BeginUpdate and EndUpdate, whose shared nesting counter mutes the change events until
 * the outermost bracket closes. Text travels from a stream through an encoding into SetText, and
 * back through Text into WriteBuffer. Streams differ in Read, Write and Seek, and the buffer
 * methods on top of these loop until everything is transferred or throw. The hashed list builds
 * its lookup tables on the first search and discards them on each change.
 */
#include "RTL/Classes.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "RTL/AtomicFile.h"
#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

constexpr const char16_t* SListIndexError = u"List index out of bounds (%d)";
constexpr const char16_t* SSortedListError = u"Operation not allowed on sorted list";
constexpr const char16_t* SDuplicateString = u"String list does not allow duplicates";
constexpr const char16_t* SListCapacityError = u"List capacity out of bounds (%d)";
constexpr StringView kLineBreak = u"\r\n";

constexpr const char16_t* SReadError = u"Stream read error";
constexpr const char16_t* SWriteError = u"Stream write error";
// Upper limit for one Read or Write request, so that a 64-bit count can be cast to Integer without
// overflowing.
constexpr Integer kMaxChunk = 0x7FFFF000;

// Reads until count bytes arrived or the stream has no more; returns how many were read.
Int64 ReadAll(TStream* stream, Byte* buffer, Int64 count) {
  Int64 done = 0;
  while (done < count) {
    const Integer n = stream->Read(buffer + done, static_cast<Integer>(std::min<Int64>(count - done, kMaxChunk)));
    // A short read just continues the loop; zero or less ends it. Callers must compare the result
    // with count to notice missing data.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// AnsiCompareStr's order (code points) without the library call.
Integer CompareStrFast(StringView a, StringView b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    Integer x = a[i], y = b[i];
    if (x == y) continue;
    // Surrogates sort after U+E000..U+FFFF in code point order.
    if (x >= 0xD800 && y >= 0xD800) {
      // The shift moves U+E000..U+FFFF down to 0xD800..0xF7FF and the surrogates up to
      // 0xF800..0xFFFF. For example 0xFF21 becomes 0xF721 and 0xD83D becomes 0xF83D, so the
      // surrogate sorts last. When one side is below 0xD800 the raw values already compare
      // correctly.
      x = x >= 0xE000 ? x - 0x800 : x + 0x2000;
      y = y >= 0xE000 ? y - 0x800 : y + 0x2000;
    }
    return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// AnsiCompareText's order, with the ASCII part folded here; the rest goes to full Unicode folding. Folding
// works per character, so an ASCII prefix that folds equal leaves the result to the suffixes.
Integer CompareTextFast(StringView a, StringView b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i < n; ++i) {
    Char x = a[i], y = b[i];
    if (x >= 0x80 || y >= 0x80) return AnsiCompareText(a.substr(i), b.substr(i));
    // Folding goes to lower case, which decides where the signs between Z and a sort: "_" (95)
    // comes before "A", since that is compared as 97.
    if (x >= u'A' && x <= u'Z') x = static_cast<Char>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<Char>(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  const StringView rest = a.size() > b.size() ? a.substr(i) : b.substr(i);
  // With equal prefixes an ASCII tail decides by length alone. A tail with other characters goes
  // to the full comparison, against an empty suffix on the shorter side.
  if (std::all_of(rest.begin(), rest.end(), [](Char c) { return c < 0x80; })) return a.size() < b.size() ? -1 : 1;
  return AnsiCompareText(a.substr(i), b.substr(i));
}

// NUL counts as a blank too: an unquoted item stops at it, so it must be skipped like the others.
bool IsBlank(Char c) { return c <= u' '; }

// Wraps s in quote characters, doubling every quote character inside.
String QuotedStr(StringView s, Char quote) {
  String r;
  r.reserve(s.size() + 2);
  r.push_back(quote);
  for (Char c : s) {
    r.push_back(c);
    if (c == quote) r.push_back(quote);
  }
  r.push_back(quote);
  return r;
}

}  // namespace

// ---- TStrings -----------------------------------------------------------------------------------------------

void TStrings::Error(const char16_t* message, Integer data) const {
  // Replaces the first %d with data; a message without one is thrown as it is. This never returns,
  // and callers rely on that: they index the list right after their range check.
  const StringView m(message);
  const size_t p = m.find(u"%d");
  if (p == StringView::npos) throw EStringListError(String(m));
  String text(m.substr(0, p));
  text += IntToStr(data);
  text += m.substr(p + 2);
  throw EStringListError(std::move(text));
}

Integer TStrings::AddObject(const String& s, TObject* obj) {
  const Integer index = GetCount();
  InsertObject(index, s, obj);
  return index;
}

Integer TStrings::AddPair(const String& name, const String& value) {
  String s;
  s.reserve(name.size() + value.size() + 1);
  // Nothing is escaped. With '=' as separator, the name "a=b" and the value "c" give "a=b=c",
  // which lookups then see as the name "a".
  s += name;
  s += FNameValueSeparator;
  s += value;
  return Add(s);
}

void TStrings::AddStrings(const TStrings& strings) {
  BeginUpdate();
  try {
    // The count is taken once, so an unsorted list added to itself doubles instead of growing
    // forever. Only the object pointers are copied, so both lists then refer to the same objects.
    const Integer n = strings.GetCount();
    for (Integer i = 0; i < n; ++i) AddObject(strings.Get(i), strings.GetObject(i));
  } catch (...) {
    // The counter must come down on the error path too; left above zero, it would mute the change
    // events from then on.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::AddStrings(const std::vector<String>& strings) {
  BeginUpdate();
  try {
    for (const auto& s : strings) Add(s);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(const TStrings& source) {
  // Without this check Clear would empty the source before anything was copied from it.
  if (&source == this) return;
  BeginUpdate();
  try {
    Clear();
    FNameValueSeparator = source.FNameValueSeparator;
    FQuoteChar = source.FQuoteChar;
    FDelimiter = source.FDelimiter;
    FStrictDelimiter = source.FStrictDelimiter;
    FLineBreak = source.FLineBreak;
    FEncoding = source.FEncoding;
    FDefaultEncoding = source.FDefaultEncoding;
    FWriteBOM = source.FWriteBOM;
    AddStrings(source);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Exchange(Integer index1, Integer index2) {
  BeginUpdate();
  try {
    TObject* obj = GetObject(index1);
    // This has to be a copy: Get returns a reference into the list, and the first Put overwrites
    // that very item.
    String s = Get(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s);
    PutObject(index2, obj);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  BeginUpdate();
  try {
    String s = Get(curIndex);
    TObject* obj = GetObject(curIndex);
    PutObject(curIndex, nullptr);  // so that an owning list does not free it
    Delete(curIndex);
    // newIndex counts after the removal, so it is the item's final place: moving 1 to 3 in A B C D
    // leaves A C D, and inserting at 3 gives A C D B.
    InsertObject(newIndex, s, obj);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// The searches by text and by name compare through this virtual method, so a descendant changes
// their case rule by overriding it.
Integer TStrings::CompareStrings(StringView s1, StringView s2) const { return CompareTextFast(s1, s2); }

Integer TStrings::IndexOf(const String& s) const {
  const Integer n = GetCount();
  for (Integer i = 0; i < n; ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

Integer TStrings::IndexOfName(const String& name) const {
  const Integer n = GetCount();
  for (Integer i = 0; i < n; ++i) {
    const String& s = Get(i);
    // The name ends at the first separator. Items without a separator never match, so with '=' an
    // empty name finds "=x" but not "x".
    const size_t p = s.find(FNameValueSeparator);
    if (p != String::npos && CompareStrings(StringView(s).substr(0, p), name) == 0) return i;
  }
  return -1;
}

Integer TStrings::IndexOfObject(const TObject* obj) const {
  const Integer n = GetCount();
  for (Integer i = 0; i < n; ++i)
    if (GetObject(i) == obj) return i;
  return -1;
}

// Compares the texts exactly, whatever case rule the list searches by, and ignores attached
// objects and settings.
bool TStrings::Equals(const TStrings& other) const {
  const Integer n = GetCount();
  if (n != other.GetCount()) return false;
  for (Integer i = 0; i < n; ++i)
    if (Get(i) != other.Get(i)) return false;
  return true;
}

String TStrings::ExtractName(const String& s) const {
  const size_t p = s.find(FNameValueSeparator);
  return p == String::npos ? String() : s.substr(0, p);
}

String TStrings::Names(Integer index) const { return ExtractName(Get(index)); }

String TStrings::Values(const String& name) const {
  const Integer i = IndexOfName(name);
  if (i < 0) return {};
  const String& s = Get(i);
  // The find cannot fail here, since IndexOfName only reports items that hold a separator. A
  // missing name and an empty value both give an empty result; IndexOfName tells them apart.
  return s.substr(s.find(FNameValueSeparator) + 1);
}

String TStrings::ValueFromIndex(Integer index) const {
  // Lets the -1 of a failed search be passed straight in.
  if (index < 0) return {};
  const String& s = Get(index);
  const size_t p = s.find(FNameValueSeparator);
  return p == String::npos ? String() : s.substr(p + 1);
}

void TStrings::SetValue(const String& name, const String& value) {
  Integer i = IndexOfName(name);
  // An empty value means removal: an existing pair is deleted, and an absent name leaves the list
  // untouched.
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  String item = name;
  item += FNameValueSeparator;
  item += value;
  // A sorted list cannot take Put; the pair is re-added at its sorted place instead.
  auto* list = dynamic_cast<TStringList*>(this);
  if (list && list->Sorted()) {
    // One bracket around both steps, so listeners hear of a single change and not of a removal
    // followed by an insertion.
    BeginUpdate();
    try {
      if (i >= 0) Delete(i);
      Add(item);
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  if (i < 0) i = Add(String());
  // Put replaces only the text, so an existing pair keeps its index and its attached object.
  Put(i, item);
}

void TStrings::SetValueFromIndex(Integer index, const String& value) {
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  if (index < 0) index = Add(String());
  // The name is whatever stands before the separator now. A new item, or one without a separator,
  // has none: with '=', setting "abc" to "1" gives "=1".
  String item = Names(index);
  item += FNameValueSeparator;
  item += value;
  Put(index, item);
}

String TStrings::Text() const {
  const Integer n = GetCount();
  size_t total = 0;
  // A first pass adds up the length so that the result is allocated once. Every item gets a line
  // break, the last one too: "a" and "b" with CR LF make 6 characters.
  for (Integer i = 0; i < n; ++i) total += Get(i).size() + FLineBreak.size();
  String r;
  r.reserve(total);
  for (Integer i = 0; i < n; ++i) {
    r += Get(i);
    r += FLineBreak;
  }
  return r;
}

void TStrings::SetText(StringView text) {
  BeginUpdate();
  try {
    Clear();
    size_t i = 0;
    const size_t n = text.size();
    // A line break of the list's own splits at it alone.
    if (FLineBreak != kLineBreak && !FLineBreak.empty()) {
      while (i < n) {
        // When no further break is found, npos is clamped to n and the last item runs to the end
        // of the text.
        const size_t end = std::min(text.find(FLineBreak, i), n);
        Add(String(text.substr(i, end - i)));
        // A break at the very end adds no empty item: with "|" as line break, "a|b|" gives a and
        // b, which matches what Text writes.
        i = end == n ? n : end + FLineBreak.size();
      }
    }
    // Splits at CR LF, a lone CR or a lone LF. After the loop above i equals n, so text with the
    // list's own break is not split again here.
    while (i < n) {
      const size_t start = i;
      while (i < n && text[i] != u'\r' && text[i] != u'\n') ++i;
      Add(String(text.substr(start, i - start)));
      // CR followed by LF counts as one break, while two LFs are two: "a\r\n\nb" gives a, an empty
      // item and b.
      if (i < n && text[i] == u'\r') ++i;
      if (i < n && text[i] == u'\n') ++i;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

String TStrings::GetDelimitedText(Char delimiter, Char quote, bool strict) const {
  const Integer n = GetCount();
  // A single empty item would otherwise produce the same empty text as an empty list. The pair of
  // quotes reads back as one empty item.
  if (n == 1 && Get(0).empty()) return String(2, quote);
  String r;
  for (Integer i = 0; i < n; ++i) {
    const String& s = Get(i);
    // Quotes are added only where reading back would otherwise split or change the item: a b"c
    // becomes "a b""c". In strict mode blanks alone do not call for quotes.
    const bool needsQuotes = std::any_of(s.begin(), s.end(), [&](Char c) {
      return c == quote || c == delimiter || (!strict && IsBlank(c));
    });
    if (needsQuotes)
      r += QuotedStr(s, quote);
    else
      r += s;
    if (i + 1 < n) r += delimiter;
  }
  return r;
}

void TStrings::SetDelimitedText(StringView text, Char delimiter, Char quote, bool strict) {
  BeginUpdate();
  try {
    Clear();
    size_t p = 0;
    const size_t n = text.size();
    // Does nothing in strict mode, where blanks belong to the items.
    auto skipBlanks = [&] {
      if (!strict)
        while (p < n && IsBlank(text[p])) ++p;
    };
    skipBlanks();
    while (p < n) {
      String s;
      if (text[p] == quote) {
        // Quoted item: a doubled quote stands for one; an item without its closing quote runs to the end.
        ++p;
        while (p < n) {
          if (text[p] == quote) {
            if (p + 1 < n && text[p + 1] == quote) {
              s.push_back(quote);
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          s.push_back(text[p++]);
        }
      } else {
        // Outside strict mode a blank ends an item just as the delimiter does: with a comma, "a
        // b,c" gives a, b and c, but in strict mode "a b" and c. A delimiter at this point yields
        // an empty item.
        const size_t start = p;
        while (p < n && (strict || text[p] > u' ') && text[p] != delimiter) ++p;
        s.assign(text.substr(start, p - start));
      }
      Add(s);
      skipBlanks();
      // The delimiter is optional: text right after a closing quote or a blank simply starts the
      // next item.
      if (p < n && text[p] == delimiter) {
        if (p + 1 == n) Add(String());  // a trailing delimiter ends with an empty item
        ++p;
        skipBlanks();
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Comma text uses these fixed characters and the non-strict rules, whatever delimiter settings the
// list has.
String TStrings::CommaText() const { return GetDelimitedText(u',', u'"', false); }
void TStrings::SetCommaText(StringView text) { SetDelimitedText(text, u',', u'"', false); }
String TStrings::DelimitedText() const { return GetDelimitedText(FDelimiter, FQuoteChar, FStrictDelimiter); }
void TStrings::SetDelimitedText(StringView text) { SetDelimitedText(text, FDelimiter, FQuoteChar, FStrictDelimiter); }

TStringDynArray TStrings::ToStringArray() const {
  TStringDynArray r;
  const Integer n = GetCount();
  r.reserve(static_cast<size_t>(n));
  for (Integer i = 0; i < n; ++i) r.push_back(Get(i));
  return r;
}

TEncoding* TStrings::DefaultEncoding() const { return FDefaultEncoding ? FDefaultEncoding : TEncoding::Default(); }

void TStrings::LoadFromStream(TStream* stream, TEncoding* encoding) {
  BeginUpdate();
  try {
    // Loads only from the current position to the end, and needs a stream that can tell its size.
    // A position past the end counts as nothing to read.
    const Int64 size = stream->Size() - stream->Position();
    TBytes buffer(static_cast<size_t>(std::max<Int64>(size, 0)));
    // The buffer is cut to what really arrived, so a stream that ends early leaves no zero bytes
    // to be decoded as text.
    buffer.resize(static_cast<size_t>(ReadAll(stream, buffer.data(), static_cast<Int64>(buffer.size()))));
    const Integer bom = TEncoding::GetBufferEncoding(buffer, encoding, FDefaultEncoding);
    FEncoding = encoding;
    // Remembers whether the data began with a byte order mark, so that saving writes one only if
    // it was there. The mark itself is left out of the decoded text.
    FWriteBOM = bom > 0;
    SetText(encoding->GetString(buffer.data() + bom, buffer.size() - static_cast<size_t>(bom)));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::LoadFromFile(const String& fileName, TEncoding* encoding) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream, encoding);
}

void TStrings::SaveToStream(TStream* stream, TEncoding* encoding) {
  if (!encoding) encoding = DefaultEncoding();
  TBytes bytes;
  // The preamble has to be in the buffer before the text is encoded behind it.
  if (FWriteBOM) bytes = encoding->GetPreamble();
  encoding->Encode(Text(), bytes);
  stream->WriteBuffer(bytes);
}

void TStrings::SaveToFile(const String& fileName, TEncoding* encoding) {
  TAtomicFileWriter file(fileName);
  SaveToStream(&file.Stream(), encoding);
  // Commit comes last: if encoding or writing throws, it is not reached and the partial output is
  // never committed.
  file.Commit();
}

void TStrings::BeginUpdate() {
  // The notification goes out before the counter rises, because Changing is silent while the
  // counter is above zero. EndUpdate lowers the counter first for the same reason.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

// ---- TStringList --------------------------------------------------------------------------------------------

TStringList::~TStringList() {
  // The handlers go first, so that freeing the objects cannot raise events from a list that is
  // being destroyed.
  OnChange = nullptr;
  OnChanging = nullptr;
  if (FOwnsObjects) {
    // The items are moved out before any object is freed, so an object that looks at the list
    // while dying finds it empty.
    auto items = std::move(FList);
    for (auto& item : items)
      if (item.FObject) item.FObject->Free();
  }
}

void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

void TStringList::Changing() {
  if (FUpdateCount == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

const String& TStringList::Get(Integer index) const {
  if (index < 0 || index >= GetCount()) Error(SListIndexError, index);
  return FList[static_cast<size_t>(index)].FString;
}

TObject* TStringList::GetObject(Integer index) const {
  if (index < 0 || index >= GetCount()) Error(SListIndexError, index);
  return FList[static_cast<size_t>(index)].FObject;
}

void TStringList::Put(Integer index, const String& s) {
  // A new text could break the order that the binary search in Find depends on. Refusing before
  // Changing also means a rejected call raises no event.
  if (FSorted) Error(SSortedListError, 0);
  if (index < 0 || index >= GetCount()) Error(SListIndexError, index);
  Changing();
  FList[static_cast<size_t>(index)].FString = s;
  Changed();
}

void TStringList::PutObject(Integer index, TObject* obj) {
  if (index < 0 || index >= GetCount()) Error(SListIndexError, index);
  Changing();
  // The previous object is not freed here, even when the list owns its objects; the base Move
  // depends on this when it clears the slot before Delete.
  FList[static_cast<size_t>(index)].FObject = obj;
  Changed();
}

void TStringList::InsertItem(Integer index, const String& s, TObject* obj) {
  Changing();
  // The index is not checked here; callers have done that. The new item is built before the vector
  // shifts or grows, so s may refer to a string of this same list.
  FList.insert(FList.begin() + index, TStringItem{s, obj});
  Changed();
}

void TStringList::InsertObject(Integer index, const String& s, TObject* obj) {
  if (FSorted) Error(SSortedListError, 0);
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > GetCount()) Error(SListIndexError, index);
  InsertItem(index, s, obj);
}

Integer TStringList::AddObject(const String& s, TObject* obj) {
  Integer index;
  // Duplicates are only looked for in a sorted list; an unsorted one takes them whatever
  // FDuplicates says. In a sorted list Find sets index to the insertion place even when it finds
  // nothing.
  if (!FSorted) {
    index = GetCount();
  } else if (Find(s, index)) {
    switch (FDuplicates) {
      case dupIgnore:
        // Nothing is stored in this case, so obj is neither attached nor freed and stays with the
        // caller.
        return index;
      case dupError:
        Error(SDuplicateString, 0);
        break;
      case dupAccept:
        break;
    }
  }
  InsertItem(index, s, obj);
  return index;
}

void TStringList::Delete(Integer index) {
  if (index < 0 || index >= GetCount()) Error(SListIndexError, index);
  Changing();
  TObject* obj = FList[static_cast<size_t>(index)].FObject;
  // The item leaves the list before its object is freed, so the object's destructor cannot meet a
  // pointer to itself in the list.
  FList.erase(FList.begin() + index);
  if (FOwnsObjects && obj) obj->Free();
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list raises no events.
  if (FList.empty()) return;
  Changing();
  auto items = std::move(FList);
  FList.clear();
  if (FOwnsObjects)
    for (auto& item : items)
      if (item.FObject) item.FObject->Free();
  Changed();
}

void TStringList::Exchange(Integer index1, Integer index2) {
  if (index1 < 0 || index1 >= GetCount()) Error(SListIndexError, index1);
  if (index2 < 0 || index2 >= GetCount()) Error(SListIndexError, index2);
  Changing();
  ExchangeItems(index1, index2);
  Changed();
}

void TStringList::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  if (FSorted) Error(SSortedListError, 0);
  if (curIndex < 0 || curIndex >= GetCount()) Error(SListIndexError, curIndex);
  if (newIndex < 0 || newIndex >= GetCount()) Error(SListIndexError, newIndex);
  Changing();
  auto first = FList.begin();
  // Rotating shifts the items between the two places by one and keeps text and object together. In
  // A B C D E, moving 1 to 3 gives A C D B E, and moving 3 to 1 gives A D B C E.
  if (curIndex < newIndex)
    std::rotate(first + curIndex, first + curIndex + 1, first + newIndex + 1);
  else
    std::rotate(first + newIndex, first + curIndex, first + curIndex + 1);
  Changed();
}

void TStringList::Assign(const TStrings& source) {
  if (&source == this) return;
  const auto* list = dynamic_cast<const TStringList*>(&source);
  if (!list) {
    TStrings::Assign(source);
    return;
  }
  // The source's order already satisfies its own sorting rules, so its items are taken as they stand.
  BeginUpdate();
  try {
    Clear();
    FNameValueSeparator = list->FNameValueSeparator;
    FQuoteChar = list->FQuoteChar;
    FDelimiter = list->FDelimiter;
    FStrictDelimiter = list->FStrictDelimiter;
    FEncoding = list->FEncoding;
    FDefaultEncoding = list->FDefaultEncoding;
    FWriteBOM = list->FWriteBOM;
    FCaseSensitive = list->FCaseSensitive;
    FDuplicates = list->FDuplicates;
    FSorted = list->FSorted;
    Changing();
    // Copying the whole vector bypasses AddObject, so no item is compared or dropped as a
    // duplicate. Object pointers are shared with the source, not cloned.
    FList = list->FList;
    Changed();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

Integer TStringList::CompareStrings(StringView s1, StringView s2) const {
  return FCaseSensitive ? CompareStrFast(s1, s2) : CompareTextFast(s1, s2);
}

Integer TStringList::IndexOf(const String& s) const {
  if (!FSorted) {
    const Integer n = GetCount();
    for (Integer i = 0; i < n; ++i)
      if (CompareStrings(FList[static_cast<size_t>(i)].FString, s) == 0) return i;
    return -1;
  }
  Integer index;
  return Find(s, index) ? index : -1;
}

// Binary search, valid only while the items are in CompareStrings order. In a c e, looking for d
// tries c, then e, and ends with index 2, the place where d belongs.
bool TStringList::Find(const String& s, Integer& index) const {
  bool found = false;
  Integer l = 0, h = GetCount() - 1;
  while (l <= h) {
    const Integer i = (l + h) >> 1;
    const Integer c = CompareStrings(FList[static_cast<size_t>(i)].FString, s);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        found = true;
        // When duplicates are accepted, the search goes on to the left until l stands at the first
        // equal item, so a new duplicate is inserted before the existing ones. Otherwise l = i
        // ends the loop at this match.
        if (FDuplicates != dupAccept) l = i;
      }
    }
  }
  index = l;
  return found;
}

// Delphi's quicksort, kept so that equal items end up in the same order as there. The comparison gets the
// current indexes of the two items.
template <class Compare>
void TStringList::QuickSort(Integer l, Integer r, Compare&& compare) {
  while (l < r) {
    if (r - l == 1) {
      if (compare(l, r) > 0) ExchangeItems(l, r);
      break;
    }
    // The pivot is remembered by its index p and not by value, because the comparison works on
    // indexes.
    Integer i = l, j = r, p = (l + r) >> 1;
    do {
      while (i != p && compare(i, p) < 0) ++i;
      while (j != p && compare(j, p) > 0) --j;
      if (i <= j) {
        if (i != j) ExchangeItems(i, j);
        // If the exchange moved the pivot, p must follow it. With C A B, p is 1: C and A change
        // places, and p becomes 0, where A now stands.
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    // Recursion takes the smaller part and the loop goes on with the larger, which keeps the
    // recursion depth logarithmic even for badly split input.
    if (j - l > r - i) {
      if (i < r) QuickSort(i, r, compare);
      r = j;
    } else {
      if (l < j) QuickSort(l, j, compare);
      l = i;
    }
  }
}

void TStringList::Sort() {
  if (FSorted || GetCount() < 2) return;
  Changing();
  QuickSort(0, GetCount() - 1, [this](Integer a, Integer b) {
    return CompareStrings(FList[static_cast<size_t>(a)].FString, FList[static_cast<size_t>(b)].FString);
  });
  Changed();
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  // A sorted list ignores the call, since any other order would break Find. The comparison
  // receives the list and two current indexes, so it must not change the list itself.
  if (FSorted || GetCount() < 2) return;
  Changing();
  QuickSort(0, GetCount() - 1, [&](Integer a, Integer b) { return compare(*this, a, b); });
  Changed();
}

void TStringList::SetSorted(bool value) {
  if (FSorted == value) return;
  // The sort has to run before the flag is set, because Sort returns at once on a list already
  // marked as sorted. Duplicates already present are kept.
  if (value) Sort();
  FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == FCaseSensitive) return;
  FCaseSensitive = value;
  if (FSorted) {
    // The two case rules order items differently, so the list is sorted again under the new one.
    // Switching off first is needed: SetSorted(true) alone would see no change and return.
    SetSorted(false);
    SetSorted(true);
  }
}

void TStringList::SetCapacity(Integer value) {
  // Only reserves room; a value below the current allocation does not release memory.
  if (value < GetCount()) Error(SListCapacityError, value);
  FList.reserve(static_cast<size_t>(value));
}

// ---- TStream ------------------------------------------------------------------------------------------------

Integer TStream::Read(TBytes& buffer, Integer offset, Integer count) {
  // Negative values are excluded first, so the casts cannot wrap, and the sum is formed in size_t,
  // where two Integers cannot overflow on a 64-bit platform.
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.size())
    throw EReadError(String(SReadError));
  return Read(buffer.data() + offset, count);
}

Integer TStream::Write(const TBytes& buffer, Integer offset, Integer count) {
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.size())
    throw EWriteError(String(SWriteError));
  return Write(buffer.data() + offset, count);
}

void TStream::ReadBuffer(void* buffer, Int64 count) {
  // All or nothing for the caller: a short read throws. By then the position has moved and part of
  // the buffer may be filled. A count of zero or less does nothing.
  if (count > 0 && ReadAll(this, static_cast<Byte*>(buffer), count) != count) throw EReadError(String(SReadError));
}

void TStream::ReadBuffer(TBytes& buffer, Integer offset, Integer count) {
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.size())
    throw EReadError(String(SReadError));
  ReadBuffer(buffer.data() + offset, count);
}

void TStream::WriteBuffer(const void* buffer, Int64 count) {
  const auto* p = static_cast<const Byte*>(buffer);
  while (count > 0) {
    const Integer n = Write(p, static_cast<Integer>(std::min<Int64>(count, kMaxChunk)));
    // Partial writes are continued by the loop; a write that makes no progress is an error,
    // otherwise the loop would never end.
    if (n <= 0) throw EWriteError(String(SWriteError));
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const TBytes& buffer, Integer offset, Integer count) {
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.size())
    throw EWriteError(String(SWriteError));
  WriteBuffer(buffer.data() + offset, count);
}

Int64 TStream::CopyFrom(TStream* source, Int64 count, Integer bufferSize) {
  constexpr Integer kMaxBufSize = 0xF000;
  if (count <= 0) {
    // A count of zero or less means the whole source, so it is rewound first. A positive count
    // copies from the current position.
    source->SetPosition(0);
    count = source->Size();
  }
  const Int64 result = count;
  if (bufferSize <= 0) bufferSize = kMaxBufSize;
  // The buffer is never larger than the data: 100000 bytes with the default size go as 61440 and
  // then 38560. An empty source gives a chunk of 0, hence the minimum of one byte in the
  // allocation.
  const auto chunk = static_cast<Integer>(std::min<Int64>(count, bufferSize));
  std::unique_ptr<Byte[]> buffer(new Byte[static_cast<size_t>(std::max(chunk, 1))]);
  while (count > 0) {
    const auto n = static_cast<Integer>(std::min<Int64>(count, chunk));
    source->ReadBuffer(buffer.get(), n);
    WriteBuffer(buffer.get(), n);
    count -= n;
  }
  return result;
}

Int64 TStream::GetSize() {
  // Measures by seeking to the end and then restores the position, so the stream must be seekable.
  const Int64 pos = Seek(0, soCurrent);
  const Int64 size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// ---- THandleStream / TFileStream ----------------------------------------------------------------------------

Integer THandleStream::Read(void* buffer, Integer count) {
  if (count <= 0) return 0;
  ssize_t n;
  do n = ::read(FHandle, buffer, static_cast<size_t>(count));
  while (n < 0 && errno == EINTR);
  // An error is reported as 0 bytes, the same as the end of the file. ReadBuffer turns the
  // shortfall into an exception.
  return n < 0 ? 0 : static_cast<Integer>(n);
}

Integer THandleStream::Write(const void* buffer, Integer count) {
  if (count <= 0) return 0;
  ssize_t n;
  do n = ::write(FHandle, buffer, static_cast<size_t>(count));
  while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<Integer>(n);
}

Int64 THandleStream::Seek(Int64 offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : (origin == soCurrent ? SEEK_CUR : SEEK_END);
  return ::lseek(FHandle, offset, whence);
}

void THandleStream::SetSize(Int64 newSize) {
  // The position ends up at the new size, whether the file shrinks or grows.
  Seek(newSize, soBeginning);
  if (::ftruncate(FHandle, newSize) != 0) RaiseLastOSError();
}

THandle TFileStream::OpenHandle(const String& fileName, Word mode, Cardinal rights) {
  const std::string name = StringToUTF8(fileName);
  // Without explicit rights the usual 0666 is requested, which the process umask then reduces.
  const mode_t perms = rights ? static_cast<mode_t>(rights) : 0666;
  if ((mode & fmCreate) == fmCreate) {
    // Exclusive creation fails when the file already exists; otherwise an existing file is
    // emptied.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | ((mode & fmExclusive) ? O_EXCL : O_TRUNC);
    const THandle handle = ::open(name.c_str(), flags, perms);
    if (handle < 0) {
      // errno is saved before the message is built, since the calls in between may overwrite it.
      const int err = errno;
      throw EFCreateError(u"Cannot create file \"" + ExpandFileName(fileName) + u"\". " + SysErrorMessage(err));
    }
    return handle;
  }
  const int access = (mode & 3) == fmOpenWrite ? O_WRONLY : ((mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY);
  THandle handle = ::open(name.c_str(), access | O_CLOEXEC);
  int err = errno;
  struct stat st;
  // POSIX lets a directory be opened for reading, so success alone does not prove this is a file.
  // That open set no error, so EISDIR is filled in by hand.
  if (handle >= 0 && ::fstat(handle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(handle);  // a folder is not a file
    handle = INVALID_HANDLE_VALUE;
    err = EISDIR;
  }
  if (handle < 0)
    throw EFOpenError(u"Cannot open file \"" + ExpandFileName(fileName) + u"\". " + SysErrorMessage(err));
  return handle;
}

TFileStream::TFileStream(const String& fileName, Word mode, Cardinal rights)
    : THandleStream(OpenHandle(fileName, mode, rights)), FFileName(fileName) {}

TFileStream::~TFileStream() {
  // The handle was opened by this class, so it is closed here.
  if (FHandle >= 0) ::close(FHandle);
}

// ---- TMemoryStream ------------------------------------------------------------------------------------------

Integer TMemoryStream::Read(void* buffer, Integer count) {
  const auto size = static_cast<Int64>(FData.size());
  // The position may lie outside the data after a Seek; such a read returns 0 bytes and does not
  // move it.
  if (FPosition < 0 || count <= 0 || FPosition >= size) return 0;
  const auto n = static_cast<Integer>(std::min<Int64>(count, size - FPosition));
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

Integer TMemoryStream::Write(const void* buffer, Integer count) {
  if (FPosition < 0 || count <= 0) return 0;
  const auto* bytes = static_cast<const Byte*>(buffer);
  const size_t at = static_cast<size_t>(FPosition), n = static_cast<size_t>(count);
  // A position past the end first fills the gap with zeros: writing at 10 into 4 bytes grows the
  // data to 10 before anything is appended.
  if (at > FData.size()) FData.resize(at);
  // What goes past the end is appended, not first filled with zeros and then overwritten.
  const size_t inside = std::min(n, FData.size() - at);
  // With 10 bytes of data, writing 5 at position 8 overwrites 2 and appends 3, giving 13.
  if (inside > 0) std::memcpy(FData.data() + at, bytes, inside);
  FData.insert(FData.end(), bytes + inside, bytes + n);
  FPosition += count;
  return count;
}

// The position is not limited to the data: Read and Write deal with one outside it. An offset from
// the end is negative to reach existing bytes.
Int64 TMemoryStream::Seek(Int64 offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      FPosition = offset;
      break;
    case soCurrent:
      FPosition += offset;
      break;
    case soEnd:
      FPosition = static_cast<Int64>(FData.size()) + offset;
      break;
  }
  return FPosition;
}

void TMemoryStream::SetSize(Int64 newSize) {
  if (newSize < 0) newSize = 0;
  FData.resize(static_cast<size_t>(newSize));
  // Shrinking pulls the position back to the new end; growing leaves it where it is.
  if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::SetCapacity(Int64 value) {
  if (value > static_cast<Int64>(FData.capacity())) FData.reserve(static_cast<size_t>(value));
}

void TMemoryStream::Clear() {
  FData.clear();
  // clear alone keeps the allocation; this asks the vector to give it back.
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  stream->SetPosition(0);
  const Int64 count = stream->Size();
  // Sized beforehand so that ReadBuffer can fill the data directly. The whole source is taken from
  // its start, whatever its position was.
  SetSize(count);
  if (count > 0) stream->ReadBuffer(FData.data(), count);
}

void TMemoryStream::LoadFromFile(const String& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TMemoryStream::SaveToStream(TStream* stream) {
  // Writes the whole content regardless of the current position, which stays unchanged.
  if (!FData.empty()) stream->WriteBuffer(FData.data(), static_cast<Int64>(FData.size()));
}

void TMemoryStream::SaveToFile(const String& fileName) {
  TAtomicFileWriter file(fileName);
  SaveToStream(&file.Stream());
  file.Commit();
}

// ---- TStringStream ------------------------------------------------------------------------------------------

TStringStream::TStringStream() : FEncoding(TEncoding::Default()) {}

TStringStream::TStringStream(StringView s) : TStringStream(s, TEncoding::Default()) {}

TStringStream::TStringStream(StringView s, TEncoding* encoding) : FEncoding(encoding ? encoding : TEncoding::Default()) {
  FEncoding->Encode(s, FData);
}

// Decodes all the data, not just what follows the current position.
String TStringStream::DataString() const { return FEncoding->GetString(FData); }

String TStringStream::ReadString(Integer count) {
  const auto size = static_cast<Int64>(FData.size());
  if (count <= 0 || FPosition < 0 || FPosition >= size) return {};
  // count is in bytes, not characters: in UTF-8 a count of 1 would cut a two-byte character in
  // half. It is limited to what is left.
  const auto n = static_cast<size_t>(std::min<Int64>(count, size - FPosition));
  String r = FEncoding->GetString(FData.data() + FPosition, n);
  FPosition += static_cast<Int64>(n);
  return r;
}

void TStringStream::WriteString(StringView s) { WriteBuffer(FEncoding->GetBytes(s)); }

// ---- THashedStringList --------------------------------------------------------------------------------------

String THashedStringList::Key(StringView s) const {
  if (CaseSensitive() || s.empty()) return String(s);
  // Full case folding, the same rule AnsiCompareText compares by.
  String out(s.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    const int32_t len = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()),
                                      U_FOLD_CASE_DEFAULT, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      // Folding can lengthen text (ß becomes ss), and more than the 8 spare characters may be
      // needed. len then holds the required length, so the second attempt fits.
      out.assign(static_cast<size_t>(len) + 1, u'\0');
      continue;
    }
    if (U_FAILURE(err)) break;
    out.resize(static_cast<size_t>(len));
    return out;
  }
  return AnsiLowerCase(s);
}

void THashedStringList::Changed() {
  // The tables are dropped before the base class raises OnChange, so a handler that searches the
  // list gets current indexes. They also go while events are muted.
  FValueHashValid = false;
  FNameHashValid = false;
  TStringList::Changed();
}

Integer THashedStringList::IndexOf(const String& s) const {
  // Switching the case rule of an unsorted list does not go through Changed, so it is detected
  // here; keys made under the old rule would no longer match.
  if (FHashCaseSensitive != CaseSensitive()) {
    FValueHashValid = FNameHashValid = false;
    FHashCaseSensitive = CaseSensitive();
  }
  if (!FValueHashValid) {
    FValueHash.clear();
    const Integer n = GetCount();
    // emplace keeps the first entry for a key, so duplicates report the lowest index, as a linear
    // search would. The table is filled inside a const method, so threads searching at the same
    // time need a lock.
    for (Integer i = 0; i < n; ++i) FValueHash.emplace(Key(FList[static_cast<size_t>(i)].FString), i);
    FValueHashValid = true;
  }
  const auto it = FValueHash.find(Key(s));
  return it == FValueHash.end() ? -1 : it->second;
}

Integer THashedStringList::IndexOfName(const String& name) const {
  // The name keys also depend on the separator, which can change without any item changing.
  if (FHashCaseSensitive != CaseSensitive() || FHashSeparator != FNameValueSeparator) {
    FValueHashValid = FNameHashValid = false;
    FHashCaseSensitive = CaseSensitive();
    FHashSeparator = FNameValueSeparator;
  }
  if (!FNameHashValid) {
    FNameHash.clear();
    const Integer n = GetCount();
    for (Integer i = 0; i < n; ++i) {
      const String& s = FList[static_cast<size_t>(i)].FString;
      const size_t p = s.find(FNameValueSeparator);
      // Items without a separator have no name and stay out of the table, so they are not found
      // under an empty name.
      if (p != String::npos) FNameHash.emplace(Key(StringView(s).substr(0, p)), i);
    }
    FNameHashValid = true;
  }
  const auto it = FNameHash.find(Key(name));
  return it == FNameHash.end() ? -1 : it->second;
}

}  // namespace Kestrix
