/*
 * Collects appended text in one string kept at full capacity, with a separate count of how much of
 * it is text. Appends end in AddString, which grows the buffer when needed and overwrites the zero
 * padding behind the text. AsString and SaveToFile first cut that padding off, so only the text
 * leaves the builder.
 */
#include "Core/Classes/Kestrix.Core.Classes.IStringBuilder.h"

#include "RTL/WeakReference.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"

namespace Kestrix {

namespace {

constexpr Integer cInitialBufferLength = 1024;

// Between calls FString is exactly FBufferLength characters long and FActualLength stays within 0
// to FBufferLength.
class TZCStringBuilder : public TWeakReferencedObject, public virtual IZCStringBuilder {
 public:
  TZCStringBuilder() { Reset(); }

  Integer GetBufferLength() override { return FBufferLength; }
  void SetBufferLength(Integer Value) override {
    FBufferLength = Value < 0 ? 0 : Value;
    FString.resize(static_cast<size_t>(FBufferLength), u'\0');
    if (FActualLength > FBufferLength) FActualLength = FBufferLength;
  }
  Integer GetActualLength() override { return FActualLength; }
  // Characters exposed by a longer length were never written; they read as the character 0.
  void SetActualLength(Integer Value) override {
    if (Value < 0) Value = 0;
    FActualLength = Value > FBufferLength ? FBufferLength : Value;
    std::fill(FString.begin() + FActualLength, FString.end(), u'\0');
  }
  void AddString(StringView value) override {
    if (value.empty()) return;
    const Integer needed = FActualLength + static_cast<Integer>(value.size());
    // Must come before the replace, which would otherwise lengthen FString behind FBufferLength's
    // back.
    Grow(needed);
    FString.replace(static_cast<size_t>(FActualLength), value.size(), value);
    FActualLength = needed;
  }
  void AddLine(StringView value) override {
    AddString(value);
    AddString(u"\r\n");
  }
  void AddChar(Char ch) override { AddString(StringView(&ch, 1)); }
  String AsString() override {
    Shrink();
    return FString;
  }
  void Reset() override {
    FBufferLength = cInitialBufferLength;
    FString.assign(static_cast<size_t>(FBufferLength), u'\0');
    FActualLength = 0;
  }
  bool IsEmptyString() override { return FActualLength == 0; }
  Integer GetMyRefCount() override { return GetRefCount(); }
  void SaveToFile(StringView FileName, TEncoding* Encoding) override { SaveToFile(FileName, true, Encoding); }
  void SaveToFile(StringView FileName, bool WriteBOM, TEncoding* Encoding) override {
    Shrink();
    TFileWriter::SaveToFile(FileName, FString, Encoding, WriteBOM);
  }

 private:
  void Grow(Integer needed) {
    if (needed <= FBufferLength) return;
    // Doubling spares many small appends a reallocation each: from 1024, a need of 1025 gives
    // 2048, while a need of 3000 gives 3000. After a Shrink to 0, doubling stays at 0 and needed
    // decides.
    Integer capacity = FBufferLength * 2;
    if (capacity < needed) capacity = needed;
    SetBufferLength(capacity);
  }
  void Shrink() { SetBufferLength(FActualLength); }

  String FString;
  Integer FBufferLength = 0;
  Integer FActualLength = 0;
};

}  // namespace

Ref<IZCStringBuilder> CreateStringBuilder() { return Ref<IZCStringBuilder>(New<TZCStringBuilder>()); }

}  // namespace Kestrix
