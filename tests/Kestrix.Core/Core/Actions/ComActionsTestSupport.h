// What the tests of the COM-based user actions share: the fixture server's action classes registered in a
// class store of the test's own, a package of definitions naming them, and a run world to place the actions in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.ActionDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.ComAction.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Kestrix.Core/Core/Actions/FlowActionsTestSupport.h"
#include "Kestrix.Core/Core/PropertySets/PropertySetsTestSupport.h"
#include "RTL/ComObj.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

inline String ComActionsLibrary() { return FromUTF8(LUMACRON_TEST_COMSERVER_DIR "/TestActions.so"); }

// A COM definition of that kind and ProgID in the package, with the properties the fixture classes read.
inline Ref<IZCUserActionDef> DefineComAction(const Ref<IZCUserActionPackageDef>& package, const String& name,
                                             TZCUserActionBaseType base, const String& id, const String& progID) {
  Ref<IZCUserActionDef> def = package->NewAction(name);
  def->SetActionImplType(TZCUserActionImplType::atComObject);
  def->SetBaseType(base);
  def->RebuildScripts();
  def->SetActionID(id);
  def->SetSerializeAs(u"c." + name);
  def->SetProgID(progID);
  for (const char16_t* property : {u"Mode", u"Marker", u"Exe", u"Flags", u"Items", u"Variable"})
    def->NewProperty(property, TZCUserActionPropertyType::ptString, false);
  def->NewProperty(u"Answer", TZCUserActionPropertyType::ptBoolean, false)->SetDefaultValue(u"True");
  def->NewProperty(u"FailIfNoIterations", TZCUserActionPropertyType::ptBoolean, false)->SetDefaultValue(u"False");
  def->NewProperty(u"Wait", TZCUserActionPropertyType::ptInteger, false)->SetDefaultValue(u"0");
  return def;
}

// One scenario's world; a table test makes one per row.
struct TComWorld {
  TComWorld() {
    env.Set("LUMACRON_APPDATA", (tmp.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (tmp.Path() / "common").string())
        .Set("XDG_RUNTIME_DIR", tmp.Str());
    std::filesystem::create_directories(tmp.Path() / "defs");
    FSavedKinds = {CustomActionClasses[0], CustomActionClasses[1], CustomActionClasses[2], CustomActionClasses[3]};
    InitCustomActionServices();
    RegisterComServer(ComActionsLibrary(), false);
    Package = TCustomActionPackageDef::NewActionPackageDef(u"Com");
  }
  ~TComWorld() {
    for (size_t i = 0; i < 4; ++i) CustomActionClasses[i] = FSavedKinds[i];
  }

  Ref<IZCUserActionDef> Define(TZCUserActionBaseType base, const String& progID) {
    ++FCount;
    return DefineComAction(Package, u"C" + IntToStr(FCount), base,
                           u"{00000000-0000-4000-8000-0000000001" + IntToStr(10 + FCount) + u"}", progID);
  }

  // Writes the package and loads it: the definitions become action types.
  void Load() {
    const String file = FromUTF8((tmp.Path() / "defs" / "com.pkg").string());
    ASSERT_TRUE(Package->SaveToFile(file, false));
    ASSERT_TRUE(Services->LoadPackages(FromUTF8((tmp.Path() / "defs").string()), false, file, false));
  }

  // An action of the definition in the run world's list (under parent, else at the root), with properties.
  Ref<TZCComBasedAction> AddAction(const Ref<IZCUserActionDef>& def, const String& description,
                                   std::vector<std::pair<String, String>> properties = {},
                                   const Ref<IZCAction>& parent = nullptr) {
    Ref<TZCComBasedAction> action = AddFlowAction<TZCComBasedAction>(W, description, parent);
    action->SetActionTypeID(def->GetActionID());
    EXPECT_TRUE(action->GetIsValid());
    for (const auto& [name, value] : properties) action->GetPropertyStore()->Set_ValueAsStringByName(name, value);
    return action;
  }
  // The status texts of one tag, " | " between.
  String Texts(TStatusTag tag) { return JoinTexts(StatusTexts(W, tag), u" | "); }
  // A /bin/sh program in the world's folder.
  String Program(const std::string& body) {
    const std::filesystem::path path = tmp.Path() / "bin" / ("prog" + std::to_string(++FPrograms) + ".sh");
    std::filesystem::create_directories(path.parent_path());
    WriteFileBytes(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return FromUTF8(path.string());
  }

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
  Integer FCount = 0;
  Integer FPrograms = 0;
};

}  // namespace Kestrix::Testing
