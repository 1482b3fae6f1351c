// Get Text At Index: the first, last or n-th item of a text cut at a separator, into a variable.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TZCLine, Byte, tlFirst, tlIndex, tlLast)
KX_ENUM(TZCLineSep, Byte, tlsCRLF, tlsCR, tlsLF, tlsTab, tlsCustom)

class TZCTextGetLineAction : public TZCAction {
  KX_REFLECT(TZCTextGetLineAction)

 public:
  TZCTextGetLineAction();
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;

 private:
  String LineName() const;
  String FFileName;
  bool FUseFile = false;
  String FSourceText;
  TZCLine FLineToGet = TZCLine::tlFirst;
  Integer FLineIndex = 0;
  bool FExpandVars = true;
  TVariableName FOutVariable;
  TZCLineSep FLineSepType = TZCLineSep::tlsCRLF;
  Char FCustomLineSepChar = u',';
};

}  // namespace ZCFile
