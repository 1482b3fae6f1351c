/*
 * Checks the manager that supplies the built-in and the environment variables. A manager takes the
 * environment when it is made, so the tests set their environment variables first and create the
 * manager afterwards. Its namespaces serve as originals: a run works on a clone, and a reload puts
 * the manager's values back into that clone. The last test covers the functions that tell
 * protected and reserved names.
 */
#include <gtest/gtest.h>

#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.Windows.h"
#include "Core/Variables/Kestrix.Core.Variables.GlobalNamespaceManager.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::TScopedEnv;

// Gives a fresh manager instead of the shared service, so each test gets one that has seen the
// environment it has just set up.
Ref<TGlobalVariablesNamespaceManager> NewManager() { return Make<TGlobalVariablesNamespaceManager>(); }

// Keeps the order of the namespace, so comparing two results checks the order as well as the
// names.
TStringDynArray Names(const Ref<IVariableNameSpace>& ns) {
  TStringDynArray names;
  for (const Ref<IVariable>& v : ns->Variables()) names.push_back(v->GetName());
  return names;
}

TEST(GlobalNamespaceManager, TheBuiltInVariables) {
  TScopedEnv env;
  // With none of the three set, both program folders fall back to "/usr", which the table below
  // expects whatever the machine has defined.
  env.Unset("ProgramW6432").Unset("ProgramFiles").Unset("ProgramFiles(x86)");
  const Ref<IVariableNameSpace> app = NewManager()->GetSystemVariableNamespace();
  EXPECT_EQ(u"Application", app->GetName());
  EXPECT_EQ(TVariableScope::vtSystem, app->GetNameSpaceScope());
  EXPECT_EQ(29, app->GetCount());
  const struct {
    const char16_t* Name;
    Variant Value;
  } values[] = {
      {u"SYSDIR", Variant(String(u"/usr/bin"))},
      {u"DOSCMD", Variant(String(u"/bin/sh"))},
      {u"IS64BITOS", Variant(true)},
      {u"PROGRAMFILESX64", Variant(String(u"/usr"))},
      {u"PROGRAMFILESX86", Variant(String(u"/usr"))},
      {u"ISINCLUDEDPROJECT", Variant(false)},
      {u"ISINTERACTIVE", Variant(true)},
      {u"RUNTYPE", Variant(0)},
      {u"LUMACRONDIR", Variant(TPathUtils::GetAppPath())},
      {u"PROJECTDIR", Variant(String())},
      {u"LMISELEVATED", Variant(TWindowsUtils::IsElevated() ? -1 : 0)},
      {u"LMVERSION", Variant(String(u"5.0.0.0"))},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(StringToUTF8(v.Name));
    const Ref<IVariable> var = app->GetVariable(v.Name);
    ASSERT_TRUE(var);
    const Variant value = var->GetAsVariant();
    // The type is compared as well as the text, since the number 0 and the string "0" would look
    // the same as text.
    EXPECT_EQ(VarType(v.Value), VarType(value));
    EXPECT_EQ(VarToStr(v.Value), VarToStr(value));
  }
  EXPECT_EQ(u"System", app->GetVariable(u"SYSDIR")->GetGroupName());
  EXPECT_EQ(u"", app->GetVariable(u"DOSCMD")->GetGroupName());
  EXPECT_EQ(u"The Windows System Directory, eg. \"D:\\WINNT\\System32\"", app->GetVariable(u"SYSDIR")->GetComment());
  EXPECT_EQ(u"Boolean - True if the current project is being run as a child project via the \"Include Lumacron "
            u"Project\" action",
            app->GetVariable(u"ISINCLUDEDPROJECT")->GetComment());
  EXPECT_EQ(app->GetVariable(u"PROJECTFILE")->GetComment(), app->GetVariable(u"LMPROJECTFILE")->GetComment());
  EXPECT_EQ(TVariableScope::vtSystem, app->GetVariable(u"LMSTARTINGDIR")->GetVariableScope());
}

// The 64-bit folder takes ProgramW6432, then ProgramFiles, then "/usr"; the 32-bit one takes
// ProgramFiles(x86) before ProgramFiles. In the last row only the x86 variable is set, and the
// 64-bit folder does not borrow it but becomes "/usr".
TEST(GlobalNamespaceManager, ProgramFolders) {
  const struct {
    const char* W6432;
    const char* ProgramFiles;
    const char* X86;
    const char16_t* X64Value;
    const char16_t* X86Value;
  } cases[] = {
      {"/w64", "/pf", "/x86", u"/w64", u"/x86"},
      {nullptr, "/pf", nullptr, u"/pf", u"/pf"},
      {nullptr, nullptr, "/x86", u"/usr", u"/x86"},
  };
  for (const auto& c : cases) {
    TScopedEnv env;
    // A null value means the variable is removed, which is not the same as setting it to an empty
    // string.
    auto set = [&](const char* name, const char* value) {
      if (value)
        env.Set(name, value);
      else
        env.Unset(name);
    };
    set("ProgramW6432", c.W6432);
    set("ProgramFiles", c.ProgramFiles);
    set("ProgramFiles(x86)", c.X86);
    const Ref<IVariableNameSpace> app = NewManager()->GetSystemVariableNamespace();
    EXPECT_EQ(c.X64Value, app->GetVariable(u"PROGRAMFILESX64")->GetAsString());
    EXPECT_EQ(c.X86Value, app->GetVariable(u"PROGRAMFILESX86")->GetAsString());
  }
}

