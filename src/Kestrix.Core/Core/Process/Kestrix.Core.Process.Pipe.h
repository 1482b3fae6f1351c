// Pipes of a redirected run and the threads that read and write them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "RTL/System.h"

namespace Kestrix {

class TZCPipe {
 public:
  // A new pipe pair (both ends close on exec); raises EOSError "Error on STDIN pipe creation : " + message.
  TZCPipe();
  TZCPipe(int readHandle, int writeHandle) : FReadHandle(readHandle), FWriteHandle(writeHandle) {}
  ~TZCPipe() { CloseHandles(); }
  TZCPipe(const TZCPipe&) = delete;
  TZCPipe& operator=(const TZCPipe&) = delete;

  int ReadHandle() const { return FReadHandle; }
  int WriteHandle() const { return FWriteHandle; }
  bool CanRead() const { return FReadHandle >= 0; }
  bool CanWrite() const { return FWriteHandle >= 0; }
  Integer LastError() const { return FLastError; }
  Integer LastByteCount() const { return FLastByteCount; }

  Integer BytesAvailable();                      // 0 on failure
  Integer ReadBuffer(void* buffer, Integer size);  // -1 on failure
  Integer WriteBuffer(const void* buffer, Integer size);  // -1 without a write end or on failure
  bool WriteString(const String& text);  // as UTF-8
  bool WriteLn(const String& text);      // text and a line break
  Integer ReceiveLength();               // -1 on failure
  String ReadString();                   // every byte available, as UTF-8
  void CloseRead();
  void CloseWrite();
  void CloseHandles();

 private:
  int FReadHandle = -1;
  int FWriteHandle = -1;
  Integer FLastError = 0;
  Integer FLastByteCount = 0;
};

// Splits a program's output bytes into lines. LF ends a line; a NUL becomes a blank and stays; CR and every
// other control character below 32 except TAB is dropped (so CR LF, even split between two reads, is one line
// break and a lone CR is removed). A line is decoded as UTF-8 when it is valid UTF-8, else as Windows-1252;
// lines are decoded whole, so a character split between two reads is kept intact.
class TZCLineSplitter {
 public:
  using TLineProc = std::function<void(const String& line)>;
  using TDecoder = std::function<String(std::string_view bytes)>;

  void SetDecoder(TDecoder decoder) { FDecoder = std::move(decoder); }
  template <class F>
  void Process(const char* data, size_t size, F&& onLine);
  bool HasPending() const { return !FLine.empty(); }
  // Hands out the unfinished last line, if any.
  template <class F>
  void Flush(F&& onLine) {
    if (!FLine.empty()) Emit(onLine);
  }

 private:
  void Append(const char* begin, const char* end);
  const String& Decode(std::string_view bytes);
  template <class F>
  void Emit(F& onLine) {
    onLine(Decode(FLine));
    FLine.clear();
  }
  std::string FLine;  // the pending line, already filtered
  String FText;
  TDecoder FDecoder;
};

// Reads a pipe on its own thread until end of file or until stopped, handing every chunk to a procedure.
class TZCPipeReader {
 public:
  using TChunkProc = std::function<void(const char* data, size_t size)>;
  static constexpr size_t cBufferSize = 65536;
  TZCPipeReader(int handle, TChunkProc proc);
  ~TZCPipeReader();
  TZCPipeReader(const TZCPipeReader&) = delete;
  TZCPipeReader& operator=(const TZCPipeReader&) = delete;
  // Reads what is still in the pipe (without waiting for more) and ends the thread. Needed when a program
  // left a descendant holding the pipe open after it ended.
  void Stop();
  bool Done() const;

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

// Writes queued text to a program's standard input on its own thread, so that a program that does not read
// never blocks the caller.
class TZCPipeWriter {
 public:
  explicit TZCPipeWriter(int handle);
  ~TZCPipeWriter();
  TZCPipeWriter(const TZCPipeWriter&) = delete;
  TZCPipeWriter& operator=(const TZCPipeWriter&) = delete;
  void Write(const String& text);  // as UTF-8
  void Stop();

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

// ---- inline splitter loop --------------------------------------------------------------------------------

template <class F>
void TZCLineSplitter::Process(const char* data, size_t size, F&& onLine) {
  const char* p = data;
  const char* end = data + size;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::char_traits<char>::find(p, static_cast<size_t>(end - p), '\n'));
    const char* segEnd = nl ? nl : end;
    Append(p, segEnd);
    if (!nl) break;
    Emit(onLine);
    p = nl + 1;
  }
}

}  // namespace Kestrix
