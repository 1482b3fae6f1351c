/*
 * Stores objects as nested XML elements and builds them again from such elements. An Object
 * element carries the class name and id and holds the properties, extra values and child objects.
 * Reader and writer both recurse with FCurrentElement as their cursor, which has to be back on the
 * parent's element before the next child is handled. The reader passes over properties it cannot
 * match or convert, and successive ReadObject calls move along sibling elements. Copying an object
 * is a write followed by a read of the same document.
 */
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"

#include <algorithm>
#include <memory>

#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Classes.h"

namespace Kestrix {

namespace {

bool HasWhiteSpace(const String& s) {
  return s.find_first_of(u"\t\n\r ") != String::npos;
}

// Stored type names that read into a property of another type without conversion: a type name's class is
// "STRING" for the string kinds, else the name itself, both compared ignoring ASCII case.
StringView CompatibilityClass(StringView typeName) {
  // "WideString" and "TScriptProperty" both map to "STRING" and so match. Plain "String" needs no
  // entry, as it already equals that class when case is ignored.
  static constexpr StringView strings[] = {u"UTF8STRING",  u"WIDESTRING", u"UNICODESTRING", u"ANSISTRING",
                                           u"SHORTSTRING", u"TSTRINGS",   u"TVARIABLENAME", u"TSCRIPTPROPERTY"};
  for (StringView s : strings)
    if (SameText(typeName, s)) return u"STRING";
  return typeName;
}

bool TypesCompatible(const String& stored, const String& current) {
  const StringView a = CompatibilityClass(stored);
  const StringView b = CompatibilityClass(current);
  if (SameText(a, b)) return true;
  // Each pair holds in both directions, so a stored Int64 is also accepted for an Integer
  // property. Pairs do not chain: TBuildVariableType matches Integer but not Cardinal.
  auto pair = [&](StringView x, StringView y) {
    return (SameText(a, x) && SameText(b, y)) || (SameText(a, y) && SameText(b, x));
  };
  return pair(u"BOOLEAN", u"WORDBOOL") || pair(u"INTEGER", u"CARDINAL") || pair(u"INTEGER", u"INT64") ||
         pair(u"CARDINAL", u"INT64") || pair(u"INTEGER", u"TBUILDVARIABLETYPE");
}

// The first element among the children of a node; comments and other nodes before it are passed over.
TXMLNode FirstElement(const TXMLNode& parent) {
  for (TXMLNode c = parent.FirstChild(); c; c = c.NextSibling())
    if (c.NodeType() == TXMLNodeType::ntElement) return c;
  return TXMLNode();
}

TXMLNode NextElement(const TXMLNode& node) {
  for (TXMLNode c = node.NextSibling(); c; c = c.NextSibling())
    if (c.NodeType() == TXMLNodeType::ntElement) return c;
  return TXMLNode();
}

// The data of the CDATA section that is the element's first child (sections split by the writer joined
// again); "" when the first child is something else.
bool FirstCData(const TXMLNode& element, String& data) {
  // The section must come first: even a text node of blanks before it gives false, and data is
  // then left as it was.
  TXMLNode c = element.FirstChild();
  if (!c || c.NodeType() != TXMLNodeType::ntCData) return false;
  data.clear();
  for (; c && c.NodeType() == TXMLNodeType::ntCData; c = c.NextSibling()) data += c.NodeValue();
  return true;
}

// Only the first child node counts, and an element without children gives an empty string.
String FirstValue(const TXMLNode& element) {
  TXMLNode c = element.FirstChild();
  return c ? c.NodeValue() : String();
}

String CDataOrValue(const TXMLNode& element) {
  String data;
  return FirstCData(element, data) ? data : FirstValue(element);
}

// A string value by the "MultiValue" rule: a CDATA section when the flag is "1", else the first child's value.
String MultiValueText(const TXMLNode& element) {
  // With the flag at "1", a missing CDATA section gives an empty string; the plain value is not
  // used in its place.
  if (element.GetAttribute(u"MultiValue") == u"1") {
    String data;
    return FirstCData(element, data) ? data : String();
  }
  return FirstValue(element);
}

[[noreturn]] void RaiseNotRegistered(const String& name) {
  throw ESerializableClassNotFound(name, u"class : " + name + u" not registered");
}

// The "Class" attribute holds this class name, not the serialize name, so the reader searches by
// class name first.
String ImplementationClassName(const Ref<ISerializable>& object) { return ClassNameOf(object->GetImplementation()); }

// A stored class name; older files name some classes by a serialize name or alias of the registry instead
// ("target.argvalues"). A proxy's name is no class of its own.
TClass FindStoredClass(const String& className) {
  if (TClass cls = TSerializationRegistry::FindClassByClassName(className)) return cls;
  String id;
  TClass cls = TSerializationRegistry::FindClass(className, id);
  // A non-empty id marks the name as a proxy's, and the class found for it is then not used.
  return id.empty() ? cls : nullptr;
}

// A load that fails by an exception leaves its message as the error text.
// A string value by the "MultiValue" rule: "0" and a text child without whitespace, else "1" and a CDATA child.
void AppendMultiValue(TXMLDocument& document, TXMLNode& element, const String& text, const String& escaped) {
  // The raw text decides the form but the escaped text is stored, in CDATA as well, so the reader
  // unescapes both forms.
  if (!HasWhiteSpace(text)) {
    element.SetAttribute(u"MultiValue", u"0");
    element.AppendChild(document.CreateTextNode(escaped));
  } else {
    element.SetAttribute(u"MultiValue", u"1");
    element.AppendChild(document.CreateCDATASection(escaped));
  }
}

}  // namespace

// ---- Reader -------------------------------------------------------------------------------------------------

// Reads one "Object" element: into existing when given (its class must match), else into a new object of the
// stored class. Nil when nothing was read.
Ref<ISerializable> TKXXMLReader::ReadElement(const TXMLNode& element, const Ref<ISerializable>& existing,
                                             const Ref<ISerializable>& root, bool askOnMismatch) {
  // ReadData takes its input from the cursor, not from a parameter, so the cursor has to be set
  // first.
  FCurrentElement = element;
  const String className = element.GetAttribute(u"Class");
  Ref<ISerializable> result;
  if (existing) {
    if (element.NodeName() != u"Object") return nullptr;
    if (className != ImplementationClassName(existing)) {
      // Only reads after the root may raise here; ReadRootObject passes false, so a root of
      // another class quietly gives nil.
      if (askOnMismatch && ClassNotFoundAsksForError(className)) RaiseNotRegistered(className);
      return nullptr;
    }
    result = existing;
  } else {
    TClass cls = FindStoredClass(className);
    if (!cls || !cls->Implements<ISerializable>()) {
      if (ClassNotFoundAsksForError(className)) RaiseNotRegistered(className);
      return nullptr;
    }
    result = TSerializableObject::CreateEx(cls, nullptr, className);
    if (element.NodeName() != u"Object") return nullptr;
  }
  result->SetRootObject(root);
  // When the object ends up with no root, it acts as the root for everything read below it.
  Ref<ISerializable> effectiveRoot = result->GetRootObject();
  ReadData(result, effectiveRoot ? effectiveRoot : result);
  return result;
}

void TKXXMLReader::ReadRootObject(const Ref<ISerializable>& existing, const Ref<ISerializable>& root,
                                  Ref<ISerializable>& object) {
  object = nullptr;
  if (!FDocument) return;
  // A given parent element takes precedence over the document element, so objects can be read from
  // inside a larger document.
  TXMLNode parent = FParentElement ? FParentElement : FDocument->DocumentElement();
  if (!parent || !parent.HasChildNodes()) return;
  TXMLNode first = FirstElement(parent);
  if (!first) return;
  object = ReadElement(first, existing, root, false);
  // The cursor rests on the first element even if nothing was read from it. If the result is nil,
  // FRoot stays nil too, and the next ReadObject starts at this element again.
  FCurrentElement = first;
  FRoot = object;
}

void TKXXMLReader::ReadObject(const Ref<ISerializable>& existing, const Ref<ISerializable>& root,
                              Ref<ISerializable>& object) {
  // The first successful call reads the root; each later one takes the next sibling of the cursor.
  if (!FRoot) {
    ReadRootObject(existing, root, object);
    return;
  }
  object = nullptr;
  TXMLNode next = FCurrentElement ? NextElement(FCurrentElement) : TXMLNode();
  if (!next) return;
  if (next.NodeName() == u"Object") object = ReadElement(next, existing, root, true);
  // The cursor moves on even when the sibling is no Object element or was not read, so a nil
  // result alone does not mean that the end is reached.
  FCurrentElement = next;
}

void TKXXMLReader::ReadData(const Ref<ISerializable>& object, const Ref<ISerializable>& root) {
  object->SetObjectStates({TObjectState::osReading});
  try {
    ReadDataInner(object, root);
    // Relies on ReadDataInner having put the cursor back on this object's element. The id is set
    // before Loaded, which therefore sees the properties, the children and the id in place.
    if (FCurrentElement.HasAttribute(u"XMLID")) object->SetObjectID(FCurrentElement.GetAttribute(u"XMLID"));
    object->Loaded();
  } catch (...) {
    object->SetObjectStates({});
    throw;
  }
  object->SetObjectStates({});
}

void TKXXMLReader::ReadDataInner(const Ref<ISerializable>& object, const Ref<ISerializable>& root) {
  TObject* impl = object->GetImplementation();
  // The class's cached list, sorted by name: no list is built for each object read.
  const TRttiCacheItem* info = GetObjectTypeInfo(impl);
  auto findProperty = [info](const String& name) -> const TPropInfo* {
    if (!info) return nullptr;
    // The search has to compare as the list was sorted, by CompareText, or existing names would be
    // missed.
    auto it = std::lower_bound(info->props.begin(), info->props.end(), name,
                               [](const TPropInfo* p, const String& n) { return CompareText(p->Name(), n) < 0; });
    if (it == info->props.end() || CompareText((*it)->Name(), name) != 0) return nullptr;
    return (*it)->Visibility() == TMemberVisibility::mvPublished ? *it : nullptr;
  };
  Ref<ICustomPropertyObject> custom = Supports<ICustomPropertyObject>(object);
  // Kept in a local because reading a nested object moves FCurrentElement.
  const TXMLNode element = FCurrentElement;
  // Comments and other nodes between the elements of an object are passed over.
  for (TXMLNode child = FirstElement(element); child; child = NextElement(child)) {
    const String tag = child.NodeName();
    if (tag == u"Property") {
      // The object may map a stored name to the one its property has now, so the lookup uses the
      // mapped name.
      const String name = object->GetRenamedProperty(child.GetAttribute(u"name"));
      const TPropInfo* prop = findProperty(name);
      if (!prop) continue;
      const String storedType = child.GetAttribute(u"type");
      const String& currentType = prop->PropType()->Name;
      TTypeConversionFunc convert;
      if (!TypesCompatible(storedType, currentType)) {
        convert = TSerializationRegistry::GetTypeConvertor(storedType, currentType);
        // Without a converter the property keeps the value the object already has.
        if (!convert) continue;
      }
      // With a converter the current type chooses how the text is read, otherwise the stored one
      // does. A stored "WideString" for a "String" property needs no converter and takes the last
      // branch, not the "String" one.
      const String& typeName = convert ? currentType : storedType;
      String value;
      if (SameText(typeName, u"TVariableName")) {
        value = UnEscapeForXML(FirstValue(child));
        if (convert) value = convert(value);
      } else if (SameText(typeName, u"String")) {
        value = UnEscapeForXML(MultiValueText(child));
      } else if (SameText(typeName, u"TStrings")) {
        String data;
        // A list without a CDATA section is left unchanged, not emptied.
        if (!FirstCData(child, data)) continue;
        value = UnEscapeForXML(data);
      } else {
        value = UnEscapeForXML(CDataOrValue(child));
        if (convert) value = convert(value);
        // Aliases apply after any conversion, when the text is already meant as a value of the
        // current enumeration.
        if (prop->PropType()->Kind == TTypeKind::tkEnumeration)
          value = TSerializationRegistry::GetEnumValueAlias(prop->PropType(), value);
      }
      SetPropAsString(impl, prop, value);
    } else if (tag == u"CustomProperty") {
      if (!custom) continue;
      const String name = child.GetAttribute(u"name");
      // The two string types follow the MultiValue flag; other types are plain text without it,
      // just as WriteProperty stores them.
      const Integer type = GetEnumValue(TypeInfo<TCustomPropType>(), child.GetAttribute(u"type"));
      const bool isString = type == static_cast<Integer>(TCustomPropType::ptString) ||
                            type == static_cast<Integer>(TCustomPropType::ptStrings);
      custom->UpdateProperty(name, UnEscapeForXML(isString ? MultiValueText(child) : FirstValue(child)));
    } else if (tag == u"Object") {
      FCurrentElement = child;
      ReadChildObject(object, root);
      // Puts the cursor back after the child, whose own read left it on the child's element.
      FCurrentElement = element;
    }
  }
}

void TKXXMLReader::ReadChildObject(const Ref<ISerializable>& parent, const Ref<ISerializable>& root) {
  const TXMLNode element = FCurrentElement;
  if (element.NodeName() != u"Object") return;
  const String className = element.GetAttribute(u"Class");
  TClass cls = FindStoredClass(className);
  if (!cls || !cls->Implements<ISerializable>()) {
    // If no error is asked for, the child is skipped together with everything nested in it.
    if (ClassNotFoundAsksForError(className)) RaiseNotRegistered(className);
    return;
  }
  Ref<ISerializable> child = TSerializableObject::CreateEx(cls, parent, className);
  child->SetRootObject(root);
  ReadData(child, root);
  // Added last, so the parent receives a child that is fully read and has had its Loaded call.
  parent->AddChildObject(child);
}

// ---- Writer -------------------------------------------------------------------------------------------------

TKXXMLWriter::TKXXMLWriter(const Ref<TXMLDocument>& document, const TXMLNode& parentElement) {
  // Lets objects be written into an existing document below the given element. WriteRootObject
  // replaces both with a document of its own.
  FDocument = document;
  FCurrentElement = parentElement;
}

bool TKXXMLWriter::WriteRootObject(const Ref<ISerializable>& object) {
  // Failures are reported by false and FErrorString, which is cleared first so that an old message
  // cannot pass for a new one.
  FErrorString.clear();
  if (!object) {
    FErrorString = u"No object to write";
    return false;
  }
  try {
    FDocument = NewXMLDocument();
    // The declaration takes the encoding in force at this moment, so SetFileEncoding has to be
    // called before the write.
    FDocument->AppendChild(
        FDocument->CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"" + FileEncoding() + u"\""));
    FCurrentElement = FDocument->AppendChild(FDocument->CreateElement(u"KXXML"));
    WriteObject(object);
    return true;
  } catch (const Exception& e) {
    FErrorString = e.Message();
    return false;
  }
}

