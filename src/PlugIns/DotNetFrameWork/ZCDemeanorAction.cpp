/*
 * Translates the settings into command line switches for Demeanor and judges the run by its exit
 * code. The executable comes from the separate options object, so a run needs both that object and
 * an assembly name, and Validate checks the two. Building the command line also touches the disk,
 * since the output and report folders are created on the way. The enterprise settings are
 * registered and described but hidden, and no switch is made from them.
 */
#include "ZCDemeanorAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"
#include "ZCDemeanorOptions.h"
#include "ZCDotNetToolSupport.h"

namespace ZCDotNetFrameWork {

namespace {

// Position is meaning here: each entry belongs to the TDemeanorCategory with the same number, for
// example dcMethods is 3 and selects /noMethods. The length also drives the loops in the
// constructor and in GetCommandLine, so a new category must be added to both lists at the same
// place.
constexpr const char16_t* cDemeanorCategorySwitches[] = {u"/noEnumerations", u"/noEvents",     u"/noFields",
                                                         u"/noMethods",      u"/noParameters", u"/noProperties",
                                                         u"/noTypes",        u"/noResources"};

// Creates the folder with its parents; the run stops when it cannot.
void DemeanorForceFolder(const String& folder) {
  // An empty folder is accepted, which happens when the report file is given as a bare name such
  // as report.xml.
  if (folder.empty() || TPathUtils::ForceDirectories(folder)) return;
  // Throwing, unlike returning false, also leaves GetCommandLine at once, so no later switch is
  // built.
  throw EFailAction(u"Unable to create directory " + folder);
}

}  // namespace

TZCDemeanorAction::TZCDemeanorAction() {
  // Starts with the full set, which means that no category switch is sent until one is taken out.
  // An empty set would send all eight.
  for (Integer i = 0; i < static_cast<Integer>(std::size(cDemeanorCategorySwitches)); ++i)
    FObfuscateCategories.Include(static_cast<TDemeanorCategory>(i));
}

// Without an options object the path is empty; Validate then finds no such file and reports it.
String TZCDemeanorAction::GetExecutable() {
  const Ref<IZCDemeanorOptions> options = DemeanorOptions();
  return options ? options->GetDemeanorExe() : String();
}

// Returns false only for an empty assembly name. That test comes after the folders have been
// created, so they can exist even when nothing is run.
bool TZCDemeanorAction::GetCommandLine(ICommandLineBuilder* builder) {
  // Quoting is off because the text arrives in its final form: the path switches below quote only
  // the part after the colon.
  const auto bare = [&](const String& text) { builder->AddArgument(text, String(), TQuoted::qtNone); };
  if (FObfuscateAll) bare(u"/all");
  if (FCompilerControlled) bare(u"/cc");
  if (FInSitu) bare(u"/insitu");
  if (FVerbose) bare(u"/v");
  // All exclusions share one switch: the entries A and B become /x:A,B.
  if (FExclude.Count() > 0) bare(u"/x:" + FExclude.CommaText());
  // Each expression gets its own switch, since a comma may be part of the expression itself.
  for (Integer i = 0; i < FRegularExpressions.Count(); ++i) bare(u"/xr:" + FRegularExpressions.Strings(i));
  // One naming switch is sent for each of the three values, the default included, which gives
  // /names:alpha.
  switch (FNaming) {
    case TDemeanorNamingOption::dnoName: bare(u"/names:alpha"); break;
    case TDemeanorNamingOption::dnoNumeric: bare(u"/names:numeric"); break;
    case TDemeanorNamingOption::dnoUnicode: bare(u"/names:unicode"); break;
  }
  if (!FOutputFolder.empty()) {
    const String folder = ExpandExpression(FOutputFolder, true);
    // The expanded text is used both for creating the folder and for the switch, so the two name
    // the same place.
    DemeanorForceFolder(folder);
    bare(u"/out:" + QuoteArgumentText(folder, TQuoted::qtAutoDouble));
  }
  if (!FReportFile.empty()) {
    const String report = ExpandExpression(FReportFile, true);
    // Only the folder part is created: for out\report.xml that is out.
    DemeanorForceFolder(TPathUtils::ExtractFileDir(report));
    bare(u"/report:" + QuoteArgumentText(report, TQuoted::qtAutoDouble));
  }
  for (size_t i = 0; i < std::size(cDemeanorCategorySwitches); ++i)
    if (!FObfuscateCategories.Contains(static_cast<TDemeanorCategory>(i))) bare(cDemeanorCategorySwitches[i]);
  if (FForceParameters) bare(u"/forceparameters");
  const String assembly = ExpandExpression(FAssemblyName, true);
  // Validate looks at the setting as typed; a variable in it can still expand to nothing, so the
  // result is tested again.
  if (assembly.empty()) {
    SendMessage(u"Assembly Name is empty", TStatusTag::Error);
    return false;
  }
  // The assembly is a plain argument without a switch name and follows the switches.
  builder->AddArgument(String(), assembly, TQuoted::qtDouble);
  if (FVerbose) SendMessage(u"Using commandline: " + builder->GetAsLogString(), TStatusTag::Information);
  return true;
}

bool TZCDemeanorAction::InterpretResult(Integer exitCode) {
  // Zero is the only code taken as success; any other is reported and fails the action.
  if (exitCode != 0) SendMessage(u"ReturnValue is " + ToolExitCodeText(exitCode), TStatusTag::Error);
  return exitCode == 0;
}

bool TZCDemeanorAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCExecuteAbstractAction::Validate(error);
  // A missing executable does not end the method, so one pass can report every problem.
  if (!TPathUtils::FileExists(GetExecutable())) {
    const Ref<IZCDemeanorOptions> options = DemeanorOptions();
    error->AddError(u"Demeanor Options", u"Path to demeanor.exe not specified or not found",
                    Supports<IZCOptionsObject>(options.get()));
    result = false;
  }
  // RequireSetting stands to the left of && so that it runs, and reports, even when result is
  // already false.
  return RequireSetting(error, FAssemblyName, u"Assembly Name", u"Assembly name has not been set") && result;
}

