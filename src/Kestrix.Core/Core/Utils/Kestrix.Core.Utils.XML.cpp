/*
 * Wraps libxml2 trees as documents and nodes, and runs XSLT transformations through libxslt.
 * Loading parses bytes under one fixed set of options, drops blank text unless it is kept, and
 * puts the new tree into the document with its declaration as an ordinary first node. Saving walks
 * the tree with the writer in this file and encodes the text as that declaration asks. A node is a
 * plain pointer beside its document, so the document holds on to removed children, nodes not yet
 * inserted and replaced trees until it is destroyed. EnsureLibrary has to run on a thread before
 * documents are parsed there, because error handlers are set per thread.
 */
#include "Core/Utils/Kestrix.Core.Utils.XML.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>

#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/Encoding.h"
#include "RTL/LazyLibrary.h"

namespace Kestrix {

// libxml2 and libxslt are opened on the first document (RTL/LazyLibrary.h).
KX_LAZY_FUNCTION(LibXml2, xmlBufferContent)
KX_LAZY_FUNCTION(LibXml2, xmlBufferCreate)
KX_LAZY_FUNCTION(LibXml2, xmlBufferFree)
KX_LAZY_FUNCTION(LibXml2, xmlCopyDoc)
KX_LAZY_FUNCTION(LibXml2, xmlCtxtReadFile)
KX_LAZY_FUNCTION(LibXml2, xmlCtxtReadMemory)
KX_LAZY_FUNCTION(LibXml2, xmlDictFree)
KX_LAZY_FUNCTION(LibXml2, xmlDictReference)
KX_LAZY_FUNCTION(LibXml2, xmlDocCopyNode)
KX_LAZY_FUNCTION(LibXml2, xmlDocGetRootElement)
KX_LAZY_FUNCTION(LibXml2, xmlFreeDoc)
KX_LAZY_FUNCTION(LibXml2, xmlFreeNode)
KX_LAZY_FUNCTION(LibXml2, xmlFreeParserCtxt)
KX_LAZY_FUNCTION(LibXml2, xmlHasProp)
KX_LAZY_FUNCTION(LibXml2, xmlInitParser)
KX_LAZY_FUNCTION(LibXml2, xmlNewCDataBlock)
KX_LAZY_FUNCTION(LibXml2, xmlNewDoc)
KX_LAZY_FUNCTION(LibXml2, xmlNewDocComment)
KX_LAZY_FUNCTION(LibXml2, xmlNewDocNode)
KX_LAZY_FUNCTION(LibXml2, xmlNewDocPI)
KX_LAZY_FUNCTION(LibXml2, xmlNewDocTextLen)
KX_LAZY_FUNCTION(LibXml2, xmlNewParserCtxt)
KX_LAZY_FUNCTION(LibXml2, xmlNodeDump)
KX_LAZY_FUNCTION(LibXml2, xmlNodeGetContent)
KX_LAZY_FUNCTION(LibXml2, xmlNodeSetContentLen)
KX_LAZY_FUNCTION(LibXml2, xmlRemoveProp)
KX_LAZY_FUNCTION(LibXml2, xmlSAX2EntityDecl)
KX_LAZY_FUNCTION(LibXml2, xmlSetGenericErrorFunc)
KX_LAZY_FUNCTION(LibXml2, xmlSetProp)
KX_LAZY_FUNCTION(LibXml2, xmlSetStructuredErrorFunc)
KX_LAZY_FUNCTION(LibXml2, xmlStrcmp)
KX_LAZY_FUNCTION(LibXml2, xmlStrdup)
KX_LAZY_FUNCTION(LibXml2, xmlUnlinkNode)
KX_LAZY_FUNCTION(LibXml2, xmlXPathEvalExpression)
KX_LAZY_FUNCTION(LibXml2, xmlXPathFreeContext)
KX_LAZY_FUNCTION(LibXml2, xmlXPathFreeObject)
KX_LAZY_FUNCTION(LibXml2, xmlXPathNewContext)
KX_LAZY_FUNCTION(LibXslt, xsltApplyStylesheetUser)
KX_LAZY_FUNCTION(LibXslt, xsltFreeSecurityPrefs)
KX_LAZY_FUNCTION(LibXslt, xsltFreeStylesheet)
KX_LAZY_FUNCTION(LibXslt, xsltFreeTransformContext)
KX_LAZY_FUNCTION(LibXslt, xsltNewSecurityPrefs)
KX_LAZY_FUNCTION(LibXslt, xsltNewTransformContext)
KX_LAZY_FUNCTION(LibXslt, xsltParseStylesheetDoc)
KX_LAZY_FUNCTION(LibXslt, xsltQuoteUserParams)
KX_LAZY_FUNCTION(LibXslt, xsltSaveResultToString)
KX_LAZY_FUNCTION(LibXslt, xsltSecurityForbid)
KX_LAZY_FUNCTION(LibXslt, xsltSetCtxtSecurityPrefs)
KX_LAZY_FUNCTION(LibXslt, xsltSetGenericErrorFunc)
KX_LAZY_FUNCTION(LibXslt, xsltSetLoaderFunc)
KX_LAZY_FUNCTION(LibXslt, xsltSetSecurityPrefs)
namespace {
// The library's own deallocator: a variable of the library, not a function.
constinit const TLazyVariable<xmlFreeFunc> xmlFreeHook{&LibXml2, "xmlFree"};
void XmlFree(void* p) { (*xmlFreeHook)(p); }
}  // namespace

// Reaches the private parts of nodes and documents from the helpers below.
struct TXMLAccess {
  static xmlNodePtr Node(const TXMLNode& n) { return static_cast<xmlNodePtr>(n.FNode); }
  static xmlDocPtr Doc(const TXMLDocument* d) { return d ? static_cast<xmlDocPtr>(d->FDoc) : nullptr; }
  // A null pointer becomes the empty node, which tests false. Walks rely on this: the step past
  // the last sibling ends the loop.
  static TXMLNode Make(TXMLDocument* d, xmlNodePtr n) { return n ? TXMLNode(d, n) : TXMLNode(); }
  // A node on this list has no parent and belongs to the document, whose destructor frees it. It
  // must leave the list through Attached when it is linked into a tree, or it would be freed
  // twice.
  static void Detached(TXMLDocument* d, xmlNodePtr n) { d->FDetached.push_back(n); }
  // Frees the current tree at once, where Reset would keep it. It therefore fits only right after
  // Reset, while no node handle can point into that tree.
  static void Replace(TXMLDocument* d, xmlDocPtr doc) {
    xmlFreeDoc(static_cast<xmlDocPtr>(d->FDoc));  // the fresh, empty document Reset made
    d->FDoc = doc;
  }
  // The document a visit sees while its tree is still the parser's.
  static void* Swap(TXMLDocument* d, void* doc) { return std::exchange(d->FDoc, doc); }
  static bool PreserveWhiteSpace(const TXMLDocument* d) { return d->FPreserveWhiteSpace; }
  static void Attached(TXMLDocument* d, xmlNodePtr n) {
    auto& v = d->FDetached;
    v.erase(std::remove(v.begin(), v.end(), static_cast<void*>(n)), v.end());
  }
};

namespace {

// ---- libxml2 set-up -----------------------------------------------------------------------------------------

// One rule for every document the engine parses: internal entities are expanded (within the library's limits
// on entity amplification, so no huge flag), external entities and DTDs are never loaded, nothing reaches the
// network.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
// These bits are masked out after the caller's options have been added, so a caller of ParseBytes
// cannot switch them on.
constexpr int kUnsafeOptions = XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID | XML_PARSE_XINCLUDE |
                               XML_PARSE_HUGE;

thread_local String tLibraryErrors;  // messages the libraries report on this thread

void SilentStructured(void*, xmlErrorPtr) {}
// The libraries may report one message in several pieces, so the pieces are appended. A piece
// longer than 1023 bytes is cut. Code that wants the messages of one operation clears
// tLibraryErrors before it starts.
void CollectGeneric(void*, const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  tLibraryErrors += FromUTF8(buf);
}

// An external entity is never declared, so no reference can make the parser load one; a reference to it is
// an undefined entity.
void InternalEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                        xmlChar* content) {
  if (type == XML_INTERNAL_GENERAL_ENTITY || type == XML_INTERNAL_PARAMETER_ENTITY)
    xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
}

// Changes the handler table of this one context, so it has to run after the context is made and
// before it reads anything.
void HardenParser(xmlParserCtxtPtr p) {
  p->sax->serror = SilentStructured;
  p->sax->entityDecl = InternalEntityDecl;
}

// libxslt calls this for the documents a stylesheet imports, includes or opens with document(). It
// gives them the same parser set-up as ParseBytes, and a null result tells libxslt that the load
// failed.
xmlDocPtr SafeXsltLoader(const xmlChar* uri, xmlDictPtr dict, int options, void*, xsltLoadType) {
  xmlParserCtxtPtr p = xmlNewParserCtxt();
  if (!p) return nullptr;
  // libxslt compares names by their address in a shared dictionary. The context's own dictionary
  // is released and the given one gets an extra reference, because freeing the context gives one
  // reference back.
  if (dict) {
    if (p->dict) xmlDictFree(p->dict);
    p->dict = dict;
    xmlDictReference(p->dict);
  }
  HardenParser(p);
  // The options libxslt asks for lose the unsafe bits and gain ours. XML_PARSE_NODICT is left out
  // of ours, since with it the names would not come from the shared dictionary.
  const int safe = (options & ~kUnsafeOptions) | (kParseOptions & ~XML_PARSE_NODICT);
  xmlDocPtr doc = xmlCtxtReadFile(p, reinterpret_cast<const char*>(uri), nullptr, safe);
  xmlFreeParserCtxt(p);
  return doc;
}

// The first part runs once per process, the second once per thread. The XSLT handler is shared by
// the process, yet it writes to a thread-local text, so messages of two threads do not mix.
void EnsureLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xsltSetLoaderFunc(SafeXsltLoader);
    xsltSetGenericErrorFunc(nullptr, CollectGeneric);
  });
  // libxml2 keeps its error handlers per thread.
  thread_local bool threadReady = false;
  if (!threadReady) {
    xmlSetStructuredErrorFunc(nullptr, SilentStructured);
    xmlSetGenericErrorFunc(nullptr, CollectGeneric);
    threadReady = true;
  }
}