void TKXXMLWriter::WriteObject(const Ref<ISerializable>& object) {
  // Without class information nothing of the object, not even what it inherits, could be written: an empty
  // element would read back as a different object.
  TObject* impl = object->GetImplementation();
  if (!ClassOf(impl)) RaiseNotRegistered(ClassNameOf(impl));
  object->SetObjectStates({TObjectState::osWriting});
  try {
    if (FDocument && FCurrentElement) {
      TXMLNode element = FDocument->CreateElement(u"Object");
      // Writing can change the source: an object without an id gets a new GUID and keeps it
      // afterwards.
      if (object->GetObjectID().empty()) object->SetObjectID(GUIDToString(CreateGUID()));
      element.SetAttribute(u"Class", ImplementationClassName(object));
      element.SetAttribute(u"XMLID", object->GetObjectID());
      FCurrentElement.AppendChild(element);
      // The new element becomes the cursor, so properties and children attach below it; going to
      // its parent node afterwards makes the next object a sibling.
      FCurrentElement = element;
      WriteData(object);
      FCurrentElement = element.ParentNode();
    }
  } catch (...) {
    object->SetObjectStates({});
    throw;
  }
  object->SetObjectStates({});
}

void TKXXMLWriter::WriteData(const Ref<ISerializable>& object) {
  // Own properties go first, then extra values, then children. The reader works in document order,
  // so an object has its values before AddChildObject is called on it.
  WriteDataInner(object);
  if (auto custom = Supports<ICustomPropertyObject>(object)) custom->WriteProperties(this);
  object->GetChildren([this](const Ref<ISerializable>& child) { WriteObject(child); });
}

