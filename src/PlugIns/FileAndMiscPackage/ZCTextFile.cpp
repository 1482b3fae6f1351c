/*
 * Creates, reads and extends text files for three actions. Each Execute expands its texts first,
 * then does the file work inside a try block, so that an exception there becomes an error message
 * and a false result. New and overwritten files take the encoding chosen in the action, while text
 * added to a file with content follows the encoding found in its bytes. The registrations at the
 * end bind the fields to property names, which the alias and help lists must repeat exactly.
 */
#include "ZCTextFile.h"



#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {

// Joins old and new text in Append and Prepend, whatever line ends the file itself uses.
const char16_t* const cCRLF = u"\r\n";

// Loads the whole file into memory. The stream closes on return, before Append opens the same path
// for writing.
TBytes ReadBytes(const String& path) {
  TFileStream stream(path, fmOpenRead);
  TBytes bytes(static_cast<size_t>(stream.Size()));
  // An empty file has no buffer to read into, so it yields an empty array, which the callers treat
  // as a case of its own.
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  return bytes;
}

// A file's encoding by its byte-order mark; without one UTF-8 when the bytes are valid UTF-8, else the ANSI
// code page, so that appending to a UTF-8 file keeps it UTF-8.
TEncoding* FileEncoding(const TBytes& bytes, Integer& bomLength) {
  // Starts as null so that no encoding is preset and the bytes decide. The length returned tells
  // how many bytes to skip before decoding: 3 for the UTF-8 mark EF BB BF, 0 for none.
  TEncoding* encoding = nullptr;
  bomLength = TEncoding::GetBufferEncoding(bytes, encoding);
  return encoding;
}

}  // namespace

TEncoding* EncodingOf(TEncodingType type) {
  switch (type) {
    case TEncodingType::ANSI: return TEncoding::ANSI();
    case TEncodingType::UTF8: return TEncoding::UTF8();
    case TEncodingType::UTF16: return TEncoding::Unicode();
    case TEncodingType::UFT16BE: return TEncoding::BigEndianUnicode();
  }
  // Reached just for a value outside the four names, such as a bad cast. A new enum value needs
  // its own case above, or it is silently written as UTF-8.
  return TEncoding::UTF8();
}

// ---- Create Text File -----------------------------------------------------------------------------------------

bool TZCCreateTextFileAction::Execute() {
  String path;
  if (!TryExpandExpression(u"Text file path/name", FNewFileName, path, true)) return false;
  // Folders are made before the overwrite check and before the contents are expanded, so a later
  // failure can leave a new, empty folder behind.
  if (FCreateDirectory) {
    const String folder = FolderPart(path);
    try {
      // A path without a folder part needs no directory.
      if (!folder.empty()) ForceDirectories(folder);
    } catch (const Exception& e) {
      SendMessage(u"Failed to create directory \"" + folder + u"\": " + e.Message(), TStatusTag::Error);
      return false;
    }
  }
  if (TPathUtils::FileExists(path)) {
    if (!FOverwriteExisting) {
      SendMessage(u"ERROR - File already exists: " + path, TStatusTag::Error);
      return false;
    }
    SendMessage(u"Existing file found and will be overwritten", TStatusTag::Information);
  }
  String contents;
  // Expanded before the file is touched: when this fails, an existing file keeps its text.
  if (!TryExpandExpression(u"File Contents", FFileContents, contents, false)) return false;
  try {
    TFileWriter::SaveToFile(path, contents, EncodingOf(FEncoding), FWriteBOM);
  } catch (const Exception& e) {
    SendMessage(u"File creation failed: " + e.Message(), TStatusTag::Error);
    return false;
  }
  return true;
}

bool TZCCreateTextFileAction::Validate(const Ref<IZCActionValidationError>& error) {
  // Looks at the unexpanded name, so a name made up of variables passes here and is resolved in
  // Execute.
  if (!FNewFileName.empty()) return true;
  error->AddError(u"New File Name", u"New filename has not been set", nullptr);
  return false;
}

String TZCCreateTextFileAction::GetFormattedDescription() {
  return u"Create Text File [ " + FileNamePart(FNewFileName) + u" ]";
}

