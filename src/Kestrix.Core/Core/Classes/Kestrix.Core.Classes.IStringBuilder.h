// An append-only text buffer whose capacity doubles as it fills, handed around counted.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

class TEncoding;

struct IZCStringBuilder : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCStringBuilder)
  virtual Integer GetBufferLength() = 0;
  // A length below the text's cuts the text; a negative one counts as 0.
  virtual void SetBufferLength(Integer Value) = 0;
  virtual Integer GetActualLength() = 0;
  // Clamped to the range from 0 to the buffer length, so enlarge the buffer first to go beyond it.
  virtual void SetActualLength(Integer Value) = 0;
  virtual void AddString(StringView value) = 0;
  virtual void AddLine(StringView value) = 0;
  virtual void AddChar(Char ch) = 0;
  // Trims the buffer to the text, so the next non-empty append has to grow it again.
  virtual String AsString() = 0;
  virtual void Reset() = 0;
  virtual bool IsEmptyString() = 0;
  virtual Integer GetMyRefCount() = 0;
  virtual void SaveToFile(StringView FileName, TEncoding* Encoding) = 0;
  virtual void SaveToFile(StringView FileName, bool WriteBOM, TEncoding* Encoding) = 0;
};

Ref<IZCStringBuilder> CreateStringBuilder();

}  // namespace Kestrix
