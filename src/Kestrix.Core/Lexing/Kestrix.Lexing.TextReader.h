#pragma once

#include <vector>

#include "Lexing/Kestrix.Lexing.Interfaces.h"

namespace Kestrix {

class TStream;

// Reads UTF-16 text one code unit at a time with a 1-based offset and a line count, and a stack of saved
// positions for backtracking. Reading past the end gives the character 0 and never fails.
class TTextReader : public TInterfacedObject, public virtual ITextReader {
 public:
  explicit TTextReader(const String& text);
  TTextReader(const String& text, Integer line, Integer offset);

  static ITextReaderRef Create(const String& text);
  static ITextReaderRef Create(const String& text, Integer line, Integer offset);
  // Decodes the stream from its position to its end: a byte-order mark picks the encoding; without one the
  // bytes are UTF-8 when they are valid UTF-8, else the ANSI code page.
  static ITextReaderRef Create(TStream& stream);

  bool GetHasStackEntries() const override { return !FStack.empty(); }
  bool GetIsAtEnd() const override { return FLength < FPosition; }
  bool GetIsAtStart() const override { return FPosition < 2; }
  Integer GetLength() const override { return FLength; }
  Integer GetOffset() const override { return FPosition; }
  void SetOffset(Integer value) override { FPosition = value; }
  Integer GetLine() const override { return FLine; }
  void SetLine(Integer value) override { FLine = value; }
  String GetContent() const override { return *FString; }
  void SetContent(const String& value) override;
  TSharedText GetOrigin() const override { return FString; }
  String SubString(Integer index, Integer count) const override;
  Char Peek() override;
  Char Peek(Integer count) override;
  Char PeekReverse(Integer count) const override;
  Char PeekReverse() const override { return PeekReverse(1); }
  bool Pop() override;
  bool PopAll() override;
  void Push() override { FStack.push_back({FPosition, FLine}); }
  void Drop() override;
  Char Current() const override;
  Char Read() override;
  Char ReadReverse() override;
  bool ReadReverseTo(Char ch) override;
  bool ReadReverseTo(Char ch, Char other) override;
  bool ReadTo(Char ch) override;
  bool ReadTo(Char ch, Char other) override;

 private:
  struct TStackData {
    Integer Position;
    Integer Line;
  };
  bool InText(Integer offset) const { return offset >= 1 && offset <= FLength; }
  TSharedText FString;
  std::vector<TStackData> FStack;
  Integer FPosition = -1;
  Integer FLine = 1;
  Integer FLength = 0;
};

}  // namespace Kestrix
