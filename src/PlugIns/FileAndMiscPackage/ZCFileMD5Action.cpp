/*
 * Supplies the MD5-specific parts of an action whose flow lives in shared checksum helpers.
 * Settings() gathers the published fields into one struct, which Execute() hands to
 * RunChecksumAction together with the message texts and a callback that hashes one file.
 * Validation and the description go through the same helpers. The property names in the
 * registration block are the keys used by the alias and help lines, so a renamed property has to
 * change in all three places.
 */
#include "ZCFileMD5Action.h"

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "HashAlgMD5_U.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace ZCFile {

TChecksumRunSettings TZCFileMD5Action::Settings() const {
  // Filled by position, so the order must follow the members of TChecksumRunSettings. Two bools
  // and several strings sit side by side, and a swap could compile unnoticed.
  return {FFileName, FZCVariable, FFailIfDiffToFile, FCompareToFile, FFailIfDiffToMD5, FCompareToMD5};
}

bool TZCFileMD5Action::Execute() {
  static const TChecksumRunTexts texts{u"MD5", u"MD5", u"Compare to MD5", u"MD5 matches ", true};
  // One hash object serves each call of the callback. The lambda holds it by reference, so it must
  // live until RunChecksumAction returns.
  auto hash = std::make_unique<THashAlgMD5>();
  return RunChecksumAction(this, texts, Settings(), [this, &hash](const String& file, bool, String& sum) {
    try {
      TDigestBuffer digest{};
      // A false result is reported here with the file name; an exception takes the catch below.
      // Either way the callback returns false and leaves sum unset.
      if (!hash->HashFile(file, digest)) {
        SendMessage(u"Hash of file " + file + u" failed", TStatusTag::Error);
        return false;
      }
      sum = hash->HashToDisplay(digest);
      return true;
    } catch (const std::exception& e) {
      SendMessage(u"Couldn't compute MD5:", TStatusTag::Error);
      SendMessage(ActionExceptionText(e), TStatusTag::Error);
      return false;
    }
  });
}

bool TZCFileMD5Action::Validate(const Ref<IZCActionValidationError>& error) {
  return ChecksumValidate(FFileName, error);
}

String TZCFileMD5Action::GetFormattedDescription() {
  return ChecksumDescription(GetActionName(), Settings(), u" and compare to MD5: ");
}

void TZCFileMD5Action::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[File MD5]", u"FileName=Filename", u"ZCVariable=Variable", u"FailIfDiffToFile=Fail if Different to File",
        u"CompareToFile=Comparison filename", u"FailIfDiffToMD5=Fail if Different to MD5",
        u"CompareToMD5=Comparison MD5"})
    list->Add(line);
}

void TZCFileMD5Action::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileName=Name of file to calculate the MD5", u"ZCVariable=Save the value of the file's MD5 to the variable",
        u"FailIfDiffToFile=The action will fail if the MD5 of the main file is different from the MD5 of the "
        u"comparison file",
        u"CompareToFile=The name of the 2nd file to calculate the MD5 of",
        u"FailIfDiffToMD5=The action will fail if the MD5 of the main file is different from this specified MD5",
        u"CompareToMD5=The comparison MD5"})
    list->Add(line);
}

KX_REGISTER_CLASS(TZCFileMD5Action, TZCAction) {
  // The name under which the action is serialized; changing it would break the link to projects
  // already saved with it.
  c.Attribute<SerializeAsAttribute>(u"action.file.hash.md5");
  c.Property(u"FileName", &T::FFileName);
  c.Property(u"ZCVariable", &T::FZCVariable);
  c.Property(u"FailIfDiffToFile", &T::FFailIfDiffToFile);
  c.Property(u"CompareToFile", &T::FCompareToFile);
  c.Property(u"FailIfDiffToMD5", &T::FFailIfDiffToMD5);
  c.Property(u"CompareToMD5", &T::FCompareToMD5);
}
KX_ACTION_CLASS(TZCFileMD5Action, {.ActionName = u"Calculate File MD5"});

}  // namespace ZCFile
