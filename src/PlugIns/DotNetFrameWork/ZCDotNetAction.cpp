/*
 * Chooses the framework or SDK version an action uses, checks that it is installed and turns it
 * into the path of the tool. Unless an action overrides it, the version is worked out afresh at
 * each request from the configured default, so a change of that default reaches existing actions.
 * BeforeGetCommandLine stops a run whose version is too low or whose folder is absent, while
 * GetExecutable looks the tool up in the same framework entry. Subclasses supply the tool's name,
 * kind and minimum version.
 */
#include "ZCDotNetAction.h"

#include "Core/Kestrix.Core.CLROptions.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCDotNetToolResolver.h"

namespace ZCDotNetFrameWork {

namespace {

constexpr const char16_t* cDotNetNoVersion = u"None";
// What the options store says when it holds no choice: also the answer while no CLR options exist.
constexpr const char16_t* cDotNetStoreDefault = u"v4.0";

String DotNetHostedVersion() {
  Ref<IZCCLROptions> options = CLROptions();
  return options ? options->GetHostedFrameworkVersion() : String(cDotNetStoreDefault);
}

}  // namespace

String GetDefaultFrameworkVersion() {
  Ref<IZCDotNetFrameWork> fw = DotNetFrameWorkInfoService()->GetFrameWorkByVersion(DotNetHostedVersion());
  return fw ? fw->GetFrameWorkVersion() : String(cDotNetNoVersion);
}

String GetDefaultSDKVersion() {
  Ref<IDotNetFrameWorkInfoService> service = DotNetFrameWorkInfoService();
  Ref<IZCDotNetFrameWork> fw = service->GetFrameWorkByVersion(DotNetHostedVersion());
  // An installed framework is not enough here: the configured version may be in the table without
  // an SDK, and then another version has to stand in.
  if (fw && !fw->GetSDKLocation().empty()) return fw->GetFrameWorkVersion();
  // Walks from the end of the table, so the last entry with an SDK wins. With SDKs at entries 0
  // and 2 of four, entry 2 is returned.
  for (Integer i = service->GetInstalledFrameWorkCount() - 1; i >= 0; --i) {
    Ref<IZCDotNetFrameWork> entry = service->GetFrameWork(i);
    if (!entry->GetSDKLocation().empty()) return entry->GetFrameWorkVersion();
  }
  return cDotNetNoVersion;
}

TZCDotNetAction::TZCDotNetAction() {
  FLiveCapture = true;
  FRedirectStdErr = true;
}

void TZCDotNetAction::AfterConstruction() {
  TZCExecuteAbstractAction::AfterConstruction();
  // Must be false before GetSDKVersion is called, which would otherwise return the still empty
  // FSDKVersion instead of the default.
  FOverrideSDKDefault = false;
  const String version = GetSDKVersion();
  if (IsValidSDKVersion(version)) {
    FSDKVersion = version;
  } else {
    // The default is too old for this tool, so the action is pinned to its own minimum: with a
    // minimum of v2.0 and a default of v1.1, it starts overridden at v2.0.
    FOverrideSDKDefault = true;
    FSDKVersion = GetMinimumSDKVersion();
  }
}

String TZCDotNetAction::GetSDKVersion() {
  if (FOverrideSDKDefault) return FSDKVersion;
  return GetDotNetToolType() == ttSDK ? GetDefaultSDKVersion() : GetDefaultFrameworkVersion();
}

void TZCDotNetAction::SetSDKVersion(const String& value) {
  // A value arriving while the override is off is dropped, so OverrideSDKDefault has to be set
  // before SDKVersion.
  if (FOverrideSDKDefault) FSDKVersion = value;
}

bool TZCDotNetAction::IsValidSDKVersion(const String& version) {
  return VersionToBigInt(version) >= VersionToBigInt(GetMinimumSDKVersion());
}

Ref<IZCDotNetFrameWork> TZCDotNetAction::FrameWork() {
  return DotNetFrameWorkInfoService()->GetFrameWorkByVersion(GetSDKVersion());
}

String TZCDotNetAction::GetFrameWorkPath() {
  Ref<IZCDotNetFrameWork> fw = FrameWork();
  if (!fw) return String();
  return FArchitecture == ta32 ? fw->GetFrameWorkLocation() : fw->GetFrameWork64Location();
}

String TZCDotNetAction::GetSDKPath() {
  Ref<IZCDotNetFrameWork> fw = FrameWork();
  if (!fw) return String();
  return FArchitecture == ta32 ? fw->GetSDKLocation() : fw->GetSDK64Location();
}

String TZCDotNetAction::GetExecutable() {
  Ref<IZCDotNetFrameWork> fw = FrameWork();
  if (!fw) return String();
  const TZCDotNetToolType type = GetDotNetToolType();
  const String tool = GetDotNetTool();
  switch (type) {
    case ttNone:
      return tool;
    case ttBoth: {
      // The framework's copy is used only if the file really exists. The SDK path is returned
      // without that check, so a tool missing from both places shows up as an SDK path.
      const String framework = ResolveDotNetTool(fw->GetToolPath(tool, ttFramework, FArchitecture));
      if (!framework.empty() && TPathUtils::RegularFileExists(framework)) return framework;
      return ResolveDotNetTool(fw->GetToolPath(tool, ttSDK, FArchitecture));
    }
    default:
      return ResolveDotNetTool(fw->GetToolPath(tool, type, FArchitecture));
  }
}

String TZCDotNetAction::GetStartingDir(const String& executable) { return TPathUtils::ExtractFilePath(executable); }

bool TZCDotNetAction::BeforeGetCommandLine() {
  const String version = GetSDKVersion();
  if (!IsValidSDKVersion(version)) {
    SendMessage(u"The current SDK version (" + version + u") is less than the minimum version required (" +
                    GetMinimumSDKVersion() + u")",
                TStatusTag::Error);
    return false;
  }
  const TZCDotNetToolType type = GetDotNetToolType();
  if (type == ttNone) return true;
  String folder;
  if (type == ttFramework || type == ttBoth) folder = GetFrameWorkPath();
  // For ttBoth the SDK folder counts only when there is no framework folder; either one lets the
  // run go on. This checks folders, not the tool's own file.
  if (type == ttSDK || (type == ttBoth && folder.empty())) folder = GetSDKPath();
  if (!folder.empty()) return true;
  const String shown = version + (FArchitecture == ta64 ? u" 64-bit" : u"");
  const char16_t* kind = type == ttFramework ? u".NET Framework" : type == ttSDK ? u".NET SDK" : u".NET Framework or SDK";
  SendMessage(String(u"The ") + kind + u" version you are trying to use (" + shown +
                  u") is not installed. Change the version in the action properties or the default in the Zelcor "
                  u"Options.",
              TStatusTag::Error);
  return false;
}

bool TZCDotNetAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCExecuteAbstractAction::Validate(error);
  // "None" comes back only when no table entry has an SDK, so this asks whether there is one at
  // all. Whether the chosen version has one is left to BeforeGetCommandLine at run time.
  if (GetDotNetToolType() == ttSDK && GetDefaultSDKVersion() == cDotNetNoVersion) {
    error->AddError(u".NET SDK",
                    u"No .NET SDKs are currently installed. You will need to install at least one .NET Framework "
                    u"SDK in order to use this action.",
                    nullptr);
    result = false;
  }
  return result;
}

void TZCDotNetAction::GetHiddenProperties(TStrings* list) {
  TZCExecuteAbstractAction::GetHiddenProperties(list);
  list->Add(u"SDKVersion");
}

KX_REGISTER_CLASS(TZCDotNetAction, TZCExecuteAbstractAction) {
  c.Property(u"OverrideSDKDefault", &T::FOverrideSDKDefault).Default(false);
  c.Property(u"Architecture", &T::FArchitecture).Default(ta32);
  c.Property(u"SDKVersion", &T::GetSDKVersion, &T::SetSDKVersion);
}

}  // namespace ZCDotNetFrameWork
