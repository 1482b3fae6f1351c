/*
 * Runs a checksum action from start to end and supplies the CRC-32 version of it.
 * RunChecksumAction expands the file name, gets the sum through a callback, stores it in a
 * variable and then makes up to two comparisons, with a second file and with an expected text. The
 * action class contributes its message texts, its settings packed by Settings(), and a callback
 * that turns exceptions into Error lines. The description and validation helpers take the same
 * settings or file name, so they need no knowledge of the checksum kind.
 */
#include "ZCFileCRCAction.h"

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "RTL/Variants.h"

namespace ZCFile {

namespace {

// The expanded name of an existing file; false after the Error line.
bool ChecksumFile(TZCAction* action, const char16_t* label, const String& text, String& file) {
  if (!action->TryExpandExpression(label, text, file, true)) return false;
  if (TPathUtils::FileExists(file)) return true;
  action->SendMessage(u"File not found: " + file, TStatusTag::Error);
  return false;
}

// Sums are compared as text, so both sides must use the same notation: "255" and "$FF" are
// different here. With ignoreCase off, "$ff" and "$FF" differ too.
bool ChecksumsEqual(const String& a, const String& b, bool ignoreCase) {
  return ignoreCase ? SameText(a, b) : a == b;
}

}  // namespace

// Stops at the first failure, which has already sent its Error line by the time false is returned.
// If both comparisons are on, the file comes first, and a mismatch there means the expected value
// is not looked at.
bool RunChecksumAction(TZCAction* action, const TChecksumRunTexts& texts, const TChecksumRunSettings& settings,
                       const TChecksumOf& sumOf) {
  // A String rather than the raw pointer, because two char16_t pointers cannot be joined with +.
  const String shortName = texts.Short;
  String file, sum;
  if (!ChecksumFile(action, u"FileName", settings.FileName, file)) return false;
  if (!sumOf(file, false, sum)) return false;
  action->SendMessage(String(texts.Kind) + u" for " + file + u" is " + sum, TStatusTag::Information);
  // Set before the comparisons, so the variable holds the new sum even when a comparison then
  // fails the action.
  if (!settings.Variable.empty()) action->SetVariable(settings.Variable, Variant(sum));

  if (settings.FailIfDiffToFile) {
    String file2, sum2;
    // The second name is expanded and checked only when this comparison is on; a stale or empty
    // CompareToFile does no harm otherwise.
    if (!ChecksumFile(action, u"Compare to File", settings.CompareToFile, file2)) return false;
    if (!sumOf(file2, true, sum2)) return false;
    if (!ChecksumsEqual(sum, sum2, texts.IgnoreCase)) {
      action->SendMessage(shortName + u" don't match", TStatusTag::Error);
      action->SendMessage(u"File 2 " + shortName + u": " + sum2, TStatusTag::Error);
      return false;
    }
    action->SendMessage(shortName + u" matches file: " + file2, TStatusTag::Success);
  }

  if (settings.FailIfDiffToExpected) {
    String expected;
    // The expected value may be an expression, so it is expanded first; the comparison and the
    // mismatch message use the result.
    if (!action->TryExpandExpression(texts.ExpectedLabel, settings.CompareToExpected, expected, true)) return false;
    if (!ChecksumsEqual(sum, expected, texts.IgnoreCase)) {
      action->SendMessage(shortName + u" don't match", TStatusTag::Error);
      action->SendMessage(String(texts.ExpectedLabel) + u": " + expected, TStatusTag::Error);
      return false;
    }
    action->SendMessage(String(texts.ExpectedMatches) + settings.CompareToExpected, TStatusTag::Success);
  }
  action->SendMessage(u"Success", TStatusTag::Success);
  return true;
}

// For "/in/a.bin" compared with "/bak/b.bin" the brackets hold "a.bin and compare to file: b.bin".
// Without a comparison there is room for the whole "/in/a.bin".
String ChecksumDescription(const String& actionName, const TChecksumRunSettings& settings,
                           const char16_t* expectedSuffix) {
  String suffixes;
  if (settings.FailIfDiffToFile)
    suffixes += u" and compare to file: " + TPathUtils::ExtractFileName(settings.CompareToFile);
  if (settings.FailIfDiffToExpected) suffixes += expectedSuffix + settings.CompareToExpected;
  const String main = suffixes.empty() ? settings.FileName : TPathUtils::ExtractFileName(settings.FileName);
  return actionName + u" [" + main + suffixes + u"]";
}

// Checks only that a name was entered. Whether the file exists is decided at run time, after
// expressions in the name are expanded.
bool ChecksumValidate(const String& fileName, const Ref<IZCActionValidationError>& error) {
  if (!fileName.empty()) return true;
  error->AddError(u"File Name", u"Filename has not been set", nullptr);
  return false;
}

// ---- CRC-32 ---------------------------------------------------------------------------------------------------

TChecksumRunSettings TZCFileCRCAction::Settings() const {
  // Filled by position, so the order must follow the fields of TChecksumRunSettings. Swapping two
  // entries of the same type would still compile.
  return {FFileName, FZCVariable, FFailIfDiffToFile, FCompareToFile, FFailIfDiffToCRC, FCompareToCRC};
}

bool TZCFileCRCAction::Execute() {
  static const TChecksumRunTexts texts{u"CRC32", u"CRC", u"Compare to CRC", u"CRC matches: ", false};
  // The callback serves both files, so the decimal setting applies to both sums. "second" only
  // selects the error text.
  return RunChecksumAction(this, texts, Settings(), [this](const String& file, bool second, String& sum) {
    try {
      sum = TFileInfo::GetFileCRC(file);
      // "$" and hexadecimal digits read as a number.
      if (FUseDecimal) sum = IntToStr(StrToInt64(sum));
      return true;
    } catch (const std::exception& e) {
      SendMessage((second ? u"Error getting crc32 for file 2 : " : u"Error getting crc32 : ") + ActionExceptionText(e),
                  TStatusTag::Error);
      return false;
    }
  });
}

bool TZCFileCRCAction::Validate(const Ref<IZCActionValidationError>& error) {
  return ChecksumValidate(FFileName, error);
}

String TZCFileCRCAction::GetFormattedDescription() {
  return ChecksumDescription(GetActionName(), Settings(), u" and compare to CRC32: ");
}

void TZCFileCRCAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[File CRC32]", u"FileName=Filename", u"ZCVariable=Variable", u"FailIfDiffToFile=Fail if Different to File",
        u"CompareToFile=Comparison filename", u"FailIfDiffToCRC=Fail if Different to CRC",
        u"CompareToCRC=Comparison CRC", u"UseDecimal=Use Decimal"})
    list->Add(line);
}

void TZCFileCRCAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileName=Name of file to calculate the CRC32", u"ZCVariable=Save the value of the file's CRC32 to the variable",
        u"FailIfDiffToFile=The action will fail if the CRC32 of the main file is different from the CRC32 of the "
        u"comparison file",
        u"CompareToFile=The name of the 2nd file to calculate the CRC32 of",
        u"FailIfDiffToCRC=The action will fail if the CRC32 of the main file is different from this specified CRC32",
        u"CompareToCRC=The comparison CRC32",
        u"UseDecimal=CRCs can be presented as in hexadecimal or decimal - checking this option will use the decimal "
        u"format, otherwise hexadecimal will be used"})
    list->Add(line);
}

// The property names here are the keys used on the left of "=" in the alias and help lists, so a
// rename has to be made in all three places.
KX_REGISTER_CLASS(TZCFileCRCAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.file.crc");
  c.Property(u"FileName", &T::FFileName);
  c.Property(u"ZCVariable", &T::FZCVariable);
  c.Property(u"FailIfDiffToFile", &T::FFailIfDiffToFile);
  c.Property(u"CompareToFile", &T::FCompareToFile);
  c.Property(u"FailIfDiffToCRC", &T::FFailIfDiffToCRC);
  c.Property(u"CompareToCRC", &T::FCompareToCRC);
  c.Property(u"UseDecimal", &T::FUseDecimal);
}
KX_ACTION_CLASS(TZCFileCRCAction, {.ActionName = u"Calculate File CRC32"});

}  // namespace ZCFile
