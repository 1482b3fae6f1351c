// A counted writer that appends encoded text to a new file through a buffered file stream, so that large
// exports never sit in memory whole.
#pragma once

#include "RTL/Classes.h"

namespace Kestrix {

class TEncoding;

struct IBufferedTextFileBuilder : virtual IInterface {
  KX_INTERFACE_NOGUID(IBufferedTextFileBuilder)
  virtual void Write(const String& text) = 0;
  // Text and CR LF.
  virtual void WriteLine(const String& text) = 0;
  virtual void WriteChar(Char ch) = 0;
  // Nothing written after the byte-order mark.
  virtual bool IsEmpty() = 0;
  virtual String GetFileName() = 0;
  // The stream's size while open; after Close, the size the file had when it was closed.
  virtual Int64 GetSize() = 0;
  virtual Int64 GetPosition() = 0;
  virtual void SetPosition(Int64 value) = 0;
  // Writes the window back and records the size. Flush and Close do nothing once closed.
  virtual void Flush() = 0;
  virtual void Close() = 0;
};

// Opens fileName with the open mode and window size, in encoding (the ANSI code page when none), and writes
// the encoding's byte-order mark when it has one. With deleteOnClose the file is removed when the builder
// dies.
Ref<IBufferedTextFileBuilder> CreateBufferedTextFileBuilder(const String& fileName, Word openMode,
                                                            Integer bufferSize, bool deleteOnClose,
                                                            TEncoding* encoding);

// As above for a new file, but written through the atomic-replace helper: fileName is replaced only when Close
// succeeds, and a builder dropped before Close (a failed export) leaves no half-written file.
Ref<IBufferedTextFileBuilder> CreateAtomicTextFileBuilder(const String& fileName, Integer bufferSize,
                                                          TEncoding* encoding);

}  // namespace Kestrix
