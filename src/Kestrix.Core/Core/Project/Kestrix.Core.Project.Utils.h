// Which reader and writer a project file takes: the extension decides the stored format and its version.
// The adapters here bind the text, XML, legacy and KXXML formats and the zip container to one reader and one
// writer interface; the engine's load and save and the Save Project action go through the two factories.
#pragma once

#include <functional>

#include "RTL/SyncObjs.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

class TStream;
class TEncoding;
struct IZCProject;

enum class TProjectFileVersion : Byte { pfInvalid, lm1, lm2, lm3, lm4, lm5 };
enum class TProjectFileType : Byte { dsl, xml, kxxml };

struct IProjectReader : virtual IInterface {
  KX_INTERFACE_NOGUID(IProjectReader)
  // True when the project came from an older format and must be treated as changed.
  virtual bool GetIsModified() = 0;
  virtual TProjectFileVersion GetProjectVersion() = 0;
  // Both raise on any failure.
  virtual Ref<IZCProject> LoadFromFile(const String& fileName) = 0;
  virtual Ref<IZCProject> LoadFromStream(TStream* stream) = 0;
};

struct IProjectWriter : virtual IInterface {
  KX_INTERFACE_NOGUID(IProjectWriter)
  // A failure while the project is turned into text leaves an existing file as it was.
  virtual bool WriteToFile(const Ref<IZCProject>& project, const String& fileName, TEncoding* encoding) = 0;
  virtual bool WriteToStream(const Ref<IZCProject>& project, TStream* stream, TEncoding* encoding,
                             bool prettyFormat) = 0;
};

// The version of a lower-cased extension (leading dot included), whether it is zipped and its format.
TProjectFileVersion GetProjectVersion(const String& extension, bool& zipped, TProjectFileType& fileType);

class KX_API TProjectReaderFactory {
 public:
  // "Invalid project file format" for a version-5 extension other than ".lmp5", ".lmx5" and ".lmz5".
  static Ref<IProjectReader> CreateReader(const String& fileName);
};

class KX_API TProjectWriterFactory {
 public:
  // Projects are saved as ".lmp5", ".lmx5", ".lmz5" or ".kxxml" only: any other extension raises, naming the
  // file, so that no file is written that its own extension would not open again.
  static Ref<IProjectWriter> CreateWriter(const String& fileName);
};

// The text format's reader and writer, as the text format's unit registers them at start-up. Until it has,
// text projects can be neither read nor written.
struct TTextProjectFormat {
  std::function<Ref<IZCProject>(TStream* stream)> Read;
  std::function<void(const Ref<IZCProject>& project, TStream* stream, TEncoding* encoding)> Write;
};
extern TLockedValue<TTextProjectFormat> TextProjectFormat;

// A reader that takes the place of the legacy reader (generations 1 to 4) while it is set: tests read such
// files through a stand-in of their own.
using TLegacyProjectRead = std::function<Ref<IZCProject>(TStream* stream, TProjectFileVersion version)>;
extern TLockedValue<TLegacyProjectRead> LegacyProjectFormat;

// ---- Adapters -----------------------------------------------------------------------------------------------

class TProjectReaderBase : public TInterfacedObject, public virtual IProjectReader {
 public:
  explicit TProjectReaderBase(TProjectFileVersion version) : FVersion(version) {}
  bool GetIsModified() override;
  TProjectFileVersion GetProjectVersion() override { return FVersion; }
  // Opens the file read-only and reads it with LoadFromStream.
  Ref<IZCProject> LoadFromFile(const String& fileName) override;

 private:
  TProjectFileVersion FVersion;
};

class TDSLProjectReader : public TProjectReaderBase {
 public:
  using TProjectReaderBase::TProjectReaderBase;
  Ref<IZCProject> LoadFromStream(TStream* stream) override;
};

class TXMLProjectReader : public TProjectReaderBase {
 public:
  using TProjectReaderBase::TProjectReaderBase;
  Ref<IZCProject> LoadFromStream(TStream* stream) override;
};

// The legacy generations; always reported as modified.
class TKXXMLProjectReader : public TProjectReaderBase {
 public:
  using TProjectReaderBase::TProjectReaderBase;
  bool GetIsModified() override { return true; }
  // Repairs the stored layout of versions 1 to 3, reads the project and upgrades its action lists.
  Ref<IZCProject> LoadFromStream(TStream* stream) override;
  // The older lists "Main" and "OnFailure" run from one start list "Default": "Main" is renamed when
  // "OnFailure" is empty, otherwise a new "Default" runs "Main" in a Try block and "OnFailure" in its Catch.
  static Ref<IZCProject> UpgradeTo8(const Ref<IZCProject>& project);
};

// Unzips the file's entry for the wrapped reader; a stream is handed on unchanged.
class TZipProjectReader : public TInterfacedObject, public virtual IProjectReader {
 public:
  explicit TZipProjectReader(Ref<IProjectReader> reader) : FReader(std::move(reader)) {}
  bool GetIsModified() override { return FReader->GetIsModified(); }
  TProjectFileVersion GetProjectVersion() override { return FReader->GetProjectVersion(); }
  Ref<IZCProject> LoadFromFile(const String& fileName) override;
  Ref<IZCProject> LoadFromStream(TStream* stream) override;
  const Ref<IProjectReader>& Reader() const { return FReader; }

 private:
  Ref<IProjectReader> FReader;
};

class TDSLProjectWriter : public TInterfacedObject, public virtual IProjectWriter {
 public:
  bool WriteToFile(const Ref<IZCProject>& project, const String& fileName, TEncoding* encoding) override;
  bool WriteToStream(const Ref<IZCProject>& project, TStream* stream, TEncoding* encoding, bool prettyFormat) override;
};

class TXMLProjectWriter : public TInterfacedObject, public virtual IProjectWriter {
 public:
  // Writes the name it is given.
  bool WriteToFile(const Ref<IZCProject>& project, const String& fileName, TEncoding* encoding) override;
  bool WriteToStream(const Ref<IZCProject>& project, TStream* stream, TEncoding* encoding, bool prettyFormat) override;
};

class TKXXMLProjectWriter : public TInterfacedObject, public virtual IProjectWriter {
 public:
  bool WriteToFile(const Ref<IZCProject>& project, const String& fileName, TEncoding* encoding) override;
  bool WriteToStream(const Ref<IZCProject>& project, TStream* stream, TEncoding* encoding, bool prettyFormat) override;
};

// Zips what the wrapped writer writes; encrypted when the project has an edit password. A stream is handed on
// unchanged.
class TCompressedProjectWriter : public TInterfacedObject, public virtual IProjectWriter {
 public:
  explicit TCompressedProjectWriter(Ref<IProjectWriter> writer) : FWriter(std::move(writer)) {}
  bool WriteToFile(const Ref<IZCProject>& project, const String& fileName, TEncoding* encoding) override;
  bool WriteToStream(const Ref<IZCProject>& project, TStream* stream, TEncoding* encoding,
                     bool prettyFormat) override {
    return FWriter->WriteToStream(project, stream, encoding, prettyFormat);
  }
  const Ref<IProjectWriter>& Writer() const { return FWriter; }

 private:
  Ref<IProjectWriter> FWriter;
};

}  // namespace Kestrix
