/*
 * Runs Aspnet_regiis with typed options and judges the run by its output as well as its exit code.
 * Building the command line arms a success flag, the output handlers clear it, and InterpretResult
 * needs it still set together with exit code 0.
 */
#include "ZCDotNetASPdotNETIISRegAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "RTL/Reflection.h"
#include "ZCDotNetToolSupport.h"

namespace ZCDotNetFrameWork {

bool TASPIISRegGeneric::GetCommandLine(ICommandLineBuilder* builder) {
  // Cleared first, so options that fail to expand leave no success behind from an earlier run. It
  // has to be set again before the process starts, since output lines only ever clear it.
  FSucceeded = false;
  builder->SetDefValueSep(u" ");
  if (!AddFreeFormOptions(*this, builder, FOptions)) return false;
  FSucceeded = true;
  return true;
}

String TASPIISRegGeneric::GetStartingDir(const String&) { return WorkingFolderOrWarning(*this, FStartDir); }

void TASPIISRegGeneric::OnStdOutData(IProcess* process, const String& text) {
  TASPIISRegBaseAction::OnStdOutData(process, text);
  if (text.find(u"Invalid arguments") != String::npos || text.find(u"ASP.NET REGISTRATION OPTIONS") != String::npos)
    FSucceeded = false;
}

void TASPIISRegGeneric::OnStdErrData(IProcess* process, const String& text) {
  TASPIISRegBaseAction::OnStdErrData(process, text);
  FSucceeded = false;
}

bool TASPIISRegGeneric::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TASPIISRegBaseAction::Validate(error);
  if (FStartDir.empty()) {
    error->AddError(u"Working folder", u"Working folder has not been set", nullptr);
    result = false;
  }
  return result;
}

KX_REGISTER_CLASS(TASPIISRegBaseAction, TZCDotNetAction) {}

KX_REGISTER_CLASS(TASPIISRegGeneric, TASPIISRegBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.aspnet.iis");
  c.Property(u"Options", &T::FOptions);
  c.Property(u"StartDir", &T::FStartDir);
}
KX_ACTION_CLASS(TASPIISRegGeneric, {.ActionName = u"ASP.Net IIS Registration"});

}  // namespace ZCDotNetFrameWork
