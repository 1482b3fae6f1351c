#include "Core/Project/Kestrix.Core.Project.Utils.h"

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.ZipStreams.h"
#include "Core/Serialization/Kestrix.Core.Serialization.DSL.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Opaque.h"
#include "Core/Serialization/Kestrix.Core.Serialization.XML.h"
#include "Core/Utils/Kestrix.Core.Utils.AtomicFile.h"
#include "RTL/Classes.h"

namespace Kestrix {

TLockedValue<TTextProjectFormat> TextProjectFormat;
TLockedValue<TLegacyProjectRead> LegacyProjectFormat;

namespace {

// From the last "." after the last path delimiter; empty when the name has none.
String FileExtension(const String& fileName) {
  const size_t slash = fileName.find_last_of(u"/\\");
  const size_t dot = fileName.find_last_of(u'.');
  if (dot == String::npos || (slash != String::npos && dot < slash)) return String();
  return fileName.substr(dot);
}

TTextProjectFormat RequireTextFormat() {
  TTextProjectFormat format = TextProjectFormat.Get();
  if (!format.Read || !format.Write) throw Exception(u"The text project format is not available");
  return format;
}

void WriteMemoryToFile(const String& fileName, TMemoryStream& memory) {
  AtomicWriteFile(fileName, memory.Memory(), static_cast<size_t>(memory.Size()));
}

// KXXML stores class names, and an object kept whole for a class that is not registered has none to store.
void RefuseOpaqueObjects(const Ref<ISerializable>& object) {
  if (!object) return;
  if (Ref<IOpaqueObject> opaque = Supports<IOpaqueObject>(object))
    throw Exception(u"The project cannot be exported as KXXML: it holds an object of \"" + opaque->GetStoredName() +
                    u"\", whose class is not registered");
  object->GetChildren([](const Ref<ISerializable>& child) { RefuseOpaqueObjects(child); });
}

}  // namespace

TProjectFileVersion GetProjectVersion(const String& extension, bool& zipped, TProjectFileType& fileType) {
  zipped = false;
  fileType = TProjectFileType::dsl;
  if (extension == u".lmpz") {
    zipped = true;
    return TProjectFileVersion::lm1;
  }
  if (extension == u".lmp") return TProjectFileVersion::lm1;
  const Integer digit = extension.size() >= 5 && extension[4] >= u'0' && extension[4] <= u'9' ? extension[4] - u'0' : 0;
  TProjectFileVersion version;
  switch (digit) {
    case 0: version = TProjectFileVersion::lm1; break;
    case 2: version = TProjectFileVersion::lm2; break;
    case 3: version = TProjectFileVersion::lm3; break;
    case 4: version = TProjectFileVersion::lm4; break;
    default:
      version = TProjectFileVersion::lm5;
      if (SameText(extension, u".lmp5")) fileType = TProjectFileType::dsl;
      if (SameText(extension, u".lmx5")) fileType = TProjectFileType::xml;
  }
  zipped = extension.size() >= 4 && extension[3] == u'z';
  return version;
}

Ref<IProjectReader> TProjectReaderFactory::CreateReader(const String& fileName) {
  const String extension = LowerCase(FileExtension(fileName));
  bool zipped = false;
  TProjectFileType fileType = TProjectFileType::dsl;
  const TProjectFileVersion version = GetProjectVersion(extension, zipped, fileType);
  if (version != TProjectFileVersion::lm5) {
    Ref<IProjectReader> reader(Make<TKXXMLProjectReader>(version).get());
    return zipped ? Ref<IProjectReader>(Make<TZipProjectReader>(reader).get()) : reader;
  }
  if (extension == u".lmp5") return Ref<IProjectReader>(Make<TDSLProjectReader>(version).get());
  if (extension == u".lmx5") return Ref<IProjectReader>(Make<TXMLProjectReader>(version).get());
  if (extension == u".lmz5")
    return Ref<IProjectReader>(
        Make<TZipProjectReader>(Ref<IProjectReader>(Make<TDSLProjectReader>(version).get())).get());
  throw Exception(u"Invalid project file format");
}

Ref<IProjectWriter> TProjectWriterFactory::CreateWriter(const String& fileName) {
  const String extension = LowerCase(FileExtension(fileName));
  if (extension == u".lmp5") return Ref<IProjectWriter>(Make<TDSLProjectWriter>().get());
  if (extension == u".lmz5")
    return Ref<IProjectWriter>(
        Make<TCompressedProjectWriter>(Ref<IProjectWriter>(Make<TDSLProjectWriter>().get())).get());
  if (extension == u".lmx5") return Ref<IProjectWriter>(Make<TXMLProjectWriter>().get());
  if (extension == u".kxxml") return Ref<IProjectWriter>(Make<TKXXMLProjectWriter>().get());
  throw Exception(u"Cannot save the project as \"" + fileName +
                  u"\": projects are saved with the extension .lmp5, .lmx5, .lmz5 or .kxxml");
}

// ---- Readers ------------------------------------------------------------------------------------------------

bool TProjectReaderBase::GetIsModified() {
  return static_cast<Integer>(FVersion) < cCurrentProjectFileVersion;
}

Ref<IZCProject> TProjectReaderBase::LoadFromFile(const String& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromStream(&stream);
}

Ref<IZCProject> TDSLProjectReader::LoadFromStream(TStream* stream) { return RequireTextFormat().Read(stream); }

Ref<IZCProject> TXMLProjectReader::LoadFromStream(TStream* stream) {
  Ref<TXMLDocument> document = NewXMLDocument();
  stream->SetPosition(0);
  if (!XMLLoadFromStream(document.get(), stream)) {
    const TXMLParseError& e = document->ParseError();
    throw Exception(e.Reason + u"\r\nLine : " + IntToStr(e.Line) + u"\r\nChar : " + IntToStr(e.LinePos));
  }
  auto reader = Make<TXMLReader>();
  reader->LoadFromXMLDoc(document);
  Ref<ISerializable> root;
  reader->Deserialize(nullptr, root);
  Ref<IZCProject> project = Supports<IZCProject>(root);
  if (!project) throw Exception(u"Invalid project file: the file holds no project");
  return project;
}

Ref<IZCProject> TKXXMLProjectReader::LoadFromStream(TStream* stream) {
  if (TLegacyProjectRead read = LegacyProjectFormat.Get()) return read(stream, GetProjectVersion());
  throw Exception(Format(u"Reading projects of format version %d is not available yet.",
                         {static_cast<Integer>(GetProjectVersion())}));
}

Ref<IZCProject> TZipProjectReader::LoadFromFile(const String& fileName) {
  Ref<IZCProjectZipStream> zip = NewProjectZipStream();
  TMemoryStream memory;
  zip->LoadFromZipFile(fileName, FReader->GetProjectVersion(), &memory);
  memory.SetPosition(0);
  return FReader->LoadFromStream(&memory);
}

Ref<IZCProject> TZipProjectReader::LoadFromStream(TStream* stream) { return FReader->LoadFromStream(stream); }

// ---- Writers ------------------------------------------------------------------------------------------------

bool TDSLProjectWriter::WriteToStream(const Ref<IZCProject>& project, TStream* stream, TEncoding* encoding, bool) {
  RequireTextFormat().Write(project, stream, encoding);
  return true;
}

bool TDSLProjectWriter::WriteToFile(const Ref<IZCProject>& project, const String& fileName, TEncoding* encoding) {
  TMemoryStream memory;
  const bool result = WriteToStream(project, &memory, encoding, true);
  WriteMemoryToFile(fileName, memory);
  return result;
}

bool TXMLProjectWriter::WriteToFile(const Ref<IZCProject>& project, const String& fileName, TEncoding* encoding) {
  auto writer = Make<TXMLWriter>();
  if (!writer->WriteProject(project)) return false;
  writer->SetPrettyFormat(true);
  return writer->WriteToFile(fileName, encoding);
}

bool TXMLProjectWriter::WriteToStream(const Ref<IZCProject>& project, TStream* stream, TEncoding* encoding,
                                      bool prettyFormat) {
  auto writer = Make<TXMLWriter>();
  if (!writer->WriteProject(project)) return false;
  writer->SetPrettyFormat(prettyFormat);
  stream->SetPosition(0);
  return writer->WriteToStream(stream, encoding);
}

bool TKXXMLProjectWriter::WriteToFile(const Ref<IZCProject>& project, const String& fileName, TEncoding*) {
  RefuseOpaqueObjects(Supports<ISerializable>(project));
  auto writer = Make<TKXXMLWriter>(false);
  if (!writer->WriteRootObject(Supports<ISerializable>(project))) return false;
  writer->SetPrettyFormat(true);
  return writer->SaveFile(fileName);
}

bool TKXXMLProjectWriter::WriteToStream(const Ref<IZCProject>& project, TStream* stream, TEncoding*,
                                        bool prettyFormat) {
  RefuseOpaqueObjects(Supports<ISerializable>(project));
  auto writer = Make<TKXXMLWriter>(false);
  if (!writer->WriteRootObject(Supports<ISerializable>(project))) return false;
  writer->SetPrettyFormat(prettyFormat);
  stream->SetPosition(0);
  return writer->SaveToStream(stream);
}

bool TCompressedProjectWriter::WriteToFile(const Ref<IZCProject>& project, const String& fileName,
                                           TEncoding* encoding) {
  TMemoryStream memory;
  if (!FWriter->WriteToStream(project, &memory, encoding, false)) return false;
  memory.SetPosition(0);
  const bool usePassword = !project->GetEditPassword().empty();
  return NewProjectZipStream()->SaveToZipFile(fileName, &memory, usePassword);
}

namespace {

// The project file factory reaches the text format through its slot, so ".lmp5" and ".lmz5" open and save.
void RegisterTextProjectFormat() {
  TTextProjectFormat format;
  format.Read = [](TStream* stream) {
    Ref<IZCProject> project;
    TDSLReaderFactory::CreateReader()->LoadFromStream(*stream, project);
    return project;
  };
  format.Write = [](const Ref<IZCProject>& project, TStream* stream, TEncoding* encoding) {
    TDSLWriterFactory::CreateWriter()->WriteToStream(project, *stream, encoding);
  };
  TextProjectFormat.Exchange(std::move(format));
}

}  // namespace

KX_STARTUP_STEP(TStartupStep::UnitRegistrations, RegisterTextProjectFormat);

}  // namespace Kestrix