void TZCCreateTextFileAction::GetPropertyAlias(TStrings* list) {
  // The base class's lines come first. Each line added here is a property name, "=" and the
  // caption; the left side must match a name registered below.
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Create Text File]", u"FileContents=File Contents",
                               u"OverwriteExisting=Overwrite Existing File", u"NewFileName=New Filename",
                               u"CreateDirectory=Create Directory if required"})
    list->Add(line);
}

void TZCCreateTextFileAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileContents=This text will be written to the file.  Any variables used will be expanded.",
        u"OverwriteExisting=Overwrite existing file if it already exists",
        u"NewFileName=The location and name of the new file",
        u"CreateDirectory=Automatically create any directories if required"})
    list->Add(line);
}

// ---- Read Text File -------------------------------------------------------------------------------------------

void TZCReadTextFileAction::AddActionScripts() {
  TZCAction::AddActionScripts();
  // The script goes through the same parameter setup that serves every script of the action, so
  // OnReadLine has its parameters from the start.
  InitialiseScriptParams(AddScript(u"OnReadLine"));
}

void TZCReadTextFileAction::InitialiseScriptParams(const Ref<IZCActionScript>& script) {
  // OnReadLine is set up here alone; any other script is left to the base class.
  if (!AnsiSameText(script->GetName(), u"OnReadLine")) return TZCAction::InitialiseScriptParams(script);
  // Looked up before adding, so that a second call on the same script makes no duplicates.
  if (!script->GetParams()->GetByName(u"Action")) script->GetParams()->Add(u"Action", TScriptParamType::ptConst);
  if (!script->GetParams()->GetByName(u"LineText")) script->GetParams()->Add(u"LineText", TScriptParamType::ptConst);
}

bool TZCReadTextFileAction::Execute() {
  String path;
  if (!TryExpandExpression(u"FileName", FFileName, path, true)) return false;
  if (!TPathUtils::FileExists(path)) {
    SendMessage(u"ERROR - File does not exists: " + path, TStatusTag::Error);
    return false;
  }
  try {
    SendMessage(u"Reading file...", TStatusTag::Information);
    String text = TFileReader::LoadFromFile(path);
    // Needs both a variable name and the option; otherwise the text goes to the script alone.
    if (!FZCVariable.empty() && FPutContentsInVar) {
      String value;
      value.reserve(text.size());
      // Drops zero characters from the variable's value. The line script below still works on the
      // text as loaded.
      for (char16_t c : text)
        if (c != u'\0') value.push_back(c);
      if (FEscapeVariables) {
        SendMessage(u"Escaping variables...", TStatusTag::Information);
        // Doubles the markers so that a later expansion gives the text back instead of replacing
        // parts of it: "50% $(x)" becomes "50%% $$(x)". Neither replacement produces the other's
        // marker, so they do not disturb each other.
        value = StringReplaceAll(StringReplaceAll(value, u"%", u"%%"), u"$(", u"$$(");
      }
      SetVariable(FZCVariable, Variant(value));
    }
    Ref<IZCActionScript> script = GetScriptByName(u"OnReadLine");
    // A blank script is skipped here, which saves splitting the text and one call per line.
    if (script && !Trim(script->GetScript()).empty()) {
      TStringList lines;
      lines.SetText(text);
      for (Integer i = 0; i < lines.Count(); ++i) {
        // Both parameters are set anew for every line, and one that the script lacks is passed
        // over.
        if (auto p = script->GetParams()->GetByName(u"Action")) p->SetValue(ScriptObject(this));
        if (auto p = script->GetParams()->GetByName(u"LineText")) p->SetValue(Variant(lines[i]));
        Variant result;
        // The result and the return value are both dropped, so a script cannot end the loop
        // through them; an exception does end it, in the handler below.
        ExecuteScript(u"OnReadLine", result);
      }
    }
    SendMessage(u"Successfully read file " + path, TStatusTag::Success);
  } catch (const Exception& e) {
    SendMessage(u"Failed to read from text file:", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    // The variable may already hold the text by now, since it is set before the line script runs.
    return false;
  }
  return true;
}

bool TZCReadTextFileAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FFileName.empty()) return true;
  error->AddError(u"File Name", u"Filename has not been set", nullptr);
  return false;
}

String TZCReadTextFileAction::GetFormattedDescription() { return u"Read Text File [ " + FileNamePart(FFileName) + u" ]"; }

void TZCReadTextFileAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Read Text File]", u"FileName=File Name", u"ZCVariable=Variable",
                               u"PutContentsInVar=Put File Contents in Variable", u"EscapeVariables=Escape Variables"})
    list->Add(line);
}

void TZCReadTextFileAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line : {u"FileName=Name of file to read", u"ZCVariable=Variable to hold contents of file",
                               u"PutContentsInVar=Put the contents of the file into a variable",
                               u"EscapeVariables=All variable markers will be escaped in the text"})
    list->Add(line);
}

// ---- Write to Text File ---------------------------------------------------------------------------------------

void TZCWriteToTextFileAction::Append(const String& path, const String& content) {
  // The whole file is read just to learn its encoding; its bytes are not written back.
  const TBytes old = ReadBytes(path);
  TBytes bytes;
  if (old.empty()) {
    // An empty file gives no hint of its encoding and needs no line break before the first text.
    EncodingOf(FEncoding)->Encode(content, bytes);
  } else {
    Integer bom = 0;
    // The line break is encoded together with the content, so it fits wide encodings too.
    // Appending "b" adds 0D 0A 62 to a UTF-8 file, and 0D 00 0A 00 62 00 to a little-endian UTF-16
    // one.
    FileEncoding(old, bom)->Encode(cCRLF + content, bytes);
  }
  // Opened for reading and writing because creating the stream anew would empty the file; the seek
  // then places the write after the old bytes.
  TFileStream stream(path, fmOpenReadWrite);
  stream.Seek(0, TSeekOrigin::soEnd);
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

// Rebuilds the file as new text, line break, old text. For a UTF-8 file with a mark that holds
// "b", prepending "a" gives the mark, then "a", CRLF and "b".
void TZCWriteToTextFileAction::Prepend(const String& path, const String& content) {
  TBytes old;
  try {
    old = ReadBytes(path);
  } catch (const Exception& e) {
    // Adds the step that failed to the reason; Execute catches this and shows it.
    throw Exception(u"Could not open target file for writing : " + e.Message());
  }
  Integer bom = 0;
  TEncoding* encoding = old.empty() ? EncodingOf(FEncoding) : FileEncoding(old, bom);
  // The mark is written for a file that had one, and for an empty file in the action's encoding.
  const bool writeMark = old.empty() || bom > 0;
  String text = content;
  if (!old.empty()) {
    // Decoding starts after the mark; otherwise the mark would end up as a stray character in the
    // middle of the new text.
    const String oldText = encoding->GetString(old.data() + bom, old.size() - static_cast<size_t>(bom));
    // A file that holds nothing but a mark decodes to empty text and gets no trailing line break.
    if (!oldText.empty()) text += cCRLF + oldText;
  }
  // Replaced whole: a failed write or a kill leaves the old text under its name.
  TFileWriter::SaveToFile(path, text, encoding, writeMark);
}

bool TZCWriteToTextFileAction::Execute() {
  // Starts as the raw text, which is what gets written when expansion is switched off.
  String path, content = FNewContent;
  if (!TryExpandExpression(u"File location", FFileName, path, true)) return false;
  if (FExpandVariables && !TryExpandExpression(u"Content", FNewContent, content, false)) return false;
  // Tested after expansion, so text whose variables all come out empty counts as nothing. It is
  // also tested before the file is looked at, so no empty file is created and toOverwrite does not
  // clear an existing one.
  if (content.empty()) {
    SendMessage(u"Nothing to write", FIgnoreNoContent ? TStatusTag::Warning : TStatusTag::Error);
    // The one option sets both the message's level and the result: a warning with success, or an
    // error with failure.
    return FIgnoreNoContent;
  }
  String position;
  try {
    // The write position matters just for an existing file; a missing one is simply saved whole.
    if (TPathUtils::FileExists(path)) {
      switch (FWriteToPosition) {
        case TZCWriteToPos::toEnd:
          Append(path, content);
          position = u"end";
          break;
        case TZCWriteToPos::toStart:
          Prepend(path, content);
          position = u"beginning";
          break;
        case TZCWriteToPos::toOverwrite:
          // Unlike the other two positions this ignores the old bytes, so the file may change its
          // encoding.
          TFileWriter::SaveToFile(path, content, EncodingOf(FEncoding), FWriteBOM);
          position = u"beginning";
          break;
      }
    } else {
      // Refused before anything is written, so the missing file stays missing.
      if (!FCreateIfNotExists) {
        SendMessage(u"ERROR - File doesn't exist: " + path, TStatusTag::Error);
        return false;
      }
      SendMessage(u"New file will be created because it currently does not exist", TStatusTag::Information);
      TFileWriter::SaveToFile(path, content, EncodingOf(FEncoding), FWriteBOM);
    }
  } catch (const Exception& e) {
    SendMessage(u"Error writing to text file:", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  SendMessage(u"Written new content to " + position + u" of text file " + path, TStatusTag::Success);
  return true;
}

bool TZCWriteToTextFileAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FFileName.empty()) return true;
  error->AddError(u"File Name", u"New filename has not been set", nullptr);
  return false;
}

String TZCWriteToTextFileAction::GetFormattedDescription() {
  return TZCAction::GetFormattedDescription() + u" [" + FFileName + u"]";
}

void TZCWriteToTextFileAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  // Keeps this property, registered below with accessors and no field, out of the visible list.
  list->Add(u"Unicode");
}

void TZCWriteToTextFileAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Write to Text File]", u"NewContent=New content", u"CreateIfNotExists=Create file missing",
                               u"FileName=Filename", u"WriteToPosition=Write Position"})
    list->Add(line);
}

void TZCWriteToTextFileAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"NewContent=This text will be written to the file.  Any variables used will be expanded.",
        u"CreateIfNotExists=Create the file if it doesn't exist", u"FileName=The location and name of the file",
        u"WriteToPosition=Specify either Start or End to write the new content to"})
    list->Add(line);
}

// ---- Classes --------------------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TZCCreateTextFileAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.textfile.create");
  c.Property(u"FileContents", &T::FFileContents);
  c.Property(u"OverwriteExisting", &T::FOverwriteExisting).Default(false);
  c.Property(u"NewFileName", &T::FNewFileName);
  c.Property(u"CreateDirectory", &T::FCreateDirectory).Default(true);
  // A created file is UTF-8 without a mark unless set otherwise; the write action starts from ANSI
  // with the mark option on.
  c.Property(u"Encoding", &T::FEncoding).Default(TEncodingType::UTF8);
  c.Property(u"WriteBOM", &T::FWriteBOM).Default(false);
}
KX_ACTION_CLASS(TZCCreateTextFileAction, {.ActionName = u"Create Text File", .Keywords = u"New"});

KX_REGISTER_CLASS(TZCReadTextFileAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.textfile.read");
  c.Property(u"FileName", &T::FFileName);
  c.Property(u"ZCVariable", &T::FZCVariable);
  // Off at first, so naming a variable is not enough to have it filled.
  c.Property(u"PutContentsInVar", &T::FPutContentsInVar).Default(false);
  c.Property(u"EscapeVariables", &T::FEscapeVariables).Default(true);
  c.Property(u"AllowSharedReading", &T::FAllowSharedReading).Default(false);
}
KX_ACTION_CLASS(TZCReadTextFileAction, {.ActionName = u"Read Text File"});

KX_REGISTER_CLASS(TZCWriteToTextFileAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.textfile.write");
  c.Property(u"FileName", &T::FFileName);
  c.Property(u"NewContent", &T::FNewContent);
  c.Property(u"CreateIfNotExists", &T::FCreateIfNotExists).Default(false);
  c.Property(u"WriteToPosition", &T::FWriteToPosition).Default(TZCWriteToPos::toEnd);
  // Marked as not stored, so its value is not saved with the action.
  c.Property(u"Unicode", &T::GetUnicode, &T::SetUnicode).Stored(false);
  // With this default, empty content ends in a warning and the action still succeeds.
  c.Property(u"IgnoreNoContent", &T::FIgnoreNoContent).Default(true);
  c.Property(u"ExpandVariables", &T::FExpandVariables).Default(true);
  // Used for a file that is missing, empty or overwritten; otherwise the file's own bytes decide.
  c.Property(u"Encoding", &T::FEncoding).Default(TEncodingType::ANSI);
  // Applies when the file is created or overwritten. Prepend settles the mark by itself, and
  // Append does not consult this option.
  c.Property(u"WriteBOM", &T::FWriteBOM).Default(true);
}
KX_ACTION_CLASS(TZCWriteToTextFileAction, {.ActionName = u"Write to Text File", .Keywords = u"append"});

}  // namespace ZCFile
