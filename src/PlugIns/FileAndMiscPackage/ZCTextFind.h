// Text Find / Replace: a literal text, a wildcard text or a regular expression over a file, a variable or
// every file of a file set, with per-match scripts, and the result written back, to a file or to a variable.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {
class TEncoding;
class TFilePieceReader;
struct IRegularExpression;
}

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TTextFindBehaviour, Byte, tfDontFail, tfFailOnLess, tfFailOnMore, tfPutIntoVar)
KX_ENUM(TZCReplaceMode, Byte, trNone, trOriginalFile, trDestinationFile, trDestinationVariable)
KX_ENUM(TMatchType, Byte, mtAll, mtFirstOnly, mtLastOnly)

// The errors whose message is reported on its own.
KX_DECLARE_EXCEPTION(EFindReplaceException)

class TReplacedFile;

class TZCTextFindAction : public TZCAction {
  KX_REFLECT(TZCTextFindAction)

 public:
  TZCTextFindAction();
  bool Execute() override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\TextFind.html"; }
  Integer GetHelpTopicID() override { return 5180; }
  Integer GetMatchCount() const { return FMatchCount; }

 protected:
  void AddActionScripts() override;
  void InitialiseScriptParams(const Ref<IZCActionScript>& script) override;

 private:
  void SingleSourceRun();
  void FileSetRun();
  // Searches text into FBuilder, or into out when one is given; true when a replacement was made.
  bool Search(const String& text, bool inFileSet, TReplacedFile* out = nullptr);
  // The same search over a file read a piece at a time, for runs where no script sees the matches and only
  // the last match is not asked for; the replaced text goes to out (nothing is written without one).
  bool SearchPieces(Kestrix::TFilePieceReader& reader, TReplacedFile* out);
  // The expression to match made from the expanded search string (and logged), and its matcher.
  Ref<IRegularExpression> NewMatcher(String& expression);
  // No script can change the variables between the matches or before the file is written.
  bool Streams();
  String ReplacementString();
  void CountMessage();
  void CountRule();
  void WriteFile(const String& path, TEncoding* encoding, bool bom, const String& cannotOverwrite,
                 TReplacedFile* out = nullptr);
  bool RunScript(const String& name, const std::function<void(const Ref<IZCActionScriptParams>&)>& setParams,
                 const std::function<void(const Ref<IZCActionScriptParams>&)>& readParams = nullptr);

  bool FUseVariable = false;
  TVariableName FZCVariable;
  String FSourcePath;
  String FSearchString;
  bool FMatchRegExpr = false;
  bool FCaseSensitive = true;
  bool FWholeWords = false;
  TTextFindBehaviour FTextFindBehaviour = TTextFindBehaviour::tfDontFail;
  Integer FFailMatchCount = 1;
  Integer FFailOnMoreMatchCount = 1;
  String FPutCountIntoVar;
  bool FMatchWildcards = false;
  TZCReplaceMode FReplacementMode = TZCReplaceMode::trNone;
  String FDestinationFile;
  TVariableName FDestinationVariable;
  bool FWholeLinesOnly = false;
  bool FSubstitute = false;
  bool FExpandVarsWhenReplacing = true;
  String FReplacementText;
  bool FUseFileSet = false;
  String FFileSetName;
  bool FFileSetCountAllMatches = false;
  TMatchType FMatchType = TMatchType::mtAll;
  bool FWriteBOM = false;

  Integer FMatchCount = 0;
  String FBuilder;
};

}  // namespace ZCFile
