/*
 * Implements the loading shared by both XML readers and the saving shared by their writers. The
 * loads that parse run inside Guarded, which turns a raised Exception into false plus
 * FErrorString, and hand their result to Loaded, which swaps in the new document and resets the
 * reading position. SaveXMLDocument follows the same pattern for output, running format inside its
 * try so that a layout error is reported like a failed save.
 */
#include "Core/Serialization/Kestrix.Core.Serialization.XMLFiler.h"

#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Serialization/Kestrix.Core.Serialization.XML.h"
#include "RTL/Classes.h"

namespace Kestrix {

template <class Filer, class IReader>
TXMLReaderOf<Filer, IReader>::TXMLReaderOf(const Ref<TXMLDocument>& document, const TXMLNode& parentElement,
                                           const char16_t* className) {
  if (!parentElement || !parentElement.HasChildNodes())
    throw Exception(String(className) + u".Create - AParentElement has zero child nodes!");
  this->FDocument = document;
  FParentElement = parentElement;
  this->FCurrentElement = parentElement.FirstChild();
}

template <class Filer, class IReader>
bool TXMLReaderOf<Filer, IReader>::Loaded(const Ref<TXMLDocument>& document, bool ok) {
  // A failed parse leaves here before the document and the position are touched, so what was
  // loaded earlier stays current.
  if (!ok) {
    const TXMLParseError& e = document->ParseError();
    FErrorString = e.Reason + u"\r\nLine : " + IntToStr(e.Line) + u"\r\nChar : " + IntToStr(e.LinePos);
    return false;
  }
  this->FDocument = document;
  FParentElement = TXMLNode();
  this->FCurrentElement = TXMLNode();
  FRoot = nullptr;
  // Called last, so an override finds the new document in place and the position and FRoot already
  // cleared.
  DocumentLoaded();
  return true;
}

template <class Filer, class IReader>
template <class F>
bool TXMLReaderOf<Filer, IReader>::Guarded(F load) {
  FErrorString.clear();
  try {
    return load();
  } catch (const Exception& e) {
    FErrorString = e.Message();
    return false;
  }
}

template <class Filer, class IReader>
bool TXMLReaderOf<Filer, IReader>::LoadFile(const String& fileName) {
  return Guarded([&] {
    Ref<TXMLDocument> doc = NewXMLDocument();
    // Set before the parse, so after a failed load GetFileName names the file that failed while
    // GetXMLDocument still gives the previous document.
    this->FFileName = fileName;
    return Loaded(doc, doc->Load(fileName));
  });
}

template <class Filer, class IReader>
bool TXMLReaderOf<Filer, IReader>::LoadFromStream(TStream* stream) {
  if (!stream) {
    FErrorString = u"No stream to read from";
    return false;
  }
  return Guarded([&] {
    Ref<TXMLDocument> doc = NewXMLDocument();
    stream->SetPosition(0);
    return Loaded(doc, XMLLoadFromStream(doc.get(), stream));
  });
}

template <class Filer, class IReader>
bool TXMLReaderOf<Filer, IReader>::LoadFromXMLString(const String& xml) {
  return Guarded([&] {
    Ref<TXMLDocument> doc = NewXMLDocument();
    return Loaded(doc, doc->LoadXML(xml));
  });
}

template <class Filer, class IReader>
bool TXMLReaderOf<Filer, IReader>::LoadFromXMLDoc(const Ref<TXMLDocument>& document) {
  FErrorString.clear();
  return Loaded(document, true);
}

// The member templates are defined in this source only, so a further reader type needs its own
// line here or it does not link.
template class TXMLReaderOf<TKXXMLFiler, IKXXMLReader>;
template class TXMLReaderOf<TXMLFiler, IXMLReader>;

bool SaveXMLDocument(TXMLDocument* document, const String& fileName, const std::function<void()>& format,
                     String& error) {
  error.clear();
  if (!document) {
    error = u"No document to save";
    return false;
  }
  try {
    format();
    document->Save(fileName);
    return true;
  } catch (const Exception& e) {
    error = e.Message();
    return false;
  }
}

bool SaveXMLDocument(TXMLDocument* document, TStream* stream, const std::function<void()>& format, String& error) {
  error.clear();
  if (!document || !stream) {
    error = document ? u"No stream to write to" : u"No document to save";
    return false;
  }
  try {
    format();
    if (XMLSaveToStream(document, stream)) return true;
    error = u"The document could not be written to the stream";
    return false;
  } catch (const Exception& e) {
    error = e.Message();
    return false;
  }
}

}  // namespace Kestrix
