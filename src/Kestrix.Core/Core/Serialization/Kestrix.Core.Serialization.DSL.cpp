/*
 * Turns a project's object tree into the text format and hands such text to the parser for
 * reading. The writer walks the tree depth first and collects everything in FText; encoding and
 * output start only when the walk has succeeded. Each value leaves as a plain word, as quoted text
 * or as a script block. The text, the indent and the crypto algorithm are state of the running
 * write, so one writer can serve only one write at a time.
 */
#include "Core/Serialization/Kestrix.Core.Serialization.DSL.h"

#include "Core/DSL/Kestrix.Core.DSL.Parser.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Opaque.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "RTL/AtomicFile.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"

namespace Kestrix {

namespace {

// Calls line for each line of text split at CR LF, lone CR and lone LF; a text ending in a line break gives
// a last empty line.
template <class F>
void ForEachLine(StringView text, F line) {
  size_t pos = 0;
  for (;;) {
    const size_t end = text.find_first_of(u"\r\n", pos);
    if (end == StringView::npos) {
      line(text.substr(pos), true);
      return;
    }
    line(text.substr(pos, end - pos), false);
    // CR LF counts as one break: in "a\r\nb" the break is at 1 and the next line starts at 3,
    // while in "a\nb" it starts at 2.
    pos = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
  }
}

// A script is read up to the first word "endscript" standing alone, wherever it stands.
bool HoldsEndScriptWord(StringView script) {
  size_t pos = 0;
  while (pos < script.size()) {
    const size_t start = script.find_first_not_of(u" \t\r\n", pos);
    if (start == StringView::npos) return false;
    size_t end = script.find_first_of(u" \t\r\n", start);
    if (end == StringView::npos) end = script.size();
    // Blanks, tabs and line breaks are the only separators, so "x endscript y" is caught while
    // "myendscript" is tested as one longer word.
    const StringView word = script.substr(start, end - start);
    if (GetKeyword(word, false) == TDSLTokenKind::tkEndScript) return true;
    pos = end;
  }
  return false;
}

class TDSLProjectReader : public TInterfacedObject, public virtual IDSLReader {
 public:
  void LoadFromStream(TStream& stream, Ref<IZCProject>& project) override {
    // Cleared before parsing, so a caller does not keep an earlier project when the parse raises.
    project = nullptr;
    ITextReaderRef reader = TTextReader::Create(stream);
    auto parser = Make<TDSLParser>();
    IDSLParseDataRef result = parser->Parse(reader);
    // The errors are gathered into one message, numbered from 1, and no project is handed out even
    // if the parser built part of one.
    if (result->GetHasErrors()) {
      auto errors = result->GetErrors();
      String text;
      for (Integer i = 0; i < errors->GetCount(); ++i) {
        auto error = errors->GetError(i);
        ITextPositionRef start = error->GetTextPositionRange()->GetStartPosition();
        text += Format(u"Error %d [%d],[%d] %s\r\n",
                       {i + 1, start->GetLine(), start->GetCharacter(), error->GetErrorDescription()});
      }
      throw Exception(u"Error parsing project. Errors Reported: " + text);
    }
    if (Ref<IProjectASTNode> node = Supports<IProjectASTNode>(result->GetAST())) project = node->GetProject();
  }
  void LoadFromFile(const String& fileName, Ref<IZCProject>& project) override {
    // Others may read the file during the parse but not write to it.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream, project);
  }
};

}  // namespace

String EscapeString(const String& value) {
  if (value.find_first_of(u"\\\"+=>") == String::npos) return value;
  // The backslash goes first; later it would double the backslashes put before the other
  // characters. For example a+b\c becomes a+b\\c and then a\+b\\c.
  String s = StringReplaceAll(value, u"\\", u"\\\\");
  s = StringReplaceAll(s, u"\"", u"\\\"");
  s = StringReplaceAll(s, u"+", u"\\+");
  s = StringReplaceAll(s, u"=", u"\\=");
  return StringReplaceAll(s, u">", u"\\>");
}

String UnEscapeString(const String& value) {
  if (value.find(u'\\') == String::npos) return value;
  // Halving the backslash pairs first still works for escaped text, because each special character
  // brings one backslash of its own: \\\+ becomes \\+ and then \+, the value that was escaped.
  String s = StringReplaceAll(value, u"\\\\", u"\\");
  s = StringReplaceAll(s, u"\\\"", u"\"");
  s = StringReplaceAll(s, u"\\+", u"+");
  s = StringReplaceAll(s, u"\\=", u"=");
  return StringReplaceAll(s, u"\\>", u">");
}

// ---- Writer -------------------------------------------------------------------------------------------------

TDSLWriter::TDSLWriter() = default;
TDSLWriter::~TDSLWriter() = default;

void TDSLWriter::WriteToFile(const Ref<IZCProject>& project, const String& fileName, TEncoding* encoding) {
  // Through the atomic replace: a failed or cut-off write never truncates the project.
  TAtomicFileWriter file(fileName);
  WriteToStream(project, file.Stream(), encoding);
  file.Commit();
}

void TDSLWriter::WriteToStream(const Ref<IZCProject>& project, TStream& stream, TEncoding* encoding) {
  if (!project) throw EArgumentException(u"No project to write");
  if (!encoding) encoding = GetDefaultFileEncoding();
  // Fetched before the walk because encrypted properties need it as they are written.
  FCryptoAlgorithm = project->GetCryptoAlgorithm();
  FText.clear();
  FIndent = 0;
  Ref<ISerializable> root = Supports<ISerializable>(project);
  if (!root) throw EArgumentException(u"The project is not serializable");
  WriteObject(root, true);
  // The preamble, the encoding's byte order mark, has to come before the encoded text.
  TBytes bytes = encoding->GetPreamble();
  encoding->Encode(FText, bytes);
  FText.clear();
  FText.shrink_to_fit();
  stream.WriteBuffer(bytes);
}

void TDSLWriter::WriteLine(StringView text) {
  IndentString();
  FText.append(text);
  FText.append(u"\r\n");
}

void TDSLWriter::WriteObject(const Ref<ISerializable>& object, bool isRoot) {
  // The state stays on while the properties and children are written and is cleared on both ways
  // out, so a failed write does not leave the object marked as writing.
  object->SetObjectStates({TObjectState::osWriting});
  try {
    TObject* impl = object->GetImplementation();
    // An opaque object brings the name it was stored under; any other object needs type
    // information to have a name at all.
    Ref<IOpaqueObject> opaque = Supports<IOpaqueObject>(object);
    const TRttiCacheItem* info = opaque ? nullptr : GetObjectTypeInfo(impl);
    const String name = opaque ? opaque->GetStoredName() : info ? info->typeName : String();
    if (name.empty()) throw Exception(u"No serializationType for " + ClassNameOf(impl));
    try {
      WriteLine(name);
      WriteLine(u"begin");
      Indent();
      // Closes the block and takes the indent back. The root's "end" gets no line break, so it is
      // the last text of the file.
      auto writeEnd = [&] {
        Outdent();
        if (isRoot) {
          IndentString();
          Write(u"end");
        } else {
          WriteLine(u"end");
        }
      };
      try {
        WriteProperties(object);
        object->GetChildren([this](const Ref<ISerializable>& child) { WriteObject(child, false); });
      } catch (...) {
        writeEnd();
        throw;
      }
      writeEnd();
    } catch (const Exception& e) {
      // Each level puts its name in front, so a failure deep in the tree reads like a path:
      // "Outer: Inner: message".
      throw Exception(name + u": " + e.Message());
    }
  } catch (...) {
    object->SetObjectStates({});
    throw;
  }
  object->SetObjectStates({});
}

void TDSLWriter::WriteProperties(const Ref<ISerializable>& object) {
  if (Ref<IOpaqueObject> opaque = Supports<IOpaqueObject>(object)) {
    // The lines as they were read, each in its own form.
    for (const TOpaqueProperty& p : opaque->GetStoredProperties()) {
      if (p.Form == TOpaqueValueForm::ofScript)
        WriteScript(p.Name, Trim(p.Value));
      else if (p.Form == TOpaqueValueForm::ofQuoted)
        WriteQuoted(p.Name, EscapeString(p.Value));
      else
        WriteProperty(p.Name, p.Value, false);  // quoted when a value read from XML needs it
    }
    return;
  }
  TObject* impl = object->GetImplementation();
  const TRttiCacheItem* info = GetObjectTypeInfo(impl);
  if (info)
    for (const TPropInfo* prop : info->props) {
      if (prop->Visibility() != TMemberVisibility::mvPublished || !prop->IsWritable() || !prop->IsReadable() ||
          !prop->IsStored(impl))
        continue;
      const TTypeInfo* type = prop->PropType();
      if (IsStringKind(type)) {
        String text = GetPropAsString(impl, prop);
        const auto* encrypted = prop->GetAttribute<SerializeEncryptedAttribute>();
        if (text.empty()) {
          // A value that did not decrypt when read goes back as it was stored.
          String kept;
          auto* so = dynamic_cast<TSerializableObject*>(impl);
          if (encrypted && so && so->KeptStoredValue(prop->Name(), kept)) WriteProperty(prop->Name(), kept, false);
          continue;
        }
        // Encryption comes before the escaping done in WriteProperty, so a reader has to undo the
        // escapes before it decrypts.
        if (encrypted)
          text = encrypted->Password().empty() ? EncryptString(text) : EncryptStringWithKey(text, encrypted->Password());
        WriteProperty(prop->Name(), text, SameText(type->Name, u"TScriptProperty"));
      } else if (type->Kind == TTypeKind::tkClass) {
        // A string list is stored as its whole text; properties holding objects of other classes
        // are left out.
        if (auto* list = dynamic_cast<TStrings*>(GetObjectProp(impl, prop))) WriteProperty(prop->Name(), list->Text(), false);
      } else if (type->Kind == TTypeKind::tkVariant) {
        continue;
      } else {
        // A value left out here is expected to be there already when the object is created, so the
        // declared default and the constructor have to agree.
        if (IsDefaultableOrdinal(type) && prop->HasDefault() && GetOrdProp(impl, prop) == prop->Default()) continue;
        String text = GetPropAsString(impl, prop);
        if (IsBoolType(type)) text = LowerCase(text);
        WriteProperty(prop->Name(), text, false);
      }
    }
  if (Ref<ICustomPropertyObject> custom = Supports<ICustomPropertyObject>(object))
    custom->WriteProperties(Ref<ICustomPropertyWriter>(this));
}

void TDSLWriter::WriteProperty(const String& name, TCustomPropType propType, const String& value) {
  // Empty values are dropped for every type: strings stop here, the others in the overload called.
  // An integer "Count" comes out under the name "as.count".
  if (propType != TCustomPropType::ptString || !value.empty()) WriteProperty(u"as." + name, value, false);
}

void TDSLWriter::WriteProperty(const String& name, const String& value, bool isScript) {
  if (value.empty()) return;
  if (isScript) {
    WriteScript(LowerCase(name), Trim(value));
    return;
  }
  // The test for the form looks at the escaped text: a+b can go out plain as a\+b, while "a b"
  // needs quotes. A value spelled like a keyword is quoted too, so that it is not read as that
  // keyword.
  const String e = EscapeString(value);
  // A NUL ends a plain word, and the text with it: such a value is quoted, as quoted text may hold it.
  static constexpr char16_t breaks[] = {u' ', u'\t', u'\r', u'\n', 0};
  if (e.find_first_of(StringView(breaks, 5)) == String::npos && !IsKeyword(e))
    WriteLine(LowerCase(name) + u" = " + e);
  else
    WriteQuoted(LowerCase(name), e);
}

void TDSLWriter::WriteScript(const String& name, const String& value) {
  // The reader ends a script at the word "endscript" standing alone: such a script cannot be stored here.
  if (HoldsEndScriptWord(value))
    throw Exception(u"The script of property \"" + name +
                    u"\" holds the word \"endscript\", which the text project format cannot store; save the "
                    u"project in the XML project format (.lmx5)");
  WriteLine(name + u" >");
  // The script goes out without escapes, so nothing but the closing word marks its end.
  WriteLine(u"beginscript");
  Indent();
  // A script of blanks alone has been trimmed to nothing by the caller and gives an empty block.
  if (!value.empty()) ForEachLine(value, [this](StringView line, bool) { WriteLine(line); });
  Outdent();
  WriteLine(u"endscript");
}

void TDSLWriter::WriteQuoted(const String& name, const String& escaped) {
  IndentString();
  Write(name);
  Write(u" = ");
  const Integer saved = FIndent;
  // With an indent of 4 and the name "text", the prefix takes 4 + 3 = 7 characters, so the
  // follow-on lines are indented by 11.
  FIndent += static_cast<Integer>(name.size()) + 3;  // the follow-on lines start under the opening quote
  if (escaped.find_first_of(u"\r\n") == String::npos) {
    Write(u"\"");
    Write(escaped);
    Write(u"\"\r\n");
  } else {
    // Each line becomes a quoted piece joined to the next by "+". The first piece always gets the
    // "+", since a break was found and another piece must follow. CR LF, lone CR and lone LF all
    // come out as the same join.
    bool first = true;
    ForEachLine(escaped, [&](StringView line, bool last) {
      if (first) {
        Write(u"\"");
        Write(line);
        Write(u"\" +\r\n");
        first = false;
        return;
      }
      IndentString();
      Write(u"\"");
      Write(line);
      Write(last ? u"\"\r\n" : u"\" +\r\n");
    });
  }
  // Restored because the wider indent is meant for this value only; the next property starts at
  // the object's own level.
  FIndent = saved;
}

bool TDSLWriter::IsKeyword(StringView text) { return GetKeyword(text, true) != TDSLTokenKind::tkText; }

String TDSLWriter::EncryptString(const String& value) { return TCryptoUtils::EncryptString(FCryptoAlgorithm, value); }

String TDSLWriter::EncryptStringWithKey(const String& value, const String& key) {
  return TCryptoUtils::EncryptStringWithKey(FCryptoAlgorithm, value, key);
}

Ref<IDSLWriter> TDSLWriterFactory::CreateWriter() { return Ref<IDSLWriter>(New<TDSLWriter>()); }
Ref<IDSLReader> TDSLReaderFactory::CreateReader() { return Ref<IDSLReader>(New<TDSLProjectReader>()); }

}  // namespace Kestrix
