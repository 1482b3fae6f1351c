// The text project format (".lmp5", and the entry of ".lmz5"): the writer and the reader, and the escaping of
// property values. Each object is written as its serialize name, "begin", its properties one per line, its
// children and "end", every level two blanks deeper; the reader is the parser of Core/DSL.
#pragma once

#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"

namespace Kestrix {

struct IZCProject;
class TStream;
class TPropInfo;
enum class TCryptoAlgorithm : Byte;

// Backslash, double quote, "+", "=" and ">" get a backslash before them (in that order, whole text each).
String EscapeString(const String& value);
// The reverse replacements in the same order.
String UnEscapeString(const String& value);

struct IDSLWriter : virtual IInterface {
  KX_INTERFACE_NOGUID(IDSLWriter)
  // A nil encoding is the engine's default (GetDefaultFileEncoding). The file is replaced atomically: a failed
  // write leaves it as it was.
  virtual void WriteToFile(const Ref<IZCProject>& project, const String& fileName, TEncoding* encoding) = 0;
  // Nothing reaches the stream when the write fails.
  virtual void WriteToStream(const Ref<IZCProject>& project, TStream& stream, TEncoding* encoding) = 0;
};

struct IDSLReader : virtual IInterface {
  KX_INTERFACE_NOGUID(IDSLReader)
  // Reads from the stream's position to its end; the project is nil when the text holds none. Grammar
  // errors raise "Error parsing project. Errors Reported: " with one line per error.
  virtual void LoadFromStream(TStream& stream, Ref<IZCProject>& project) = 0;
  virtual void LoadFromFile(const String& fileName, Ref<IZCProject>& project) = 0;
};

class TDSLWriter : public TInterfacedObject, public virtual IDSLWriter, public virtual ICustomPropertyWriter {
 public:
  TDSLWriter();
  ~TDSLWriter() override;

  void WriteToFile(const Ref<IZCProject>& project, const String& fileName, TEncoding* encoding) override;
  void WriteToStream(const Ref<IZCProject>& project, TStream& stream, TEncoding* encoding) override;
  // ICustomPropertyWriter: an extra value as an "as." line.
  void WriteProperty(const String& name, TCustomPropType propType, const String& value) override;

 private:
  void WriteObject(const Ref<ISerializable>& object, bool isRoot);
  void WriteProperties(const Ref<ISerializable>& object);
  void WriteProperty(const String& name, const String& value, bool isScript);
  void WriteScript(const String& name, const String& value);
  void WriteQuoted(const String& name, const String& escaped);
  void WriteLine(StringView text);
  void Write(StringView text) { FText.append(text); }
  void Indent() { FIndent += 2; }
  void Outdent() { FIndent = FIndent >= 2 ? FIndent - 2 : 0; }
  void IndentString() { FText.append(static_cast<size_t>(FIndent), u' '); }
  static bool IsKeyword(StringView text);
  String EncryptString(const String& value);
  String EncryptStringWithKey(const String& value, const String& key);

  // The text is built whole and encoded once at the end, so a failed write leaves nothing behind.
  String FText;
  Integer FIndent = 0;
  TCryptoAlgorithm FCryptoAlgorithm{};
};

struct KX_API TDSLWriterFactory {
  static Ref<IDSLWriter> CreateWriter();
};

struct KX_API TDSLReaderFactory {
  static Ref<IDSLReader> CreateReader();
};

}  // namespace Kestrix
