// Calculate File CRC32: a file's CRC-32, optionally stored in a variable and compared with a second file's or
// with an expected value. The run it shares with Calculate File MD5 is here too.
#pragma once

#include <functional>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

// What differs between the checksum actions' runs.
struct TChecksumRunTexts {
  const char16_t* Kind;             // "<Kind> for <file> is <sum>"
  const char16_t* Short;            // "<Short> don't match", "<Short> matches file: ", "File 2 <Short>: "
  const char16_t* ExpectedLabel;    // the expected value's label ("Compare to CRC")
  const char16_t* ExpectedMatches;  // before the unexpanded expected value on a match
  bool IgnoreCase;
};

struct TChecksumRunSettings {
  String FileName;
  String Variable;
  bool FailIfDiffToFile;
  String CompareToFile;
  bool FailIfDiffToExpected;
  String CompareToExpected;
};

// Computes the sum of a file (second: the comparison file); false after sending its own Error lines.
using TChecksumOf = std::function<bool(const String& file, bool second, String& sum)>;

bool RunChecksumAction(TZCAction* action, const TChecksumRunTexts& texts, const TChecksumRunSettings& settings,
                       const TChecksumOf& sumOf);
// Action name + " [" + main file + the comparisons + "]"; with a comparison the main file by its name only.
String ChecksumDescription(const String& actionName, const TChecksumRunSettings& settings,
                           const char16_t* expectedSuffix);
bool ChecksumValidate(const String& fileName, const Ref<IZCActionValidationError>& error);

class TZCFileCRCAction : public TZCAction {
  KX_REFLECT(TZCFileCRCAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\FileCRC.html"; }
  Integer GetHelpTopicID() override { return 3290; }

  // Published state (the class block describes it).
  String FFileName;
  TVariableName FZCVariable;
  bool FFailIfDiffToFile = false;
  String FCompareToFile;
  bool FFailIfDiffToCRC = false;
  String FCompareToCRC;
  bool FUseDecimal = false;

 private:
  TChecksumRunSettings Settings() const;
};

}  // namespace ZCFile
