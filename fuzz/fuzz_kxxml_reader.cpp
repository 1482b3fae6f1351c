// Feeds arbitrary bytes to the XML layer and the KXXML reader with every class the start-up registers, then
// writes what was read and reads that again. Any crash, hang, leak, out-of-bounds access, a walk that leaves
// the document's tree or an error other than the engine's own exceptions is a finding.
#include <cstdint>
#include <cstdlib>

#include "Core/Kestrix.Core.Startup.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Classes.h"

using namespace Kestrix;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Visits the tree by first child and next sibling; parents must agree with the way down.
void Walk(const TXMLNode& node, size_t& budget) {
  for (TXMLNode c = node.FirstChild(); c; c = c.NextSibling()) {
    Check(budget-- > 0);  // far more nodes than the input can hold: the walk has left the tree
    Check(c.ParentNode() == node);
    Check(c.NodeType() != TXMLNodeType::ntEntity && c.NodeType() != TXMLNodeType::ntNotation);
    (void)c.NodeName();
    (void)c.NodeValue();
    (void)c.Attributes();
    Walk(c, budget);
  }
}

// Reads every top-level object; returns the first.
Ref<ISerializable> ReadAll(const Ref<TKXXMLReader>& reader) {
  Ref<ISerializable> first, next;
  reader->ReadRootObject(nullptr, nullptr, first);
  for (int i = 0; i < 64; ++i) {
    reader->ReadObject(nullptr, nullptr, next);
    if (!next) break;
  }
  return first;
}

void RoundTrip(const Ref<ISerializable>& object) {
  auto writer = Make<TKXXMLWriter>(false);
  if (!writer->WriteRootObject(object)) return;
  const String text = writer->SaveAsXMLString();
  auto reader = Make<TKXXMLReader>();
  // What the writer made must read again.
  Check(reader->LoadFromXMLString(text));
  Ref<ISerializable> again;
  reader->ReadRootObject(nullptr, nullptr, again);
  Check(static_cast<bool>(again));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ref<TXMLDocument> doc = NewXMLDocument();
  if (doc->LoadFromBytes(data, size)) {
    size_t budget = 1000 + 200 * size;
    Walk(doc->AsNode(), budget);
    (void)doc->XML();
  }
  try {
    auto reader = Make<TKXXMLReader>();
    TMemoryStream stream;
    if (size) stream.WriteBuffer(data, static_cast<Integer>(size));
    if (reader->LoadFromStream(&stream)) {
      if (Ref<ISerializable> object = ReadAll(reader)) RoundTrip(object);
    }
  } catch (const Exception&) {
    // The engine's own errors (a setter refusing a value) are answers, not findings.
  }
  return 0;
}
