// Running Demeanor for .NET on one assembly, every setting passed as a switch.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "RTL/Classes.h"
#include "RTL/Sets.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

// Naming values are mapped one by one in a switch, so their order is free. The categories declared
// next serve as indexes into the switch table, so theirs must not change.
KX_ENUM(TDemeanorNamingOption, Byte, dnoName, dnoNumeric, dnoUnicode)
KX_ENUM(TDemeanorCategory, Byte, dcEnumerations, dcEvents, dcFields, dcMethods, dcParameters, dcProperties, dcTypes,
        dcResources)
using TDemeanorCategories = TSet<TDemeanorCategory>;
KX_SET_TYPEINFO(TDemeanorCategories)

class TZCDemeanorAction : public TZCExecuteAbstractAction {
  KX_REFLECT(TZCDemeanorAction)

 public:
  // Includes every category, so a new action disables none of them.
  TZCDemeanorAction();
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\Demeanor.html"; }
  Integer GetHelpTopicID() override { return 3840; }

  // Returns the list of the action itself: edits through the pointer take effect directly, and the
  // caller must not free it.
  TStrings* GetExclude() { return &FExclude; }
  // Copies the lines, so the caller keeps its own list; null empties the setting. The other list
  // setters work the same way.
  void SetExclude(TStrings* value) { value ? FExclude.Assign(*value) : FExclude.Clear(); }
  TStrings* GetRegularExpressions() { return &FRegularExpressions; }
  void SetRegularExpressions(TStrings* value) { value ? FRegularExpressions.Assign(*value) : FRegularExpressions.Clear(); }
  TStrings* GetEnterpriseExcludeAssemblyName() { return &FEnterpriseExcludeAssemblyName; }
  void SetEnterpriseExcludeAssemblyName(TStrings* value) {
    value ? FEnterpriseExcludeAssemblyName.Assign(*value) : FEnterpriseExcludeAssemblyName.Clear();
  }
  TStrings* GetEnterpriseSatelliteAssemblies() { return &FEnterpriseSatelliteAssemblies; }
  void SetEnterpriseSatelliteAssemblies(TStrings* value) {
    value ? FEnterpriseSatelliteAssemblies.Assign(*value) : FEnterpriseSatelliteAssemblies.Clear();
  }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  // Empty when no options object is available.
  String GetExecutable() override;
  // Ignores the folder passed in and returns empty text.
  String GetStartingDir(const String&) override { return String(); }
  bool InterpretResult(Integer exitCode) override;

 public:
  // Published state (the class block describes it).
  String FAssemblyName;
  bool FObfuscateAll = false;
  bool FCompilerControlled = false;
  bool FInSitu = false;
  String FOutputFolder;
  // Always sent, even at this default.
  TDemeanorNamingOption FNaming = TDemeanorNamingOption::dnoName;
  String FReportFile;
  // Filled by the constructor; categories missing from the set become /no switches.
  TDemeanorCategories FObfuscateCategories;
  bool FForceParameters = false;
  bool FVerbose = false;
  // Stored for the enterprise edition; never passed.
  bool FIsEnterprise = false;
  String FEnterpriseAssemblyName;
  bool FEnterpriseApplication = false;
  String FEnterpriseConfigFile;
  bool FEnterpriseEncryptStrings = false;
  bool FEnterpriseNoSerializable = false;

 private:
  // Held by value, so pointers from the getters stay valid as long as the action lives.
  TStringList FExclude;
  // Passed as one /xr switch per line, while FExclude is joined into a single /x.
  TStringList FRegularExpressions;
  TStringList FEnterpriseExcludeAssemblyName;
  TStringList FEnterpriseSatelliteAssemblies;
};

}  // namespace ZCDotNetFrameWork
