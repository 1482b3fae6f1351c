#include "Libraries/YAML/Kestrix.YAML.StreamWriter.h"

#include <cstring>
#include <exception>

#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"

namespace Kestrix {

TYAMLStreamWriter::TYAMLStreamWriter(TStream* stream) { Init(stream, 8192, TEncoding::UTF8(), false); }

TYAMLStreamWriter::TYAMLStreamWriter(TStream* stream, Integer bufferSize, TEncoding* encoding, bool writeBOM) {
  Init(stream, bufferSize, encoding, writeBOM);
}

TYAMLStreamWriter::TYAMLStreamWriter(const String& fileName) : TYAMLStreamWriter(fileName, 8192, nullptr, false) {}

TYAMLStreamWriter::TYAMLStreamWriter(const String& fileName, Integer bufferSize, TEncoding* encoding,
                                     bool writeBOM) {
  // The file is rewritten whole or not at all: the text goes to a copy that Close puts in its place.
  FFile = std::make_unique<TAtomicFileWriter>(fileName);
  Init(&FFile->Stream(), bufferSize, encoding, writeBOM);
}

void TYAMLStreamWriter::Init(TStream* stream, Integer bufferSize, TEncoding* encoding, bool writeBOM) {
  FStream = stream;
  FEncoding = encoding ? encoding : TEncoding::UTF8();
  FBuffer.resize(static_cast<size_t>(bufferSize < 128 ? 128 : bufferSize));
  FEncoding->Encode(FNewLine16, FNewLineBytes);
  if (writeBOM && FStream && FStream->Position() == 0) {
    const TBytes mark = FEncoding->GetPreamble();
    WriteBytes(mark.data(), mark.size());
  }
}

TYAMLStreamWriter::~TYAMLStreamWriter() {
  // Left by an exception, the writer has written only part of the text: the old file stays.
  if (FFile && std::uncaught_exceptions() > FUncaught) return;
  try {
    Close();
  } catch (...) {
    // A destructor never raises; Close reports the failure to callers that ask.
  }
}

void TYAMLStreamWriter::Write(const String& text) {
  FScratch.clear();
  FEncoding->Encode(text, FScratch);
  WriteBytes(FScratch.data(), FScratch.size());
}

void TYAMLStreamWriter::WriteLine(const String& text) {
  Write(text);
  WriteLine();
}

void TYAMLStreamWriter::WriteLine() { WriteBytes(FNewLineBytes.data(), FNewLineBytes.size()); }

void TYAMLStreamWriter::WriteBytes(const Byte* data, size_t count) {
  while (count > 0) {
    const size_t room = FBuffer.size() - static_cast<size_t>(FBufferIndex);
    const size_t n = count < room ? count : room;
    std::memcpy(FBuffer.data() + FBufferIndex, data, n);
    FBufferIndex += static_cast<Integer>(n);
    data += n;
    count -= n;
    if (static_cast<size_t>(FBufferIndex) == FBuffer.size()) Flush();
  }
  if (FAutoFlush) Flush();
}

void TYAMLStreamWriter::SetNewLine(const String& text) {
  FNewLine16 = text;
  FNewLine = text;
  FNewLineBytes.clear();
  FEncoding->Encode(FNewLine16, FNewLineBytes);
}

void TYAMLStreamWriter::Flush() {
  if (FBufferIndex == 0 || !FStream) return;
  const Integer pending = FBufferIndex;
  FBufferIndex = 0;
  FStream->WriteBuffer(FBuffer.data(), pending);
}

void TYAMLStreamWriter::Close() {
  struct TRelease {
    TYAMLStreamWriter* W;
    ~TRelease() {
      if (W->FOwnsStream) delete W->FStream;
      W->FStream = nullptr;
      W->FOwnsStream = false;
      W->FFile.reset();  // a copy not committed (the flush failed) is removed
    }
  } release{this};
  Flush();
  if (FFile) FFile->Commit();
}

}  // namespace Kestrix
