/*
 * Picks a project reader or writer by file extension and implements them for the text, XML, KXXML
 * and zipped formats. Text projects go through the TextProjectFormat slot, which a startup step
 * fills. Older generations are read as KXXML, repaired in the XML tree, turned into objects and
 * then given the current action list layout. The zip classes wrap another reader or writer and
 * exchange the unpacked document with it through memory. Writers report failure by exception or by
 * returning false, so callers must handle both.
 */
#include "Core/Project/Kestrix.Core.Project.Utils.h"

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.ZipStreams.h"
#include "Core/Serialization/Kestrix.Core.Serialization.DSL.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Opaque.h"
#include "Core/Serialization/Kestrix.Core.Serialization.XML.h"
#include "RTL/AtomicFile.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Classes.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

// Both Read and Write have to be set in this slot before a text project can be opened or saved,
// see RequireTextFormat.
TLockedValue<TTextProjectFormat> TextProjectFormat;
// When this slot holds a function, TKXXMLProjectReader hands it the stream and version and returns
// its result, so none of the repairs and upgrade steps below run.
TLockedValue<TLegacyProjectRead> LegacyProjectFormat;

namespace {

// From the last "." after the last path delimiter; empty when the name has none.
String FileExtension(const String& fileName) {
  const size_t slash = fileName.find_last_of(u"/\\");
  const size_t dot = fileName.find_last_of(u'.');
  // A dot inside a folder name does not count: "a.b/c" has its last dot at index 1 and its slash
  // at 3, so the result is empty.
  if (dot == String::npos || (slash != String::npos && dot < slash)) return String();
  return fileName.substr(dot);
}

TTextProjectFormat RequireTextFormat() {
  TTextProjectFormat format = TextProjectFormat.Get();
  if (!format.Read || !format.Write) throw Exception(u"The text project format is not available");
  return format;
}

// The document is complete in memory before the file is touched, so a failure while composing it
// leaves the existing file alone.
void WriteMemoryToFile(const String& fileName, TMemoryStream& memory) {
  AtomicWriteFile(fileName, memory.Memory(), static_cast<size_t>(memory.Size()));
}

// KXXML stores class names, and an object kept whole for a class that is not registered has none to store.
void RefuseOpaqueObjects(const Ref<ISerializable>& object) {
  if (!object) return;
  if (Ref<IOpaqueObject> opaque = Supports<IOpaqueObject>(object))
    throw Exception(u"The project cannot be exported as KXXML: it holds an object of \"" + opaque->GetStoredName() +
                    u"\", whose class is not registered");
  // Walks down the object tree, because an unregistered class can sit at any depth. The KXXML
  // writers call this before they create their writer, so a refused project produces no output.
  object->GetChildren([](const Ref<ISerializable>& child) { RefuseOpaqueObjects(child); });
}

}  // namespace

// Goes by character position: in ".lmz3" index 4 gives generation 3 and index 3 the "z" for
// zipped. Some comparisons are exact, so the extension is expected in lower case, as CreateReader
// passes it. An extension without a digit at index 4, even an empty one, counts as the first
// generation.
TProjectFileVersion GetProjectVersion(const String& extension, bool& zipped, TProjectFileType& fileType) {
  zipped = false;
  fileType = TProjectFileType::dsl;
  // Here the "z" is at index 4, where the general test at the end would not find it.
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
  // Older generations differ only in the version given to the KXXML reader and in the zip wrapper.
  // An unfamiliar extension such as ".txt" also lands here, as the first generation, and is then
  // judged by its content.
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

// Older generations are read but not written, so a project opened from a ".lmp3" file needs a name
// with one of these extensions to be saved.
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
  // Rests on the file's generation alone: a project from an older one counts as modified at once,
  // since the upgrade has made it differ from its file.
  return static_cast<Integer>(FVersion) < cCurrentProjectFileVersion;
}

