/*
 * Runs al.exe with the option text the user typed, in a working folder that validation requires.
 * The version and the tool's location come from the base action.
 */
#include "ZCDotNetALAction.h"

#include "RTL/Reflection.h"
#include "ZCDotNetToolSupport.h"

namespace ZCDotNetFrameWork {

void TALBaseAction::AfterConstruction() {
  TZCDotNetAction::AfterConstruction();
  FOverrideSDKDefault = false;
}

bool TALGenericAL::GetCommandLine(ICommandLineBuilder* builder) { return AddFreeFormOptions(*this, builder, FOptions); }

String TALGenericAL::GetStartingDir(const String&) { return WorkingFolderOrWarning(*this, FStartDir); }

bool TALGenericAL::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TALBaseAction::Validate(error);
  // RequireSetting stands before result, so a missing folder is still reported when the base
  // validation has already failed; the other way round, && would skip it.
  return RequireSetting(error, FStartDir, u"Working folder", u"Working folder has not been set") && result;
}

KX_REGISTER_CLASS(TALBaseAction, TZCDotNetAction) {}

KX_REGISTER_CLASS(TALGenericAL, TALBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.al");
  c.Property(u"Options", &T::FOptions);
  c.Property(u"StartDir", &T::FStartDir);
}
KX_ACTION_CLASS(TALGenericAL, {.ActionName = u"Run AL.EXE"});

}  // namespace ZCDotNetFrameWork