String FromXml(const xmlChar* s) { return s ? FromUTF8(reinterpret_cast<const char*>(s)) : String(); }

// Text handed to libxml2, which copies it. The UTF-8 form is made in one of a few buffers kept per thread (the
// conversions nest, as locals do), so building a tree does not allocate and free a string for every name and
// value in between the library's own allocations.
class TXmlStr {
 public:
  // The member s is bound before FOwn is constructed, because it is declared first. That works
  // since nothing is written through it until the body runs, when both exist.
  explicit TXmlStr(StringView v) : s(Take()) { AppendStringToUTF8(s, v); }
  ~TXmlStr() {
    // The shared buffers form a stack, so objects must end in the reverse order of their creation,
    // as locals do. One that fell back to its own string took no slot and must not lower the
    // depth.
    if (&s == &FOwn) return;
    // A buffer that grew beyond 64 KiB is given back, so one large text does not hold its memory
    // for the life of the thread.
    if (s.capacity() > cKeep) std::string().swap(s);
    s.clear();
    --tDepth;
  }
  // A copy would release the same slot a second time.
  TXmlStr(const TXmlStr&) = delete;
  TXmlStr& operator=(const TXmlStr&) = delete;
  const xmlChar* get() const { return reinterpret_cast<const xmlChar*>(s.c_str()); }
  std::string& s;

 private:
  static constexpr size_t cBuffers = 4;
  static constexpr size_t cKeep = 65536;
  static thread_local std::string tBuffers[cBuffers];
  static thread_local size_t tDepth;
  std::string FOwn;
  // Four nested objects get the buffers 0 to 3. A fifth finds the depth at 4, uses its own string
  // and leaves the depth as it is.
  std::string& Take() { return tDepth < cBuffers ? tBuffers[tDepth++] : FOwn; }
};
thread_local std::string TXmlStr::tBuffers[TXmlStr::cBuffers];
thread_local size_t TXmlStr::tDepth = 0;

// Takes over a string the library allocated and frees it with the library's deallocator. Text that
// is merely borrowed from a node goes through FromXml instead.
String TakeXml(xmlChar* s) {
  String r = FromXml(s);
  if (s) XmlFree(s);
  return r;
}

// Counts the four XML white-space characters. A missing or empty content is blank too, while a
// no-break space is not.
bool IsBlankText(const xmlChar* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
  return true;
}

// Removes blank text nodes at every depth of elements. CDATA sections stay even when blank,
// because their type is a different one.
void RemoveBlankText(xmlNodePtr parent) {
  for (xmlNodePtr c = parent->children; c;) {
    // Read before the node may be freed.
    xmlNodePtr next = c->next;
    if (c->type == XML_TEXT_NODE && IsBlankText(c->content)) {
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    } else if (c->type == XML_ELEMENT_NODE) {
      RemoveBlankText(c);
    }
    c = next;
  }
}

// Links cur under parent before ref (at the end without ref), never merging text nodes.
void LinkBefore(xmlNodePtr parent, xmlNodePtr cur, xmlNodePtr ref) {
  // The node must already be unlinked, as its former neighbours are not touched here. The
  // library's own functions for adding a child may merge adjoining texts and free one of them,
  // which would leave a handle to that text pointing at nothing.
  cur->parent = parent;
  if (ref) {
    cur->next = ref;
    // The old neighbour has to be taken from ref before ref->prev is overwritten below.
    cur->prev = ref->prev;
    if (ref->prev)
      ref->prev->next = cur;
    else
      parent->children = cur;
    ref->prev = cur;
  } else {
    cur->next = nullptr;
    cur->prev = parent->last;
    if (parent->last)
      parent->last->next = cur;
    else
      parent->children = cur;
    parent->last = cur;
  }
}

// The declaration at the start of a text ("version=... encoding=..."), when there is one.
bool FindDeclaration(StringView text, String& data) {
  if (!text.empty() && text[0] == 0xFEFF) text.remove_prefix(1);
  // White space must follow the first five characters, so a processing instruction such as
  // xml-stylesheet is not taken for the declaration.
  if (text.substr(0, 5) != u"<?xml" || text.size() < 6 ||
      !(text[5] == u' ' || text[5] == u'\t' || text[5] == u'\r' || text[5] == u'\n'))
    return false;
  const size_t end = text.find(u"?>");
  if (end == StringView::npos) return false;
  // What remains is the part between the name and the closing mark, for example version="1.0"
  // encoding="UTF-8". That is the data of the processing instruction Adopt makes.
  data = Trim(text.substr(5, end - 5));
  return true;
}

// The start of a byte buffer as text, enough for the declaration.
String DecodeHead(const Byte* data, size_t size) {
  // A declaration that does not end within the first 512 bytes is not found.
  const size_t n = std::min<size_t>(size, 512);
  TEncoding* enc = nullptr;
  if (n >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    // The byte order mark is skipped, and the length is rounded down to an even number so that no
    // half code unit is decoded.
    const Integer bom = TEncoding::GetBufferEncoding(data, n, enc);
    return enc->GetString(data + bom, (n - static_cast<size_t>(bom)) & ~size_t{1});
  }
  // Without a mark, the zero byte beside the first angle bracket shows the byte order: after it
  // for little endian, before it for big endian.
  if (n >= 2 && data[0] == '<' && data[1] == 0) return TEncoding::Unicode()->GetString(data, n & ~size_t{1});
  if (n >= 2 && data[0] == 0 && data[1] == '<')
    return TEncoding::BigEndianUnicode()->GetString(data, n & ~size_t{1});
  const Integer bom = (n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) ? 3 : 0;
  // Other encodings are read as UTF-8. For those that extend ASCII this suffices, because a
  // declaration holds ASCII characters.
  return UTF8ToString(std::string_view(reinterpret_cast<const char*>(data) + bom, n - static_cast<size_t>(bom)));
}

// The value of a pseudo-attribute of a declaration ("" when absent).
String PseudoAttribute(StringView data, StringView name) {
  // With version="1.0" encoding='UTF-8' and the name encoding, the name is found at 14, the equals
  // sign at 22 and the quotes at 23 and 29, which gives UTF-8. Where no quoted value follows a
  // match, the search goes on behind it.
  size_t p = 0;
  while ((p = data.find(name, p)) != StringView::npos) {
    size_t q = p + name.size();
    while (q < data.size() && data[q] == u' ') ++q;
    if (q < data.size() && data[q] == u'=') {
      ++q;
      while (q < data.size() && data[q] == u' ') ++q;
      if (q < data.size() && (data[q] == u'"' || data[q] == u'\'')) {
        const Char quote = data[q];
        const size_t e = data.find(quote, q + 1);
        if (e != StringView::npos) return String(data.substr(q + 1, e - q - 1));
      }
    }
    p = q;
  }
  return String();
}

// Used when a document is returned as text, which has no byte encoding to declare. The data comes
// back unchanged when it has no encoding or the value is not properly quoted.
String WithoutEncoding(const String& data) {
  const size_t p = data.find(u"encoding");
  if (p == String::npos) return data;
  size_t q = data.find_first_of(u"\"'", p);
  if (q == String::npos) return data;
  const size_t e = data.find(data[q], q + 1);
  if (e == String::npos) return data;
  // The spaces before the name go with it. From version="1.0" encoding="UTF-8" standalone="yes"
  // the first 13 characters and the part from the space before standalone are joined, so one space
  // remains between them.
  size_t b = p;
  while (b > 0 && data[b - 1] == u' ') --b;
  return data.substr(0, b) + data.substr(e + 1);
}

// ---- Writing ------------------------------------------------------------------------------------------------

void AppendXml(String& out, const xmlChar* s) {
  if (s) AppendUTF8ToString(out, reinterpret_cast<const char*>(s));
}

void AppendQualifiedName(String& out, xmlNodePtr n) {
  // Attributes arrive here cast to nodes. That works because the two structures of libxml2 have
  // the same members up to and including ns.
  if (n->ns && n->ns->prefix) {
    AppendXml(out, n->ns->prefix);
    out += u':';
  }
  AppendXml(out, n->name);
}

String QualifiedName(xmlNodePtr n) {
  String name;
  AppendQualifiedName(name, n);
  return name;
}

