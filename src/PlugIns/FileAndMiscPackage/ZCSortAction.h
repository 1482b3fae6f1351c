// Sort Text List and Get Text At Index: lines of a file or of a text, reordered or picked, into a variable.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TZCSortType, Byte, stNatural, stASCII, stASCIICaseSensitive, stRandom)

// What Sort Text List and Get Text At Index share: their check (a file when one is used, and the variable)
// and the help lines of their source properties, then of their output variable.
bool ValidateTextListAction(const Ref<IZCActionValidationError>& error, bool useFile, const String& fileName,
                            const TVariableName& outVariable);
void AddTextListSourceHelp(TStrings* list);
extern const char16_t* const cTextListOutVariableHelp;

class TZCSortAction : public TZCAction {
  KX_REFLECT(TZCSortAction)

 public:
  TZCSortAction();
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\SortText.html"; }
  Integer GetHelpTopicID() override { return 33000; }

 private:
  String SortText() const;
  String FFileName;
  bool FUseFile = false;
  String FSourceText;
  bool FExpandVars = true;
  TZCSortType FSortType = TZCSortType::stNatural;
  bool FAscending = true;
  TVariableName FOutVariable;
};

}  // namespace ZCFile
