// Create Text File, Read Text File and Write to Text File.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"

namespace Kestrix {
// Stored by value name.
KX_ENUM_TYPEINFO(TEncodingType, ANSI, UTF8, UTF16, UFT16BE)
}  // namespace Kestrix

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TZCWriteToPos, Byte, toStart, toEnd, toOverwrite)

// The encoding object of an encoding choice.
TEncoding* EncodingOf(TEncodingType type);

class TZCCreateTextFileAction : public TZCAction {
  KX_REFLECT(TZCCreateTextFileAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\CreateTextFile.html"; }
  Integer GetHelpTopicID() override { return 3220; }

 private:
  String FFileContents;
  bool FOverwriteExisting = false;
  String FNewFileName;
  bool FCreateDirectory = true;
  // A new file defaults to UTF8 with FWriteBOM off, while TZCWriteToTextFileAction defaults to
  // ANSI with it on. The two sets of defaults differ, so sharing them would change one of the
  // actions.
  TEncodingType FEncoding = TEncodingType::UTF8;
  bool FWriteBOM = false;
};

class TZCReadTextFileAction : public TZCAction {
  KX_REFLECT(TZCReadTextFileAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\ReadTextFile.html"; }
  Integer GetHelpTopicID() override { return 3260; }

 protected:
  void AddActionScripts() override;
  void InitialiseScriptParams(const Ref<IZCActionScript>& script) override;

 private:
  String FFileName;
  TVariableName FZCVariable;
  bool FPutContentsInVar = false;
  bool FEscapeVariables = true;
  bool FAllowSharedReading = false;  // there are no share modes here: kept for the project files
};

class TZCWriteToTextFileAction : public TZCAction {
  KX_REFLECT(TZCWriteToTextFileAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\WriteToTextFile.html"; }
  Integer GetHelpTopicID() override { return 3230; }
  // A yes/no view of FEncoding that holds no state of its own. It answers true for UTF16 alone:
  // UTF8 and the big-endian UFT16BE both read as false.
  bool GetUnicode() { return FEncoding == TEncodingType::UTF16; }
  // Setting true overwrites whatever encoding was chosen before. Setting false changes nothing, so
  // a choice such as UTF8 survives it, and after true then false the encoding is still UTF16. The
  // outcome therefore depends on whether this or FEncoding is assigned last.
  void SetUnicode(bool value) {
    if (value) FEncoding = TEncodingType::UTF16;
  }

 private:
  void Append(const String& path, const String& content);
  void Prepend(const String& path, const String& content);
  String FFileName;
  String FNewContent;
  bool FCreateIfNotExists = false;
  // Adding at the end is the default, so an action left as it is keeps what the file already
  // holds.
  TZCWriteToPos FWriteToPosition = TZCWriteToPos::toEnd;
  bool FIgnoreNoContent = true;
  bool FExpandVariables = true;
  TEncodingType FEncoding = TEncodingType::ANSI;
  // A byte order mark exists only for Unicode encodings, so this default starts to matter once
  // FEncoding is moved away from ANSI.
  bool FWriteBOM = true;
};

}  // namespace ZCFile
