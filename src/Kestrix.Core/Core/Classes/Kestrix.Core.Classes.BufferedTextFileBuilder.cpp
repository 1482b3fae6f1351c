/*
 * Encodes text and writes it to a file through a stream the builder owns. One constructor opens
 * the file itself through a read/write window; the other writes to an atomic writer's copy behind
 * a write window. Of FBuffered and FWindow just one is set, and it points into FFileStream so that
 * Flush can empty the window. Write may hold back half a character, which SetPosition, Flush and
 * Close put out first. A nil FFileStream means closed.
 */
#include "Core/Classes/Kestrix.Core.Classes.BufferedTextFileBuilder.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "Core/Classes/Kestrix.Core.Classes.BufferedFileStreamRTL.h"
#include "RTL/WeakReference.h"
#include "RTL/AtomicFile.h"
#include "RTL/Clock.h"
#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

// The first half of a UTF-16 pair: U+1F600, for example, is D83D followed by DE00.
bool IsHighSurrogate(Char c) { return c >= 0xD800 && c <= 0xDBFF; }

// A write window over another stream, for targets (an atomic writer's copy) that write every call through.
class TWriteWindowStream : public TStream {
 public:
  TWriteWindowStream(TStream& target, Integer size) : FTarget(target), FCapacity(size > 0 ? size : 32768) {
    FBuffer.reserve(static_cast<size_t>(FCapacity));
  }
  using TStream::Read;
  using TStream::Write;
  Integer Read(void*, Integer) override { throw EReadError(u"The stream is write-only"); }
  Integer Write(const void* buffer, Integer count) override {
    if (count <= 0) return 0;
    // Waiting bytes go out first, which keeps the order. This also leaves the window empty
    // whenever count reaches the capacity, so the direct write below cannot overtake anything.
    if (static_cast<Int64>(FBuffer.size()) + count > FCapacity) FlushBuffer();
    if (count >= FCapacity) {
      FTarget.WriteBuffer(buffer, count);
    } else {
      const char* p = static_cast<const char*>(buffer);
      FBuffer.append(p, p + count);
    }
    FPosition += count;
    return count;
  }
  Int64 Seek(Int64 offset, TSeekOrigin origin) override {
    // A move by 0 only asks for the position, so the window need not be emptied.
    if (origin == soCurrent && offset == 0) return FPosition;
    // The target does not know of the waiting bytes; without this a relative seek would start from
    // the wrong place.
    FlushBuffer();
    return FPosition = FTarget.Seek(offset, origin);
  }
  Int64 GetSize() override {
    FlushBuffer();
    return FTarget.Size();
  }
  void SetSize(Int64 newSize) override {
    FlushBuffer();
    FTarget.SetSize(newSize);
  }
  void FlushBuffer() {
    if (FBuffer.empty()) return;
    FTarget.WriteBuffer(FBuffer.data(), static_cast<Int64>(FBuffer.size()));
    // Only after the write succeeded; if it raises, the bytes stay in the window.
    FBuffer.clear();
  }

 private:
  TStream& FTarget;
  Integer FCapacity;
  std::string FBuffer;
  // Counts the bytes still in the window too. It starts at 0, so the target has to be at its
  // beginning when it is wrapped.
  Int64 FPosition = 0;
};

class TBufferedTextFileBuilder : public TWeakReferencedObject, public virtual IBufferedTextFileBuilder {
 public:
  TBufferedTextFileBuilder(const String& fileName, Word openMode, Integer bufferSize, bool deleteOnClose,
                           TEncoding* encoding)
      : FDeleteOnClose(deleteOnClose), FFileName(fileName), FEncoding(encoding ? encoding : TEncoding::ANSI()) {
    auto stream = std::make_unique<TBufferedFileStream>(fileName, openMode, bufferSize);
    // Taken before the move, because FFileStream knows the object only as a TStream.
    FBuffered = stream.get();
    FFileStream = std::move(stream);
    WritePreamble();
  }

  // Through an atomic writer: the file is replaced only when Close succeeds.
  TBufferedTextFileBuilder(const String& fileName, Integer bufferSize, TEncoding* encoding)
      : FAtomic(std::make_unique<TAtomicFileWriter>(fileName)),
        FFileName(fileName),
        FEncoding(encoding ? encoding : TEncoding::ANSI()) {
    auto stream = std::make_unique<TWriteWindowStream>(FAtomic->Stream(), bufferSize);
    FWindow = stream.get();
    FFileStream = std::move(stream);
    WritePreamble();
  }

