// INI files. TIniFile works as the Windows profile functions do: every read parses the file as it is on
// disk, every write changes one entry and puts the whole file back. TMemIniFile reads the file once and
// writes it on UpdateFile. Writes go to a temporary file beside the original that is then renamed over it,
// so a failed write leaves the old file whole.
#pragma once

#include <memory>

#include "RTL/SysUtils.h"

namespace Kestrix {

class TStrings;
class TEncoding;

KX_DECLARE_EXCEPTION(EIniFileException)

class TIniImage;

class KX_API TCustomIniFile : public TObject {
 public:
  explicit TCustomIniFile(StringView FileName);
  ~TCustomIniFile() override;

  const String& FileName() const { return FFileName; }

  virtual String ReadString(StringView Section, StringView Ident, StringView Default);
  virtual void WriteString(StringView Section, StringView Ident, StringView Value);
  Integer ReadInteger(StringView Section, StringView Ident, Integer Default);
  void WriteInteger(StringView Section, StringView Ident, Integer Value);
  bool ReadBool(StringView Section, StringView Ident, bool Default);
  void WriteBool(StringView Section, StringView Ident, bool Value);
  // The list is cleared and filled with the key names of a section, the section names, or the
  // "name=value" lines of a section.
  virtual void ReadSection(StringView Section, TStrings& Strings);
  virtual void ReadSections(TStrings& Strings);
  virtual void ReadSectionValues(StringView Section, TStrings& Strings);
  virtual void EraseSection(StringView Section);
  virtual void DeleteKey(StringView Section, StringView Ident);
  virtual void UpdateFile() = 0;
  bool SectionExists(StringView Section);
  bool ValueExists(StringView Section, StringView Ident);

 protected:
  // The image to read from, and the one to change followed by Changed() once it was changed.
  virtual TIniImage& ImageForRead() = 0;
  virtual TIniImage& ImageForWrite() = 0;
  virtual void Changed() = 0;

  String FFileName;
};

class KX_API TIniFile : public TCustomIniFile {
 public:
  explicit TIniFile(StringView FileName);
  ~TIniFile() override;
  void UpdateFile() override {}  // every write is already on disk

 protected:
  TIniImage& ImageForRead() override;
  TIniImage& ImageForWrite() override;
  void Changed() override;

 private:
  std::unique_ptr<TIniImage> FImage;
};

class KX_API TMemIniFile : public TCustomIniFile {
 public:
  // Encoding null: the encoding found in the file, kept when it is written (UTF-8 for a new file). A given
  // encoding reads the file and writes it with its byte-order mark.
  explicit TMemIniFile(StringView FileName, TEncoding* Encoding = nullptr);
  ~TMemIniFile() override;
  void UpdateFile() override;
  bool AutoSave() const { return FAutoSave; }
  void SetAutoSave(bool Value) { FAutoSave = Value; }
  // Drops what is in memory and reads the file again.
  void Rename(StringView FileName, bool Reload);
  void Clear();

 protected:
  TIniImage& ImageForRead() override { return *FImage; }
  TIniImage& ImageForWrite() override { return *FImage; }
  void Changed() override;

 private:
  std::unique_ptr<TIniImage> FImage;
  bool FAutoSave = false;
  bool FModified = false;
};

}  // namespace Kestrix