// An attribute's value as xmlNodeGetContent gives it; the usual single text is read in place (nil: none such).
const xmlChar* PlainAttrValue(xmlAttrPtr a) {
  // The returned pointer is borrowed from the tree and must not be freed. An attribute without
  // children has the empty value, whereas null means that the value is spread over several nodes
  // or holds a reference, and the caller has to ask the library to join it.
  const xmlNodePtr c = a->children;
  if (!c) return BAD_CAST "";
  if (!c->next && (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)) return c->content;
  return nullptr;
}

String AttrValue(xmlAttrPtr a) {
  if (const xmlChar* v = PlainAttrValue(a)) return FromXml(v);
  return TakeXml(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a)));
}

// EscapeInto over libxml2's UTF-8 text: the characters it replaces are ASCII, so the runs between them are
// decoded whole.
void EscapeXmlInto(String& out, const xmlChar* text, bool attribute) {
  if (!text) return;
  const char* s = reinterpret_cast<const char*>(text);
  const char* run = s;
  for (;; ++s) {
    const char* with;
    switch (*s) {
      // The end of the text writes the last run, so a text without special characters is decoded
      // in one piece.
      case 0: AppendUTF8ToString(out, std::string_view(run, static_cast<size_t>(s - run))); return;
      case '&': with = "&amp;"; break;
      case '<': with = "&lt;"; break;
      case '>': with = "&gt;"; break;
      case '"': with = attribute ? "&quot;" : nullptr; break;
      // A parser turns line breaks and tabs in an attribute value into spaces. Written as
      // character references they come back unchanged. In element text no such change of tabs and
      // line feeds takes place.
      case '\r': with = attribute ? "&#13;" : nullptr; break;
      case '\n': with = attribute ? "&#10;" : nullptr; break;
      case '\t': with = attribute ? "&#9;" : nullptr; break;
      default: with = nullptr;
    }
    if (!with) continue;
    // For a<b the run a is written here, then the entity, and the next run starts at b.
    AppendUTF8ToString(out, std::string_view(run, static_cast<size_t>(s - run)));
    for (; *with; ++with) out += static_cast<Char>(*with);
    run = s + 1;
  }
}

// libxml2 keeps namespace declarations in nsDef, apart from the attributes, so both lists have to
// be written. Without the first one the prefixes in the output would be undeclared.
void WriteAttributes(String& out, xmlNodePtr n) {
  for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
    out += u" xmlns";
    if (ns->prefix) {
      out += u':';
      AppendXml(out, ns->prefix);
    }
    out += u"=\"";
    EscapeXmlInto(out, ns->href, true);
    out += u'"';
  }
  for (xmlAttrPtr a = n->properties; a; a = a->next) {
    out += u' ';
    AppendQualifiedName(out, reinterpret_cast<xmlNodePtr>(a));
    out += u"=\"";
    if (const xmlChar* v = PlainAttrValue(a)) {
      EscapeXmlInto(out, v, true);
    } else {
      // The joined value is a new string from the library and has to be freed here, unlike the
      // borrowed one above.
      xmlChar* joined = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
      EscapeXmlInto(out, joined, true);
      XmlFree(joined);
    }
    out += u'"';
  }
}

// Appends the node with its whole subtree, without adding white space. The flag keepEncoding
// matters for the declaration node alone; it is passed down unchanged. Types without a case of
// their own, such as attributes, write nothing.
void WriteNode(String& out, xmlNodePtr n, bool keepEncoding) {
  switch (n->type) {
    case XML_ELEMENT_NODE:
      out += u'<';
      AppendQualifiedName(out, n);
      WriteAttributes(out, n);
      // The short form depends on there being no child node at all. An element holding an empty
      // text node is written with a start and an end tag.
      if (!n->children) {
        out += u"/>";
      } else {
        out += u'>';
        for (xmlNodePtr c = n->children; c; c = c->next) WriteNode(out, c, keepEncoding);
        out += u"</";
        AppendQualifiedName(out, n);
        out += u'>';
      }
      break;
    case XML_TEXT_NODE:
      EscapeXmlInto(out, n->content, false);
      break;
    case XML_CDATA_SECTION_NODE: {
      // A "]]>" inside the data would end the section: it is split over two sections.
      out += u"<![CDATA[";
      std::string_view data = n->content ? reinterpret_cast<const char*>(n->content) : "";
      // The text a]]>b becomes two sections, the first holding a]] and the second >b. A reader
      // that joins them gets the original text back.
      for (size_t p; (p = data.find("]]>")) != std::string_view::npos; data.remove_prefix(p + 3)) {
        AppendUTF8ToString(out, data.substr(0, p));
        out += u"]]]]><![CDATA[>";
      }
      AppendUTF8ToString(out, data);
      out += u"]]>";
      break;
    }
    case XML_COMMENT_NODE:
      out += u"<!--";
      AppendXml(out, n->content);
      out += u"-->";
      break;
    case XML_PI_NODE: {
      String data = FromXml(n->content);
      // The declaration is an ordinary processing instruction named xml in these trees, put there
      // by Adopt or by the caller.
      if (!keepEncoding && xmlStrcmp(n->name, BAD_CAST "xml") == 0) data = WithoutEncoding(data);
      out += u"<?" + FromXml(n->name) + (data.empty() ? String() : u" " + data) + u"?>";
      break;
    }
    case XML_ENTITY_REF_NODE:
      out += u"&" + FromXml(n->name) + u";";
      break;
    // The internal subset is written by the library, the one node type not handled by this writer
    // itself. The buffer must stay until its content has been copied.
    case XML_DTD_NODE: {
      xmlBufferPtr buf = xmlBufferCreate();
      xmlNodeDump(buf, n->doc, n, 0, 0);
      out += FromXml(xmlBufferContent(buf));
      xmlBufferFree(buf);
      break;
    }
    default:
      break;
  }
}

String WriteDocument(xmlDocPtr doc, bool keepEncoding) {
  String out;
  if (!doc) return out;
  for (xmlNodePtr c = doc->children; c; c = c->next) {
    WriteNode(out, c, keepEncoding);
    // Each top-level node ends its own line, the last one included.
    out += u"\r\n";
  }
  return out;
}

// The declared encoding of a document (from its "xml" processing instruction).
String DeclaredEncoding(xmlDocPtr doc) {
  // An empty result, for a document without declaration or without an encoding in it, makes Encode
  // fall back to UTF-8.
  if (!doc) return String();
  for (xmlNodePtr c = doc->children; c; c = c->next)
    if (c->type == XML_PI_NODE && xmlStrcmp(c->name, BAD_CAST "xml") == 0)
      return PseudoAttribute(FromXml(c->content), u"encoding");
  return String();
}

// Names are compared without regard to case. The two UTF-16 forms start with a byte order mark,
// UTF-8 and the single-byte encoding do not. A name that is not listed, the empty one included, is
// written as UTF-8.
TBytes Encode(const String& text, const String& encodingName) {
  const String e = UpperCase(encodingName);
  TEncoding* enc = TEncoding::UTF8();
  bool bom = false;
  if (e == u"UTF-16" || e == u"UTF-16LE" || e == u"UNICODE") {
    enc = TEncoding::Unicode();
    bom = true;
  } else if (e == u"UTF-16BE") {
    enc = TEncoding::BigEndianUnicode();
    bom = true;
  } else if (e == u"WINDOWS-1252" || e == u"ISO-8859-1" || e == u"LATIN1") {
    enc = TEncoding::ANSI();
  }
  TBytes out = bom ? enc->GetPreamble() : TBytes();
  // Room for the longest result: one UTF-16 unit takes at most three bytes in UTF-8.
  out.reserve(out.size() + text.size() * (enc == TEncoding::UTF8() ? 3 : 2));
  enc->Encode(text, out);
  return out;
}

