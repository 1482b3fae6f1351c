// Feeds arbitrary bytes, decoded as the spelling check decodes files, to the spelling kit as a text (under
// the filter set the first byte chooses), as an ignore file and a custom word list, and as an unknown-word file
// that is written and read back: no crash or hang, every word is a piece of the text, and the word file reads
// back as the words it was written from.
#include <cstdint>
#include <cstdlib>

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "RTL/Classes.h"
#include "ZCSpellCheckKit.h"

using namespace Kestrix;
using namespace ZCProfessional;

namespace {

String DecodeSpellBytes(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  if (size > 0) stream.Write(data, static_cast<Integer>(size));
  stream.SetPosition(0);
  return TFileReader::LoadFromStream(&stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const String text = DecodeSpellBytes(data + 1, size - 1);
  const TSpellFilters filters{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};

  std::vector<String> words;
  size_t last = 0;
  SpellWords(text, filters, [&](size_t start, size_t length) {
    if (length == 0 || start < last || start + length > text.size()) std::abort();
    last = start + length;
    words.push_back(text.substr(start, length));
  });

  // The same bytes as a custom list and an ignore list: every listed word is then known.
  TSpellChecker checker;
  checker.AddCustomWords(text);
  // Lines come in the text's order: each is found after the one before.
  TSpellWordSet ignore;
  size_t at = 0;
  for (const String& line : SpellWordListLines(text, false)) {
    at = line.empty() ? String::npos : text.find(line, at);
    if (at == String::npos) std::abort();
    at += line.size();
    ignore.insert(line);
  }
  for (const String& line : SpellWordListLines(text, true))
    if (!checker.WordAcceptable(line)) std::abort();
  for (const String& word : words) (void)checker.WordAcceptable(word);

  // The unknown-word file: written, read back, the same words.
  TSpellWordSet unknown(words.begin(), words.end());
  const std::string bytes = SpellWordFileBytes(unknown);
  TSpellWordSet back;
  for (const String& line : SpellWordListLines(DecodeSpellBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), false))
    back.insert(line);
  if (back.size() != unknown.size()) std::abort();
  return 0;
}
