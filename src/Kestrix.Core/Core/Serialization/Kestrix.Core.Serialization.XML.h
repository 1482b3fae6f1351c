// The plain-XML project format (".lmx5"): the object tree of a project as one element per object, named by
// its serialize name, with one child element per property, inside a root element "lumacron". CopyXMLObject
// deep-copies any serializable object through it.
#pragma once

#include "Core/Serialization/Kestrix.Core.Serialization.XMLFiler.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"

namespace Kestrix {

class TStream;
class TEncoding;
struct IZCProject;

struct IXMLFiler : virtual IInterface {
  KX_INTERFACE_NOGUID(IXMLFiler)
  virtual String GetFileName() = 0;
  virtual Ref<TXMLDocument> GetXMLDocument() = 0;
  virtual TXMLNode GetCurrentElement() = 0;
};

struct IXMLReader : virtual IXMLFiler {
  KX_INTERFACE_NOGUID(IXMLReader)
  virtual String GetErrorString() = 0;
  virtual void Deserialize(const Ref<ISerializable>& root, Ref<ISerializable>& object) = 0;
  virtual bool LoadFile(const String& fileName) = 0;
  virtual bool LoadFromStream(TStream* stream) = 0;
  virtual bool LoadFromXMLString(const String& xml) = 0;
  virtual bool LoadFromXMLDoc(const Ref<TXMLDocument>& document) = 0;
};

struct IXMLWriter : virtual IXMLFiler {
  KX_INTERFACE_NOGUID(IXMLWriter)
  virtual bool GetPrettyFormat() = 0;
  virtual void SetPrettyFormat(bool value) = 0;
  virtual void WriteObject(const Ref<ISerializable>& object) = 0;
  virtual bool WriteRootObject(const Ref<ISerializable>& object) = 0;
  virtual bool WriteProject(const Ref<IZCProject>& project) = 0;
  virtual void SetFileName(const String& value) = 0;
  // The encoding is not used: the declaration written by WriteRootObject decides.
  virtual bool WriteToFile(const String& fileName, TEncoding* encoding) = 0;
  virtual bool WriteToStream(TStream* stream, TEncoding* encoding) = 0;
  virtual String SaveAsXMLString() = 0;
  // Why the last WriteRootObject, WriteToFile or WriteToStream returned false.
  virtual String GetErrorString() = 0;
};

using TXMLFiler = TXMLFilerOf<IXMLFiler>;

class TXMLReader : public TXMLReaderOf<TXMLFiler, IXMLReader> {
 public:
  TXMLReader();
  // Reads from the first child of parentElement; raises when it has none.
  TXMLReader(const Ref<TXMLDocument>& document, const TXMLNode& parentElement);
  ~TXMLReader() override;

  void Deserialize(const Ref<ISerializable>& root, Ref<ISerializable>& object) override;

 private:
  void DocumentLoaded() override;
  void ReadObject(const Ref<ISerializable>& object, const Ref<ISerializable>& root);
  void ReadElements(const Ref<ISerializable>& object, const Ref<ISerializable>& root);
  TCryptoAlgorithm CryptoAlgorithm();
  // The project whose algorithm decrypts values, asked at each value: its own CryptoLevel is read first.
  bool FProjectKnown = false;
  Ref<IZCProject> FProject;
};

class TXMLWriter : public TXMLFiler, public virtual IXMLWriter, public virtual ICustomPropertyWriter {
 public:
  TXMLWriter() = default;
  // Writes into parentElement of document.
  TXMLWriter(const Ref<TXMLDocument>& document, const TXMLNode& parentElement);

  bool GetPrettyFormat() override { return FPrettyFormat; }
  void SetPrettyFormat(bool value) override { FPrettyFormat = value; }
  void WriteObject(const Ref<ISerializable>& object) override;
  bool WriteRootObject(const Ref<ISerializable>& object) override;
  bool WriteProject(const Ref<IZCProject>& project) override;
  void SetFileName(const String& value) override { FFileName = value; }
  bool WriteToFile(const String& fileName, TEncoding* encoding) override;
  bool WriteToStream(TStream* stream, TEncoding* encoding) override;
  String SaveAsXMLString() override;
  String GetErrorString() override { return FErrorString; }

  void WriteProperty(const String& name, TCustomPropType propType, const String& value) override;
  // What encrypted values are written with; WriteProject takes the project's algorithm.
  void SetCryptoAlgorithm(TCryptoAlgorithm value) { FCryptoAlgorithm = value; }

 private:
  void WriteProperties(const Ref<ISerializable>& object);
  void AppendValue(const String& name, const String& text, bool asCData);
  void Format();
  bool FPrettyFormat = false;
  Integer FIndent = 0;
  TCryptoAlgorithm FCryptoAlgorithm = TCryptoAlgorithm::Blowfish;
  String FErrorString;
};

// A deep copy of source through the XML format, its root object set to root. Encrypted values are read with
// the algorithm of root's project (root itself, or the project it belongs to), else with Blowfish.
void CopyXMLObject(const Ref<ISerializable>& source, const Ref<ISerializable>& root, Ref<ISerializable>& copy);

}  // namespace Kestrix
