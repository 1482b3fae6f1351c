/*
 * Splits UTF-16 text into words and judges their spelling. SpellWords makes one pass: at each
 * position it first skips a tag, entity or address, then gathers a run of letters and digits and
 * reports it as an offset and a length. TSpellChecker answers for one word at a time, from
 * remembered verdicts first, then the custom words, then the main dictionaries in the order they
 * were added. Loading a dictionary or custom words drops the remembered verdicts, since either can
 * change them.
 */
#include "ZCSpellCheckKit.h"

#include <hunspell.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include "RTL/LazyLibrary.h"

namespace ZCProfessional {

// hunspell opens on the first dictionary a run loads: a host that checks no spelling never maps it.
KX_LAZY_FUNCTION(LibHunspell, Hunspell_create)
KX_LAZY_FUNCTION(LibHunspell, Hunspell_destroy)
KX_LAZY_FUNCTION(LibHunspell, Hunspell_spell)
KX_LAZY_FUNCTION(LibHunspell, Hunspell_get_dic_encoding)

namespace {

bool SpellIsApostrophe(char16_t c) { return c == u'\'' || c == u'\u2019'; }
bool SpellIsAsciiAlnum(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}
bool SpellIsLetterOrDigit(UChar32 c) { return u_isalpha(c) || u_isdigit(c); }
// Where one run of text that may be an address ends and the next begins.
bool SpellIsChunkBoundary(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v' || c == u'<' ||
         c == u'>' || c == u'"' || c == u'\'' || c == u'(' || c == u')' || c == u'[' || c == u']' ||
         c == u'\u00A0';
}

// Only text is folded, and only A to Z, so prefix must be given in lower case.
bool SpellStartsWithIgnoringCase(StringView text, StringView prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A web address ("scheme://", "www.", "mailto:") or an e-mail address (a name, "@", a domain with a dot).
bool SpellLooksLikeAddress(StringView chunk) {
  if (chunk.find(u"://") != StringView::npos) return true;
  if (SpellStartsWithIgnoringCase(chunk, u"www.") || SpellStartsWithIgnoringCase(chunk, u"mailto:")) return true;
  const size_t at = chunk.find(u'@');
  if (at == StringView::npos || at == 0) return false;
  const size_t dot = chunk.find(u'.', at + 2);
  return dot != StringView::npos && dot + 1 < chunk.size();
}

}  // namespace

void SpellWords(StringView text, const TSpellFilters& filters, const std::function<void(size_t, size_t)>& visit) {
  const size_t n = text.size();
  size_t i = 0;
  size_t addressTestedTo = 0;  // the end of the last run tested as an address
  bool tagsCannotClose = false;  // no ">" after this point: no later "<" starts a tag
  while (i < n) {
    const char16_t ch = text[i];
    // The character after "<" must be able to open a tag, so the "<" of "a < b" stays plain text.
    if (filters.HTML && ch == u'<' && !tagsCannotClose && i + 1 < n &&
        (SpellIsAsciiAlnum(text[i + 1]) || text[i + 1] == u'/' || text[i + 1] == u'!' || text[i + 1] == u'?')) {
      const size_t close = text.find(u'>', i + 1);
      if (close != StringView::npos) {
        i = close + 1;
        continue;
      }
      // One failed search holds for the rest of the text; without the flag each later "<" would
      // scan to the end again.
      tagsCannotClose = true;
    }
    if (filters.HTML && ch == u'&') {
      size_t j = i + 1;
      // Takes named and numeric entities: for "&#160;" j is 2, k stops at 5 on the ";" and i moves
      // to 6. Without the ";" nothing is skipped, and the name is read as a word.
      if (j < n && text[j] == u'#') ++j;
      size_t k = j;
      while (k < n && k - j < 32 && SpellIsAsciiAlnum(text[k])) ++k;
      if (k > j && k < n && text[k] == u';') {
        i = k + 1;
        continue;
      }
    }
    if (filters.URL && i >= addressTestedTo && !SpellIsChunkBoundary(ch) && (i == 0 || SpellIsChunkBoundary(text[i - 1]))) {
      size_t end = i;
      while (end < n && !SpellIsChunkBoundary(text[end])) ++end;
      addressTestedTo = end;
      if (SpellLooksLikeAddress(text.substr(i, end - i))) {
        i = end;
        continue;
      }
    }
    size_t next = i;
    UChar32 c = 0;
    U16_NEXT(text.data(), next, n, c);
    if (!SpellIsLetterOrDigit(c)) {
      i = next;
      continue;
    }
    const size_t start = i;
    bool digits = false, lower = false, upper = false;
    while (i < n) {
      next = i;
      U16_NEXT(text.data(), next, n, c);
      // A non-spacing mark continues a word but cannot start one, so an "e" followed by a separate
      // accent stays in one piece.
      if (SpellIsLetterOrDigit(c) || (i > start && u_charType(c) == U_NON_SPACING_MARK)) {
        digits = digits || u_isdigit(c);
        lower = lower || u_islower(c);
        upper = upper || u_isupper(c);
        i = next;
        continue;
      }
      // An apostrophe inside a word ("don't") belongs to it; one at its end does not.
      if (SpellIsApostrophe(text[i]) && i + 1 < n) {
        size_t after = i + 1;
        UChar32 d = 0;
        U16_NEXT(text.data(), after, n, d);
        if (SpellIsLetterOrDigit(d)) {
          i += 1;
          continue;
        }
      }
      break;
    }
    // i already stands past the word, so continue drops it without reading it again.
    if (filters.Numbers && digits) continue;
    // Letters without case set neither flag, so words in such scripts are still visited.
    if (filters.Uppercase && upper && !lower) continue;
    visit(start, i - start);
  }
}

bool TSpellTextLess::operator()(const String& a, const String& b) const { return AnsiCompareText(a, b) < 0; }

std::vector<String> SpellWordListLines(const String& text, bool comments) {
  std::vector<String> words;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of(u"\r\n", at);
    if (end == String::npos) end = text.size();
    const String line = Trim(StringView(text).substr(at, end - at));
    if (!line.empty() && !(comments && line[0] == u'#')) words.push_back(line);
    if (end >= text.size()) break;
    // CR LF counts as one line end: in "a\r\nb" end is 1 and at becomes 3.
    at = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
  }
  return words;
}

std::string SpellWordFileBytes(const TSpellWordSet& words) {
  std::string bytes = "\xEF\xBB\xBF";
  for (const String& word : words) bytes += ToUTF8(word) + "\r\n";
  return bytes;
}

// Owns both handles and copes with either missing, which lets AddMainDictionary throw halfway
// without leaking.
struct TSpellChecker::TMainDictionary {
  Hunhandle* Handle = nullptr;
  UConverter* Converter = nullptr;  // nil for a UTF-8 dictionary
  ~TMainDictionary() {
    if (Handle) Hunspell_destroy(Handle);
    if (Converter) ucnv_close(Converter);
  }
  // The word in the dictionary's character set; a character the set lacks becomes its substitute, which no
  // word of the dictionary holds.
  std::string Encode(const String& word) const {
    if (!Converter) return ToUTF8(word);
    // Room for the largest encoding of each UTF-16 unit plus a terminator: five letters in a
    // single-byte set get 6 bytes, cut to 5 below. A failed conversion yields an empty string.
    std::string bytes(word.size() * static_cast<size_t>(ucnv_getMaxCharSize(Converter)) + 1, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(Converter, bytes.data(), static_cast<int32_t>(bytes.size()), word.data(),
                                      static_cast<int32_t>(word.size()), &status);
    bytes.resize(U_FAILURE(status) ? 0 : static_cast<size_t>(n));
    return bytes;
  }
};

// Defined here, where TMainDictionary is complete, because the unique_ptr members must be able to
// delete it.
TSpellChecker::TSpellChecker() = default;
TSpellChecker::~TSpellChecker() = default;

void TSpellChecker::AddMainDictionary(const String& affFile, const String& dicFile) {
  auto dictionary = std::make_unique<TMainDictionary>();
  dictionary->Handle = Hunspell_create(ToUTF8(affFile).c_str(), ToUTF8(dicFile).c_str());
  if (!dictionary->Handle) throw Exception(u"Unable to load dictionary: " + dicFile);
  const std::string charset = Hunspell_get_dic_encoding(dictionary->Handle) ? Hunspell_get_dic_encoding(dictionary->Handle) : "ISO8859-1";
  UErrorCode status = U_ZERO_ERROR;
  dictionary->Converter = ucnv_open(charset.c_str(), &status);
  if (U_FAILURE(status) || !dictionary->Converter)
    throw Exception(u"Unknown character set " + FromUTF8(charset) + u" of dictionary " + dicFile);
  // The comparison ignores case and hyphens, so "utf8" matches as well. The null left behind is
  // what tells Encode to pass UTF-8 straight through.
  if (ucnv_compareNames(ucnv_getName(dictionary->Converter, &status), "UTF-8") == 0) {
    ucnv_close(dictionary->Converter);
    dictionary->Converter = nullptr;
  }
  FMain.push_back(std::move(dictionary));
  FKnown.clear();
}

void TSpellChecker::AddCustomWords(const String& text) {
  // Folded the same way as in Check; the two must agree or custom words stop matching.
  for (const String& word : SpellWordListLines(text, true)) FCustom.insert(AnsiLowerCase(word));
  FKnown.clear();
}

// Keyed by the exact spelling, because hunspell can judge "Paris" and "paris" differently.
bool TSpellChecker::WordAcceptable(const String& word) {
  // A text repeats its words: each is looked up once.
  auto it = FKnown.find(word);
  if (it != FKnown.end()) return it->second;
  const bool known = Check(word);
  FKnown.emplace(word, known);
  return known;
}

bool TSpellChecker::Check(const String& word) {
  if (!FCustom.empty() && FCustom.count(AnsiLowerCase(word))) return true;
  for (const auto& dictionary : FMain)
    if (Hunspell_spell(dictionary->Handle, dictionary->Encode(word).c_str())) return true;
  return false;
}

}  // namespace ZCProfessional
