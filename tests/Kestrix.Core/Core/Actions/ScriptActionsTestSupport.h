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

// The definition-script forms of the two languages the tests write.
struct TScriptDialect {
  String Language;
  bool IsVB() const { return Language == u"VBScript"; }
  // The body that answers value: JScript returns it, VBScript assigns it to the function's name.
  String Answer(const String& function, const String& value) const {
    return IsVB() ? function + u" = " + value : u"return " + value + u";";
  }
  // A statement sending the text expression as an information message.
  String Log(const String& expression) const {
    return IsVB() ? u"Context.SendLogMessage " + expression + u", 0"
                  : u"Context.SendLogMessage(" + expression + u", 0);";
  }
  // The parts joined as one text.
  String Cat(std::initializer_list<String> parts) const {
    String text;
    for (const String& part : parts) text += (text.empty() ? u"" : (IsVB() ? u" & " : u" + ")) + part;
    return text;
  }
  String True() const { return IsVB() ? u"True" : u"true"; }
  String False() const { return IsVB() ? u"False" : u"false"; }
  // The statements on lines of their own.
  String Lines(std::initializer_list<String> statements) const {
    String text;
    for (const String& s : statements) text += (text.empty() ? u"" : u"\r\n") + s;
    return text;
  }
};

inline const TScriptDialect cJScript{u"JavaScript"};
inline const TScriptDialect cVBScript{u"VBScript"};

// A /bin/sh program in the world's folder, and an execute-program definition that runs it.
struct TProgramWorld : TScriptWorld {
  // exePath: what GetExecutablePath returns, as a literal of both languages; by default the program's path.
  // environment: the GetEnvironmentBlock body, by default one answering true.
  explicit TProgramWorld(const std::string& body, bool live = false, const String& exePath = String(),
                         const String& environment = String(), const TScriptDialect& d = cJScript) {
    Program = tmp.Path() / "bin" / "prog.sh";
    std::filesystem::create_directories(Program.parent_path());
    WriteFileBytes(Program, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(Program, std::filesystem::perms::owner_all);
    const String path = exePath.empty() ? u"\"" + FromUTF8(Program.string()) + u"\"" : exePath;
    const String result = d.IsVB() ? u"(iRes = 0)" : u"iRes == 0";
    Def = Define(TZCUserActionBaseType::ExecuteProgramAction,
                 {{u"GetExecutablePath", d.Answer(u"GetExecutablePath", path)},
                  {u"GetStartDir", d.Answer(u"GetStartDir", u"\"\"")},
                  {u"GetEnvironmentBlock",
                   environment.empty() ? d.Answer(u"GetEnvironmentBlock", d.True()) : environment},
                  {u"GetCommandLine", d.Answer(u"GetCommandLine", d.True())},
                  {u"BeforeExecute",
                   live ? d.Lines({u"LiveCapture = " + d.True(), d.Answer(u"BeforeExecute", d.True())})
                        : d.Answer(u"BeforeExecute", d.True())},
                  {u"OnStdOut", d.Log(d.Cat({u"\"out[\"", u"Data", u"\"]\""}))},
                  {u"OnStdErr", d.Log(d.Cat({u"\"err[\"", u"Data", u"\"]\""}))},
                  {u"OnInterpretResult", d.Answer(u"OnInterpretResult", result)},
                  {u"OnSuccess", d.Lines({d.Log(d.Cat({u"\"ok \"", u"iRes"})), d.Answer(u"OnSuccess", d.True())})},
                  {u"OnFailure",
                   d.Lines({d.Log(d.Cat({u"\"failed \"", u"iRes"})), d.Answer(u"OnFailure", d.False())})}},
                 d.Language);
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
