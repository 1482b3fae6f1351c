// What the filers of both XML forms (KXXML and the plain-XML project format) share: the document and where
// reading or writing stands, a reader's four ways to open a document and a writer's two ways to save it.
#pragma once

#include <functional>

#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"

namespace Kestrix {

class TStream;

template <class IFiler>
class TXMLFilerOf : public TInterfacedObject, public virtual IFiler {
 public:
  String GetFileName() override { return FFileName; }
  Ref<TXMLDocument> GetXMLDocument() override { return FDocument; }
  TXMLNode GetCurrentElement() override { return FCurrentElement; }

 protected:
  String FFileName;
  Ref<TXMLDocument> FDocument;
  TXMLNode FCurrentElement;
};

// Opens the document to read from a file, a stream (from its start), a text or a document already open. A
// load that fails returns false and keeps the reason for GetErrorString: the parser's, with line and
// character, or the message of what was raised. One that succeeds starts reading afresh from the document
// element. Instantiated for the two readers only (in the unit's source).
template <class Filer, class IReader>
class TXMLReaderOf : public Filer, public virtual IReader {
 public:
  String GetErrorString() override { return FErrorString; }
  bool LoadFile(const String& fileName) override;
  bool LoadFromStream(TStream* stream) override;
  bool LoadFromXMLString(const String& xml) override;
  bool LoadFromXMLDoc(const Ref<TXMLDocument>& document) override;

 protected:
  TXMLReaderOf() = default;
  // Reads from the first child of parentElement; raises, naming the reader class, when it has none.
  TXMLReaderOf(const Ref<TXMLDocument>& document, const TXMLNode& parentElement, const char16_t* className);
  // A new document is loaded: what the reader kept of the last one goes.
  virtual void DocumentLoaded() {}

  Ref<ISerializable> FRoot;
  String FErrorString;
  TXMLNode FParentElement;  // set by the second constructor; else the document element

 private:
  bool Loaded(const Ref<TXMLDocument>& document, bool ok);
  template <class F>
  bool Guarded(F load);
};

// A writer's save of its document, laid out by format first: to a file, which is replaced whole, or to a stream.
// False with the reason in error: no document, no stream, or the message of what was raised.
bool SaveXMLDocument(TXMLDocument* document, const String& fileName, const std::function<void()>& format,
                     String& error);
bool SaveXMLDocument(TXMLDocument* document, TStream* stream, const std::function<void()>& format, String& error);

}  // namespace Kestrix