void TKXXMLWriter::WriteDataInner(const Ref<ISerializable>& object) {
  TObject* impl = object->GetImplementation();
  const TRttiCacheItem* info = GetObjectTypeInfo(impl);
  if (!info) return;
  for (const TPropInfo* prop : info->props) {
    if (prop->Visibility() != TMemberVisibility::mvPublished || !prop->IsWritable() || !prop->IsReadable()) continue;
    const bool forced = prop->HasAttribute<SerializeIfForced>();
    // The forced attribute overrides the stored rule here and the default check below. It does not
    // bring out empty strings or properties that cannot be both read and written.
    if (!forced && !prop->IsStored(impl)) continue;
    const TTypeInfo* type = prop->PropType();
    TXMLNode element;
    if (IsStringKind(type)) {
      const String text = GetPropAsString(impl, prop);
      if (text.empty()) continue;
      element = FDocument->CreateElement(u"Property");
      AppendMultiValue(*FDocument, element, text, EscapeForXML(text, true, false));
    } else if (type->Kind == TTypeKind::tkClass) {
      auto* list = dynamic_cast<TStrings*>(GetObjectProp(impl, prop));
      if (!list) continue;
      const String text = list->Text();
      if (text.empty()) continue;
      element = FDocument->CreateElement(u"Property");
      element.AppendChild(FDocument->CreateCDATASection(text));
    } else {
      if (IsDefaultableOrdinal(type) && !forced && prop->HasDefault() && GetOrdProp(impl, prop) == prop->Default())
        continue;
      String text = GetPropAsString(impl, prop);
      if (IsBoolType(type)) text = LowerCase(text);
      element = FDocument->CreateElement(u"Property");
      element.AppendChild(FDocument->CreateTextNode(EscapeForXML(text, true, false)));
    }
    element.SetAttribute(u"name", prop->Name());
    // The declared type is stored with the value because the reader compares it with the type the
    // property has then and converts if they differ.
    element.SetAttribute(u"type", type->Name);
    FCurrentElement.AppendChild(element);
  }
}

