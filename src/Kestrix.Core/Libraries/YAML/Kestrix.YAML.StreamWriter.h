// The text sinks of the YAML and JSON writers: over a stream (own byte buffer and encoding) or in memory.
#pragma once

#include <exception>
#include <memory>

#include "RTL/StringBuilder.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

class TAtomicFileWriter;
class TEncoding;
class TStream;

class TYAMLWriter : public TObject {
 public:
  virtual void Write(const String& text) = 0;
  virtual void WriteLine(const String& text) = 0;
  virtual void WriteLine() = 0;
  virtual void Flush() = 0;

 protected:
  String FNewLine = u"\r\n";
};

class TYAMLStreamWriter : public TYAMLWriter {
 public:
  explicit TYAMLStreamWriter(TStream* stream);
  TYAMLStreamWriter(TStream* stream, Integer bufferSize, TEncoding* encoding, bool writeBOM);
  // Over a file, which is replaced whole when the writer closes; a writer left by an exception leaves it as it was.
  explicit TYAMLStreamWriter(const String& fileName);
  TYAMLStreamWriter(const String& fileName, Integer bufferSize, TEncoding* encoding, bool writeBOM);
  // Closes without raising; callers that must see a failed final flush call Close first.
  ~TYAMLStreamWriter() override;

  void Write(const String& text) override;
  void WriteLine(const String& text) override;
  void WriteLine() override;
  void Flush() override;
  void WriteBytes(const Byte* data, size_t count);
  void SetNewLine(const String& text);
  void OwnStream() { FOwnsStream = true; }
  // Flushes, then frees the stream when owned (puts the file in place for a file writer); raises the stream's
  // error of a failed flush or commit.
  void Close();
  Integer BufferSize() const { return static_cast<Integer>(FBuffer.size()); }

 private:
  void Init(TStream* stream, Integer bufferSize, TEncoding* encoding, bool writeBOM);

  TStream* FStream = nullptr;
  TEncoding* FEncoding = nullptr;
  String FNewLine16 = u"\r\n";
  TBytes FNewLineBytes;
  bool FAutoFlush = false;
  bool FOwnsStream = false;
  Integer FBufferIndex = 0;
  TBytes FBuffer;
  TBytes FScratch;
  std::unique_ptr<TAtomicFileWriter> FFile;
  int FUncaught = std::uncaught_exceptions();
};

class TYAMLStringWriter : public TYAMLWriter {
 public:
  TYAMLStringWriter() : FStringBuilder(8192) {}
  void Write(const String& text) override { FStringBuilder.Append(StringView(text)); }
  void WriteLine(const String& text) override { FStringBuilder.Append(StringView(text)).Append(StringView(FNewLine)); }
  void WriteLine() override { FStringBuilder.Append(StringView(FNewLine)); }
  void Flush() override {}
  void Close() {}
  String ToString() const { return FStringBuilder.ToString(); }

 private:
  TStringBuilder FStringBuilder;
};

}  // namespace Kestrix