bool ReadFileBytes(const String& fileName, TBytes& bytes) {
  // The size the file has, read straight into the buffer: a stream's own buffer and a character iterator cost
  // more than the parse of a small file.
  const int fd = ::open(ToUTF8(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Something other than a regular file, or a failed fstat, starts with an empty buffer, and the
  // loop then collects everything through the second branch.
  bytes.assign(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0, 0);
  // Past that (a pipe, a device, a file that grew meanwhile) the rest is read to its end.
  Byte more[65536];
  size_t have = 0;
  bool ok = true;
  for (;;) {
    ssize_t n;
    // For a regular file the first branch fills the prepared buffer. Once it is full, a read into
    // the spare buffer returns 0 and so confirms the end, or brings the bytes the file has gained.
    if (have < bytes.size()) {
      n = ::read(fd, bytes.data() + have, bytes.size() - have);
    } else if ((n = ::read(fd, more, sizeof more)) > 0) {
      bytes.insert(bytes.end(), more, more + n);
    }
    if (n > 0) {
      have += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      // A read broken off by a signal is repeated. The end of the file is success, and another
      // error is failure.
      ok = n == 0;
      break;
    }
  }
  ::close(fd);
  // A file that shrank during the read leaves unused zero bytes behind the data, which are cut off
  // here.
  bytes.resize(have);
  return ok;
}

// A kill during a save leaves the old document or the new one, never a torn one.
void WriteFileBytes(const String& fileName, const TBytes& bytes) { AtomicWriteFile(fileName, bytes.data(), bytes.size()); }

// Declared ahead because its definition needs the complete TXMLVisitState, which follows further
// down.
void InstallVisiting(xmlParserCtxtPtr ctxt, TXMLVisitState* visiting);

// Parses bytes with the safe options; on failure fills error and returns nil. With visiting, the elements it
// names are handed over while the parser reads (LoadVisiting).
xmlDocPtr ParseBytes(const char* data, size_t size, const char* encoding, int extraOptions, TXMLParseError& error,
                     TXMLVisitState* visiting = nullptr) {
  // The caller owns the returned tree. The error record is cleared first, so after a success it
  // holds no trace of an earlier failure.
  EnsureLibrary();
  error = TXMLParseError();
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    error.ErrorCode = -1;
    error.Reason = u"Out of memory";
    return nullptr;
  }
  HardenParser(ctxt);
  if (visiting) InstallVisiting(ctxt, visiting);
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, data, static_cast<int>(size), nullptr, encoding,
                                    (kParseOptions | extraOptions) & ~kUnsafeOptions);
  if (!doc) {
    const xmlError& e = ctxt->lastError;
    // A failure for which the library gave no code gets -1, so the code is not 0 when parsing has
    // failed.
    error.ErrorCode = e.code ? e.code : -1;
    error.Reason = Trim(FromUTF8(e.message ? e.message : "The document is empty or malformed"));
    error.Line = e.line;
    error.LinePos = e.int2;
    // The text has to be copied while the context lives, as its input buffer goes with it. The
    // line is found by walking back to the previous line break, or the buffer's start, and forward
    // to the next.
    if (ctxt->input && ctxt->input->cur && ctxt->input->base) {
      // The source line around the error, as parsers report it.
      const xmlChar* cur = ctxt->input->cur;
      const xmlChar* b = cur;
      while (b > ctxt->input->base && b[-1] != '\n' && b[-1] != '\r') --b;
      const xmlChar* e2 = cur;
      while (*e2 && *e2 != '\n' && *e2 != '\r') ++e2;
      error.SrcText = FromUTF8(std::string(reinterpret_cast<const char*>(b), static_cast<size_t>(e2 - b)));
    }
  }
  xmlFreeParserCtxt(ctxt);
  return doc;
}

}  // namespace

// ---- TXMLNode -----------------------------------------------------------------------------------------------

TXMLNode::TXMLNode(TXMLDocument* doc, void* node) : FDoc(doc), FNode(node) {}

// Shorthand for the methods below. FNode may be null, so each use needs a check before it.
#define KX_NODE static_cast<xmlNodePtr>(FNode)

TXMLNodeType TXMLNode::NodeType() const {
  if (!FNode) return TXMLNodeType::ntUnknown;
  switch (KX_NODE->type) {
    case XML_ELEMENT_NODE: return TXMLNodeType::ntElement;
    case XML_ATTRIBUTE_NODE: return TXMLNodeType::ntAttribute;
    case XML_TEXT_NODE: return TXMLNodeType::ntText;
    case XML_CDATA_SECTION_NODE: return TXMLNodeType::ntCData;
    case XML_ENTITY_REF_NODE: return TXMLNodeType::ntEntityReference;
    case XML_ENTITY_NODE: return TXMLNodeType::ntEntity;
    case XML_PI_NODE: return TXMLNodeType::ntProcessingInstruction;
    case XML_COMMENT_NODE: return TXMLNodeType::ntComment;
    case XML_DOCUMENT_NODE: return TXMLNodeType::ntDocument;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: return TXMLNodeType::ntDocumentType;
    case XML_DOCUMENT_FRAG_NODE: return TXMLNodeType::ntDocumentFragment;
    case XML_NOTATION_NODE: return TXMLNodeType::ntNotation;
    default: return TXMLNodeType::ntUnknown;
  }
}

// Nodes without a name of their own get the fixed names of the DOM. The rest answer with the
// library's name, which for a processing instruction is its target.
String TXMLNode::NodeName() const {
  if (!FNode) return String();
  switch (KX_NODE->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: return QualifiedName(KX_NODE);
    case XML_TEXT_NODE: return u"#text";
    case XML_CDATA_SECTION_NODE: return u"#cdata-section";
    case XML_COMMENT_NODE: return u"#comment";
    case XML_DOCUMENT_NODE: return u"#document";
    case XML_DOCUMENT_FRAG_NODE: return u"#document-fragment";
    default: return FromXml(KX_NODE->name);
  }
}

// Decides for both NodeValue and SetNodeValue: an element has no value, so reading gives an empty
// text and writing does nothing.
bool TXMLNode::HasValue() const {
  if (!FNode) return false;
  switch (KX_NODE->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return true;
    default:
      return false;
  }
}

String TXMLNode::NodeValue() const {
  if (!HasValue()) return String();
  if (KX_NODE->type == XML_ATTRIBUTE_NODE) return AttrValue(reinterpret_cast<xmlAttrPtr>(FNode));
  return FromXml(KX_NODE->content);
}

void TXMLNode::SetNodeValue(const String& value) {
  if (!HasValue()) return;
  xmlNodeSetContentLen(KX_NODE, nullptr, 0);
  TXmlStr v(value);
  // An attribute keeps its value in child nodes, so it is set by name through its element. The
  // other types hold their text in content.
  if (KX_NODE->type == XML_ATTRIBUTE_NODE) {
    xmlSetProp(KX_NODE->parent, KX_NODE->name, v.get());
  } else {
    XmlFree(KX_NODE->content);
    // The copy is made with the library's allocator, because the library will free it together
    // with the node.
    KX_NODE->content = xmlStrdup(v.get());
  }
}

// For an element this joins the text of its whole subtree: x, then a child holding y, then z gives
// xyz.
String TXMLNode::Text() const { return FNode ? TakeXml(xmlNodeGetContent(KX_NODE)) : String(); }

void TXMLNode::SetText(const String& value) {
  if (!FNode) return;
  if (KX_NODE->type != XML_ELEMENT_NODE) {
    SetNodeValue(value);
    return;
  }
  // The old children are moved to the detached list instead of being freed, since handles to them
  // or to nodes below them may still be in use.
  while (KX_NODE->children) {
    xmlNodePtr c = KX_NODE->children;
    xmlUnlinkNode(c);
    TXMLAccess::Detached(FDoc.get(), c);
  }
  TXmlStr v(value);
  // The text is taken literally, so an ampersand in the value needs no escaping by the caller; the
  // writer does that.
  xmlNodePtr t = xmlNewDocTextLen(KX_NODE->doc, v.get(), static_cast<int>(v.s.size()));
  LinkBefore(KX_NODE, t, nullptr);
}

TXMLNode TXMLNode::ParentNode() const {
  if (!FNode) return TXMLNode();
  // The parent of the root element is the document node. The document itself and detached nodes
  // have none and give the empty node.
  xmlNodePtr p = KX_NODE->parent;
  return TXMLAccess::Make(FDoc.get(), p);
}
namespace {
// The children of a DTD are its declarations and those of an entity reference point at the declaration: a walk
// sees neither, so it never leaves the document's tree.
bool WalksChildren(xmlNodePtr n) {
  switch (n->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_DECL:
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
      return false;
    default:
      return true;
  }
}
}  // namespace

TXMLNode TXMLNode::FirstChild() const {
  return FNode && WalksChildren(KX_NODE) ? TXMLAccess::Make(FDoc.get(), KX_NODE->children) : TXMLNode();
}
TXMLNode TXMLNode::LastChild() const {
  return FNode && WalksChildren(KX_NODE) ? TXMLAccess::Make(FDoc.get(), KX_NODE->last) : TXMLNode();
}
TXMLNode TXMLNode::NextSibling() const { return FNode ? TXMLAccess::Make(FDoc.get(), KX_NODE->next) : TXMLNode(); }
TXMLNode TXMLNode::PreviousSibling() const {
  return FNode ? TXMLAccess::Make(FDoc.get(), KX_NODE->prev) : TXMLNode();
}
bool TXMLNode::HasChildNodes() const { return static_cast<bool>(FirstChild()); }

// Returns a snapshot, so a caller can insert or remove children while going through it, as
// PrettyFormatXML does.
std::vector<TXMLNode> TXMLNode::ChildNodes() const {
  std::vector<TXMLNode> out;
  for (TXMLNode c = FirstChild(); c; c = c.NextSibling()) out.push_back(c);
  return out;
}

TXMLNode TXMLNode::InsertBefore(const TXMLNode& child, const TXMLNode& refChild) {
  // The checks come before the first change, so a call that raises leaves the tree as it was.
  if (!FNode || !child.FNode) throw EArgumentNilException(u"XML node is nil");
  if (child.FDoc.get() != FDoc.get()) throw EInvalidOperation(u"The node belongs to another document");
  xmlNodePtr cur = TXMLAccess::Node(child);
  // An empty reference node means appending at the end.
  xmlNodePtr ref = refChild ? TXMLAccess::Node(refChild) : nullptr;
  if (ref && ref->parent != KX_NODE) throw EInvalidOperation(u"The reference node is not a child of this node");
  if (cur->type == XML_ATTRIBUTE_NODE || cur->type == XML_DOCUMENT_NODE)
    throw EInvalidOperation(u"This node cannot be inserted here");
  // Walks from this node up to the top. Meeting the child on the way means it is this node or one
  // of its ancestors, and linking it here would close the tree into a ring.
  for (xmlNodePtr a = KX_NODE; a; a = a->parent)
    if (a == cur) throw EInvalidOperation(u"A node cannot be inserted below itself");
  // Inserting a node before itself changes nothing. This has to be caught before the unlinking,
  // which would take the reference node out of the list too.
  if (cur == ref) return child;
  // A node with a parent is moved from its old place. One without a parent is on the detached list
  // and has to leave it, because the tree owns it from now on.
  if (cur->parent)
    xmlUnlinkNode(cur);
  else
    TXMLAccess::Attached(FDoc.get(), cur);
  LinkBefore(KX_NODE, cur, ref);
  return child;
}

