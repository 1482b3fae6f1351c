/*
 * Decodes the bytes of a stream into a character buffer and serves single characters, blocks,
 * lines and the whole text from it. Reads go through EndOfStream or Need, which run FillBuffer
 * until enough characters are held or a stream read yields no bytes. The first non-empty fill also
 * settles the encoding and skips a leading preamble. Consuming only moves a start offset;
 * TrimBuffer later drops what lies before it. After Close there is no buffer, and reads report the
 * end of data.
 */
#include "Core/Classes/Kestrix.Core.Classes.StreamReader.h"

#include <algorithm>
#include <cstring>

#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

constexpr Integer kMinBufferSize = 128;
// Also the spare room behind a block: FillBuffer may read up to this many single bytes past
// FBufferSize to complete a character.
constexpr size_t kMaxCharBytes = 4;

[[noreturn]] void ParamIsNil(const char16_t* name) {
  throw EArgumentNilException(u"Parameter " + String(name) + u" cannot be nil");
}

}  // namespace

// ---- TBufferedData ------------------------------------------------------------------------------------------

void TStreamReader::TBufferedData::MoveArray(Integer count, TCharArray& buffer, Integer index) {
  if (count <= 0) return;
  std::copy_n(FData.begin() + static_cast<std::ptrdiff_t>(FStart), count, buffer.begin() + index);
  FStart += static_cast<size_t>(count);
}

// ReadLine passes a larger advance to swallow the line break: for "ab" CR LF it asks for count 2
// and advance 4. The min keeps FStart within FData, since Length() subtracts it from the size.
String TStreamReader::TBufferedData::MoveString(Integer count, Integer advance) {
  String r = FData.substr(FStart, static_cast<size_t>(count));
  FStart = std::min(FData.size(), FStart + static_cast<size_t>(advance));
  return r;
}

// The size tested includes consumed characters. Waiting until it exceeds FBufferSize avoids moving
// the remaining text on every small read.
void TStreamReader::TBufferedData::TrimBuffer() {
  if (FData.size() > static_cast<size_t>(FBufferSize)) {
    FData.erase(0, FStart);
    FStart = 0;
  }
}

// ---- TStreamReader ------------------------------------------------------------------------------------------

TStreamReader::TStreamReader(TStream* stream) : TStreamReader(stream, TEncoding::UTF8(), true) {}

TStreamReader::TStreamReader(TStream* stream, bool detectBOM) : TStreamReader(stream, TEncoding::UTF8(), detectBOM) {}

TStreamReader::TStreamReader(TStream* stream, TEncoding* encoding, bool detectBOM, Integer bufferSize) {
  if (!stream) ParamIsNil(u"Stream");
  Init(stream, encoding, detectBOM, bufferSize);
}

TStreamReader::TStreamReader(const String& fileName) : TStreamReader(fileName, TEncoding::UTF8(), true) {}

TStreamReader::TStreamReader(const String& fileName, bool detectBOM)
    : TStreamReader(fileName, TEncoding::UTF8(), detectBOM) {}

TStreamReader::TStreamReader(const String& fileName, TEncoding* encoding, bool detectBOM, Integer bufferSize) {
  // Checked before the file is opened: if Init threw instead, the new stream would have no owner,
  // because a destructor does not run for a constructor that throws.
  if (!encoding) ParamIsNil(u"Encoding");
  Init(new TFileStream(fileName, fmOpenRead | fmShareDenyWrite), encoding, detectBOM, bufferSize);
  FOwnsStream = true;
}

void TStreamReader::Init(TStream* stream, TEncoding* encoding, bool detectBOM, Integer bufferSize) {
  if (!encoding) ParamIsNil(u"Encoding");
  FBufferSize = std::max(bufferSize, kMinBufferSize);
  FDetectBOM = detectBOM;
  FEncoding = encoding;
  // Exactly one of the two is pending for the first block: detecting the encoding, or skipping the
  // preamble of the given one.
  FSkipPreamble = !detectBOM;
  FStream = stream;
  FBufferedData = std::make_unique<TBufferedData>(FBufferSize);
  FNoDataInStream = false;
}

TStreamReader::~TStreamReader() { Close(); }

void TStreamReader::Close() {
  // A stream passed in by the caller is freed only after OwnStream(). The fields are cleared next,
  // so a second Close, such as the destructor's, finds nothing to free.
  if (FOwnsStream && FStream) FStream->Free();
  FOwnsStream = false;
  FStream = nullptr;
  FBufferedData.reset();
  FNoDataInStream = true;
}