void TKXXMLWriter::WriteProperty(const String& name, TCustomPropType propType, const String& value) {
  TXMLNode element = FDocument->CreateElement(u"CustomProperty");
  const String escaped = EscapeForXML(value, true, false);
  if (propType == TCustomPropType::ptString || propType == TCustomPropType::ptStrings) {
    AppendMultiValue(*FDocument, element, value, escaped);
  } else {
    element.AppendChild(FDocument->CreateTextNode(escaped));
  }
  element.SetAttribute(u"name", name);
  // The type is stored by its name, such as "ptInteger", so renaming a member of the enumeration
  // would break the reading of existing files.
  element.SetAttribute(u"type", GetEnumName(TypeInfo<TCustomPropType>(), static_cast<Int64>(propType)));
  FCurrentElement.AppendChild(element);
}

void TKXXMLWriter::WriteProperty(const String&, const String&) { throw ENotSupportedException(u"not supported"); }

// Runs as a callback of the two save methods. SaveAsXMLString does not call it, so its text gets
// no indentation from here.
void TKXXMLWriter::Format() {
  if (FPrettyFormat) PrettyFormatXML(FDocument->DocumentElement(), 2, FIndent);
}

bool TKXXMLWriter::SaveFile(const String& fileName) {
  // The file name is remembered only after a successful save; a failed one leaves the earlier name
  // in place.
  if (!SaveXMLDocument(FDocument.get(), fileName, [this] { Format(); }, FErrorString)) return false;
  FFileName = fileName;
  return true;
}

bool TKXXMLWriter::SaveToStream(TStream* stream) {
  return SaveXMLDocument(FDocument.get(), stream, [this] { Format(); }, FErrorString);
}

String TKXXMLWriter::SaveAsXMLString() {
  try {
    // An empty string stands both for a missing document and for a failure to produce the text.
    return FDocument ? FDocument->XML() : String();
  } catch (const Exception&) {
    return String();
  }
}

// The copy holds what the format stores, ids included, so source and copy carry the same object
// ids. A failed write leaves the copy nil, while an exception raised during the read reaches the
// caller.
void CopyKXXMLObject(const Ref<ISerializable>& source, const Ref<ISerializable>& root, Ref<ISerializable>& copy) {
  copy = nullptr;
  auto writer = Make<TKXXMLWriter>(false);
  if (!writer->WriteRootObject(source)) return;
  // The written document is read as it is: text and parse in between would give the same nodes back.
  auto reader = Make<TKXXMLReader>();
  if (!reader->LoadFromXMLDoc(writer->GetXMLDocument())) return;
  reader->ReadRootObject(nullptr, root, copy);
}

}  // namespace Kestrix
