/*
 * Loads YAML and JSON text into documents, creates empty documents and writes values or documents
 * back out, as static entry points that keep no parse or write state between calls. A load turns
 * its source into an input reader, settles the options and runs a lexer and parser that live only
 * for that call. A write builds a YAML or JSON writer for the call, with options passed in for a
 * bare value or taken from the document. Arrays of documents go through the options of their first
 * element. The only lasting state here is the two default option objects, which calls without
 * options share.
 */
#include "Libraries/YAML/Kestrix.YAML.h"

#include <memory>

#include "Libraries/YAML/Kestrix.YAML.Classes.h"
#include "Libraries/YAML/Kestrix.YAML.IO.h"
#include "Libraries/YAML/Kestrix.YAML.Lexer.h"
#include "Libraries/YAML/Kestrix.YAML.Parser.h"
#include "Libraries/YAML/Kestrix.YAML.Writer.JSON.h"
#include "Libraries/YAML/Kestrix.YAML.Writer.h"
#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"

namespace Kestrix {

namespace {
// Null means the shared defaults, so the lexer and parser get the caller's own object or the
// common one, not a copy.
Ref<IYAMLParserOptions> FacadeParserOptions(const Ref<IYAMLParserOptions>& options) {
  return options ? options : TYAML::DefaultParserOptions();
}

Ref<IYAMLEmitOptions> FacadeEmitOptions(const Ref<IYAMLEmitOptions>& options) {
  return options ? options : TYAML::DefaultWriterOptions();
}

// The last dot must come after the last slash, so a dot in a folder name does not count: in
// "data.json/list" the dot is at 4 and the slash at 9, giving false. "out/A.JSON" gives true
// because SameText ignores case.
bool FacadeIsJSONFile(const String& fileName) {
  const size_t dot = fileName.rfind(u'.');
  const size_t slash = fileName.rfind(u'/');
  return dot != String::npos && (slash == String::npos || dot > slash) && SameText(fileName.substr(dot), u".json");
}

// For a ".json" file: a copy of the options with JSON mode on, so the caller's (or the shared) options stay.
Ref<IYAMLParserOptions> FacadeFileOptions(const String& fileName, const Ref<IYAMLParserOptions>& options) {
  Ref<IYAMLParserOptions> chosen = FacadeParserOptions(options);
  if (!FacadeIsJSONFile(fileName)) return chosen;
  Ref<IYAMLParserOptions> copy(New<TYAMLParserOptions>());
  // The copy starts from fresh options, so a setting of the caller's reaches the parser for a
  // ".json" file only if it is carried over here.
  copy->SetDuplicateKeyBehavior(chosen->GetDuplicateKeyBehavior());
  copy->SetJSONMode(true);
  return copy;
}

// The lexer is declared before the parser that works on it, so it is destroyed after it. Parsing
// finishes before the return, which lets callers pass a reader over a stream they close right
// afterwards.
Ref<IYAMLDocument> FacadeParse(const Ref<IInputReader>& reader, const Ref<IYAMLParserOptions>& options) {
  TYAMLLexer lexer(reader, options);
  TYAMLParser parser(lexer, options);
  return parser.Parse();
}

TYAMLDocumentArray FacadeParseAll(const Ref<IInputReader>& reader, const Ref<IYAMLParserOptions>& options) {
  TYAMLLexer lexer(reader, options);
  TYAMLParser parser(lexer, options);
  return parser.ParseAll();
}

// Takes a newly created root and puts it under a Ref at once, so callers pass the raw pointer and
// do not release it. The cast selects the value interface that the document holds.
Ref<IYAMLDocument> FacadeNewDocument(TYAMLValue* root) {
  return Ref<IYAMLDocument>(New<TYAMLDocument>(Ref<IYAMLValue>(static_cast<IYAMLValue*>(root)), nullptr, nullptr));
}

// A null encoding means UTF-8. Text that encodes to no bytes leaves the stream untouched.
void FacadeWriteBytes(const String& text, TEncoding* encoding, TStream* stream) {
  const TBytes bytes = (encoding ? encoding : TEncoding::UTF8())->GetBytes(text);
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}
}  // namespace

Ref<IYAMLDocument> TYAML::CreateMapping() {
  return FacadeNewDocument(New<TYAMLMapping>(static_cast<TYAMLCollection*>(nullptr), String()));
}
Ref<IYAMLDocument> TYAML::CreateSequence() {
  return FacadeNewDocument(New<TYAMLSequence>(static_cast<TYAMLCollection*>(nullptr), String()));
}
Ref<IYAMLDocument> TYAML::CreateSet() {
  return FacadeNewDocument(New<TYAMLSet>(static_cast<TYAMLCollection*>(nullptr), String()));
}
Ref<IYAMLParserOptions> TYAML::CreateParserOptions() { return Ref<IYAMLParserOptions>(New<TYAMLParserOptions>()); }
Ref<IYAMLEmitOptions> TYAML::CreateWriterOptions() { return Ref<IYAMLEmitOptions>(New<TYAMLEmitOptions>()); }

// Created on first use and then handed to each caller as the same object, so a setter called on
// the result changes later loads that pass no options. CreateParserOptions gives a separate object
// to modify.
Ref<IYAMLParserOptions> TYAML::DefaultParserOptions() {
  static const Ref<IYAMLParserOptions> shared(New<TYAMLParserOptions>());
  return shared;
}

Ref<IYAMLEmitOptions> TYAML::DefaultWriterOptions() {
  static const Ref<IYAMLEmitOptions> shared(New<TYAMLEmitOptions>());
  return shared;
}

// ---- loading -----------------------------------------------------------------------------------------------

Ref<IYAMLDocument> TYAML::LoadFromString(const String& text, const Ref<IYAMLParserOptions>& options) {
  return FacadeParse(TInputReaderFactory::CreateOverString(text), FacadeParserOptions(options));
}

Ref<IYAMLDocument> TYAML::LoadFromStream(TStream* stream, const Ref<IYAMLParserOptions>& options) {
  return FacadeParse(TInputReaderFactory::CreateFromStream(stream), FacadeParserOptions(options));
}

Ref<IYAMLDocument> TYAML::LoadFromFile(const String& fileName, const Ref<IYAMLParserOptions>& options) {
  // Other processes may read the file but not write it while it is open, which lasts until the
  // parse is done.
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromStream(&file, FacadeFileOptions(fileName, options));
}

TYAMLDocumentArray TYAML::LoadAllFromString(const String& text, const Ref<IYAMLParserOptions>& options) {
  return FacadeParseAll(TInputReaderFactory::CreateOverString(text), FacadeParserOptions(options));
}

TYAMLDocumentArray TYAML::LoadAllFromStream(TStream* stream, const Ref<IYAMLParserOptions>& options) {
  return FacadeParseAll(TInputReaderFactory::CreateFromStream(stream), FacadeParserOptions(options));
}

TYAMLDocumentArray TYAML::LoadAllFromFile(const String& fileName, const Ref<IYAMLParserOptions>& options) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return LoadAllFromStream(&file, FacadeFileOptions(fileName, options));
}