  void WritePreamble() {
    const TBytes preamble = FEncoding->GetPreamble();
    // Lets IsEmpty treat a file with nothing but its preamble as empty: for UTF-8 that is position
    // 3.
    FPreambleLength = static_cast<Int64>(preamble.size());
    if (!preamble.empty()) FFileStream->WriteBuffer(preamble);
  }

  ~TBufferedTextFileBuilder() override {
    if (FAtomic) {
      // Not closed: the copy is dropped and the file stays as it was.
      FFileStream.reset();
      // The window stream refers to the writer's stream, so it had to go first. It has no flush of
      // its own on destruction, so bytes still in it are dropped.
      FAtomic.reset();
      return;
    }
    try {
      Close();
    } catch (...) {
      // Nothing can be reported from here; Close called by the owner reports it.
    }
    SystemClock().Sleep(10);
    // Reached even if Close failed or the owner had closed the builder before.
    if (FDeleteOnClose) ::unlink(StringToUTF8(FFileName).c_str());
  }

  void Write(const String& text) override {
    CheckOpen();
    if (text.empty()) return;
    // A character pair that arrives in two calls is encoded as one character.
    String s;
    if (FPendingHigh) {
      // If one call ends in D83D and the next starts with DE00, the first holds D83D back and this
      // one encodes both together.
      s.push_back(FPendingHigh);
      FPendingHigh = 0;
    }
    s += text;
    // 1200 and 1201 are the UTF-16 code pages, where each half is encoded by itself and nothing
    // needs to wait.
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
    // A held-back half counts as content although none of its bytes are in the stream yet.
    return FFileStream->Position() == FPreambleLength && !FPendingHigh;
  }

  String GetFileName() override { return FFileName; }

  // After Close this is the size noted by the last Flush.
  Int64 GetSize() override { return FFileStream ? FFileStream->Size() : FFileSize; }

  Int64 GetPosition() override {
    CheckOpen();
    return FFileStream->Position();
  }

  void SetPosition(Int64 value) override {
    CheckOpen();
    // The waiting half belongs to the old position, so it is written before the move.
    WritePending();
    FFileStream->SetPosition(value);
  }

  void Flush() override {
    if (!FFileStream) return;
    // Has to come before the windows are emptied, since it puts bytes into them. In atomic mode a
    // flush reaches only the writer's copy, not the file.
    WritePending();
    if (FBuffered) FBuffered->FlushBuffer();
    if (FWindow) FWindow->FlushBuffer();
    FFileSize = FFileStream->Size();
  }

  void Close() override {
    if (!FFileStream) return;
    // If this raises, the builder stays open and an atomic writer is not committed.
    Flush();
    FFileStream.reset();
    // Both pointers referred to the stream just freed.
    FBuffered = nullptr;
    FWindow = nullptr;
    if (FAtomic) {
      // Comes after the flush so that the copy is complete. If it raises, FAtomic stays set and
      // the destructor drops the copy.
      FAtomic->Commit();
      FAtomic.reset();
    }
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

  // Declared before FFileStream so that it is destroyed after it: the stream may refer to the
  // writer, also when a constructor raises halfway.
  std::unique_ptr<TAtomicFileWriter> FAtomic;
  std::unique_ptr<TStream> FFileStream;
  TBufferedFileStream* FBuffered = nullptr;
  TWriteWindowStream* FWindow = nullptr;
  bool FDeleteOnClose = false;
  String FFileName;
  Int64 FFileSize = 0;
  // Not owned and not freed here; it must outlive the builder.
  TEncoding* FEncoding;
  Int64 FPreambleLength = 0;
  // 0 means that nothing is waiting.
  Char FPendingHigh = 0;
};

}  // namespace

Ref<IBufferedTextFileBuilder> CreateBufferedTextFileBuilder(const String& fileName, Word openMode,
                                                            Integer bufferSize, bool deleteOnClose,
                                                            TEncoding* encoding) {
  return Make<TBufferedTextFileBuilder>(fileName, openMode, bufferSize, deleteOnClose, encoding);
}

Ref<IBufferedTextFileBuilder> CreateAtomicTextFileBuilder(const String& fileName, Integer bufferSize,
                                                          TEncoding* encoding) {
  // Three arguments select the atomic constructor, which leaves FDeleteOnClose false.
  return Make<TBufferedTextFileBuilder>(fileName, bufferSize, encoding);
}

}  // namespace Kestrix
