/*
 * Walks a shared, unchanging UTF-16 text with a 1-based offset and a line number that are moved
 * and saved together. SetContent loads the text and resets both; the constructors and factories
 * all go through it. Read is the forward step on which Peek and ReadTo are built, Peek putting
 * offset and line back afterwards.
 */
#include "Lexing/Kestrix.Lexing.TextReader.h"

#include <climits>

#include "RTL/Classes.h"
#include "RTL/Encoding.h"

namespace Kestrix {

namespace {
[[noreturn]] void NotImplemented() { throw Exception(u"Not Implemented!"); }
}  // namespace

TTextReader::TTextReader(const String& text) { SetContent(text); }

// The delegated constructor resets offset and line, so the given values must be set after it. An
// offset outside the text makes Read return 0.
TTextReader::TTextReader(const String& text, Integer line, Integer offset) : TTextReader(text) {
  FLine = line;
  FPosition = offset;
}

ITextReaderRef TTextReader::Create(const String& text) { return ITextReaderRef(New<TTextReader>(text)); }

ITextReaderRef TTextReader::Create(const String& text, Integer line, Integer offset) {
  return ITextReaderRef(New<TTextReader>(text, line, offset));
}

ITextReaderRef TTextReader::Create(TStream& stream) {
  const Int64 left = stream.Size() - stream.Position();
  TBytes bytes(static_cast<size_t>(left > 0 ? left : 0));
  if (!bytes.empty()) bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), static_cast<Integer>(bytes.size()))));
  TEncoding* encoding = nullptr;
  const Integer bom = TEncoding::GetBufferEncoding(bytes, encoding);
  // The mark's length is skipped so that it does not become the first character: a UTF-8 mark is 3
  // bytes, so decoding starts at index 3.
  return Create(encoding->GetString(bytes.data() + bom, bytes.size() - static_cast<size_t>(bom)));
}

void TTextReader::SetContent(const String& value) {
  // Offsets are 32-bit; a longer text is cut rather than overflowing them.
  const size_t limit = static_cast<size_t>(INT_MAX - 2);
  FString = std::make_shared<const String>(value.size() > limit ? value.substr(0, limit) : value);
  FLength = static_cast<Integer>(FString->size());
  FPosition = FLength == 0 ? -1 : 1;
  FLine = 1;
}

// The count is clipped at the end of the text by substr: with 5 characters, index 4 and count 10
// give the last 2.
String TTextReader::SubString(Integer index, Integer count) const {
  if (index < 1 || index > FLength || count <= 0) return {};
  return FString->substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

Char TTextReader::Current() const { return InText(FPosition) ? (*FString)[FPosition - 1] : Char(0); }

Char TTextReader::Read() {
  if (!InText(FPosition)) return 0;
  const Char c = (*FString)[FPosition - 1];
  ++FPosition;
  if (c == 13) ++FLine;
  return c;
}

Char TTextReader::Peek() {
  const Integer position = FPosition, line = FLine;
  const Char c = Read();
  FPosition = position;
  FLine = line;
  return c;
}

// The result is the last character read: at offset 3, a count of 2 gives the character at offset
// 4. A count of 0 or less gives 0.
Char TTextReader::Peek(Integer count) {
  const Integer position = FPosition, line = FLine;
  Char c = 0;
  for (Integer i = 0; i < count; ++i) c = Read();
  FPosition = position;
  FLine = line;
  return c;
}

Char TTextReader::ReadReverse() {
  if (FLength == 0 || FPosition <= 0 || FPosition > FLength) return 0;
  const Char c = (*FString)[FPosition - 1];
  --FPosition;
  if (c == 10) --FLine;
  return c;
}

Char TTextReader::PeekReverse(Integer count) const {
  const Int64 index = static_cast<Int64>(FPosition) - count - 1;
  if (FLength == 0 || index < 1 || index > FLength) return 0;
  return (*FString)[static_cast<size_t>(index - 1)];
}

bool TTextReader::Pop() {
  if (FStack.empty()) return false;
  FPosition = FStack.back().Position;
  FLine = FStack.back().Line;
  FStack.pop_back();
  return true;
}

// Each Pop overwrites the one before, so the reader ends at the oldest saved place: after pushes
// at 3 and 8 it returns to 3.
bool TTextReader::PopAll() {
  bool result = false;
  while (!FStack.empty()) result = Pop();
  return result;
}

void TTextReader::Drop() {
  if (!FStack.empty()) FStack.pop_back();
}

// A match is consumed, leaving the offset just after it; without one the reader stays where the
// search ended.
bool TTextReader::ReadTo(Char ch) {
  for (;;) {
    const Char c = Read();
    if (c == ch) return true;
    if (c == 0) return false;
  }
}

bool TTextReader::ReadTo(Char, Char) { NotImplemented(); }
bool TTextReader::ReadReverseTo(Char) { NotImplemented(); }
bool TTextReader::ReadReverseTo(Char, Char) { NotImplemented(); }

}  // namespace Kestrix