// ---- YAML --------------------------------------------------------------------------------------------------

String TYAML::WriteToString(const Ref<IYAMLValue>& value, const Ref<IYAMLEmitOptions>& options) {
  return TYAMLWriterImpl(FacadeEmitOptions(options)).WriteToString(value);
}
// Reads the options from the document, so unlike the value overload it needs a non-null document.
String TYAML::WriteToString(const Ref<IYAMLDocument>& document) {
  return TYAMLWriterImpl(document->GetOptions()).WriteToString(document);
}
String TYAML::WriteToString(const TYAMLDocumentArray& documents) {
  if (documents.empty()) return String();
  Ref<IYAMLEmitOptions> options = documents[0]->GetOptions();
  // Several documents in one text need markers to tell where each begins. The flag is set on the
  // options object obtained from the first document, before the writer is built on it.
  if (documents.size() > 1) options->SetEmitDocumentMarkers(true);
  TYAMLWriterImpl writer(options);
  String out;
  for (size_t i = 0; i < documents.size(); ++i) {
    // The line break goes between documents only, so three documents get two breaks and none is
    // added after the last.
    if (i) out += u"\r\n";
    out += writer.WriteToString(documents[i]);
  }
  return out;
}

void TYAML::WriteToStream(const Ref<IYAMLValue>& value, TStream* stream, const Ref<IYAMLEmitOptions>& options) {
  TYAMLWriterImpl(FacadeEmitOptions(options)).WriteToStream(value, stream);
}
void TYAML::WriteToStream(const Ref<IYAMLDocument>& document, TStream* stream) {
  TYAMLWriterImpl(document->GetOptions()).WriteToStream(document, stream);
}
void TYAML::WriteToStream(const TYAMLDocumentArray& documents, TStream* stream) {
  if (documents.empty()) return;
  Ref<IYAMLEmitOptions> options = documents[0]->GetOptions();
  if (documents.size() > 1) options->SetEmitDocumentMarkers(true);
  TYAMLWriterImpl writer(options);
  for (size_t i = 0; i < documents.size(); ++i) {
    // A byte order mark belongs only at the start of a stream. The first document is written with
    // the setting as given, and from index 1 on it is off for the rest.
    if (i == 1) writer.Options()->SetWriteBOM(false);
    writer.WriteToStream(documents[i], stream);
  }
}