// Shows the assembly name unexpanded, with any variable still in its written form.
String TZCDemeanorAction::GetFormattedDescription() { return GetActionName() + Format(u" [ %s ]", {FAssemblyName}); }

void TZCDemeanorAction::GetHiddenProperties(TStrings* list) {
  TZCExecuteAbstractAction::GetHiddenProperties(list);
  // These names must match the ones registered below. The properties stay registered although they
  // are hidden.
  AddToolLines(list, {u"IsEnterprise", u"EnterpriseAssemblyName", u"EnterpriseExcludeAssemblyName",
                      u"EnterpriseApplication", u"EnterpriseConfigFile", u"EnterpriseEncryptStrings",
                      u"EnterpriseNoSerializable", u"EnterpriseSatelliteAssemblies"});
}

void TZCDemeanorAction::GetPropertyAlias(TStrings* list) {
  TZCExecuteAbstractAction::GetPropertyAlias(list);
  // A line in brackets opens a group, and the Name=Label lines after it belong to that group. The
  // left side must be the registered property name; the labels may repeat, as Assembly Name does
  // in both groups.
  AddToolLines(list, {u"[Demeanor (All Versions)]",
                      u"AssemblyName=Assembly Name",
                      u"ObfuscateAll=Obfuscate All",
                      u"CompilerControlled=Compiler Controlled Obfuscation",
                      u"Exclude=Exclude",
                      u"InSitu=Obfuscate In Situ",
                      u"OutputFolder=Output Folder",
                      u"Naming=Naming",
                      u"ReportFile=Report File",
                      u"ObfuscateCategories=Obfuscate Elements",
                      u"ForceParameters=Force Parameters",
                      u"RegularExpressions=Regular Expressions",
                      u"Verbose=Verbose Output",
                      u"IsEnterprise=Is Enterprise",
                      u"[Demeanor (Enterprise Only)]",
                      u"EnterpriseAssemblyName=Assembly Name",
                      u"EnterpriseExcludeAssemblyName=Exclude Assembly Name",
                      u"EnterpriseApplication=Obfuscate Application",
                      u"EnterpriseConfigFile=Configuration File",
                      u"EnterpriseEncryptStrings=Encrypt Strings",
                      u"EnterpriseNoSerializable=No Serializable",
                      u"EnterpriseSatelliteAssemblies=Satellite Assemblies"});
}

