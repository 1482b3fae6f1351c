// Header values: the Content-Disposition of a response, and the name a disposition may give a saved file.
#pragma once

#include "Libraries/HttpClient/Kestrix.HttpClient.h"

namespace Kestrix {

class TContentDisposition : public TInterfacedObject, public virtual IContentDisposition {
 public:
  // Items cut at ";" and blanks; a quoted item, or a quoted value right after "=", loses its quotes (a doubled
  // quote stays once) and keeps its blanks. The first item is the type; "filename" (any case) the file name.
  explicit TContentDisposition(const String& value);
  String GetDispositionType() override { return FDisposition; }
  String GetFileName() override { return FFileName; }

 private:
  String FDisposition;
  String FFileName;
};

// The last path component of a server-chosen file name; empty when none is left or it is "." or "..".
String SafeDispositionFileName(const String& fileName);

}  // namespace Kestrix