void TYAML::WriteToFile(const Ref<IYAMLValue>& value, const String& fileName, const Ref<IYAMLEmitOptions>& options) {
  TYAMLWriterImpl(FacadeEmitOptions(options)).WriteToFile(value, fileName);
}
void TYAML::WriteToFile(const Ref<IYAMLDocument>& document, const String& fileName) {
  TYAMLWriterImpl(document->GetOptions()).WriteToFile(document, fileName);
}
void TYAML::WriteToFile(const TYAMLDocumentArray& documents, const String& fileName) {
  // Returns before the file writer exists, so an empty array does not touch the target file.
  if (documents.empty()) return;
  TAtomicFileWriter file(fileName);
  WriteToStream(documents, &file.Stream());
  // Commit must come last: an exception while writing leaves by way of the destructor, without
  // committing a partial result.
  file.Commit();
}

// ---- JSON --------------------------------------------------------------------------------------------------

String TYAML::WriteToJSONString(const Ref<IYAMLValue>& value, const Ref<IYAMLEmitOptions>& options) {
  return TJSONWriterImpl(FacadeEmitOptions(options)).WriteToString(value);
}
String TYAML::WriteToJSONString(const Ref<IYAMLDocument>& document) {
  return TJSONWriterImpl(document->GetOptions()).WriteToString(document);
}
// Joins the roots into one JSON array, since JSON has no document markers: three documents give
// two commas between the brackets. No documents give an empty string, not "[]".
String TYAML::WriteToJSONString(const TYAMLDocumentArray& documents) {
  if (documents.empty()) return String();
  TJSONWriterImpl writer(documents[0]->GetOptions());
  String out = u"[";
  for (size_t i = 0; i < documents.size(); ++i) {
    if (i) out += u',';
    writer.AppendValue(documents[i]->GetRoot(), out);
  }
  return out + u"]";
}

void TYAML::WriteToJSONStream(const Ref<IYAMLValue>& value, TStream* stream, const Ref<IYAMLEmitOptions>& options) {
  TJSONWriterImpl(FacadeEmitOptions(options)).WriteToStream(value, stream);
}
void TYAML::WriteToJSONStream(const Ref<IYAMLDocument>& document, TStream* stream) {
  TJSONWriterImpl(document->GetOptions()).WriteToStream(document, stream);
}
void TYAML::WriteToJSONStream(const TYAMLDocumentArray& documents, TStream* stream) {
  if (documents.empty()) return;
  // The whole array is built as text before the first byte is written, so a failure while
  // formatting a document leaves the stream as it was.
  FacadeWriteBytes(WriteToJSONString(documents), documents[0]->GetOptions()->GetEncoding(), stream);
}

void TYAML::WriteToJSONFile(const Ref<IYAMLValue>& value, const String& fileName, const Ref<IYAMLEmitOptions>& options) {
  TJSONWriterImpl(FacadeEmitOptions(options)).WriteToFile(value, fileName);
}
void TYAML::WriteToJSONFile(const Ref<IYAMLDocument>& document, const String& fileName) {
  TJSONWriterImpl(document->GetOptions()).WriteToFile(document, fileName);
}
void TYAML::WriteToJSONFile(const TYAMLDocumentArray& documents, const String& fileName) {
  if (documents.empty()) return;
  TAtomicFileWriter file(fileName);
  WriteToJSONStream(documents, &file.Stream());
  file.Commit();
}

}  // namespace Kestrix
