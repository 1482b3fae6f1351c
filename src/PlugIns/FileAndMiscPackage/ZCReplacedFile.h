// The new text of a file, encoded a block at a time into the file's atomic replacement as an action makes it,
// so that a long text is never held whole.
#pragma once

#include <memory>

#include "RTL/AtomicFile.h"
#include "RTL/SysUtils.h"

namespace Kestrix {
class TEncoding;
}

namespace ZCFile {

using namespace Kestrix;

// The replacement is made on the first block; a failure to make or write it is kept and raised by Commit, where
// the whole text used to be written, so the messages keep their order.
class TReplacedFile {
 public:
  // Without an encoding the text is written as UTF-16; with bom the encoding's mark comes first.
  TReplacedFile(const String& path, TEncoding* encoding, bool bom);
  ~TReplacedFile();
  TReplacedFile(const TReplacedFile&) = delete;
  TReplacedFile& operator=(const TReplacedFile&) = delete;

  const String& Path() const { return FPath; }
  void Add(StringView text);
  // Makes the replacement now and tells whether it is the file itself (a device, or a file in a folder that
  // takes no new one): a reader of that file would meet the new text before it has read the old.
  bool WritesInPlace();
  // Writes the rest and replaces the file; the kept failure's own message is raised.
  void Commit();

 private:
  TAtomicFileWriter* Writer();
  void Encode(bool last);
  String FPath;
  TEncoding* FEncoding;
  String FUnits;
  TBytes FBytes;
  std::unique_ptr<TAtomicFileWriter> FWriter;
  String FError;
};

}  // namespace ZCFile
