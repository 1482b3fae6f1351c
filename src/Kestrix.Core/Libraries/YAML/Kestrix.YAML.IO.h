// The character readers of the YAML and JSON library: over a string, a stream or a file. Characters are
// UTF-16 code units; #0 stands for no character.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

class TEncoding;
class TStream;

struct IInputReader : virtual IInterface {
  KX_INTERFACE(IInputReader, "{F4D64EB1-939C-42DE-9C1A-EFD70FF60102}")
  virtual Integer GetPosition() = 0;
  virtual Integer GetLine() = 0;
  virtual Integer GetColumn() = 0;
  virtual Char GetCurrent() = 0;
  virtual Char GetPrevious() = 0;
  virtual bool GetIsEOF() = 0;
  virtual Char Read() = 0;
  virtual Char Skip(Integer count) = 0;
  virtual Char PeekNext() = 0;
  virtual Char Peek(Integer distance) = 0;
  virtual void SavePosition() = 0;
  virtual void RestorePosition() = 0;
  virtual void ClearSavedPosition() = 0;
};

class TStringInputReader : public TInterfacedObject, public IInputReader {
 public:
  explicit TStringInputReader(String input);
  // Reads a text the caller keeps alive and unchanged for the reader's life, without copying it.
  struct TBorrowed {};
  TStringInputReader(StringView input, TBorrowed);
  Integer GetPosition() override { return FPosition; }
  Integer GetLine() override { return FLine; }
  Integer GetColumn() override { return FColumn; }
  Char GetCurrent() override { return FIsAtEnd ? Char(0) : FInput[static_cast<size_t>(FPosition - 1)]; }
  Char GetPrevious() override;
  bool GetIsEOF() override { return FIsAtEnd; }
  Char Read() override {
    if (FIsAtEnd || FPosition > FLength) return 0;
    const Char c = FInput[static_cast<size_t>(FPosition - 1)];
    ++FPosition;
    if (c == u'\n') {
      ++FLine;
      FColumn = 1;
    } else if (c != u'\r') {
      ++FColumn;
    }
    FIsAtEnd = FPosition > FLength;
    return c;
  }
  Char Skip(Integer count) override;
  Char PeekNext() override { return Peek(1); }
  Char Peek(Integer distance) override {
    if (distance < 0 || FIsAtEnd) return 0;
    const Int64 index = static_cast<Int64>(FPosition) - 1 + distance;
    return index < FLength ? FInput[static_cast<size_t>(index)] : Char(0);
  }
  void SavePosition() override;
  void RestorePosition() override;
  void ClearSavedPosition() override { FHasSaved = false; }

  // The lexer's fast path, called without virtual dispatch: the characters from the current one on, and a
  // move over count of them that holds no line break.
  StringView Rest() const {
    return FIsAtEnd ? StringView() : FInput.substr(static_cast<size_t>(FPosition - 1));
  }
  void AdvanceInLine(Integer count) {
    FPosition += count;
    FColumn += count;
    FIsAtEnd = FPosition > FLength;
  }

 private:
  void Start();

  String FOwned;
  StringView FInput;  // FOwned, or the borrowed text
  Integer FLength;
  Integer FPosition = -1, FLine = -1, FColumn = -1;
  bool FIsAtEnd = true;
  bool FHasSaved = false;
  Integer FSavedPosition = -1, FSavedLine = -1, FSavedColumn = -1;
  bool FSavedIsAtEnd = true;
};

// Decodes the stream in blocks. While a position is saved every character decoded since stays in the
// buffer, so a restore never seeks and pipes can be read.
class TStreamInputReader : public TInterfacedObject, public IInputReader {
 public:
  explicit TStreamInputReader(TStream* stream, bool ownsStream = false);
  ~TStreamInputReader() override;
  Integer GetPosition() override { return FPosition; }
  Integer GetLine() override { return FLine; }
  Integer GetColumn() override { return FColumn; }
  Char GetCurrent() override { return FCurrentChar; }
  Char GetPrevious() override { return FPreviousChar; }
  bool GetIsEOF() override { return FAtEnd; }
  Char Read() override;
  Char Skip(Integer count) override;
  Char PeekNext() override { return Peek(1); }
  Char Peek(Integer distance) override;
  void SavePosition() override;
  void RestorePosition() override;
  void ClearSavedPosition() override { FHasSaved = false; }

  static constexpr Integer ChunkSize = 8192;

 private:
  struct TState {
    Integer Position, Line, Column;
    Char Current, Previous;
    bool AtEnd;
    size_t BufferStart;
  };
  bool DecodeChunk();
  void Compact();

  TStream* FStream;
  bool FDetectBOM = true;
  TEncoding* FEncoding;
  bool FOwnsStream;
  String FBuffer;           // characters after the current one
  size_t FBufferStart = 0;  // the first of them not yet consumed
  TBytes FPending;          // bytes of a character cut at a block end
  bool FNoDataInStream = false;
  Integer FPosition = -1, FLine = -1, FColumn = -1;
  Char FCurrentChar = 0, FPreviousChar = 0;
  bool FAtEnd = true;
  bool FHasSaved = false;
  TState FSaved{};
};

class TFileInputReader : public TStreamInputReader {
 public:
  explicit TFileInputReader(const String& fileName);
};

struct TInputReaderFactory {
  static Ref<IInputReader> CreateFromString(const String& text);
  // The text must outlive the reader and stay unchanged.
  static Ref<IInputReader> CreateOverString(StringView text);
  static Ref<IInputReader> CreateFromStream(TStream* stream);
  static Ref<IInputReader> CreateFromFile(const String& fileName);
};

}  // namespace Kestrix
