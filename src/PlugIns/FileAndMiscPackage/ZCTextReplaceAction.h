// Text Replace (Deprecated): expands the variables of a whole file and replaces a text line by line, or a
// regular expression over the whole file, with a script per hit. Kept so that old projects still run.
#pragma once

#include <functional>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {
class TKestrixStringList;
}

namespace ZCFile {

using namespace Kestrix;

class TCustomTextReplaceAction : public TZCAction {
  KX_REFLECT(TCustomTextReplaceAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void GetPropertyAlias(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\TextReplace.html"; }
  Integer GetHelpTopicID() override { return 1290; }

 protected:
  void AddActionScripts() override;
  void InitialiseScriptParams(const Ref<IZCActionScript>& script) override;

 private:
  // False when the script failed; DoReplace and ReplaceText come back through the references.
  bool RunOnFindText(Integer count, const String& found, String& replacement, bool& doReplace);
  // Both return false when a script failed.
  bool ReplaceInLines(TKestrixStringList& lines, const String& search, const String& replacement);
  bool ReplaceMatches(const String& text, const String& search, const String& replacement, String& out);
  // Whether a budget of DoRepeat replacements allows one more.
  bool BudgetLeft() const { return FDoRepeat <= 0 || FReplaced < FDoRepeat; }

  String FFilename;
  String FSearchText;
  String FReplaceText;
  Integer FDoRepeat = 0;
  bool FDoReplaceText = false;
  bool FDoReplaceVariables = false;
  bool FCaseSensitive = true;
  String FNewFileName;
  bool FWholeWordsOnly = false;
  bool FMatchRegularExpression = false;
  bool FFailOnFewReplacements = false;
  Integer FFailMinimumCount = 1;
  bool FWriteBOM = true;
  Integer FFound = 0;
  Integer FReplaced = 0;
};

class TTextReplaceAction : public TCustomTextReplaceAction {
  KX_REFLECT(TTextReplaceAction)
};

}  // namespace ZCFile
