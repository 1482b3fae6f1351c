// The model of an action class: copy it for every new action. It has a property of each common kind (an
// enumeration, a string, a Boolean and a variable name), its work in Execute, and one event script of its own.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix::Testing {

// Stored by name: "amAppend", "amReplace".
KX_ENUM(TExampleActionMode, Byte, amAppend, amReplace)

class TZCExampleAction : public TZCAction {
  KX_REFLECT(TZCExampleAction)

 public:
  bool Execute() override;

 protected:
  void AddActionScripts() override;
  void InitialiseScriptParams(const Ref<IZCActionScript>& script) override;

 private:
  // Published state: plain fields whose initial values agree with the defaults declared in the block.
  TExampleActionMode FMode = TExampleActionMode::amAppend;
  String FText;
  bool FTrimText = false;
  TVariableName FResultVariable;
};

}  // namespace Kestrix::Testing
