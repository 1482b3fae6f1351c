// What the tests of the script-based user actions share: a world of JScript action definitions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.ActionDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Kestrix.Core.Actions.ScriptBasedAction.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Kestrix.Core/Core/Actions/UserActionsTestSupport.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// One definition script: its name and body.
struct TScriptBody {
  const char16_t* Name;
  String Text;
};

// A script definition of that base kind in the package, its scripts given the bodies (the others keep their
// default text), with the store properties the tests read: Src ("from-store"), Exe, and the iterator's
// Variable and FailIfNoIterations.
inline Ref<IZCUserActionDef> DefineScriptAction(const Ref<IZCUserActionPackageDef>& package, const String& name,
                                                TZCUserActionBaseType base, const String& id,
                                                const std::vector<TScriptBody>& scripts,
                                                const String& language = u"JavaScript") {
  Ref<IZCUserActionDef> def = package->NewAction(name);
  def->SetActionImplType(TZCUserActionImplType::atScript);
  def->SetScriptLanguage(language);
  def->SetBaseType(base);
  def->RebuildScripts();  // the base kind may be the one the definition had
  def->SetActionID(id);
  def->SetSerializeAs(u"t." + name);
  def->NewProperty(u"Src", TZCUserActionPropertyType::ptString, false)->SetDefaultValue(u"from-store");
  for (const char16_t* property : {u"Variable", u"Exe"})
    def->NewProperty(property, TZCUserActionPropertyType::ptString, false);
  def->NewProperty(u"FailIfNoIterations", TZCUserActionPropertyType::ptBoolean, false)->SetDefaultValue(u"False");
  for (const TScriptBody& s : scripts) {
    Ref<IZCUserScriptDef> script = def->FindScript(s.Name, false);
    EXPECT_TRUE(script) << StringToUTF8(s.Name);
    if (script) script->SetScript(s.Text);
  }
  return def;
}

// One scenario's world of script definitions.
struct TScriptWorld : TUserActionWorld {
  TScriptWorld() : TUserActionWorld(u"Scripted") {}

  Ref<IZCUserActionDef> Define(TZCUserActionBaseType base, const std::vector<TScriptBody>& scripts,
                               const String& language = u"JavaScript") {
    ++FCount;
    return DefineScriptAction(Package, u"A" + IntToStr(FCount), base,
                              u"{00000000-0000-4000-8000-0000000000" + IntToStr(10 + FCount) + u"}", scripts, language);
  }
  Ref<TZCScriptBasedAction> AddAction(const Ref<IZCUserActionDef>& def, const String& description,
                                      const Ref<IZCAction>& parent = nullptr) {
    return AddUserAction<TZCScriptBasedAction>(def, description, parent);
  }
  static void SetProperty(TZCScriptBasedAction* action, const String& name, const String& value) {
    action->GetPropertyStore()->Set_ValueAsStringByName(name, value);
  }

 private:
  Integer FCount = 0;
};

// A /bin/sh program in the world's folder, and an execute-program definition that runs it.
struct TProgramWorld : TScriptWorld {
  // exePath: what GetExecutablePath returns, as script text; by default the program's path.
  explicit TProgramWorld(const std::string& body, bool live = false, const String& exePath = String(),
                         const String& environment = u"return true;") {
    Program = tmp.Path() / "bin" / "prog.sh";
    std::filesystem::create_directories(Program.parent_path());
    WriteFileBytes(Program, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(Program, std::filesystem::perms::owner_all);
    const String path = exePath.empty() ? u"\"" + FromUTF8(Program.string()) + u"\"" : exePath;
    Def = Define(TZCUserActionBaseType::ExecuteProgramAction,
                 {{u"GetExecutablePath", u"return " + path + u";"},
                  {u"GetStartDir", u"return \"\";"},
                  {u"GetEnvironmentBlock", environment},
                  {u"GetCommandLine", u"return true;"},
                  {u"BeforeExecute", live ? u"LiveCapture = true; return true;" : u"return true;"},
                  {u"OnStdOut", u"Context.SendLogMessage(\"out[\" + Data + \"]\", 0);"},
                  {u"OnStdErr", u"Context.SendLogMessage(\"err[\" + Data + \"]\", 0);"},
                  {u"OnInterpretResult", u"return iRes == 0;"},
                  {u"OnSuccess", u"Context.SendLogMessage(\"ok \" + iRes, 0); return true;"},
                  {u"OnFailure", u"Context.SendLogMessage(\"failed \" + iRes, 0); return false;"}});
  }
  Ref<TZCScriptBasedAction> Run() {
    Load();
    Ref<TZCScriptBasedAction> act = AddAction(Def, u"act");
    RunList(W);
    return act;
  }
  std::filesystem::path Program;
  Ref<IZCUserActionDef> Def;
};

}  // namespace Kestrix::Testing