void TZCDemeanorAction::GetPropertyHelp(TStrings* list) {
  TZCExecuteAbstractAction::GetPropertyHelp(list);
  // Keyed by property name like the alias list, so a property that is renamed or added needs a
  // change in both lists and in the registration.
  AddToolLines(
      list,
      {u"AssemblyName=Filename of the assembly to obfuscate.",
       u"ObfuscateAll=Obfuscate as many symbols as possible ignoring the visibility of the type.",
       u"CompilerControlled=Requests to change the accessibility of obfuscated methods and fields to "
       u"compiler-controlled (a.k.a. privatescope) accessibility.",
       u"Exclude=Do not obfuscate the specified types or members",
       u"InSitu=Obfuscate the metadata in situ and leave the rest of the portable-executable (PE) file untouched",
       u"OutputFolder=Directory in which to place the obfuscated assembly. The directory cannot be the same as the "
       u"directory containing the input assembly.",
       u"Naming=Forces obfuscation to use either alphabetic Latin characters, numbers or Unicode code points as the "
       u"obfuscated names.",
       u"ReportFile=Creates an XML-based obfuscation report file in the output directory.",
       u"ObfuscateCategories=These diagnostic options allow you to disable all obfuscation of the specified category "
       u"of types or members.",
       u"ForceParameters=Forces all parameter names to be obfuscated, for obfuscated and unobfuscated methods.",
       u"RegularExpressions=Do not obfuscate types and members that match the specified regular expressions.",
       u"Verbose=Display obfuscation statistics to the console.",
       u"IsEnterprise=Specifies whether the Personal or the Enterprise Edition is installed. Some options are only "
       u"supported in the Enterpise Edition.",
       u"EnterpriseAssemblyName=Adds an assembly to the set of assemblies obfuscated when you specify the Obfuscate "
       u"Application option.",
       u"EnterpriseExcludeAssemblyName=Excludes an assembly from the set of assemblies obfuscated when you specify "
       u"the Obfuscate Application option.",
       u"EnterpriseApplication=Requests obfuscation of an entire application plus all dependent private assemblies "
       u"that are statically referenced by the specified application, plus their statically referenced dependent "
       u"private assemblies, and so on.",
       u"EnterpriseConfigFile=Reads a previously written report file and use the information in the file when "
       u"performing the current obfuscation.",
       u"EnterpriseEncryptStrings=Encrypts the literal strings present in the obfuscated assemblies.",
       u"EnterpriseNoSerializable=Does not obfuscate the name of types to which you have applied the [Serializable] "
       u"attribute.",
       u"EnterpriseSatelliteAssemblies=Updates the names of managed resources in culture-specific satellite resource "
       u"assemblies."});
}

KX_REGISTER_CLASS(TZCDemeanorAction, TZCExecuteAbstractAction) {
  c.Attribute<SerializeAsAttribute>(u"action.demeanor.execute");
  c.Property(u"AssemblyName", &T::FAssemblyName);
  c.Property(u"ObfuscateAll", &T::FObfuscateAll).Default(false);
  c.Property(u"CompilerControlled", &T::FCompilerControlled).Default(false);
  // The string lists go through accessors because the setter has to copy into the list owned by
  // the action; plain values are bound to their fields directly.
  c.Property(u"Exclude", &T::GetExclude, &T::SetExclude);
  c.Property(u"InSitu", &T::FInSitu).Default(false);
  c.Property(u"OutputFolder", &T::FOutputFolder);
  c.Property(u"Naming", &T::FNaming).Default(TDemeanorNamingOption::dnoName);
  c.Property(u"ReportFile", &T::FReportFile);
  // Carries no default, unlike the flags around it; a new action holds the full set from the
  // constructor.
  c.Property(u"ObfuscateCategories", &T::FObfuscateCategories);
  c.Property(u"ForceParameters", &T::FForceParameters).Default(false);
  c.Property(u"RegularExpressions", &T::GetRegularExpressions, &T::SetRegularExpressions);
  c.Property(u"Verbose", &T::FVerbose).Default(false);
  c.Property(u"IsEnterprise", &T::FIsEnterprise).Default(false);
  c.Property(u"EnterpriseAssemblyName", &T::FEnterpriseAssemblyName);
  c.Property(u"EnterpriseExcludeAssemblyName", &T::GetEnterpriseExcludeAssemblyName,
             &T::SetEnterpriseExcludeAssemblyName);
  c.Property(u"EnterpriseApplication", &T::FEnterpriseApplication).Default(false);
  c.Property(u"EnterpriseConfigFile", &T::FEnterpriseConfigFile);
  c.Property(u"EnterpriseEncryptStrings", &T::FEnterpriseEncryptStrings).Default(false);
  c.Property(u"EnterpriseNoSerializable", &T::FEnterpriseNoSerializable).Default(false);
  c.Property(u"EnterpriseSatelliteAssemblies", &T::GetEnterpriseSatelliteAssemblies,
             &T::SetEnterpriseSatelliteAssemblies);
}
KX_ACTION_CLASS(TZCDemeanorAction, {.ActionName = u"Demeanor"});

}  // namespace ZCDotNetFrameWork
