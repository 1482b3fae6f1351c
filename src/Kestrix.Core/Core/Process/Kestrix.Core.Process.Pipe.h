// Pipes of a redirected run and the threads that read and write them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "RTL/System.h"

namespace Kestrix {

class TEncoding;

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
  // Hands each line's bytes to onLine, which decodes them with AppendDecoded; control characters may still be
  // in them (AppendDecoded drops them).
  template <class F>
  void Process(const char* data, size_t size, F&& onLine);
  bool HasPending() const { return !FLine.empty(); }
  // Hands out the unfinished last line, if any.
  template <class F>
  void Flush(F&& onLine) {
    if (!FLine.empty()) {
      onLine(std::string_view(FLine));
      FLine.clear();
    }
  }
  // Appends the text of a line's bytes, without its control characters: decoded with the encoding when one
  // is given, else as UTF-8 when valid and as Windows-1252 otherwise.
  static void AppendDecoded(String& target, std::string_view bytes, const TEncoding* encoding = nullptr);
  // Most output is printable ASCII: widens bytes into out (room for bytes.size() units) and says whether
  // they were all printable or TAB, which decode to themselves whatever the encoding.
  static bool WidenPlain(std::string_view bytes, Char* __restrict out) {
    const unsigned char* __restrict in = reinterpret_cast<const unsigned char*>(bytes.data());
    unsigned char unusual = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char c = in[i];
      out[i] = c;
      unusual |= static_cast<unsigned char>((static_cast<unsigned char>(c - 32) > 95) & (c != '\t'));
    }
    return !unusual;
  }

 private:
  static void Filter(std::string& target, const char* begin, const char* end);
  void AppendFiltered(const char* begin, const char* end);
  std::string FLine;  // the pending line, already filtered
};

// A block read from a pipe: Size bytes at Data.
struct TZCPipeChunk {
  std::unique_ptr<char[]> Data;
  size_t Size = 0;
};

// Blocks of the readers' size, kept for the next read rather than given back to the system: a block the
// system has taken back costs a page fault per page when it is used again.
struct TZCPipeBlocks {
  static std::unique_ptr<char[]> Take();  // a kept block, or a new one
  static void Give(std::unique_ptr<char[]> block) noexcept;  // kept unless enough are
};

// Reads a pipe on its own thread until end of file or until stopped, handing every block to a procedure. The
// procedure may keep the block's memory: it leaves another of the reader's size in its place, or none (the
// reader then makes one).
class TZCPipeReader {
 public:
  using TChunkProc = std::function<void(TZCPipeChunk& chunk)>;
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
    if (nl && FLine.empty()) {
      onLine(std::string_view(p, static_cast<size_t>(segEnd - p)));  // the common case: no copy
    } else {
      AppendFiltered(p, segEnd);
      if (!nl) break;
      onLine(std::string_view(FLine));
      FLine.clear();
    }
    p = nl + 1;
  }
}

}  // namespace Kestrix
