/*
 * Builds the ngen.exe command line for install, uninstall and update. The base class writes the
 * whole line and asks GetNGenCommand, NamesAssembly and QueueValue for what differs between the
 * commands. Bad input ends the run by an exception from ExpandOrRaise, not by a false result. The
 * registration blocks at the end publish the shared fields, for each command only the ones its
 * line uses.
 */
#include "ZCNGen20BaseAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"

namespace ZCDotNetFrameWork {

String TZCNGen20BaseAction::ExpandOrRaise(const char16_t* label, const String& value, const String& message) {
  String expanded;
  if (!TryExpandExpression(label, value, expanded, true)) throw Exception(message);
  return expanded;
}

bool TZCNGen20BaseAction::GetCommandLine(ICommandLineBuilder* builder) {
  // Joins an option to its value, so a queued install with the initial priority gives /queue:3.
  builder->SetDefValueSep(u":");
  builder->AddArgument(GetNGenCommand(), String(), TQuoted::qtNone);
  if (NamesAssembly()) {
    // The label also opens the error text, as in "Assembly Path could not be expanded."
    const char16_t* label = FUseAssemblyName ? u"Assembly Name" : u"Assembly Path";
    String assembly = ExpandOrRaise(label, FUseAssemblyName ? FAssemblyName : FAssemblyPath,
                                    String(label) + u" could not be expanded.");
    // A name the user quoted already is passed as written.
    if (assembly.find(u' ') != String::npos && assembly.find(u'"') == String::npos) assembly = u"\"" + assembly + u"\"";
    builder->AddArgument(assembly, String(), TQuoted::qtNone);
    const std::pair<bool, const char16_t*> scenarios[] = {
        {FDebug, u"/Debug"}, {FProfile, u"/Profile"}, {FNoDep, u"/NoDependencies"}};
    for (const auto& [on, text] : scenarios)
      if (on) builder->AddArgument(text, String(), TQuoted::qtNone);
    // The path is expanded only when its flag is on, so a bad path left behind a cleared flag does
    // not stop the run.
    if (FUseExecConfig)
      builder->AddArgument(u"/ExeConfig",
                           ExpandOrRaise(u"Exe Config Path", FExeConfigPath, u"Exe Config Path is invalid."),
                           TQuoted::qtAutoDouble);
    if (FUseAppBase)
      builder->AddArgument(u"/AppBase", ExpandOrRaise(u"App base path", FAppBasePath, u"App base path is invalid."),
                           TQuoted::qtAutoDouble);
  }
  // Outside the assembly block because update can be queued too. Only install supplies a priority;
  // for the others the value is empty.
  if (FQueued) builder->AddArgument(u"/queue", QueueValue(), TQuoted::qtNone);
  if (FVerbose) builder->AddArgument(u"/verbose", String(), TQuoted::qtNone);
  return true;
}

// Only an assembly path has a folder to start in; update and assembly names give an empty one. A
// path that does not expand is just a warning here, as GetCommandLine raises for the same field.
String TZCNGen20BaseAction::GetStartingDir(const String&) {
  if (!NamesAssembly() || FUseAssemblyName) return String();
  String path;
  if (TryExpandExpression(u"Assembly Path", FAssemblyPath, path, true)) return TPathUtils::ExtractFileDir(path);
  SendMessage(u"Warning : Assembly Path could not be expanded.", TStatusTag::Warning);
  return String();
}

void TZCNGen20BaseAction::BeforeExecute(ICommandLineBuilder* builder) {
  TZCDotNetAction::BeforeExecute(builder);
  SendMessage(u"Command line : ngen " + builder->GetAsLogString(), TStatusTag::Information);
}

// Shows the field as typed, without expanding it.
String TZCNGen20BaseAction::GetFormattedDescription() {
  return GetActionName() + Format(u" [ %s ]", {FUseAssemblyName ? FAssemblyName : FAssemblyPath});
}

// Update names no assembly, so the parent's text would end in empty brackets; this goes past it to
// the grandparent.
String TZCNGen20UpdateAction::GetFormattedDescription() { return TZCDotNetAction::GetFormattedDescription(); }

KX_REGISTER_CLASS(TZCNGen20BaseAction, TZCDotNetAction) {}

namespace {

// What install and uninstall publish first, in their order.
template <class C>
void NGenAssemblyProperties(TClassBuilder<C>& c) {
  // The defaults here repeat the field initialisers in the header; change both together.
  c.Property(u"AssemblyName", &C::FAssemblyName);
  c.Property(u"AssemblyPath", &C::FAssemblyPath);
  c.Property(u"UseAssemblyName", &C::FUseAssemblyName).Default(false);
  c.Property(u"Debug", &C::FDebug).Default(false);
  c.Property(u"Profile", &C::FProfile).Default(false);
  c.Property(u"NoDep", &C::FNoDep).Default(false);
  c.Property(u"UseExecConfig", &C::FUseExecConfig).Default(false);
  c.Property(u"ExeConfigPath", &C::FExeConfigPath);
  c.Property(u"UseAppBase", &C::FUseAppBase).Default(false);
  c.Property(u"AppBasePath", &C::FAppBasePath);
  c.Property(u"Queued", &C::FQueued).Default(false);
}

}  // namespace

KX_REGISTER_CLASS(TZCNGen20InstallAction, TZCNGen20BaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.ngen.install");
  NGenAssemblyProperties(c);
  // Published for install alone, whose QueueValue is the only reader.
  c.Property(u"QueuePriority", &T::FQueuePriority);
  c.Property(u"Verbose", &T::FVerbose).Default(false);
}
KX_ACTION_CLASS(TZCNGen20InstallAction, {.ActionName = u"NGen 2.0 Install Native Image"});

KX_REGISTER_CLASS(TZCNGen20UninstallAction, TZCNGen20BaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.ngen.uninstall");
  NGenAssemblyProperties(c);
  c.Property(u"Verbose", &T::FVerbose).Default(false);
}
KX_ACTION_CLASS(TZCNGen20UninstallAction, {.ActionName = u"NGen 2.0 Uninstall Native Image"});

KX_REGISTER_CLASS(TZCNGen20UpdateAction, TZCNGen20BaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.ngen.update");
  // The assembly fields are left out because GetCommandLine skips them when NamesAssembly is
  // false.
  c.Property(u"Queued", &T::FQueued).Default(false);
  c.Property(u"Verbose", &T::FVerbose).Default(false);
}
KX_ACTION_CLASS(TZCNGen20UpdateAction, {.ActionName = u"NGen 2.0 Update Native Images"});

}  // namespace ZCDotNetFrameWork