TXMLNode TXMLNode::AppendChild(const TXMLNode& child) { return InsertBefore(child, TXMLNode()); }

TXMLNode TXMLNode::RemoveChild(const TXMLNode& child) {
  if (!FNode || !child.FNode || TXMLAccess::Node(child)->parent != KX_NODE)
    throw EInvalidOperation(u"The node is not a child of this node");
  xmlNodePtr cur = TXMLAccess::Node(child);
  xmlUnlinkNode(cur);
  // The document takes over the node, so the returned handle stays valid and can be inserted again
  // elsewhere.
  TXMLAccess::Detached(FDoc.get(), cur);
  return child;
}

namespace {

// The attribute of that name as xmlHasProp finds it. An ASCII name is compared with each of the element's own
// names where they are, without a conversion; xmlHasProp itself serves the rest, and a default that the
// document's DTD declares.
xmlAttrPtr FindAttribute(xmlNodePtr node, StringView name) {
  // A zero character is excluded as well. The comparison below relies on it: it stops at the
  // terminator of a shorter name and so does not read past it.
  const bool ascii = std::all_of(name.begin(), name.end(), [](Char c) { return c != 0 && c < 0x80; });
  if (ascii) {
    for (xmlAttrPtr a = node->properties; a; a = a->next) {
      const xmlChar* n = a->name;
      size_t i = 0;
      while (i < name.size() && n[i] == name[i]) ++i;
      // Both texts must end together, otherwise id would match idref.
      if (i == name.size() && n[i] == 0) return a;
    }
    // Without a DTD there can be no declared default, so the element's own list has settled the
    // question.
    if (!node->doc || (!node->doc->intSubset && !node->doc->extSubset)) return nullptr;
  }
  TXmlStr n(name);
  return xmlHasProp(node, n.get());
}

}  // namespace

bool TXMLNode::HasAttribute(StringView name) const {
  if (!FNode || KX_NODE->type != XML_ELEMENT_NODE) return false;
  return FindAttribute(KX_NODE, name) != nullptr;
}

// A missing attribute and one with an empty value look alike here. TryGetAttribute tells them
// apart.
String TXMLNode::GetAttribute(StringView name) const {
  String value;
  TryGetAttribute(name, value);
  return value;
}

bool TXMLNode::TryGetAttribute(StringView name, String& value) const {
  // Cleared first, so a failed call does not leave the caller's former value behind.
  value.clear();
  if (!FNode || KX_NODE->type != XML_ELEMENT_NODE) return false;
  xmlAttrPtr a = FindAttribute(KX_NODE, name);
  if (!a) return false;
  value = AttrValue(a);
  return true;
}

void TXMLNode::SetAttribute(const String& name, const String& value) {
  // Setting on something other than an element raises, because the value would be lost. Removing
  // from one is silently ignored.
  if (!FNode || KX_NODE->type != XML_ELEMENT_NODE) throw EInvalidOperation(u"Attributes belong to elements");
  TXmlStr n(name), v(value);
  xmlSetProp(KX_NODE, n.get(), v.get());
}

void TXMLNode::RemoveAttribute(const String& name) {
  if (!FNode || KX_NODE->type != XML_ELEMENT_NODE) return;
  TXmlStr n(name);
  if (xmlAttrPtr a = xmlHasProp(KX_NODE, n.get())) xmlRemoveProp(a);
}

std::vector<std::pair<String, String>> TXMLNode::Attributes() const {
  std::vector<std::pair<String, String>> out;
  if (!FNode || KX_NODE->type != XML_ELEMENT_NODE) return out;
  // Names come with their prefixes. Namespace declarations are not listed, since the library keeps
  // them in nsDef.
  for (xmlAttrPtr a = KX_NODE->properties; a; a = a->next)
    out.emplace_back(QualifiedName(reinterpret_cast<xmlNodePtr>(a)), AttrValue(a));
  return out;
}

std::vector<TXMLNode> TXMLNode::SelectNodes(const String& xpath) const {
  std::vector<TXMLNode> out;
  if (!FNode) return out;
  EnsureLibrary();
  xmlXPathContextPtr ctx = xmlXPathNewContext(KX_NODE->doc);
  // A relative expression starts from this node, while one beginning with a slash starts at the
  // document.
  ctx->node = KX_NODE;
  TXmlStr x(xpath);
  tLibraryErrors.clear();
  xmlXPathObjectPtr r = xmlXPathEvalExpression(x.get(), ctx);
  // Released before the result is checked, so the exception below leaves nothing behind. The
  // result does not depend on the context.
  xmlXPathFreeContext(ctx);
  if (!r) throw Exception(u"Invalid XPath expression: " + xpath);
  // An expression that yields a number, text or truth value gives an empty list. The result object
  // owns just the list of pointers; the nodes belong to the tree and outlive it.
  if (r->type == XPATH_NODESET && r->nodesetval)
    for (int i = 0; i < r->nodesetval->nodeNr; ++i)
      out.push_back(TXMLAccess::Make(FDoc.get(), r->nodesetval->nodeTab[i]));
  xmlXPathFreeObject(r);
  return out;
}

TXMLNode TXMLNode::SelectSingleNode(const String& xpath) const {
  // The whole expression is evaluated and its first node taken. No match gives the empty node,
  // while an invalid expression raises as in SelectNodes.
  auto nodes = SelectNodes(xpath);
  return nodes.empty() ? TXMLNode() : nodes.front();
}

namespace {

// Whether an element's qualified name ("prefix:name" or "name") is this UTF-8 text.
bool HasTag(xmlNodePtr n, std::string_view tag) {
  // Compares the prefix as written, not the namespace behind it. For an element with prefix a and
  // name b the tag a:b matches and b alone does not.
  if (n->type != XML_ELEMENT_NODE || !n->name) return false;
  std::string_view rest = tag;
  if (n->ns && n->ns->prefix) {
    const std::string_view prefix = reinterpret_cast<const char*>(n->ns->prefix);
    // The length is tested first, so reading the character behind the prefix stays within the tag.
    if (rest.size() <= prefix.size() || rest.compare(0, prefix.size(), prefix) != 0 || rest[prefix.size()] != ':')
      return false;
    rest.remove_prefix(prefix.size() + 1);
  }
  return rest == reinterpret_cast<const char*>(n->name);
}

void CollectDescendants(TXMLDocument* doc, xmlNodePtr parent, std::string_view tag, std::vector<TXMLNode>& out) {
  // Document order without recursion: deep documents do not reach the stack's end.
  xmlNodePtr n = parent->children;
  while (n) {
    if (HasTag(n, tag)) out.push_back(TXMLAccess::Make(doc, n));
    // A match is entered too, so matches nested in a match are collected as well. Nodes other than
    // elements are not entered, which keeps the walk out of DTDs and entity references.
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n && !n->next && n != parent) n = n->parent;
    // The climb above stopped at an ancestor with a next sibling or at the starting node. In the
    // second case the subtree is finished, and the siblings of the starting node must not be
    // visited.
    if (!n || n == parent) break;
    n = n->next;
  }
}

// The outermost elements of the tag below parent, in document order.
void CollectOutermost(xmlNodePtr parent, std::string_view tag, std::vector<xmlNodePtr>& out) {
  xmlNodePtr n = parent->children;
  while (n) {
    if (HasTag(n, tag)) {
      // The match is not entered, so a match inside it is skipped and the walk goes on behind it.
      out.push_back(n);
    } else if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n && !n->next && n != parent) n = n->parent;
    if (!n || n == parent) break;
    n = n->next;
  }
}

}  // namespace

// What LoadVisiting keeps while the parser reads.
struct TXMLVisitState {
  // Walking hands elements over as they end. Entities puts the visits off until the document has
  // loaded, and Failed ends them after the visitor has raised.
  enum TMode { Walking, Entities, Failed };
  TXMLVisitState(TXMLDocument* target, std::string tag, const std::function<void(const TXMLNode&)>* visit)
      : Target(target), Tag(std::move(tag)), Visit(visit) {}
  TXMLDocument* Target;
  std::string Tag;
  const std::function<void(const TXMLNode&)>* Visit;
  // The parser's own handlers, which build the tree. VisitStart and VisitEnd wrap them and must
  // call them each time.
  startElementNsSAX2Func Start = nullptr;
  endElementNsSAX2Func End = nullptr;
  TMode Mode = Walking;
  xmlNodePtr Root = nullptr;
  xmlNodePtr Done = nullptr;  // the element visited last, dropped once the parser has moved past it
  // An exception must not pass through the C frames of the parser, so it is kept here and raised
  // by LoadBytes.
  std::exception_ptr Error;

