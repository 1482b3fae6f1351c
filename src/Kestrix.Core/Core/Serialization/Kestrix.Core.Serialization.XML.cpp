/*
 * Turns a tree of serializable objects into XML under a "lumacron" element and back. The writer
 * descends recursively, values first and then children; the reader walks the elements in document
 * order and decides for each whether it is a value or a child object. Both keep their place in
 * FCurrentElement, which has to be put back after each child. Objects of unregistered classes
 * travel as opaque objects and so survive a read and a write. Encrypted strings need the project's
 * algorithm before the first value is handled. CopyXMLObject chains writer and reader into a deep
 * copy.
 */
#include "Core/Serialization/Kestrix.Core.Serialization.XML.h"

#include <algorithm>
#include <cstdio>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Opaque.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Classes.h"

namespace Kestrix {

namespace {

constexpr StringView cRootElement = u"lumacron";
constexpr StringView cCustomPrefix = u"as.";

bool HasWhiteSpace(const String& s) { return s.find_first_of(u"\t\n\r ") != String::npos; }

// A line feed anywhere but at the very end.
bool HasInnerLineFeed(const String& s) {
  // Looking at the first line feed is enough: if it is the last character, no other can follow.
  // "a\n" gives 1 + 1 < 2, false; "a\nb" gives 1 + 1 < 3, true.
  const size_t p = s.find(u'\n');
  return p != String::npos && p + 1 < s.size();
}

void ReportToStdOut(const String& line) {
  const std::string text = StringToUTF8(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The project whose algorithm encrypts the values below root: root itself, else the project root belongs to.
Ref<IZCProject> ProjectOf(const Ref<ISerializable>& root) {
  Ref<IZCProject> project = Supports<IZCProject>(root);
  if (!project && root) project = Supports<IZCProject>(root->GetRootObject());
  return project;
}

// The value of a property element: its CDATA section, else its first child's value, unescaped.
String ElementValue(const TXMLNode& element) {
  TXMLNode first = element.FirstChild();
  if (!first) return String();
  return UnEscapeForXML(first.NodeValue());
}

bool HasElementChildren(const TXMLNode& element) {
  for (TXMLNode child = element.FirstChild(); child; child = child.NextSibling())
    if (child.NodeType() == TXMLNodeType::ntElement) return true;
  return false;
}

// The form a stored value of an opaque object is given back in the text format: the writer below puts
// scripts and quoted values into CDATA sections, and a script's text ends with its line break.
TOpaqueValueForm OpaqueValueForm(const TXMLNode& element, const String& value) {
  // Inside CDATA the ending decides: "run\r\n" is a script, "run" a quoted value. Outside CDATA a
  // word is plain, while an empty text counts as quoted.
  const TXMLNode first = element.FirstChild();
  if (first && first.NodeType() == TXMLNodeType::ntCData)
    return EndsStr(u"\r\n", value) ? TOpaqueValueForm::ofScript : TOpaqueValueForm::ofQuoted;
  return value.empty() ? TOpaqueValueForm::ofQuoted : TOpaqueValueForm::ofPlain;
}

const TPropInfo* FindWritableProperty(const TRttiCacheItem* info, const String& name) {
  if (!info) return nullptr;
  // The binary search needs info->props sorted by name in CompareText order. Several entries may
  // share a name, so the loop goes on through the equal ones until it finds one that is published
  // and writable.
  auto it = std::lower_bound(info->props.begin(), info->props.end(), name,
                             [](const TPropInfo* p, const String& n) { return CompareText(p->Name(), n) < 0; });
  for (; it != info->props.end() && CompareText((*it)->Name(), name) == 0; ++it)
    if ((*it)->Visibility() == TMemberVisibility::mvPublished && (*it)->IsWritable()) return *it;
  return nullptr;
}

// Clears the object's states however its read or write ends.
class TStatesScope {
 public:
  TStatesScope(const Ref<ISerializable>& object, TObjectState state) : FObject(object) {
    FObject->SetObjectStates({state});
  }
  // Empties the states instead of restoring earlier ones: when scopes on the same object nest, as
  // in Deserialize and ReadObject, the inner one's end already clears them.
  ~TStatesScope() { FObject->SetObjectStates({}); }
  TStatesScope(const TStatesScope&) = delete;
  TStatesScope& operator=(const TStatesScope&) = delete;

 private:
  // A reference to the caller's Ref, not a count of its own: that variable must outlive the scope
  // and keep its object until the scope ends.
  const Ref<ISerializable>& FObject;
};

}  // namespace

// ---- Reader -------------------------------------------------------------------------------------------------

TXMLReader::TXMLReader() = default;
TXMLReader::~TXMLReader() = default;

TXMLReader::TXMLReader(const Ref<TXMLDocument>& document, const TXMLNode& parentElement)
    : TXMLReaderOf(document, parentElement, u"TXMLReader") {}

void TXMLReader::DocumentLoaded() {
  // The next document may be read under another root, so the project found for the last one is
  // forgotten and ReadObject looks it up again.
  FProjectKnown = false;
  FProject = nullptr;
}

// Creates the object from the first element under the parent and reads it. The result stays nil
// without a document, with an empty parent element, or when the class is unknown and
// ClassNotFoundAsksForError declines to raise.
void TXMLReader::Deserialize(const Ref<ISerializable>& root, Ref<ISerializable>& object) {
  object = nullptr;
  if (!FDocument) return;
  TXMLNode parent = FParentElement;
  if (!parent) {
    parent = FDocument->DocumentElement();
    if (!parent || !SameText(parent.NodeName(), cRootElement)) throw Exception(u"Invalid project file");
  }
  if (!parent.HasChildNodes()) return;
  TXMLNode first = parent.FirstChild();
  if (first.NodeType() != TXMLNodeType::ntElement) throw Exception(u"Invalid project file");
  const String name = first.NodeName();
  TClass cls = TSerializationRegistry::FindClass(name);
  if (cls && cls->Implements<ISerializable>()) {
    Ref<ISerializable> result = TSerializableObject::CreateEx(cls, nullptr, String());
    {
      TStatesScope states(result, TObjectState::osReading);
      result->SetRootObject(root);
      FCurrentElement = first;
      // Without a root the new object is the root of everything below it, and the project is then
      // looked up from it.
      ReadObject(result, root ? root : result);
    }
    // Handed over only after the whole read, so an exception on the way leaves the caller with nil
    // and not a half-read object.
    object = result;
  } else if (ClassNotFoundAsksForError(name)) {
    throw ESerializableClassNotFound(name, u"class not found for : " + name);
  }
  FRoot = object;
}

// Expects FCurrentElement to stand on the element of object. The project is looked up once per
// document, and a failed lookup is remembered too.
void TXMLReader::ReadObject(const Ref<ISerializable>& object, const Ref<ISerializable>& root) {
  if (!FProjectKnown) {
    // A root that is not a project (an action copied on its own) lends the project it belongs to.
    FProject = ProjectOf(root);
    FProjectKnown = true;
  }
  TStatesScope states(object, TObjectState::osReading);
  // An empty element leaves the object as it was created, and Loaded is not called for it.
  if (!FCurrentElement.HasChildNodes()) return;
  ReadElements(object, root);
  object->Loaded();
}

TCryptoAlgorithm TXMLReader::CryptoAlgorithm() {
  // Asked anew for each encrypted value, so an algorithm the project takes on during the read
  // counts for the values after it.
  return FProject ? FProject->GetCryptoAlgorithm() : TCryptoAlgorithm::Blowfish;
}

// Tries each child element in a fixed order: custom property, published property, registered
// class, unregistered object. A name that fits both a property and a class is therefore read as
// the property. An opaque parent skips this order and keeps everything.
void TXMLReader::ReadElements(const Ref<ISerializable>& object, const Ref<ISerializable>& root) {
  TObject* impl = object->GetImplementation();
  const TRttiCacheItem* info = GetObjectTypeInfo(impl);
  Ref<ICustomPropertyObject> custom = Supports<ICustomPropertyObject>(object);
  Ref<IOpaqueObject> opaque = Supports<IOpaqueObject>(object);
  // A copy of the position, because readChild moves FCurrentElement down to the child and needs
  // this value to come back.
  const TXMLNode element = FCurrentElement;
  auto readChild = [&](const TXMLNode& child, Ref<ISerializable> created) {
    created->SetRootObject(root);
    FCurrentElement = child;
    ReadObject(created, root);
    FCurrentElement = element;
    // Added after its own properties and children are read, so the parent receives a complete
    // child. The root object is set before the read.
    object->AddChildObject(created);
  };
  for (TXMLNode child = element.FirstChild(); child; child = child.NextSibling()) {
    // Every child of an object element is an element: comments or text there make the file invalid.
    if (child.NodeType() != TXMLNodeType::ntElement)
      throw Exception(u"Invalid project file: unexpected " + child.NodeName() + u" inside <" + element.NodeName() +
                      u">");
    String name = LowerCase(child.NodeName());
    if (opaque) {
      // Kept as read: an element with elements inside, or with nothing inside (the writer gives an empty
      // value a CDATA section), is an object; any other a value.
      if (!child.HasChildNodes() || HasElementChildren(child)) {
        TClass cls = TSerializationRegistry::FindClass(name);
        readChild(child, cls && cls->Implements<ISerializable>() ? TSerializableObject::CreateEx(cls, object, String())
                                                                 : CreateOpaqueObject(object, name));
      } else {
        const String value = ElementValue(child);
        opaque->AddStoredProperty(TOpaqueProperty{name, value, OpaqueValueForm(child, value)});
      }
      continue;
    }
    if (StartsStr(cCustomPrefix, name)) {
      // The prefix stays cut when no custom property matches: "as.width" is then looked up as
      // "width" in the steps below.
      name.erase(0, cCustomPrefix.size());
      if (custom && custom->HasProperty(name)) {
        custom->UpdateProperty(name, ElementValue(child));
        continue;
      }
    }
    if (const TPropInfo* prop = FindWritableProperty(info, name)) {
      String value = ElementValue(child);
      try {
        const TTypeInfo* type = prop->PropType();
        if (type->Kind == TTypeKind::tkEnumeration) value = TSerializationRegistry::GetEnumValueAlias(type, value);
        if (IsStringKind(type)) {
          if (const auto* encrypted = prop->GetAttribute<SerializeEncryptedAttribute>()) {
            try {
              value = encrypted->Password().empty()
                          ? TCryptoUtils::DecryptString(CryptoAlgorithm(), value)
                          : TCryptoUtils::DecryptStringWithKey(CryptoAlgorithm(), value, encrypted->Password());
            } catch (const Exception&) {
              // Kept as stored, as the text format keeps it, so that saving does not lose it.
              if (auto* so = dynamic_cast<TSerializableObject*>(impl)) so->KeepStoredValue(prop->Name(), value);
              // Raised again so that the handler below reports it and the encrypted text is never
              // assigned to the property as if it were the value.
              throw;
            }
          }
        }
        SetPropAsString(impl, prop, value);
      } catch (const Exception& e) {
        // One bad value costs only that property: it is reported and the read goes on with the
        // next element.
        ReportToStdOut(u"Error reading property " + prop->Name() + u" of " + element.NodeName() + u": " +
                       e.Message());
      }
      continue;
    }
    if (TClass cls = TSerializationRegistry::FindClass(name); cls && cls->Implements<ISerializable>()) {
      readChild(child, TSerializableObject::CreateEx(cls, object, String()));
      continue;
    }
    // Only names with a dot can raise here. An element that matched nothing and holds just text is
    // passed over by the test below.
    if (name.find(u'.') != String::npos && ClassNotFoundAsksForError(name))
      throw ESerializableClassNotFound(name, u"class : " + name + u" not registered");
    // An object of a class that is not registered is kept whole, so that saving gives it back.
    // An empty element is one only when its name has the dot of a serialize name: properties of other kinds
    // are written as empty elements too.
    if (HasElementChildren(child) ||
        (!child.HasChildNodes() && name.find(u'.') != String::npos && !StartsStr(cCustomPrefix, name)))
      readChild(child, CreateOpaqueObject(object, name));
  }
}

// ---- Writer -------------------------------------------------------------------------------------------------

TXMLWriter::TXMLWriter(const Ref<TXMLDocument>& document, const TXMLNode& parentElement) {
  // Prepares WriteObject to append to an existing document. WriteRootObject replaces both fields
  // with a new document of its own.
  FDocument = document;
  FCurrentElement = parentElement;
}

bool TXMLWriter::WriteProject(const Ref<IZCProject>& project) {
  // Has to come before the write, since WriteProperties encrypts with this field while it goes
  // through the tree.
  if (project) FCryptoAlgorithm = project->GetCryptoAlgorithm();
  return WriteRootObject(Supports<ISerializable>(project));
}

bool TXMLWriter::WriteRootObject(const Ref<ISerializable>& object) {
  FErrorString.clear();
  if (!object) {
    FErrorString = u"No object to write";
    return false;
  }
  // Exceptions from anywhere in the tree end here as false with their message in FErrorString.
  // Each call builds a new document, so nothing of a failed write carries over.
  try {
    FDocument = NewXMLDocument();
    FDocument->AppendChild(
        FDocument->CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"" + FileEncoding() + u"\""));
    FCurrentElement = FDocument->AppendChild(FDocument->CreateElement(String(cRootElement)));
    WriteObject(object);
    return true;
  } catch (const Exception& e) {
    FErrorString = e.Message();
    return false;
  }
}

void TXMLWriter::WriteObject(const Ref<ISerializable>& object) {
  TStatesScope states(object, TObjectState::osWriting);
  if (!FDocument || !FCurrentElement) return;
  TObject* impl = object->GetImplementation();
  const String name = GetSerializeName(impl);
  if (name.empty()) throw Exception(u"No SerializeName for " + ClassNameOf(impl));
  TXMLNode element = FCurrentElement.AppendChild(FDocument->CreateElement(name));
  // Properties and children are appended to whatever FCurrentElement is, so it moves to the new
  // element first.
  FCurrentElement = element;
  WriteProperties(object);
  object->GetChildren([this](const Ref<ISerializable>& child) { WriteObject(child); });
  // Back to the parent, so that the next sibling lands beside this element and not inside it.
  FCurrentElement = element.ParentNode();
}

void TXMLWriter::AppendValue(const String& name, const String& text, bool asCData) {
  TXMLNode element = FDocument->CreateElement(name);
  // Escaped for CDATA sections as well, because ElementValue unescapes either kind of node. An
  // empty value in a CDATA section still gives the element a child node, by which the reader tells
  // it from an empty object.
  const String escaped = EscapeForXML(text, true, false);
  element.AppendChild(asCData ? FDocument->CreateCDATASection(escaped) : FDocument->CreateTextNode(escaped));
  FCurrentElement.AppendChild(element);
}

void TXMLWriter::WriteProperties(const Ref<ISerializable>& object) {
  if (Ref<IOpaqueObject> opaque = Supports<IOpaqueObject>(object)) {
    // The values as they were read; scripts and quoted values go into CDATA sections, which keeps their form.
    for (const TOpaqueProperty& p : opaque->GetStoredProperties())
      AppendValue(p.Name, p.Value, p.Form != TOpaqueValueForm::ofPlain);
    // Leaves out the opaque object's own properties, such as StoredName; the element name already
    // carries that one.
    return;
  }
  TObject* impl = object->GetImplementation();
  if (const TRttiCacheItem* info = GetObjectTypeInfo(impl)) {
    for (const TPropInfo* prop : info->props) {
      if (prop->Visibility() != TMemberVisibility::mvPublished || !prop->IsWritable() || !prop->IsReadable() ||
          !prop->IsStored(impl))
        continue;
      const TTypeInfo* type = prop->PropType();
      const String name = LowerCase(prop->Name());
      if (IsStringKind(type)) {
        String text = GetPropAsString(impl, prop);
        if (const auto* encrypted = prop->GetAttribute<SerializeEncryptedAttribute>()) {
          if (text.empty()) {
            // A value that did not decrypt when read goes back as it was stored.
            auto* so = dynamic_cast<TSerializableObject*>(impl);
            // The kept text is encrypted already, so it must not pass through the encryption in
            // the other branch.
            if (so) so->KeptStoredValue(prop->Name(), text);
          } else {
            text = encrypted->Password().empty()
                       ? TCryptoUtils::EncryptString(FCryptoAlgorithm, text)
                       : TCryptoUtils::EncryptStringWithKey(FCryptoAlgorithm, text, encrypted->Password());
          }
        }
        // Empty strings get no element, so on reading the property keeps what a new object starts
        // with.
        if (text.empty()) continue;
        // Script properties go into CDATA whatever they hold, other strings only with white space
        // inside: "a b" does, "ab" does not.
        AppendValue(name, text, SameText(type->Name, u"TScriptProperty") || HasWhiteSpace(text));
      } else if (type->Kind == TTypeKind::tkClass) {
        auto* list = dynamic_cast<TStrings*>(GetObjectProp(impl, prop));
        // Of the class-typed properties only string lists are written, as one text; other objects
        // are left out.
        if (!list) continue;
        const String text = list->Text();
        if (!text.empty()) AppendValue(name, text, true);
      } else if (type->Kind != TTypeKind::tkVariant) {
        // A value equal to its declared default is left out: with default 5, a 5 writes nothing
        // and a 7 writes an element. Reading it back relies on new objects starting at that
        // default.
        if (IsDefaultableOrdinal(type) && prop->HasDefault() && GetOrdProp(impl, prop) == prop->Default()) continue;
        String text = GetPropAsString(impl, prop);
        if (IsBoolType(type)) text = LowerCase(text);
        AppendValue(name, text, false);
      }
    }
  }
  // The object calls back into WriteProperty below for each custom value, while FCurrentElement
  // still stands on its element.
  if (auto custom = Supports<ICustomPropertyObject>(object)) custom->WriteProperties(this);
}

void TXMLWriter::WriteProperty(const String& name, TCustomPropType propType, const String& value) {
  // Only an empty string is dropped; an empty value of another type still gets its element.
  if (propType == TCustomPropType::ptString && value.empty()) return;
  // A value of blanks only goes into a CDATA section too: as text the reader would take it for layout.
  const bool blank = !value.empty() && value.find_first_not_of(u"\t\n\r ") == String::npos;
  // For the name Width the element is "as.width". "a b" is written as text, "a\nb" and " " as
  // CDATA.
  AppendValue(String(cCustomPrefix) + LowerCase(name), value, HasInnerLineFeed(value) || blank);
}

void TXMLWriter::Format() {
  // Changes the document itself, not a copy, so the layout stays in the tree after saving.
  if (FPrettyFormat && FDocument) PrettyFormatXML(FDocument->DocumentElement(), 2, FIndent);
}

bool TXMLWriter::WriteToStream(TStream* stream, TEncoding*) {
  // The encoding argument is ignored.
  return SaveXMLDocument(FDocument.get(), stream, [this] { Format(); }, FErrorString);
}

bool TXMLWriter::WriteToFile(const String& fileName, TEncoding*) {
  if (!SaveXMLDocument(FDocument.get(), fileName, [this] { Format(); }, FErrorString)) return false;
  // Taken over only after a successful save, so a failed one leaves the earlier file name in
  // place.
  FFileName = fileName;
  return true;
}

String TXMLWriter::SaveAsXMLString() {
  try {
    if (!FDocument) return String();
    Format();
    return FDocument->XML();
  } catch (const Exception&) {
    // A failure looks the same as having no document: both give an empty string, and FErrorString
    // is not set here.
    return String();
  }
}

void CopyXMLObject(const Ref<ISerializable>& source, const Ref<ISerializable>& root, Ref<ISerializable>& copy) {
  copy = nullptr;
  auto writer = Make<TXMLWriter>();
  // The reader decrypts with the algorithm of the project root belongs to, so the writer must
  // encrypt with the same one or encrypted values would not come through the copy.
  if (Ref<IZCProject> project = ProjectOf(root)) writer->SetCryptoAlgorithm(project->GetCryptoAlgorithm());
  if (!writer->WriteRootObject(source)) throw Exception(writer->GetErrorString());
  auto reader = Make<TXMLReader>();
  if (!reader->LoadFromXMLString(writer->SaveAsXMLString())) throw Exception(reader->GetErrorString());
  reader->Deserialize(root, copy);
}

}  // namespace Kestrix
