// What the user-action benchmarks share: their package saved and loaded by the process's package service, and
// the execute context their reference side hands to user code, over the same action and store.
#pragma once

#include <filesystem>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.ActionDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"

namespace Kestrix::Bench {

// A standard action of that kind, named and stored as given, in a new package.
inline Ref<IZCUserActionDef> NewBenchActionDef(Ref<IZCUserActionPackageDef>& package, const String& name,
                                               TZCUserActionImplType kind, const String& id,
                                               const String& serializeAs) {
  package = TCustomActionPackageDef::NewActionPackageDef(u"Bench");
  Ref<IZCUserActionDef> def = package->NewAction(name);
  def->SetActionImplType(kind);
  def->SetBaseType(TZCUserActionBaseType::StandardAction);
  def->RebuildScripts();
  def->SetActionID(id);
  def->SetSerializeAs(serializeAs);
  return def;
}

// Saves the package in folder, loads it and answers the definition of id (none when it did not load).
inline Ref<IZCUserActionDef> LoadBenchPackage(const Ref<IZCUserActionPackageDef>& package,
                                              const std::filesystem::path& folder, const String& id) {
  const String file = FromUTF8((folder / "bench.pkg").string());
  package->SaveToFile(file, false);
  TCoreCustomActions::Services()->LoadPackages(FromUTF8(folder.string()), false, file, false);
  return TCoreCustomActions::Services()->GetActionDef(id);
}

inline Ref<ICustomActionExecuteContext> BenchExecuteContext(TZCBaseUserAction* action) {
  Ref<ICustomActionExecuteContext> context = CoCustomActionExecuteContext::Create();
  Supports<ICustomActionContextBuilder>(context)->SetContext(
      Ref<IActionInfoPrivate>(New<TZCUserActionInfo>(action, action->GetPropertyStore())),
      action->GetPropertyStore(), nullptr, nullptr, nullptr);
  return context;
}

}  // namespace Kestrix::Bench