TEST(GlobalNamespaceManager, TheEnvironmentIsTakenAtTheStart) {
  TScopedEnv env;
  env.Set("LUMACRON_I20_KEPT", "start").Set("lumacron_i20_case", "lower").Set("LUMACRON_I20_CASE", "upper");
  // Has to come after the values above are set and before they are changed below, since this is
  // the moment the start values are taken.
  const Ref<TGlobalVariablesNamespaceManager> manager = NewManager();
  const Ref<IVariableNameSpace> environment = manager->GetEnvironmentVariableNamespace();
  EXPECT_EQ(u"Environment", environment->GetName());
  EXPECT_EQ(TVariableScope::vtEnvironment, environment->GetNameSpaceScope());
  const Ref<IVariable> kept = environment->GetVariable(u"LUMACRON_I20_KEPT");
  ASSERT_TRUE(kept);
  EXPECT_EQ(u"Environment", kept->GetGroupName());
  EXPECT_EQ(TVariableType::btString, kept->GetVariableType());
  // Names that differ only in case share one variable: the later entry of the block wins.
  const String laterName = [&] {
    // The order of the two entries in the environment is not fixed, so the expected name is worked
    // out here: each match, with case ignored, replaces the one before, and the last one stays.
    String later;
    for (const String& entry : manager->EnvironmentStartValues())
      if (StartsText(u"lumacron_i20_case=", entry)) later = entry.substr(0, entry.find(u'='));
    return later;
  }();
  EXPECT_EQ(laterName, environment->GetVariable(u"lumacron_i20_case")->GetName());

  // Made later: not listed; changed later: back to its start value on a reload.
  env.Set("LUMACRON_I20_NEW", "new").Set("LUMACRON_I20_KEPT", "changed");
  EXPECT_FALSE(environment->GetVariable(u"LUMACRON_I20_NEW"));
  const Ref<IVariableNameSpace> run = environment->ThreadSafeClone();
  // Works on the process environment too: the changed variable is set back to "start", while one
  // that was not there at the start is left alone and does not enter the namespace.
  manager->ReloadEnvironmentVariables(run);
  EXPECT_EQ(u"start", TProcessEnvironment::Get(u"LUMACRON_I20_KEPT"));
  EXPECT_EQ(u"new", TProcessEnvironment::Get(u"LUMACRON_I20_NEW"));
  EXPECT_TRUE(run->GetVariable(u"LUMACRON_I20_KEPT"));
  // The clone holds its own variable objects, so a change made during a run does not reach the
  // original.
  EXPECT_NE(kept.get(), run->GetVariable(u"LUMACRON_I20_KEPT").get());
  EXPECT_EQ(environment->GetCount(), run->GetCount());
}

TEST(GlobalNamespaceManager, RunsWorkOnClones) {
  const Ref<IGlobalVariableNameSpaceManager> manager = TCoreGlobalVariableNamespaceManager::Service();
  // The service gives the same manager on each call, so what one caller reads is shared with the
  // others.
  EXPECT_EQ(manager, TCoreGlobalVariableNamespaceManager::Service());
  const Ref<IVariableNameSpace> app = manager->GetSystemVariableNamespace();
  const Ref<IVariableNameSpace> run = app->ThreadSafeClone();
  // Changes the clone only: it reads 3 while the manager's own namespace still reads 0.
  run->SetVariableValue(u"ERRORCOUNT", Variant(3));
  EXPECT_EQ(3, run->GetVariableValue(u"ERRORCOUNT").AsInteger());
  EXPECT_EQ(0, app->GetVariableValue(u"ERRORCOUNT").AsInteger());
  // A reload puts the manager's values back.
  manager->ReloadSystemVariables(run);
  EXPECT_EQ(0, run->GetVariableValue(u"ERRORCOUNT").AsInteger());
  EXPECT_EQ(Names(app), Names(run));
  // The same thread takes the lock twice, so it must be re-entrant; otherwise the second call
  // would hang. Each Lock has its own Unlock.
  manager->Lock();
  manager->Lock();
  manager->Unlock();
  manager->Unlock();
}

// Both functions ignore case, as "errorcount" and "LmRunErrors" show, and match whole names:
// "ERRORCOUNTS" and "Projects" are one letter too long. An empty name is neither protected nor
// reserved.
TEST(GlobalNamespaceManager, ProtectedNamesAndReservedWords) {
  for (const char16_t* name : {u"RUNTYPE", u"LUMACRONDIR", u"PROJECTDIR", u"LMPROJECT", u"PROJECTFILE",
                               u"PROJECTFILENAME", u"IGNOREDERRORS", u"errorcount", u"PROJECTEXT", u"LmRunErrors",
                               u"LMIGNOREDRUNERRORS"})
    EXPECT_TRUE(IsProtectedVariable(name)) << StringToUTF8(name);
  for (const char16_t* name : {u"SYSDIR", u"IS64BITOS", u"LMVERSION", u"ERRORCOUNTS", u""})
    EXPECT_FALSE(IsProtectedVariable(name)) << StringToUTF8(name);
  for (const char16_t* name : {u"Environment", u"APPLICATION", u"project", u"LOCAL"})
    EXPECT_TRUE(IsReservedWord(name)) << StringToUTF8(name);
  for (const char16_t* name : {u"Projects", u"System", u""}) EXPECT_FALSE(IsReservedWord(name)) << StringToUTF8(name);
}

}  // namespace
}  // namespace Kestrix
