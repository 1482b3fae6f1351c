// The spelling kit of the Spelling Check action: the words of a text with the filters for tags, addresses,
// numbers and capitals, the word lists, and the dictionaries (hunspell main dictionaries, opened on first use,
// and plain custom word lists).
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "RTL/SysUtils.h"

namespace ZCProfessional {

using namespace Kestrix;

struct TSpellFilters {
  bool HTML = true;       // tags and entities
  bool URL = true;        // web and e-mail addresses
  bool Numbers = true;    // words with digits
  bool Uppercase = false; // words wholly in capitals
};

// Calls visit (start, length) for each word of text in order, in UTF-16 units from 0: runs of letters and
// digits with apostrophes inside them, less what the filters skip. Linear in the text's length.
void SpellWords(StringView text, const TSpellFilters& filters, const std::function<void(size_t, size_t)>& visit);

// Word lists ordered and compared ignoring case; a word is held once.
struct TSpellTextLess {
  bool operator()(const String& a, const String& b) const;
};
using TSpellWordSet = std::set<String, TSpellTextLess>;

// The words of a word-list text, one per line, blanks trimmed, empty lines left out; with comments, lines
// starting with "#" too.
std::vector<String> SpellWordListLines(const String& text, bool comments);
// The unknown-word file: UTF-8 with a byte-order mark, a word and CR LF per line.
std::string SpellWordFileBytes(const TSpellWordSet& words);

// The dictionaries of one run. A word is acceptable when any main dictionary accepts it (in that dictionary's
// encoding) or a custom list holds it (ignoring case).
class TSpellChecker {
 public:
  TSpellChecker();
  ~TSpellChecker();
  TSpellChecker(const TSpellChecker&) = delete;
  TSpellChecker& operator=(const TSpellChecker&) = delete;

  // Raises when hunspell cannot be opened or the dictionary's encoding is not known.
  void AddMainDictionary(const String& affFile, const String& dicFile);
  void AddCustomWords(const String& text);
  bool HasMainDictionary() const { return !FMain.empty(); }
  bool WordAcceptable(const String& word);

 private:
  struct TMainDictionary;
  bool Check(const String& word);
  std::vector<std::unique_ptr<TMainDictionary>> FMain;
  std::unordered_set<String> FCustom;  // folded
  std::unordered_map<String, bool> FKnown;
};

}  // namespace ZCProfessional
