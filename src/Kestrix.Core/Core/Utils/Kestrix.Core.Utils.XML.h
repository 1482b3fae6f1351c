// XML documents and the helpers around them: a DOM over libxml2 (parsed without network access; internal
// entities are expanded within the library's amplification limits, external ones are never loaded), text
// escaping for element content, attributes and CDATA sections, in-place indentation, stream loading and saving,
// an indenting document writer, XSLT into a file, and the XML report of unit-test results.
#pragma once

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "RTL/SysUtils.h"

namespace Kestrix {

class TStream;
class TXMLDocument;
struct TXMLVisitState;

// Node types with the DOM's numbers.
enum class TXMLNodeType : Integer {
  ntUnknown = 0, ntElement = 1, ntAttribute = 2, ntText = 3, ntCData = 4, ntEntityReference = 5, ntEntity = 6,
  ntProcessingInstruction = 7, ntComment = 8, ntDocument = 9, ntDocumentType = 10, ntDocumentFragment = 11,
  ntNotation = 12
};

// A node of a document. A value handle: copies refer to the same node and keep its document alive; the
// default handle is nil.
class KX_API TXMLNode {
 public:
  TXMLNode() = default;
  explicit operator bool() const { return FNode != nullptr; }
  bool operator==(const TXMLNode& o) const { return FNode == o.FNode; }

  TXMLNodeType NodeType() const;
  // The tag of an element, the target of a processing instruction, the name of an attribute; "#text",
  // "#cdata-section", "#comment", "#document" for the others.
  String NodeName() const;
  // The text of text, CDATA, comment, processing-instruction and attribute nodes; other nodes have no value
  // (HasValue false, NodeValue "").
  bool HasValue() const;
  String NodeValue() const;
  void SetNodeValue(const String& value);
  // The text of the node and all its descendants.
  String Text() const;
  // Replaces the children of an element by one text node (the value of the other kinds).
  void SetText(const String& value);

  TXMLNode ParentNode() const;
  // A document type and an entity reference have no children here: a walk never reaches declarations.
  TXMLNode FirstChild() const;
  TXMLNode LastChild() const;
  TXMLNode NextSibling() const;
  TXMLNode PreviousSibling() const;
  bool HasChildNodes() const;
  std::vector<TXMLNode> ChildNodes() const;

  // Adds child as the last child (a child that sits elsewhere in the tree moves); returns it.
  TXMLNode AppendChild(const TXMLNode& child);
  // Inserts child before refChild (at the end when refChild is nil); returns it.
  TXMLNode InsertBefore(const TXMLNode& child, const TXMLNode& refChild);
  // Takes child out of the tree; it stays usable and can be inserted again.
  TXMLNode RemoveChild(const TXMLNode& child);

  // Attributes of an element, in document order.
  bool HasAttribute(StringView name) const;
  String GetAttribute(StringView name) const;
  // The value when the element has the attribute: one look-up where HasAttribute and GetAttribute take two.
  bool TryGetAttribute(StringView name, String& value) const;
  void SetAttribute(const String& name, const String& value);
  void RemoveAttribute(const String& name);
  std::vector<std::pair<String, String>> Attributes() const;

  // XPath 1.0 from this node.
  std::vector<TXMLNode> SelectNodes(const String& xpath) const;
  TXMLNode SelectSingleNode(const String& xpath) const;
  // Elements by their tag (the qualified name NodeName gives), found by walking the tree and comparing each
  // name where it is, without XPath or a copy of any name: for readers that look up thousands. The first child
  // element of that name (nil when none), all of them, and all descendants of that name in document order.
  TXMLNode ChildElement(StringView name) const;
  std::vector<TXMLNode> ChildElements(StringView name) const;
  std::vector<TXMLNode> Descendants(StringView name) const;

  // The node as XML text.
  String XML() const;
  TXMLDocument* OwnerDocument() const { return FDoc.get(); }

 private:
  friend class TXMLDocument;
  friend struct TXMLAccess;
  TXMLNode(TXMLDocument* doc, void* node);
  Ref<TXMLDocument> FDoc;
  void* FNode = nullptr;
};

struct TXMLParseError {
  Integer ErrorCode = 0;  // 0 after a successful load
  String Reason;
  Integer Line = 0;
  Integer LinePos = 0;
  String SrcText;
};

// A DOM document (counted). Loading replaces the content; a failed load leaves the document empty and fills
// ParseError. Saving writes the document in the encoding its declaration names ("UTF-16": little-endian with
// a byte-order mark; "UTF-8" and an undeclared encoding: UTF-8 without one).
class KX_API TXMLDocument : public TInterfacedObject {
 public:
  TXMLDocument();
  ~TXMLDocument() override;

  // Off by default: text nodes made only of blanks are dropped when a document is loaded.
  bool PreserveWhiteSpace() const { return FPreserveWhiteSpace; }
  void SetPreserveWhiteSpace(bool value) { FPreserveWhiteSpace = value; }

  TXMLNode AsNode() const;
  TXMLNode DocumentElement() const;
  TXMLNode AppendChild(const TXMLNode& child) { return AsNode().AppendChild(child); }
  std::vector<TXMLNode> ChildNodes() const { return AsNode().ChildNodes(); }

  TXMLNode CreateElement(const String& name);
  TXMLNode CreateTextNode(const String& text);
  TXMLNode CreateCDATASection(const String& data);
  TXMLNode CreateComment(const String& text);
  TXMLNode CreateProcessingInstruction(const String& target, const String& data);
  // A copy of node (of any document) that belongs to this one, outside the tree; deep copies the subtree.
  TXMLNode ImportNode(const TXMLNode& node, bool deep);

