// KXXML: the older XML form of a serializable object tree ("Object" elements naming their implementation
// class, "Property" elements naming themselves and their type). Legacy project files, the ".kxxml" export
// and deep copies of objects use it.
#pragma once

#include "Core/Serialization/Kestrix.Core.Serialization.XMLFiler.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"

namespace Kestrix {

class TStream;

struct IKXXMLFiler : virtual IInterface {
  KX_INTERFACE_NOGUID(IKXXMLFiler)
  virtual String GetFileName() = 0;
  virtual Ref<TXMLDocument> GetXMLDocument() = 0;
  virtual TXMLNode GetCurrentElement() = 0;
};

struct IKXXMLReader : virtual IKXXMLFiler {
  KX_INTERFACE_NOGUID(IKXXMLReader)
  virtual String GetErrorString() = 0;
  virtual void ReadRootObject(const Ref<ISerializable>& existing, const Ref<ISerializable>& root,
                              Ref<ISerializable>& object) = 0;
  virtual void ReadObject(const Ref<ISerializable>& existing, const Ref<ISerializable>& root,
                          Ref<ISerializable>& object) = 0;
  virtual bool LoadFile(const String& fileName) = 0;
  virtual bool LoadFromStream(TStream* stream) = 0;
  virtual bool LoadFromXMLString(const String& xml) = 0;
  virtual bool LoadFromXMLDoc(const Ref<TXMLDocument>& document) = 0;
};

struct IKXXMLWriter : virtual IKXXMLFiler {
  KX_INTERFACE_NOGUID(IKXXMLWriter)
  virtual bool GetPrettyFormat() = 0;
  virtual void SetPrettyFormat(bool value) = 0;
  virtual void WriteObject(const Ref<ISerializable>& object) = 0;
  virtual bool WriteRootObject(const Ref<ISerializable>& object) = 0;
  virtual void SetFileName(const String& value) = 0;
  virtual bool SaveFile(const String& fileName) = 0;
  virtual bool SaveToStream(TStream* stream) = 0;
  virtual String SaveAsXMLString() = 0;
  // Why the last WriteRootObject, SaveFile or SaveToStream returned false.
  virtual String GetErrorString() = 0;
};

using TKXXMLFiler = TXMLFilerOf<IKXXMLFiler>;

class TKXXMLReader : public TXMLReaderOf<TKXXMLFiler, IKXXMLReader> {
 public:
  TKXXMLReader() = default;
  // Reads from the first child of parentElement; raises when it has none.
  TKXXMLReader(const Ref<TXMLDocument>& document, const TXMLNode& parentElement)
      : TXMLReaderOf(document, parentElement, u"TKXXMLReader") {}

  void ReadRootObject(const Ref<ISerializable>& existing, const Ref<ISerializable>& root,
                      Ref<ISerializable>& object) override;
  void ReadObject(const Ref<ISerializable>& existing, const Ref<ISerializable>& root,
                  Ref<ISerializable>& object) override;

 private:
  Ref<ISerializable> ReadElement(const TXMLNode& element, const Ref<ISerializable>& existing,
                                 const Ref<ISerializable>& root, bool askOnMismatch);
  void ReadData(const Ref<ISerializable>& object, const Ref<ISerializable>& root);
  void ReadDataInner(const Ref<ISerializable>& object, const Ref<ISerializable>& root);
  void ReadChildObject(const Ref<ISerializable>& parent, const Ref<ISerializable>& root);
};

class TKXXMLWriter : public TKXXMLFiler, public virtual IKXXMLWriter, public virtual ICustomPropertyWriter {
 public:
  explicit TKXXMLWriter(bool forceDefaults = false) : FForceDefaults(forceDefaults) {}
  // Writes into parentElement of document.
  TKXXMLWriter(const Ref<TXMLDocument>& document, const TXMLNode& parentElement);

  bool GetPrettyFormat() override { return FPrettyFormat; }
  void SetPrettyFormat(bool value) override { FPrettyFormat = value; }
  void WriteObject(const Ref<ISerializable>& object) override;
  bool WriteRootObject(const Ref<ISerializable>& object) override;
  void SetFileName(const String& value) override { FFileName = value; }
  bool SaveFile(const String& fileName) override;
  bool SaveToStream(TStream* stream) override;
  String SaveAsXMLString() override;
  String GetErrorString() override { return FErrorString; }

  void WriteProperty(const String& name, TCustomPropType propType, const String& value) override;
  // The untyped form is not supported by this format.
  void WriteProperty(const String& name, const String& value);

 private:
  void WriteData(const Ref<ISerializable>& object);
  void WriteDataInner(const Ref<ISerializable>& object);
  void Format();
  bool FPrettyFormat = false;
  Integer FIndent = 0;
  bool FForceDefaults = false;
  String FErrorString;
};

// A deep copy of source through KXXML: same class, ids and property values; its root object set to root.
void CopyKXXMLObject(const Ref<ISerializable>& source, const Ref<ISerializable>& root, Ref<ISerializable>& copy);

}  // namespace Kestrix
