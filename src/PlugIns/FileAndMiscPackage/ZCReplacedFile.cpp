/*
 * Collects text in FUnits and, whenever a block is full, encodes it and writes it through a single
 * writer made on first need. The first failure stays in FError; later blocks are then dropped
 * unwritten until Commit raises it.
 */
#include "ZCReplacedFile.h"

#include <algorithm>

#include "RTL/Encoding.h"

namespace ZCFile {

namespace {
constexpr size_t cUnits = 1 << 18;
}  // namespace

TReplacedFile::TReplacedFile(const String& path, TEncoding* encoding, bool bom)
    : FPath(path), FEncoding(encoding ? encoding : TEncoding::Unicode()) {
  if (bom) FBytes = FEncoding->GetPreamble();
}

TReplacedFile::~TReplacedFile() = default;

void TReplacedFile::Add(StringView text) {
  while (!text.empty()) {
    // With 262,000 units held, a text of 1,000 first gives 144, which fills the block, and the
    // other 856 after it is encoded.
    const size_t n = std::min(text.size(), cUnits - std::min(cUnits, FUnits.size()));
    FUnits.append(text.substr(0, n));
    text.remove_prefix(n);
    if (FUnits.size() >= cUnits) Encode(false);
  }
}

bool TReplacedFile::WritesInPlace() {
  const TAtomicFileWriter* writer = Writer();
  return writer && writer->InPlace();
}

void TReplacedFile::Commit() {
  // Runs even when no text came, so the writer is made and an empty result still replaces the
  // file.
  Encode(true);
  if (TAtomicFileWriter* writer = Writer()) try {
      writer->Commit();
    } catch (const Exception& e) {
      FError = e.Message();
    }
  if (!FError.empty()) throw Exception(FError);
}

// Nil once a failure is kept.
TAtomicFileWriter* TReplacedFile::Writer() {
  if (!FError.empty()) return nullptr;
  if (!FWriter) try {
      FWriter = std::make_unique<TAtomicFileWriter>(FPath);
    } catch (const Exception& e) {
      FError = e.Message();
      return nullptr;
    }
  return FWriter.get();
}

// A high surrogate at the end waits for its pair, which the next text brings.
void TReplacedFile::Encode(bool last) {
  size_t n = FUnits.size();
  if (!last && n > 0 && (FUnits[n - 1] & 0xFC00) == 0xD800) --n;
  if (TAtomicFileWriter* writer = Writer()) try {
      FEncoding->Encode(StringView(FUnits).substr(0, n), FBytes);
      writer->Write(FBytes.data(), FBytes.size());
    } catch (const Exception& e) {
      FError = e.Message();
    }
  // Emptied after a failure too: a block left full would make n zero in Add, whose loop would then
  // never end.
  FBytes.clear();
  FUnits.erase(0, n);
}

}  // namespace ZCFile
