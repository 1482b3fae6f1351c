// What the tests of the COM-based user actions share: the fixture server's action classes registered in a
// class store of the test's own, and a world of definitions naming them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.ComAction.h"
#include "Kestrix.Core/Core/Actions/UserActionsTestSupport.h"
#include "RTL/ComObj.h"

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

// One scenario's world of COM definitions, with the fixture server registered in its class store.
struct TComWorld : TUserActionWorld {
  TComWorld() : TUserActionWorld(u"Com") { RegisterComServer(ComActionsLibrary(), false); }

  Ref<IZCUserActionDef> Define(TZCUserActionBaseType base, const String& progID) {
    ++FCount;
    return DefineComAction(Package, u"C" + IntToStr(FCount), base,
                           u"{00000000-0000-4000-8000-0000000001" + IntToStr(10 + FCount) + u"}", progID);
  }
  // With the properties set.
  Ref<TZCComBasedAction> AddAction(const Ref<IZCUserActionDef>& def, const String& description,
                                   std::vector<std::pair<String, String>> properties = {},
                                   const Ref<IZCAction>& parent = nullptr) {
    Ref<TZCComBasedAction> action = AddUserAction<TZCComBasedAction>(def, description, parent);
    for (const auto& [name, value] : properties) action->GetPropertyStore()->Set_ValueAsStringByName(name, value);
    return action;
  }
  // A /bin/sh program in the world's folder.
  String Program(const std::string& body) {
    const std::filesystem::path path = tmp.Path() / "bin" / ("prog" + std::to_string(++FPrograms) + ".sh");
    std::filesystem::create_directories(path.parent_path());
    WriteFileBytes(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return FromUTF8(path.string());
  }

 private:
  Integer FCount = 0;
  Integer FPrograms = 0;
};

}  // namespace Kestrix::Testing