  bool LoadXML(const String& xml);
  // LoadXML of the text in UTF-8, for readers that have it so: the encoding a declaration names is not used.
  bool LoadXMLFromUTF8(std::string_view xml);
  bool LoadFromBytes(const Byte* data, size_t size);
  bool Load(const String& fileName);
  const TXMLParseError& ParseError() const { return FParseError; }
  // Load for a reader that walks the elements of one tag (the qualified name NodeName gives) once, without
  // holding thousands of them at a time: each one that has no ancestor of that tag goes to visit, in document
  // order, as soon as its end tag is read, as Load would leave it, with the document as far as it has been read
  // (its element and attributes are there), and is dropped afterwards; a visited document element stays. A
  // document that declares entities is visited once it has loaded and keeps its elements. Handles into a
  // visited element must not outlive its visit. A load that fails may follow visits: the caller discards what
  // they gave. An exception from visit ends the visits and is raised again once the rest has loaded.
  bool LoadVisiting(const String& fileName, StringView tag, const std::function<void(const TXMLNode&)>& visit);

  // The document as text, each top-level node followed by CR LF; the declaration loses its encoding.
  String XML() const;
  TBytes SaveToBytes() const;
  void Save(const String& fileName) const;

  std::vector<TXMLNode> SelectNodes(const String& xpath) const { return AsNode().SelectNodes(xpath); }
  TXMLNode SelectSingleNode(const String& xpath) const { return AsNode().SelectSingleNode(xpath); }

 private:
  friend class TXMLNode;
  friend struct TXMLAccess;
  void Reset();
  bool LoadFile(const String& fileName, TXMLVisitState* visiting);
  bool LoadBytes(const Byte* data, size_t size, TXMLVisitState* visiting);
  void* FDoc = nullptr;
  std::vector<void*> FDetached;  // nodes outside the tree, freed with the document
  std::vector<void*> FRetired;   // earlier content, freed with the document
  bool FPreserveWhiteSpace = false;
  TXMLParseError FParseError;
};

// ---- Documents ----------------------------------------------------------------------------------------------

// A new, empty document. The XML library opens with the first document; when it is missing the call raises
// ELazyLibraryError naming it, whatever the flag, which is kept for callers that ask.
KX_API Ref<TXMLDocument> NewXMLDocument(bool raiseIfUnavailable = true);
// A new document holding only the declaration version="1.0" encoding="UTF-8".
Ref<TXMLDocument> GetEmptyXMLDoc();
bool XMLHasAttribute(const TXMLNode& element, const String& name);
// Loads from the stream's position to its end; the parser's success.
bool XMLLoadFromStream(TXMLDocument* document, TStream* stream);
// Saves into the stream at its position; false when anything failed.
bool XMLSaveToStream(TXMLDocument* document, TStream* stream);

struct TXMLHelper {
  // The document written anew with an XML declaration (standalone="yes", the encoding name when given, else
  // UTF-16), one element per line indented by a tab a level, the byte-order mark when asked.
  static void WriteDocumentToStream(TXMLDocument* document, TStream* stream, const String& encoding, bool writeBOM);
  static String WriteDocumentToString(TXMLDocument* document);
};

// Indents the tree below node in place with CR LF and step spaces a level (callers start with indent 0).
void PrettyFormatXML(const TXMLNode& node, Integer step, Integer& indent);

// Named parameters of a transformation (no namespace). Each value reaches the style sheet as a string, never
// as an XPath expression, so quotes in it are plain text; a later parameter of a name replaces an earlier one.
using TXSLTParameters = std::vector<std::pair<String, String>>;

// Where a failed transformation stopped: at the style sheet (reading, compiling it, or the missing input),
// or while transforming and writing the output.
enum class TXSLTFailure { None, Stylesheet, Transform };

// Transforms document with the stylesheet file into outputFile. XSLT may read files but never write files,
// create folders or use the network. True when the output file exists afterwards; errorText explains a
// failure, and failure (when given) says where it happened.
bool TransformXMLtoHTML(const String& outputFile, const String& stylesheetFile, TXMLDocument* document,
                        String& errorText, const TXSLTParameters& parameters = {}, TXSLTFailure* failure = nullptr);

// ---- Text ---------------------------------------------------------------------------------------------------

// Characters XML does not allow become spaces: below 32 except tab, LF and CR, and U+FFFE, U+FFFF.
String StripInvalidXML(const String& text);
String EscapeForXML(const String& text, bool quotes, bool cdata);
String UnEscapeForXML(const String& text);
// The same for a text that is no longer needed: the usual text with nothing to replace is handed back, not copied.
String UnEscapeForXML(String&& text);

// ---- Unit-test results --------------------------------------------------------------------------------------

struct TZCUnitTestResult {
  bool Result = false;
  bool Executed = false;
  String Name;
  String Message;
  String StackTrace;
  Int64 Time = 0;
  double StartTime = 0;  // TDateTime
  double EndTime = 0;
  String AsXmlString() const;
};

using TZCArrayOfNUnitTestResult = std::vector<TZCUnitTestResult>;

class KX_API TZCUnitTestRun : public TObject {
 public:
  String Name;
  Integer TotalRun = 0;
  Integer TotalNotRun = 0;
  Integer TotalPassed = 0;
  Integer TotalFailed = 0;
  double TotalDuration = 0;
  TZCArrayOfNUnitTestResult Results;
  String AsXmlString() const;
};

// A new run (the caller owns it) with a copy of the results and their totals.
KX_API TZCUnitTestRun* GetResultsTotal(const TZCArrayOfNUnitTestResult& results, const String& name);

}  // namespace Kestrix