Ref<IZCProject> TProjectReaderBase::LoadFromFile(const String& fileName) {
  // Others may read the file during the load but not write to it, so its content does not change
  // under the parser.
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

namespace {

// Variable properties of the older generation were called "VariableType"; their values convert from the old
// scope type to the current one through the variables' registered conversion.
void RepairVariableScopes(TXMLDocument* document) {
  for (TXMLNode property : document->SelectNodes(u"//Property[@name='VariableType']")) {
    property.SetAttribute(u"name", u"VariableScope");
    property.SetAttribute(u"type", u"TZCVariableScope");
  }
}

// A project-wide script stored as a project property becomes a script object of the project.
void RepairGlobalScript(TXMLDocument* document, const String& propertyName, const String& language) {
  TXMLNode project = document->SelectSingleNode(u"/KXXML/Object[@Class='TZCProject']");
  // The name is placed between single quotes in the XPath, so it must not contain one.
  TXMLNode property = document->SelectSingleNode(u"/KXXML/Object/Property[@name='" + propertyName + u"']");
  if (!property) return;
  const TXMLNode first = property.FirstChild();
  // An empty property creates no script object, but it is removed below all the same, so the
  // object reader does not meet it.
  if (project && first &&
      (first.NodeType() == TXMLNodeType::ntCData || first.NodeType() == TXMLNodeType::ntText)) {
    TXMLNode script = document->CreateElement(u"Object");
    script.SetAttribute(u"Class", u"TZCProjectGlobalScript");
    TXMLNode text = document->CreateElement(u"Property");
    text.SetAttribute(u"MultiValue", u"1");
    text.SetAttribute(u"name", u"Script");
    text.SetAttribute(u"type", u"string");
    text.AppendChild(document->CreateCDATASection(first.NodeValue()));
    script.AppendChild(text);
    TXMLNode lang = document->CreateElement(u"Property");
    lang.SetAttribute(u"name", u"ScriptLanguage");
    lang.SetAttribute(u"type", u"string");
    lang.AppendChild(document->CreateTextNode(language));
    script.AppendChild(lang);
    project.AppendChild(script);
  }
  property.ParentNode().RemoveChild(property);
}

// A new action of a class known only by name (the flow-control classes), under parent.
Ref<IZCAction> NewFlowAction(const char16_t* className, const Ref<IZCAction>& parent, const Ref<IZCProject>& project) {
  TClass cls = FindClassInfo(className);
  TObject* object = cls && cls->CanCreate() ? cls->Create() : nullptr;
  Ref<IZCAction> action = Supports<IZCAction>(dynamic_cast<IInterface*>(object));
  if (!action) {
    // No reference owns the new object when it turns out not to be an action, so it has to be
    // freed by hand.
    if (object) object->Free();
    throw Exception(u"Cannot upgrade the project's action lists: the action class " + String(className) +
                    u" is not available");
  }
  action->SetParent(parent);
  if (auto serializable = Supports<ISerializable>(action)) serializable->SetRootObject(Supports<ISerializable>(project));
  return action;
}

// The list is referred to by its ID, so the link does not depend on the list's name.
Ref<IZCAction> NewRunActionList(const Ref<IZCAction>& parent, const Ref<IZCProject>& project, const String& listID) {
  Ref<IZCAction> action = NewFlowAction(u"TRunActionListAction", parent, project);
  if (auto run = Supports<IZCRunActionListAction>(action)) run->SetActionListID(listID);
  return action;
}

}  // namespace

Ref<IZCProject> TKXXMLProjectReader::LoadFromStream(TStream* stream) {
  if (TLegacyProjectRead read = LegacyProjectFormat.Get()) return read(stream, GetProjectVersion());
  const TProjectFileVersion version = GetProjectVersion();
  const Integer number = static_cast<Integer>(version);
  if (number < 1 || number > 4) throw Exception(u"Cannot load LM5 project using TKXXMLProjectReader");
  Ref<TXMLDocument> document = NewXMLDocument();
  stream->SetPosition(0);
  if (!XMLLoadFromStream(document.get(), stream)) {
    const TXMLParseError& e = document->ParseError();
    throw Exception(e.Reason + u"\r\nLine : " + IntToStr(e.Line) + u"\r\nChar : " + IntToStr(e.LinePos));
  }
  // The repairs are made on the XML, before the reader turns it into objects. Generation 4 needs
  // none, 3 needs only the scopes, and 1 and 2 need the scopes and the scripts.
  if (number <= 3) RepairVariableScopes(document.get());
  if (number <= 2) {
    RepairGlobalScript(document.get(), u"GlobalJScript", u"JavaScript");
    RepairGlobalScript(document.get(), u"GlobalVBScript", u"VBScript");
  }
  auto reader = Make<TKXXMLReader>();
  if (!reader->LoadFromXMLDoc(document)) throw Exception(u"Invalid project file: " + reader->GetErrorString());
  Ref<ISerializable> object;
  reader->ReadRootObject(nullptr, nullptr, object);
  Ref<IZCProject> project = Supports<IZCProject>(object);
  if (!project) throw Exception(u"Invalid project file: the file holds no project");
  // A list collection always starts with an empty "Default"; unless the file had a list of that name, it is
  // not one of the project's lists and must not survive the upgrade as "Default_".
  const bool fileHasDefault = static_cast<bool>(document->SelectSingleNode(
      u"//Object[@Class='TTarget']/Property[@name='Name']"
      u"[translate(normalize-space(.), 'DEFAULT', 'default') = 'default']"));
  Ref<ITargetCollection> lists = project->GetActionLists();
  if (Ref<ITarget> placeholder = lists->GetListByName(u"Default"); placeholder && !fileHasDefault)
    lists->RemoveActionList(placeholder);
  return UpgradeTo8(project);
}

// Turns the old pair of lists "Main" and "OnFailure" into one start list: "Default" gets a try
// block that runs "Main", an except block that runs "OnFailure" and stops the build, and an end
// block. LoadFromStream must already have removed an automatically created "Default", or it would
// be renamed and kept here.
Ref<IZCProject> TKXXMLProjectReader::UpgradeTo8(const Ref<IZCProject>& project) {
  Ref<ITargetCollection> lists = project->GetActionLists();
  // Frees the name for the start list while keeping a list from the file that already used it.
  if (Ref<ITarget> old = lists->GetListByName(u"Default")) old->SetListName(u"Default_");
  Ref<ITarget> main = lists->GetListByName(u"Main");
  Ref<ITarget> failure = lists->GetListByName(u"OnFailure");
  if (main) main->SetIsMain(false);
  // An "OnFailure" list without actions has nothing to run, so no try block is built: that list
  // goes and "Main" itself takes the name "Default".
  if (main && failure && !failure->GetRootAction()->GetHasChildActions()) {
    lists->RemoveActionList(failure);
    main->SetListName(u"Default");
    return project;
  }
  Ref<ITarget> start = TCoreIoC::Resolve<ITarget>();
  start->SetIsMain(true);
  start->SetListName(u"Default");
  lists->Insert(start, 0);
  // Without "Main" there is nothing to run: the empty start list only lets the project open.
  if (!main) return project;
  const Ref<IZCAction> root = start->GetRootAction();
  // The blocks are siblings under the root, created in the order try, except, end, so that the end
  // block closes the pair.
  Ref<IZCAction> tryBlock = NewFlowAction(u"TZCTryAction", root, project);
  NewRunActionList(tryBlock, project, main->GetTargetID());
  Ref<IZCAction> catchBlock = NewFlowAction(u"TZCExceptAction", root, project);
  // Without "OnFailure" the catch only stops the run, as a failure of "Main" did.
  if (failure) {
    Ref<IZCAction> onFailure = NewRunActionList(catchBlock, project, failure->GetTargetID());
    // The list has child actions but none that can be executed, so the call is kept in disabled
    // form.
    if (!failure->GetRootAction()->GetFirstExcutableChildAction()) onFailure->SetEnabled(false);
  }
  NewFlowAction(u"TZCStopBuildAction", catchBlock, project);
  NewFlowAction(u"TZCEndBlockAction", root, project);
  return project;
}

Ref<IZCProject> TZipProjectReader::LoadFromFile(const String& fileName) {
  Ref<IZCProjectZipStream> zip = NewProjectZipStream();
  TMemoryStream memory;
  zip->LoadFromZipFile(fileName, FReader->GetProjectVersion(), &memory);
  // The text reader passes the stream on without setting its position, so the rewind has to happen
  // here.
  memory.SetPosition(0);
  return FReader->LoadFromStream(&memory);
}

// The stream is expected to hold the unpacked document already; only LoadFromFile opens an
// archive.
Ref<IZCProject> TZipProjectReader::LoadFromStream(TStream* stream) { return FReader->LoadFromStream(stream); }

// ---- Writers ------------------------------------------------------------------------------------------------

bool TDSLProjectWriter::WriteToStream(const Ref<IZCProject>& project, TStream* stream, TEncoding* encoding, bool) {
  // The pretty-format argument has no effect here. The result is always true, and a missing text
  // format shows up as an exception.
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
  // Checked first, so an unregistered class raises its own message before any file is written. The
  // encoding argument is not used for KXXML.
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
  // The inner writer composes into memory without pretty format, and the archive is saved only
  // after it has succeeded.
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
  // Read and Write are published together in one exchange, so RequireTextFormat does not meet a
  // half-filled slot.
  TextProjectFormat.Exchange(std::move(format));
}

}  // namespace

// Until this step has run, opening or saving a text project raises the exception of
// RequireTextFormat.
KX_STARTUP_STEP(TStartupStep::UnitRegistrations, RegisterTextProjectFormat);

}  // namespace Kestrix