  void Hand(xmlDocPtr doc, xmlNodePtr n) {
    // Done before the visit, because Adopt cleans the whole tree only after parsing, too late for
    // the visitor.
    if (!TXMLAccess::PreserveWhiteSpace(Target)) RemoveBlankText(n);
    // For the time of the visit the document points at the parser's tree, so nodes the visitor
    // creates or looks up through it belong to the tree it is shown.
    void* own = TXMLAccess::Swap(Target, doc);
    try {
      (*Visit)(TXMLAccess::Make(Target, n));
    } catch (...) {
      // Raised again once the rest has loaded: a file that does not load reads as no document, as before.
      Error = std::current_exception();
      Mode = Failed;
    }
    // Needed after a failed visit as well: Replace later frees whatever the document points at,
    // and that must be the empty tree from Reset.
    TXMLAccess::Swap(Target, own);
  }

  // Frees the element visited last, which the parser no longer reaches; a visited document element stays.
  void DropDone() {
    if (Done && Done != Root) {
      xmlUnlinkNode(Done);
      xmlFreeNode(Done);
    }
    Done = nullptr;
  }
};

namespace {

void VisitStart(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nbNamespaces,
                const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  auto* st = static_cast<TXMLVisitState*>(ctxt->_private);
  // The tree builder runs first, so that ctxt->node is the element just opened.
  st->Start(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
  // The rest is for the first element alone. By then the internal subset has been read, so its
  // entities are known.
  if (st->Root) return;
  st->Root = ctxt->node;
  // Declared entities are parsed apart from the tree and copied into it afterwards, so their elements never
  // end where they stand: such a document is walked once it has loaded.
  const xmlDocPtr doc = ctxt->myDoc;
  if (doc && doc->intSubset && doc->intSubset->entities) st->Mode = TXMLVisitState::Entities;
}

void VisitEnd(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  auto* st = static_cast<TXMLVisitState*>(ctxt->_private);
  // Fetched before the parser's handler runs, which takes the element off the stack of open ones.
  const xmlNodePtr n = ctxt->node;
  st->End(ctx, localname, prefix, uri);
  if (st->Mode != TXMLVisitState::Walking || !n || !HasTag(n, st->Tag)) return;
  xmlNodePtr top = n;
  // Climbs to the topmost element and gives up if an ancestor has the same tag. Of two nested
  // matches the inner one ends first, is skipped here, and reaches the visitor inside the outer
  // one.
  for (xmlNodePtr p = n->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent) {
    if (HasTag(p, st->Tag)) return;  // visited with its outermost element of the tag
    top = p;
  }
  // An element that does not hang below the root belongs to a piece parsed apart from the tree and
  // is not handed over.
  if (top != st->Root) return;
  st->Hand(ctxt->myDoc, n);
  // The element visited before is no open element's last child now (this one, or an element holding it,
  // followed it), so the parser, which appends text to the last child, never reaches it again.
  st->DropDone();
  st->Done = n;
}

void InstallVisiting(xmlParserCtxtPtr ctxt, TXMLVisitState* visiting) {
  // The original handlers are saved before they are replaced. The context's private pointer is how
  // the wrappers find their state again.
  visiting->Start = ctxt->sax->startElementNs;
  visiting->End = ctxt->sax->endElementNs;
  ctxt->sax->startElementNs = VisitStart;
  ctxt->sax->endElementNs = VisitEnd;
  ctxt->_private = visiting;
}

}  // namespace

// Looks at direct children and compares the name with its prefix. The first match in document
// order is returned, or the empty node.
TXMLNode TXMLNode::ChildElement(StringView name) const {
  if (!FNode || !WalksChildren(KX_NODE)) return TXMLNode();
  TXmlStr tag(name);
  for (xmlNodePtr c = KX_NODE->children; c; c = c->next)
    if (HasTag(c, tag.s)) return TXMLAccess::Make(FDoc.get(), c);
  return TXMLNode();
}

std::vector<TXMLNode> TXMLNode::ChildElements(StringView name) const {
  std::vector<TXMLNode> out;
  if (!FNode || !WalksChildren(KX_NODE)) return out;
  TXmlStr tag(name);
  for (xmlNodePtr c = KX_NODE->children; c; c = c->next)
    if (HasTag(c, tag.s)) out.push_back(TXMLAccess::Make(FDoc.get(), c));
  return out;
}

std::vector<TXMLNode> TXMLNode::Descendants(StringView name) const {
  std::vector<TXMLNode> out;
  if (!FNode || !WalksChildren(KX_NODE)) return out;
  TXmlStr tag(name);
  // The node itself is not part of the result, even when its own name matches.
  CollectDescendants(FDoc.get(), KX_NODE, tag.s, out);
  return out;
}

String TXMLNode::XML() const {
  String out;
  if (!FNode) return out;
  // Both branches leave the encoding out of the declaration, since the result is text and not
  // bytes.
  if (KX_NODE->type == XML_DOCUMENT_NODE) return WriteDocument(reinterpret_cast<xmlDocPtr>(FNode), false);
  WriteNode(out, KX_NODE, false);
  return out;
}

#undef KX_NODE

// ---- TXMLDocument -------------------------------------------------------------------------------------------

TXMLDocument::TXMLDocument() {
  EnsureLibrary();
  FDoc = xmlNewDoc(BAD_CAST "1.0");
}

TXMLDocument::~TXMLDocument() {
  // Detached nodes go before the trees, because the library looks into a node's document while
  // freeing it, and that may be the current tree or a retired one.
  for (void* n : FDetached) xmlFreeNode(static_cast<xmlNodePtr>(n));
  xmlFreeDoc(static_cast<xmlDocPtr>(FDoc));
  for (void* d : FRetired) xmlFreeDoc(static_cast<xmlDocPtr>(d));
}

void TXMLDocument::Reset() {
  // Nodes of the old content may still be held: the old tree stays until the document goes.
  FRetired.push_back(FDoc);
  // Each load begins with this fresh tree, so a failed one leaves an empty document and not the
  // former content.
  FDoc = xmlNewDoc(BAD_CAST "1.0");
  FParseError = TXMLParseError();
}

TXMLNode TXMLDocument::AsNode() const {
  // Handles carry a modifiable document, so constness ends here: a node obtained from a const
  // document can still change it.
  return TXMLNode(const_cast<TXMLDocument*>(this), FDoc);
}

TXMLNode TXMLDocument::DocumentElement() const {
  return TXMLAccess::Make(const_cast<TXMLDocument*>(this), xmlDocGetRootElement(static_cast<xmlDocPtr>(FDoc)));
}

namespace {
TXMLNode NewDetached(TXMLDocument* d, xmlNodePtr n) {
  if (!n) throw EInvalidOperation(u"Out of memory");
  // The node is owned by the document from the start, so one that is created and never inserted is
  // still freed.
  TXMLAccess::Detached(d, n);
  return TXMLAccess::Make(d, n);
}
}  // namespace

TXMLNode TXMLDocument::CreateElement(const String& name) {
  TXmlStr n(name);
  // The name is stored as given. For a:b no namespace is looked up, and the element's whole name
  // is a:b, which HasTag and the writer handle as one text.
  return NewDetached(this, xmlNewDocNode(static_cast<xmlDocPtr>(FDoc), nullptr, n.get(), nullptr));
}

TXMLNode TXMLDocument::CreateTextNode(const String& text) {
  TXmlStr t(text);
  return NewDetached(this, xmlNewDocTextLen(static_cast<xmlDocPtr>(FDoc), t.get(), static_cast<int>(t.s.size())));
}

TXMLNode TXMLDocument::CreateCDATASection(const String& data) {
  TXmlStr t(data);
  return NewDetached(this, xmlNewCDataBlock(static_cast<xmlDocPtr>(FDoc), t.get(), static_cast<int>(t.s.size())));
}

TXMLNode TXMLDocument::CreateComment(const String& text) {
  TXmlStr t(text);
  return NewDetached(this, xmlNewDocComment(static_cast<xmlDocPtr>(FDoc), t.get()));
}

TXMLNode TXMLDocument::CreateProcessingInstruction(const String& target, const String& data) {
  TXmlStr t(target), d(data);
  return NewDetached(this, xmlNewDocPI(static_cast<xmlDocPtr>(FDoc), t.get(), d.get()));
}

TXMLNode TXMLDocument::ImportNode(const TXMLNode& node, bool deep) {
  if (!node) throw EArgumentNilException(u"XML node is nil");
  xmlNodePtr source = TXMLAccess::Node(node);
  if (source->type == XML_DOCUMENT_NODE || source->type == XML_ATTRIBUTE_NODE)
    throw EInvalidOperation(u"This node cannot be imported");
  // Makes a copy in this document and leaves the source alone. Without deep the library copies the
  // bare node, leaving out its attributes and children.
  return NewDetached(this, xmlDocCopyNode(source, static_cast<xmlDocPtr>(FDoc), deep ? 1 : 0));
}

namespace {

// Without white space kept the parser already leaves out most blank text (never any other text), so those
// nodes are neither made nor freed again; Adopt removes the blank text it keeps (next to other text, in an
// element of only blanks, under xml:space="preserve").
int BlankOptions(bool preserveWhiteSpace) { return preserveWhiteSpace ? 0 : XML_PARSE_NOBLANKS; }

// The parsed document becomes ours, with its declaration as a node of its own (as MSXML keeps it).
void Adopt(TXMLDocument* target, xmlDocPtr parsed, bool hasDeclaration, const String& declaration,
           bool preserveWhiteSpace) {
  if (!preserveWhiteSpace) RemoveBlankText(reinterpret_cast<xmlNodePtr>(parsed));
  TXMLAccess::Replace(target, parsed);
  if (hasDeclaration) {
    TXMLNode self = target->AsNode();
    // Inserted after the tree has been replaced, because a new node is created in the tree the
    // document has at that moment.
    self.InsertBefore(target->CreateProcessingInstruction(u"xml", declaration), self.FirstChild());
  }
}

}  // namespace

// Converts to UTF-8 and uses the byte form of the load, so both follow one path.
bool TXMLDocument::LoadXML(const String& xml) { return LoadXMLFromUTF8(ToUTF8(xml)); }

bool TXMLDocument::LoadXMLFromUTF8(std::string_view xml) {
  Reset();
  // The bytes are known to be UTF-8, so an encoding named in the declaration is ignored. Text that
  // declares UTF-16 still loads.
  xmlDocPtr parsed = ParseBytes(xml.data(), xml.size(), "UTF-8", XML_PARSE_IGNORE_ENC | BlankOptions(FPreserveWhiteSpace),
                                FParseError);
  if (!parsed) return false;
  // Only a declaration is decoded: the text up to the first "?>", where one that starts the text ends.
  const std::string_view body = xml.starts_with("\xEF\xBB\xBF") ? xml.substr(3) : xml;
  // The position counts from the start of xml, with a byte order mark if there is one.
  // FindDeclaration skips the mark itself.
  const size_t end = body.starts_with("<?xml") ? xml.find("?>") : std::string_view::npos;
  String decl;
  const bool hasDecl =
      end != std::string_view::npos && FindDeclaration(UTF8ToString(xml.substr(0, end + 2)), decl);
  Adopt(this, parsed, hasDecl, decl, FPreserveWhiteSpace);
  return true;
}

bool TXMLDocument::LoadFromBytes(const Byte* data, size_t size) { return LoadBytes(data, size, nullptr); }

bool TXMLDocument::LoadBytes(const Byte* data, size_t size, TXMLVisitState* visiting) {
  Reset();
  // No encoding is passed, so the parser finds it from the byte order mark or the declaration.
  xmlDocPtr parsed = ParseBytes(reinterpret_cast<const char*>(data), size, nullptr, BlankOptions(FPreserveWhiteSpace),
                                FParseError, visiting);
  // When a malformed file is visited, the visitor may already have seen some of its elements. The
  // result is still false, and an exception it raised is dropped.
  if (!parsed) return false;
  String decl;
  const bool hasDecl = FindDeclaration(DecodeHead(data, size), decl);
  Adopt(this, parsed, hasDecl, decl, FPreserveWhiteSpace);
  if (!visiting) return true;
  // The element visited last has no successor to trigger its removal, so it is dropped here. After
  // a visiting load the document holds what lies around the visited elements.
  visiting->DropDone();
  if (visiting->Error) std::rethrow_exception(visiting->Error);
  // Nothing was handed over during the parse in this mode. The finished tree is walked instead,
  // and its elements stay in the document.
  if (visiting->Mode == TXMLVisitState::Entities) {
    std::vector<xmlNodePtr> elements;
    CollectOutermost(static_cast<xmlNodePtr>(FDoc), visiting->Tag, elements);
    for (xmlNodePtr n : elements) (*visiting->Visit)(TXMLAccess::Make(this, n));
  }
  return true;
}

bool TXMLDocument::Load(const String& fileName) { return LoadFile(fileName, nullptr); }

bool TXMLDocument::LoadVisiting(const String& fileName, StringView tag,
                                const std::function<void(const TXMLNode&)>& visit) {
  // The tag is copied into the state before the temporary ends, as its buffer will be used for
  // other texts.
  TXMLVisitState visiting(this, TXmlStr(tag).s, &visit);
  return LoadFile(fileName, &visiting);
}

bool TXMLDocument::LoadFile(const String& fileName, TXMLVisitState* visiting) {
  TBytes bytes;
  if (!ReadFileBytes(fileName, bytes)) {
    // An unreadable file also empties the document, just as a malformed one does.
    Reset();
    FParseError.ErrorCode = -1;
    FParseError.Reason = u"The system cannot locate the object specified.";
    return false;
  }
  return LoadBytes(bytes.data(), bytes.size(), visiting);
}

String TXMLDocument::XML() const { return WriteDocument(static_cast<xmlDocPtr>(FDoc), false); }

TBytes TXMLDocument::SaveToBytes() const {
  auto* doc = static_cast<xmlDocPtr>(FDoc);
  // The encoding stays in the declaration and also selects the bytes, so the two agree for the
  // names Encode knows.
  return Encode(WriteDocument(doc, true), DeclaredEncoding(doc));
}

void TXMLDocument::Save(const String& fileName) const { WriteFileBytes(fileName, SaveToBytes()); }

// ---- Document helpers ---------------------------------------------------------------------------------------

Ref<TXMLDocument> NewXMLDocument(bool) { return Make<TXMLDocument>(); }

Ref<TXMLDocument> GetEmptyXMLDoc() {
  Ref<TXMLDocument> doc = NewXMLDocument();
  // The document has a declaration and no root element yet. The caller appends the root, and the
  // declaration makes SaveToBytes write UTF-8.
  doc->AppendChild(doc->CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\""));
  return doc;
}

