// A buffered reader of text from a byte stream or a file. A fill never cuts a multi-byte character in two:
// the bytes of a character that is incomplete at the end of a block go back to the stream for the next fill.
#pragma once

#include <memory>

#include "RTL/Classes.h"

namespace Kestrix {

class TStreamReader : public TTextReaderBase {
 public:
  // The decoded characters not yet consumed.
  class TBufferedData {
   public:
    explicit TBufferedData(Integer bufferSize) : FBufferSize(bufferSize) {}
    void Clear() {
      FData.clear();
      FStart = 0;
    }
    Char GetChars(Integer index) const { return FData[FStart + static_cast<size_t>(index)]; }
    Integer Length() const { return static_cast<Integer>(FData.size() - FStart); }
    Char PeekChar() const { return FData[FStart]; }
    Char MoveChar() { return FData[FStart++]; }
    // Copies count characters into buffer at index and consumes them.
    void MoveArray(Integer count, TCharArray& buffer, Integer index);
    // Returns count characters and consumes advance (>= count) of them.
    String MoveString(Integer count, Integer advance);
    // Once more than the buffer size is held, the consumed characters are dropped.
    void TrimBuffer();
    void Append(const String& s) { FData += s; }

   private:
    String FData;
    size_t FStart = 0;
    Integer FBufferSize;
  };

  // UTF-8 with byte-order-mark detection and 4096-byte fills unless given.
  explicit TStreamReader(TStream* stream);
  TStreamReader(TStream* stream, bool detectBOM);
  TStreamReader(TStream* stream, TEncoding* encoding, bool detectBOM = false, Integer bufferSize = 4096);
  // Opens the file for reading, with writes by others denied, and owns the stream.
  explicit TStreamReader(const String& fileName);
  TStreamReader(const String& fileName, bool detectBOM);
  TStreamReader(const String& fileName, TEncoding* encoding, bool detectBOM = false, Integer bufferSize = 4096);
  ~TStreamReader() override;

  // Character reads give -1 and text reads an empty text at the end of data.
  void Close() override;
  Integer Peek() override;
  Integer Read() override;
  Integer Read(TCharArray& buffer, Integer index, Integer count) override;
  Integer ReadBlock(TCharArray& buffer, Integer index, Integer count) override { return Read(buffer, index, count); }
  // The characters up to the next LF, CR or CR LF; the break is consumed, not returned.
  String ReadLine() override;
  String ReadToEnd() override;

  bool EndOfStream();
  void DiscardBufferedData();
  void Rewind();
  void OwnStream() { FOwnsStream = true; }
  TStream* BaseStream() const { return FStream; }
  TEncoding* CurrentEncoding() const { return FEncoding; }

 private:
  void Init(TStream* stream, TEncoding* encoding, bool detectBOM, Integer bufferSize);
  void FillBuffer();
  // Fills until count characters are buffered or the stream is exhausted.
  void Need(Integer count);

  Integer FBufferSize = 4096;
  bool FDetectBOM = false;
  TEncoding* FEncoding = nullptr;
  bool FOwnsStream = false;
  bool FSkipPreamble = false;
  TStream* FStream = nullptr;
  std::unique_ptr<TBufferedData> FBufferedData;
  bool FNoDataInStream = false;
};

}  // namespace Kestrix
