/*
 * Hands out text one character at a time and keeps count of position, line and column, over a
 * string in memory or a byte stream. Read returns the current character and makes the next one
 * current. The string reader indexes its text directly, while the stream reader fills FBuffer
 * through DecodeChunk whenever its constructor, Read or Peek runs out of characters. Counting
 * starts at 1, and empty input leaves the counters at -1 with the end flag set. Each reader holds
 * one saved position, which a restore uses up.
 */
#include "Libraries/YAML/Kestrix.YAML.IO.h"

#include "RTL/Classes.h"
#include "RTL/Encoding.h"

namespace Kestrix {

namespace {
// Both readers skip alike: Read count times, stopping after a read that gave #0.
Char SkipChars(IInputReader& reader, Integer count) {
  // The result is the last character read, so skipping 3 over "---" gives the third dash, and a
  // count of 0 gives #0.
  if (count < 0) throw EArgumentException(u"Input reader cannot read backwards");
  Char last = 0;
  for (Integer i = 0; i < count; ++i) {
    last = reader.Read();
    if (last == 0) break;
  }
  return last;
}
}  // namespace

// ---- string reader -----------------------------------------------------------------------------------------

TStringInputReader::TStringInputReader(String input) : FOwned(std::move(input)), FInput(FOwned) { Start(); }

TStringInputReader::TStringInputReader(StringView input, TBorrowed) : FInput(input) { Start(); }

void TStringInputReader::Start() {
  FLength = static_cast<Integer>(FInput.size());
  if (FLength > 0) {
    FPosition = FLine = FColumn = 1;
    FIsAtEnd = false;
  }
}

Char TStringInputReader::GetPrevious() {
  // FPosition counts from 1 and the view from 0: at position 3 the previous character sits at
  // index 1.
  if (FPosition > 1 && !FIsAtEnd) return FInput[static_cast<size_t>(FPosition - 2)];
  return 0;
}

Char TStringInputReader::Skip(Integer count) {
  return SkipChars(*this, count);
}

void TStringInputReader::SavePosition() {
  // A second save replaces the first here, whereas the stream reader throws.
  FHasSaved = true;
  FSavedPosition = FPosition;
  FSavedLine = FLine;
  FSavedColumn = FColumn;
  FSavedIsAtEnd = FIsAtEnd;
}

void TStringInputReader::RestorePosition() {
  if (!FHasSaved) throw Exception(u"No saved position");
  FPosition = FSavedPosition;
  FLine = FSavedLine;
  FColumn = FSavedColumn;
  FIsAtEnd = FSavedIsAtEnd;
  FHasSaved = false;
}

// ---- stream reader -----------------------------------------------------------------------------------------

TStreamInputReader::TStreamInputReader(TStream* stream, bool ownsStream)
    : FStream(stream), FEncoding(TEncoding::UTF8()), FOwnsStream(ownsStream) {
  if (!stream) throw EArgumentNilException(u"Parameter Stream cannot be nil");
  try {
    // A successful decode may still add no character, for instance while too few bytes are there
    // to judge a byte order mark, hence the loop.
    while (FBufferStart >= FBuffer.size() && DecodeChunk()) {
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so an owned stream has to be freed
    // here.
    if (FOwnsStream) delete FStream;
    throw;
  }
  if (FBufferStart < FBuffer.size()) {
    FCurrentChar = FBuffer[FBufferStart++];
    FPosition = FLine = FColumn = 1;
    FAtEnd = false;
  }
}

TStreamInputReader::~TStreamInputReader() {
  if (FOwnsStream) delete FStream;
}

// Decodes the next block; false once the stream has nothing more.
bool TStreamInputReader::DecodeChunk() {
  if (FNoDataInStream) return false;
  TBytes bytes(FPending);
  const size_t carried = bytes.size();
  bytes.resize(carried + ChunkSize);
  const Integer got = FStream->Read(bytes.data() + carried, ChunkSize);
  bytes.resize(carried + static_cast<size_t>(got > 0 ? got : 0));
  FPending.clear();
  if (got <= 0) FNoDataInStream = true;
  size_t skip = 0;
  if (FDetectBOM) {
    // A mark may only be recognised once enough bytes are there to tell.
    if (!FNoDataInStream && bytes.size() < 3) {
      // Still true although nothing was decoded: the bytes wait in FPending and the caller's loop
      // asks again.
      FPending = bytes;
      return true;
    }
    FDetectBOM = false;
    TEncoding* detected = nullptr;
    skip = static_cast<size_t>(TEncoding::GetBufferEncoding(bytes.data(), bytes.size(), detected, TEncoding::UTF8()));
    FEncoding = detected ? detected : TEncoding::UTF8();
  }
  size_t usable = bytes.size();
  if (!FNoDataInStream) {
    // A character cut by the block end waits for its remaining bytes. If a block ends in E2 82,
    // the first two bytes of a three-byte UTF-8 character, both go to FPending and are decoded
    // together with the next block.
    const size_t tail = FEncoding->IncompleteTail(bytes.data() + skip, usable - skip);
    FPending.assign(bytes.end() - static_cast<std::ptrdiff_t>(tail), bytes.end());
    usable -= tail;
  }
  if (usable > skip) FBuffer += FEncoding->GetString(bytes.data() + skip, usable - skip);
  // The read that meets the end may still decode carried bytes.
  return !FNoDataInStream || usable > skip;
}

void TStreamInputReader::Compact() {
  // A saved position holds an index into FBuffer, which erasing the front would shift.
  if (FHasSaved || FBufferStart <= static_cast<size_t>(ChunkSize)) return;
  FBuffer.erase(0, FBufferStart);
  FBufferStart = 0;
}

Char TStreamInputReader::Read() {
  const Char result = FCurrentChar;
  if (FAtEnd) return result;
  FPreviousChar = FCurrentChar;
  // Only here may consumed characters go: a look ahead holds an index into the buffer.
  if (FBufferStart >= FBuffer.size()) Compact();
  while (FBufferStart >= FBuffer.size()) {
    if (!DecodeChunk() && FBufferStart >= FBuffer.size()) {
      FAtEnd = true;
      FCurrentChar = 0;
      return result;
    }
  }
  FCurrentChar = FBuffer[FBufferStart++];
  ++FPosition;
  // The counters describe the new current character. After CR LF the line goes up once, when the
  // character behind the LF becomes current; a lone CR ends a line too.
  if (FPreviousChar == u'\n' || (FPreviousChar == u'\r' && FCurrentChar != u'\n')) {
    ++FLine;
    FColumn = 1;
  } else if (FCurrentChar != u'\r') {
    ++FColumn;
  }
  return result;
}

Char TStreamInputReader::Skip(Integer count) {
  return SkipChars(*this, count);
}

Char TStreamInputReader::Peek(Integer distance) {
  if (distance < 0 || FAtEnd) return 0;
  if (distance == 0) return FCurrentChar;
  // FBufferStart already points behind the current character: with FBufferStart at 5, distance 1
  // is index 5 and distance 2 is index 6.
  const size_t index = FBufferStart + static_cast<size_t>(distance) - 1;
  while (index >= FBuffer.size()) {
    if (!DecodeChunk() && index >= FBuffer.size()) return 0;
  }
  return FBuffer[index];
}

void TStreamInputReader::SavePosition() {
  if (FHasSaved) throw Exception(u"Nested save detected - not supported");
  FSaved = TState{FPosition, FLine, FColumn, FCurrentChar, FPreviousChar, FAtEnd, FBufferStart};
  FHasSaved = true;
}

void TStreamInputReader::RestorePosition() {
  if (!FHasSaved) throw Exception(u"No saved position");
  FPosition = FSaved.Position;
  FLine = FSaved.Line;
  FColumn = FSaved.Column;
  FCurrentChar = FSaved.Current;
  FPreviousChar = FSaved.Previous;
  FAtEnd = FSaved.AtEnd;
  FBufferStart = FSaved.BufferStart;
  FHasSaved = false;
}

// Other programs may read the file but not write to it while the reader lives. The base class owns
// the stream and deletes it.
TFileInputReader::TFileInputReader(const String& fileName)
    : TStreamInputReader(new TFileStream(fileName, fmOpenRead | fmShareDenyWrite), true) {}

Ref<IInputReader> TInputReaderFactory::CreateFromString(const String& text) {
  return Ref<IInputReader>(New<TStringInputReader>(text));
}

Ref<IInputReader> TInputReaderFactory::CreateOverString(StringView text) {
  return Ref<IInputReader>(New<TStringInputReader>(text, TStringInputReader::TBorrowed{}));
}

// The stream stays the caller's and must outlive the reader.
Ref<IInputReader> TInputReaderFactory::CreateFromStream(TStream* stream) {
  return Ref<IInputReader>(New<TStreamInputReader>(stream));
}

Ref<IInputReader> TInputReaderFactory::CreateFromFile(const String& fileName) {
  return Ref<IInputReader>(New<TFileInputReader>(fileName));
}

}  // namespace Kestrix