void TStreamReader::FillBuffer() {
  // Characters a caller has consumed are dropped first, so that reading one character at a time does not
  // keep the whole text.
  FBufferedData->TrimBuffer();
  TBytes bytes(static_cast<size_t>(FBufferSize) + kMaxCharBytes);
  size_t count = static_cast<size_t>(std::max(FStream->Read(bytes.data(), FBufferSize), 0));
  if (count == 0) {
    FNoDataInStream = true;
    return;
  }

  size_t start = 0;
  if (FDetectBOM) {
    TEncoding* found = nullptr;
    start = static_cast<size_t>(TEncoding::GetBufferEncoding(bytes.data(), count, found, FEncoding));
    FEncoding = found;
    FDetectBOM = false;
  } else if (FSkipPreamble) {
    // A preamble counts only at the very start, so the flag is cleared whether or not it matched;
    // the same bytes later are text.
    const TBytes preamble = FEncoding->GetPreamble();
    if (!preamble.empty() && count >= preamble.size() &&
        std::memcmp(bytes.data(), preamble.data(), preamble.size()) == 0)
      start = preamble.size();
    FSkipPreamble = false;
  }

  // If a 128-byte UTF-8 block ends with two bytes of a three-byte character, tail is 2, the stream
  // goes back by 2 and 126 bytes are decoded. When the tail is all there is, going back would read
  // the same bytes forever, hence the other branch.
  size_t tail = FEncoding->IncompleteTail(bytes.data() + start, count - start);
  if (tail > 0 && tail < count - start) {
    // The cut character goes back to the stream and is read whole with the next fill.
    FStream->Seek(-static_cast<Int64>(tail), soCurrent);
    count -= tail;
  } else {
    // Nothing complete before it: read on byte by byte until the character is whole or the data ends.
    for (size_t extra = 0; tail > 0 && extra < kMaxCharBytes; ++extra) {
      if (FStream->Read(bytes.data() + count, 1) != 1) break;
      ++count;
      tail = FEncoding->IncompleteTail(bytes.data() + start, count - start);
    }
  }
  FBufferedData->Append(FEncoding->GetString(bytes.data() + start, count - start));
}

// Loops on the length, since a fill may add nothing, as with a block holding only a preamble.
// Callers must still check the length, which can stay below count at the end of data.
void TStreamReader::Need(Integer count) {
  while (FBufferedData->Length() < count && !FNoDataInStream) FillBuffer();
}

// May read from the stream. The read methods call it first because PeekChar and MoveChar do not
// check for an empty buffer.
bool TStreamReader::EndOfStream() {
  if (!FBufferedData) return true;
  Need(1);
  return FBufferedData->Length() == 0;
}

Integer TStreamReader::Peek() {
  if (EndOfStream()) return -1;
  return FBufferedData->PeekChar();
}

Integer TStreamReader::Read() {
  if (EndOfStream()) return -1;
  return FBufferedData->MoveChar();
}

Integer TStreamReader::Read(TCharArray& buffer, Integer index, Integer count) {
  // The sum is formed in size_t so that a large index and count cannot overflow Integer.
  if (index < 0 || count < 0 || static_cast<size_t>(index) + static_cast<size_t>(count) > buffer.size())
    throw EArgumentOutOfRangeException(u"Argument out of range");
  if (EndOfStream()) return -1;
  Need(count);
  const Integer n = std::min(count, FBufferedData->Length());
  FBufferedData->MoveArray(n, buffer, index);
  FBufferedData->TrimBuffer();
  return n;
}

String TStreamReader::ReadLine() {
  if (EndOfStream()) return {};
  // Counts the line's characters from the current start. An empty line and the end of data both
  // return an empty text; only EndOfStream tells them apart.
  Integer scanned = 0;
  Integer breakLength = 0;
  for (;;) {
    // Two characters ahead, so that the LF of a CR LF is seen even when a fill ends at the CR.
    Need(scanned + 2);
    if (scanned >= FBufferedData->Length()) break;
    const Char c = FBufferedData->GetChars(scanned);
    if (c == u'\n') {
      breakLength = 1;
      break;
    }
    if (c == u'\r') {
      breakLength = scanned + 1 < FBufferedData->Length() && FBufferedData->GetChars(scanned + 1) == u'\n' ? 2 : 1;
      break;
    }
    ++scanned;
  }
  String line = FBufferedData->MoveString(scanned, scanned + breakLength);
  FBufferedData->TrimBuffer();
  return line;
}

String TStreamReader::ReadToEnd() {
  if (EndOfStream()) return {};
  while (!FNoDataInStream) FillBuffer();
  const Integer n = FBufferedData->Length();
  String r = FBufferedData->MoveString(n, n);
  FBufferedData->Clear();
  return r;
}

// The stream is not moved back, so characters already decoded but unread are lost. Clearing the
// flag lets the next read try the stream again.
void TStreamReader::DiscardBufferedData() {
  if (FBufferedData) FBufferedData->Clear();
  FNoDataInStream = false;
}

void TStreamReader::Rewind() {
  if (!FBufferedData) return;
  DiscardBufferedData();
  // Once detection has run it is not repeated: FEncoding keeps the encoding found, and only its
  // preamble is skipped again.
  FSkipPreamble = !FDetectBOM;
  FStream->SetPosition(0);
}

}  // namespace Kestrix
