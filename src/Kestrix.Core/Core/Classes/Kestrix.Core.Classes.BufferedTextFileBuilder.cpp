#include "Core/Classes/Kestrix.Core.Classes.BufferedTextFileBuilder.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Core/Classes/Kestrix.Core.Classes.BufferedFileStreamRTL.h"
#include "Core/Classes/Kestrix.Core.Classes.WeakReference.h"
#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

bool IsHighSurrogate(Char c) { return c >= 0xD800 && c <= 0xDBFF; }

class TBufferedTextFileBuilder : public TWeakReferencedObject, public virtual IBufferedTextFileBuilder {
 public:
  TBufferedTextFileBuilder(const String& fileName, Word openMode, Integer bufferSize, bool deleteOnClose,
                           TEncoding* encoding)
      : FFileStream(std::make_unique<TBufferedFileStream>(fileName, openMode, bufferSize)),
        FDeleteOnClose(deleteOnClose),
        FFileName(fileName),
        FEncoding(encoding ? encoding : TEncoding::ANSI()) {
    const TBytes preamble = FEncoding->GetPreamble();
    FPreambleLength = static_cast<Int64>(preamble.size());
    if (!preamble.empty()) FFileStream->WriteBuffer(preamble);
  }

  ~TBufferedTextFileBuilder() override {
    try {
      Close();
    } catch (...) {
      // Nothing can be reported from here; Close called by the owner reports it.
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (FDeleteOnClose) ::unlink(StringToUTF8(FFileName).c_str());
  }

  void Write(const String& text) override {
    CheckOpen();
    if (text.empty()) return;
    // A character pair that arrives in two calls is encoded as one character.
    String s;
    if (FPendingHigh) {
      s.push_back(FPendingHigh);
      FPendingHigh = 0;
    }
    s += text;
    if (FEncoding->CodePage() != 1200 && FEncoding->CodePage() != 1201 && IsHighSurrogate(s.back())) {
      FPendingHigh = s.back();
      s.pop_back();
    }
    if (!s.empty()) FFileStream->WriteBuffer(FEncoding->GetBytes(s));
  }

  void WriteLine(const String& text) override { Write(text + u"\r\n"); }
  void WriteChar(Char ch) override { Write(String(1, ch)); }

  bool IsEmpty() override {
    CheckOpen();
    return FFileStream->Position() == FPreambleLength && !FPendingHigh;
  }

  String GetFileName() override { return FFileName; }

  Int64 GetSize() override { return FFileStream ? FFileStream->Size() : FFileSize; }

  Int64 GetPosition() override {
    CheckOpen();
    return FFileStream->Position();
  }

  void SetPosition(Int64 value) override {
    CheckOpen();
    WritePending();
    FFileStream->SetPosition(value);
  }

  void Flush() override {
    if (!FFileStream) return;
    WritePending();
    FFileStream->FlushBuffer();
    FFileSize = FFileStream->Size();
  }

  void Close() override {
    if (!FFileStream) return;
    Flush();
    FFileStream.reset();
  }

 private:
  void CheckOpen() const {
    if (!FFileStream) throw Exception(u"File is Closed!");
  }

  // A high surrogate still waiting for its partner is written as it stands.
  void WritePending() {
    if (!FPendingHigh) return;
    const String s(1, FPendingHigh);
    FPendingHigh = 0;
    FFileStream->WriteBuffer(FEncoding->GetBytes(s));
  }

  std::unique_ptr<TBufferedFileStream> FFileStream;
  bool FDeleteOnClose;
  String FFileName;
  Int64 FFileSize = 0;
  TEncoding* FEncoding;
  Int64 FPreambleLength = 0;
  Char FPendingHigh = 0;
};

}  // namespace

Ref<IBufferedTextFileBuilder> CreateBufferedTextFileBuilder(const String& fileName, Word openMode,
                                                            Integer bufferSize, bool deleteOnClose,
                                                            TEncoding* encoding) {
  return Make<TBufferedTextFileBuilder>(fileName, openMode, bufferSize, deleteOnClose, encoding);
}

}  // namespace Kestrix
