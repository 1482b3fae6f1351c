// KXXML writing and reading of 10,000 small objects (file-set patterns below one pattern list) against libxml2
// building and serialising the same tree, and parsing it and walking it into plain records. The reference
// tree is taken from our own output, so both sides hold the same elements, attributes and texts. Run from the
// build folder of an optimised build; a first argument picks the rows.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Patterns.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "RTL/Classes.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

constexpr int kObjects = 10000;

Ref<ISerializable> MakeTree() {
  auto list = Make<TZCFileSetPatternList>();
  list->SetName(u"PATTERNLIST");
  for (int i = 0; i < kObjects; ++i) {
    Ref<IZCFileSetPattern> p = list->AddFileSetPattern();
    p->SetItem(u"src\\module" + IntToStr(i) + u"\\*.cpp");
    if (i % 3 == 0) p->SetComment(u"sources of module " + IntToStr(i) + u" & <tests>");
    p->SetRecurse(i % 2 == 0);
    if (i % 5 == 0) p->SetIncludedAttributes(TIncludedAttributes::FilesOnly);
  }
  return Supports<ISerializable>(Ref<IZCFileSetPatternList>(list.get()));
}

// The document's bytes go to a stream, as a save does; f sees them before the stream goes.
template <class F>
void Write(const Ref<ISerializable>& root, F&& f) {
  auto writer = Make<TKXXMLWriter>(false);
  if (!writer->WriteRootObject(root)) std::abort();
  TBytesStream stream;
  if (!writer->SaveToStream(&stream)) std::abort();
  f(stream.Bytes());
}

TBytes Written(const Ref<ISerializable>& root) {
  TBytes bytes;
  Write(root, [&](const TBytes& b) { bytes = b; });
  return bytes;
}

Ref<ISerializable> Read(const TBytes& bytes) {
  auto reader = Make<TKXXMLReader>();
  TBytesStream stream(bytes);
  if (!reader->LoadFromStream(&stream)) std::abort();
  Ref<ISerializable> object;
  reader->ReadRootObject(nullptr, nullptr, object);
  if (!object) std::abort();
  return object;
}

// ---- the reference: plain records and libxml2 ----------------------------------------------------------------

using TAttrs = std::vector<std::pair<std::string, std::string>>;

struct TPlainNode {
  int Type = XML_ELEMENT_NODE;  // element, text or CDATA section
  std::string Name;             // an element's tag
  std::string Content;          // a text's or section's data
  TAttrs Attrs;
  std::vector<TPlainNode> Children;
};

std::string Str(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// What a program reading the document into its own records does: every name, attribute and text copied out.
TPlainNode Walk(xmlNodePtr n) {
  TPlainNode r;
  r.Type = n->type;
  if (n->type != XML_ELEMENT_NODE) {
    r.Content = Str(n->content);
    return r;
  }
  r.Name = Str(n->name);
  for (xmlAttrPtr a = n->properties; a; a = a->next)
    r.Attrs.emplace_back(Str(a->name), a->children ? Str(a->children->content) : std::string());
  for (xmlNodePtr c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE || c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
      r.Children.push_back(Walk(c));
  return r;
}

TPlainNode ReferenceRead(const TBytes& bytes) {
  xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr,
                                nullptr, XML_PARSE_NONET | XML_PARSE_NODICT);
  if (!doc) std::abort();
  TPlainNode root = Walk(xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  return root;
}

void Build(xmlDocPtr doc, xmlNodePtr parent, const TPlainNode& n) {
  xmlNodePtr node;
  if (n.Type == XML_TEXT_NODE)
    node = xmlNewDocTextLen(doc, BAD_CAST n.Content.data(), static_cast<int>(n.Content.size()));
  else if (n.Type == XML_CDATA_SECTION_NODE)
    node = xmlNewCDataBlock(doc, BAD_CAST n.Content.data(), static_cast<int>(n.Content.size()));
  else
    node = xmlNewDocNode(doc, nullptr, BAD_CAST n.Name.c_str(), nullptr);
  xmlAddChild(parent, node);
  for (const auto& [name, value] : n.Attrs) xmlNewProp(node, BAD_CAST name.c_str(), BAD_CAST value.c_str());
  for (const TPlainNode& c : n.Children) Build(doc, node, c);
}

// In the encoding our files are written in (UTF-16 unless the file-encoding setting says UTF-8).
size_t ReferenceWrite(const TPlainNode& root) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr top = xmlNewDocNode(doc, nullptr, BAD_CAST root.Name.c_str(), nullptr);
  xmlDocSetRootElement(doc, top);
  for (const TPlainNode& c : root.Children) Build(doc, top, c);
  xmlChar* text = nullptr;
  int size = 0;
  const std::string encoding = ToUTF8(FileEncoding());
  xmlDocDumpMemoryEnc(doc, &text, &size, encoding.c_str());
  xmlFree(text);
  xmlFreeDoc(doc);
  return static_cast<size_t>(size);
}

size_t Count(const TPlainNode& n) {
  size_t c = n.Name == "Object" ? 1 : 0;
  for (const TPlainNode& k : n.Children) c += Count(k);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  Kestrix::InitCore();
  xmlInitParser();
  const Ref<ISerializable> tree = MakeTree();
  const TBytes bytes = Written(tree);
  const TPlainNode plain = ReferenceRead(bytes);
  const Ref<ISerializable> back = Read(bytes);
  // Read back and written again, the tree gives the same bytes; the reference holds every object.
  const bool same = Written(back) == bytes && Count(plain) == kObjects + 1;
  std::printf("%zu bytes, %zu objects, round trip %s, reference document %zu bytes\n", bytes.size(), Count(plain),
              same ? "same" : "DIFFERENT", ReferenceWrite(plain));
  if (!same) return 1;

  PrintHeader();
  CompareForked("KXXML write of 10,000 small objects", "libxml2 building and serialising the tree", 2.0, 15,
          [&] { Write(tree, [](const TBytes& b) { benchmark::DoNotOptimize(b.size()); }); },
          [&] { ReferenceWrite(plain); });
  CompareForked("KXXML read of 10,000 small objects", "libxml2 parse and tree walk", 1.3, 15, [&] { Read(bytes); },
          [&] { ReferenceRead(bytes); });
  return 0;
}