bool XMLHasAttribute(const TXMLNode& element, const String& name) { return element.HasAttribute(name); }

bool XMLLoadFromStream(TXMLDocument* document, TStream* stream) {
  if (!document || !stream) return false;
  // A stream in memory is parsed where it lies; it ends up read to its end, as a reading loop leaves it.
  if (auto* memory = dynamic_cast<TMemoryStream*>(stream)) {
    const Int64 size = memory->Size(), from = memory->Position();
    // Nothing left to read still goes through the load, so the document is emptied and records a
    // parse error.
    if (from < 0 || from >= size) return document->LoadFromBytes(nullptr, 0);
    memory->Seek(0, soEnd);
    return document->LoadFromBytes(memory->Memory() + from, static_cast<size_t>(size - from));
  }
  TBytes bytes;
  // The remaining size merely reserves memory. The loop reads until the stream gives nothing more.
  const Int64 left = stream->Size() - stream->Position();
  if (left > 0) bytes.reserve(static_cast<size_t>(left));
  Byte buf[65536];
  for (;;) {
    const Integer n = stream->Read(buf, sizeof buf);
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return document->LoadFromBytes(bytes.data(), bytes.size());
}

bool XMLSaveToStream(TXMLDocument* document, TStream* stream) {
  if (!document || !stream) return false;
  try {
    // The bytes are complete before the first write, so an error while they are made leaves the
    // stream untouched.
    const TBytes bytes = document->SaveToBytes();
    stream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    return true;
  } catch (const Exception&) {
    return false;
  }
}

namespace {

void IndentedNode(String& out, xmlNodePtr n, Integer level) {
  const String pad(static_cast<size_t>(level), u'\t');
  switch (n->type) {
    case XML_ELEMENT_NODE: {
      out += pad + u"<" + QualifiedName(n);
      WriteAttributes(out, n);
      // An element with a child element, comment or processing instruction is laid out over
      // several lines. One with text alone stays on one line, because added white space would
      // become part of its value.
      bool structured = false;
      for (xmlNodePtr c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE || c->type == XML_COMMENT_NODE || c->type == XML_PI_NODE) structured = true;
      if (!n->children) {
        out += u"/>\r\n";
      } else if (!structured) {
        out += u">";
        for (xmlNodePtr c = n->children; c; c = c->next) WriteNode(out, c, true);
        out += u"</" + QualifiedName(n) + u">\r\n";
      } else {
        out += u">\r\n";
        for (xmlNodePtr c = n->children; c; c = c->next) {
          if ((c->type == XML_TEXT_NODE) && IsBlankText(c->content)) continue;
          if (c->type == XML_ELEMENT_NODE || c->type == XML_COMMENT_NODE || c->type == XML_PI_NODE) {
            IndentedNode(out, c, level + 1);
          } else {
            // Other content beside structured children gets a line of its own, one tab deeper than
            // the parent.
            out += String(static_cast<size_t>(level + 1), u'\t');
            WriteNode(out, c, true);
            out += u"\r\n";
          }
        }
        out += pad + u"</" + QualifiedName(n) + u">\r\n";
      }
      break;
    }
    case XML_PI_NODE:
      if (xmlStrcmp(n->name, BAD_CAST "xml") == 0) break;  // the writer makes its own declaration
      [[fallthrough]];
    default:
      out += pad;
      WriteNode(out, n, true);
      out += u"\r\n";
  }
}

String IndentedDocument(TXMLDocument* document, const String& encoding) {
  String out = u"<?xml version=\"1.0\" encoding=\"" + encoding + u"\" standalone=\"yes\"?>\r\n";
  for (xmlNodePtr c = TXMLAccess::Doc(document)->children; c; c = c->next) IndentedNode(out, c, 0);
  return out;
}

}  // namespace

void TXMLHelper::WriteDocumentToStream(TXMLDocument* document, TStream* stream, const String& encoding,
                                       bool writeBOM) {
  if (!document) throw Exception(u"TXMLHelper.WriteDocument: Document60 cannot be nil");
  if (!stream) throw Exception(u"TXMLHelper.WriteDocument: stream cannot be nil");
  const String enc = encoding.empty() ? String(u"UTF-16") : encoding;
  TBytes bytes = Encode(IndentedDocument(document, enc), enc);
  // Encode writes a mark for UTF-16 and none for UTF-8, so it is taken off in the first case when
  // unwanted and added in the second when asked for.
  TBytes preamble = UpperCase(enc) == u"UTF-8" ? TEncoding::UTF8()->GetPreamble() : TBytes();
  const bool hasBom = UpperCase(enc).rfind(u"UTF-16", 0) == 0 || UpperCase(enc) == u"UNICODE";
  // The mark of UTF-16 is two bytes long in either byte order.
  if (hasBom && !writeBOM) bytes.erase(bytes.begin(), bytes.begin() + 2);
  if (writeBOM && !preamble.empty()) bytes.insert(bytes.begin(), preamble.begin(), preamble.end());
  stream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

String TXMLHelper::WriteDocumentToString(TXMLDocument* document) {
  if (!document) throw Exception(u"TXMLHelper.WriteDocument: Document60 cannot be nil");
  return IndentedDocument(document, u"UTF-16");
}

void PrettyFormatXML(const TXMLNode& node, Integer step, Integer& indent) {
  // The indent is shared through the recursion: raised by step on the way in, lowered on the way
  // out, and so unchanged for the caller. With step 2 and indent 0 the children start after two
  // spaces and the end tag after none.
  if (!node || node.NodeType() == TXMLNodeType::ntText || !node.HasChildNodes()) return;
  TXMLDocument* doc = node.OwnerDocument();
  auto structural = [](const TXMLNode& n) {
    const auto t = n.NodeType();
    return t == TXMLNodeType::ntElement || t == TXMLNodeType::ntCData;
  };
  bool any = false;
  for (const TXMLNode& c : node.ChildNodes()) any = any || structural(c);
  if (!any) return;
  indent += step;
  TXMLNode self = node;
  // The list was taken before the loop, so the line breaks inserted below are not visited.
  // Removing the old text first keeps a second run from piling up white space.
  for (const TXMLNode& c : node.ChildNodes()) {
    if (c.NodeType() == TXMLNodeType::ntText) {
      self.RemoveChild(c);
    } else if (structural(c)) {
      self.InsertBefore(doc->CreateTextNode(u"\r\n" + String(static_cast<size_t>(indent), u' ')), c);
      // A child is entered only if it has elements or CDATA itself, so an element with plain text
      // keeps its value.
      bool inner = false;
      for (const TXMLNode& g : c.ChildNodes()) inner = inner || structural(g);
      if (inner) PrettyFormatXML(c, step, indent);
    }
  }
  indent -= step;
  // This last text puts the end tag on a line of its own at the outer indent.
  self.AppendChild(doc->CreateTextNode(u"\r\n" + String(static_cast<size_t>(indent), u' ')));
}

bool TransformXMLtoHTML(const String& outputFile, const String& stylesheetFile, TXMLDocument* document,
                        String& errorText, const TXSLTParameters& parameters, TXSLTFailure* failure) {
  errorText.clear();
  TXSLTFailure stage = TXSLTFailure::Stylesheet;
  // Its destructor reports the outcome on every way out of the function. An early return therefore
  // just has to set errorText, and stage must be current by then.
  struct TReport {
    const String& Error;
    TXSLTFailure& Stage;
    TXSLTFailure* Out;
    ~TReport() {
      if (Out) *Out = Error.empty() ? TXSLTFailure::None : Stage;
    }
  } report{errorText, stage, failure};
  EnsureLibrary();
  TBytes bytes;
  TXMLParseError perr;
  xmlDocPtr styleDoc = nullptr;
  if (!ReadFileBytes(stylesheetFile, bytes)) {
    perr.Reason = u"The system cannot locate the object specified.";
  } else {
    // Stylesheets are parsed like any document, with their CDATA sections merged into text as XSLT expects.
    styleDoc = ParseBytes(reinterpret_cast<const char*>(bytes.data()), bytes.size(), nullptr, XML_PARSE_NOCDATA, perr);
  }
  if (!styleDoc) {
    errorText = u"Error parsing xslt file - reason: " + perr.Reason + u", source text: " + perr.SrcText + u"\r\n" +
                u"XSLT file: " + stylesheetFile;
    return false;
  }
  tLibraryErrors.clear();
  xsltStylesheetPtr style = xsltParseStylesheetDoc(styleDoc);  // owns styleDoc from here
  if (!style) {
    // No stylesheet took over the parsed document, so it is released here.
    xmlFreeDoc(styleDoc);
    errorText = u"Error assigning stylesheet : " + Trim(tLibraryErrors);
    return false;
  }
  if (!document) {
    xsltFreeStylesheet(style);
    errorText = u"Error assigning processor input : no document";
    return false;
  }
  // The input without our declaration node, which is no processing instruction to XSLT.
  xmlDocPtr input = xmlCopyDoc(TXMLAccess::Doc(document), 1);
  // Works on a copy, so the caller's document keeps its declaration.
  for (xmlNodePtr c = input->children; c;) {
    xmlNodePtr next = c->next;
    if (c->type == XML_PI_NODE && xmlStrcmp(c->name, BAD_CAST "xml") == 0) {
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    }
    c = next;
  }
  // A stylesheet may produce its result but not write files, create directories or use the network
  // by itself. Reading local files is not restricted here, so document() can reach them.
  xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
  xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid.Get());
  xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid.Get());
  xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid.Get());
  xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid.Get());
  xsltTransformContextPtr ctxt = prefs ? xsltNewTransformContext(style, input) : nullptr;
  // Without its own context the transformation would run with no security settings at all.
  if (!ctxt || xsltSetCtxtSecurityPrefs(prefs, ctxt) != 0) {
    if (ctxt) xsltFreeTransformContext(ctxt);
    if (prefs) xsltFreeSecurityPrefs(prefs);
    xmlFreeDoc(input);
    xsltFreeStylesheet(style);
    errorText = u"Error transforming xml";
    return false;
  }
  stage = TXSLTFailure::Transform;
  tLibraryErrors.clear();
  // Quoted, so a value is a string whatever it holds; the library refuses a name given twice, so the last
  // value of each name is the one passed.
  std::vector<std::string> utf8;
  for (size_t i = 0; i < parameters.size(); ++i) {
    bool later = false;
    // The parameters a=1, b=2, a=3 are passed as b=2 and a=3: the first a is skipped because a
    // later one has its name.
    for (size_t k = i + 1; k < parameters.size() && !later; ++k) later = parameters[k].first == parameters[i].first;
    if (later || parameters[i].first.empty()) continue;
    utf8.push_back(ToUTF8(parameters[i].first));
    utf8.push_back(ToUTF8(parameters[i].second));
  }
  // The pointers are collected after the strings are complete, since a growing vector moves its
  // strings and would leave earlier pointers invalid. The list alternates names and values and
  // ends with a null pointer.
  std::vector<const char*> pairs;
  for (const std::string& s : utf8) pairs.push_back(s.c_str());
  pairs.push_back(nullptr);
  if (xsltQuoteUserParams(ctxt, pairs.data()) != 0) {
    xsltFreeTransformContext(ctxt);
    xsltFreeSecurityPrefs(prefs);
    xmlFreeDoc(input);
    xsltFreeStylesheet(style);
    errorText = u"Error transforming xml : " + Trim(tLibraryErrors);
    return false;
  }
  xmlDocPtr result = xsltApplyStylesheetUser(style, input, nullptr, nullptr, nullptr, ctxt);
  // A result alone does not mean success: a stylesheet that stops itself through a terminating
  // message may still return a partial one.
  const bool failed = !result || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
  std::error_code ec;
  // The former output goes before the outcome is known, so the existence test at the end cannot be
  // met by a file from an earlier run. A missing file is no error.
  std::filesystem::remove(ToUTF8(outputFile), ec);
  if (failed) {
    errorText = u"Error transforming xml";
  } else {
    // Serialised first, then put in place whole: a kill never leaves a torn output file.
    xmlChar* text = nullptr;
    int size = 0;
    // Saving through the stylesheet applies its output settings, such as method and encoding. An
    // empty result can leave the text null, which is then written as zero bytes.
    if (xsltSaveResultToString(&text, &size, result, style) < 0) {
      errorText = u"Error transforming xml";
    } else {
      try {
        AtomicWriteFile(outputFile, text, text ? static_cast<size_t>(size) : 0);
      } catch (const Exception& e) {
        // The page was made; what failed is the write, and its reason (a missing folder, say) is the report.
        errorText = e.Message().empty() ? String(u"Error transforming xml") : e.Message();
      }
    }
    XmlFree(text);
  }
  if (result) xmlFreeDoc(result);
  // The context refers to the settings, the input and the stylesheet, so it is freed before them.
  xsltFreeTransformContext(ctxt);
  xsltFreeSecurityPrefs(prefs);
  xmlFreeDoc(input);
  xsltFreeStylesheet(style);
  // Success needs both the file in place and no recorded error.
  return std::filesystem::exists(ToUTF8(outputFile), ec) && errorText.empty();
}

}  // namespace Kestrix
