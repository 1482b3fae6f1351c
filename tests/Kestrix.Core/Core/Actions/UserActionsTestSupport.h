// What the tests of each kind of user action share: a world of the test's own folders, a package of
// definitions written by the package writer and loaded by a package service of the test's own, and a run
// world to place the actions in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.ActionDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Kestrix.Core/Core/Actions/FlowActionsTestSupport.h"
#include "Kestrix.Core/Core/PropertySets/PropertySetsTestSupport.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// One scenario's world; a table test makes one per row.
struct TUserActionWorld {
  explicit TUserActionWorld(const String& packageName) {
    env.Set("LUMACRON_APPDATA", (tmp.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (tmp.Path() / "common").string())
        .Set("XDG_RUNTIME_DIR", tmp.Str());
    std::filesystem::create_directories(tmp.Path() / "defs");
    FSavedKinds = {CustomActionClasses[0], CustomActionClasses[1], CustomActionClasses[2], CustomActionClasses[3]};
    InitCustomActionServices();
    Package = TCustomActionPackageDef::NewActionPackageDef(packageName);
  }
  ~TUserActionWorld() {
    for (size_t i = 0; i < 4; ++i) CustomActionClasses[i] = FSavedKinds[i];
  }

  // Writes the package and loads it: the definitions become action types.
  void Load() {
    const String file = FromUTF8((tmp.Path() / "defs" / "package.pkg").string());
    ASSERT_TRUE(Package->SaveToFile(file, false));
    ASSERT_TRUE(Services->LoadPackages(FromUTF8((tmp.Path() / "defs").string()), false, file, false));
  }
  // An action of the definition in the run world's list (under parent, else at the root).
  template <class T>
  Ref<T> AddUserAction(const Ref<IZCUserActionDef>& def, const String& description, const Ref<IZCAction>& parent) {
    Ref<T> action = AddFlowAction<T>(W, description, parent);
    action->SetActionTypeID(def->GetActionID());
    EXPECT_TRUE(action->GetIsValid());
    return action;
  }
  // The status texts of one tag, " | " between.
  String Texts(TStatusTag tag) { return JoinTexts(StatusTexts(W, tag), u" | "); }

  TempDir tmp;
  TScopedEnv env;
  Ref<ICoreActionService> Actions = NewCoreActionService();
  TCoreIoC::TScopedOverride<ICoreActionService> ActionsInstalled{true, [a = Actions] { return a; }};
  TSerializationRegistry::TScopedRegistrations Serialization;
  TScopedPropertySetTypes PropertySets;
  Ref<IZCCustomActionServices> Services = NewCustomActionServices();
  TCoreIoC::TScopedOverride<IZCCustomActionServices> ServicesInstalled{true, [s = Services] { return s; }};
  Ref<IZCUserActionPackageDef> Package;
  TRunWorld W;

 private:
  std::vector<TZCUserActionClass> FSavedKinds;
};

}  // namespace Kestrix::Testing
