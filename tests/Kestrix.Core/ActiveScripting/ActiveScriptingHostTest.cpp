#include <gtest/gtest.h>

#include <fstream>

#include "ActiveScripting/Kestrix.ActiveScript.UseUnitParser.h"
#include "ActiveScripting/Kestrix.ActiveScripting.Global.h"
#include "ActiveScripting/Kestrix.ActiveScripting.ScriptSite.h"
#include "ActiveScripting/Kestrix.ActiveScripting.h"
#include "Kestrix.Core/ActiveScripting/ActiveScriptTestSupport.h"
#include "RTL/Classes.h"

namespace Kestrix::Testing {
namespace {

std::vector<String> ScriptItemNames(const std::vector<TScriptItem>& items) {
  std::vector<String> names;
  for (const auto& i : items) names.push_back(i.Name);
  return names;
}

class ActiveScriptHost : public ::testing::Test {
 protected:
  ActiveScriptHost() { Host.SetBackendFactory(FakeBackendFactory(Log)); }
  TBackendLog Log;
  TKestrixActiveScriptingEngine Host;
};

TEST_F(ActiveScriptHost, ItemsAtOpenWhileOpenAndAfterClose) {
  Ref<IDispatch> a = Make<TScriptProbe>(), b = Make<TScriptProbe>();
  Host.AddItem(u"First", a, true);
  Host.SetScriptText(u"var x = 1;");
  Host.SetActive(true);
  ASSERT_EQ(1u, Log.Opens.size());
  EXPECT_EQ(u"var x = 1;\r\n", Log.Opens[0].Text);
  const auto& items = Log.Opens[0].Items;
  const std::vector<String> names = ScriptItemNames(items);
  // Items added while closed come first, then the site's own, in the system's order.
  const std::vector<String> head{u"First", u"@@@", u"LMConstants", u"@@@@", u"@@@@@"};
  ASSERT_GE(names.size(), head.size());
  EXPECT_EQ(head, std::vector<String>(names.begin(), names.begin() + 5));
  EXPECT_TRUE(items[0].Global);
  EXPECT_TRUE(items[1].Global);
  EXPECT_FALSE(items[2].Global);
  EXPECT_TRUE(items[3].UserVariables && items[3].Global);
  EXPECT_EQ(1, std::count(names.begin(), names.end(), String(u"First")));

  // While open an item reaches the back-end at once; a removal waits for the close.
  Host.AddItem(u"Second", b, false);
  EXPECT_EQ(std::vector<String>{u"Second"}, Log.Added);
  Host.RemoveItem(u"First");
  EXPECT_EQ(0, Log.Closes);

  // A new text closes and reopens: what AddItem gave is gone, the site's own items come back.
  Host.SetScriptText(u"var x = 2;");
  ASSERT_EQ(2u, Log.Opens.size());
  EXPECT_EQ(1, Log.Closes);
  const auto reopened = ScriptItemNames(Log.Opens[1].Items);
  EXPECT_EQ(u"@@@", reopened.front());
  EXPECT_EQ(reopened.end(), std::find(reopened.begin(), reopened.end(), String(u"Second")));
  // The same text again changes nothing.
  Host.SetScriptText(u"var x = 2;");
  EXPECT_EQ(2u, Log.Opens.size());
  Host.Reset();
  EXPECT_FALSE(Host.GetActive());
  EXPECT_EQ(u"", Host.GetScriptText());
}

TEST_F(ActiveScriptHost, CallsErrorsAndFlags) {
  struct TSeen {
    Integer Char, Line;
    String Source;
  };
  std::vector<TSeen> seen;
  Host.OnError = [&](const TScriptErrorInfo& e, Integer c, Integer l, bool& handled) {
    seen.push_back({c, l, e.Source});
    handled = true;
  };
  Log.Defined = {u"Known"};
  Variant result = Variant(5);
  // A name the script does not define calls nothing and is no error.
  Host.CallNoParamsMethod(u"Unknown", result);
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_FALSE(Host.RunFailed());
  EXPECT_TRUE(seen.empty());
  Host.CallNoParamsMethod(u"Known", result);
  EXPECT_EQ(Variant(u"called"), result);

  // The owner sees 1-based numbers; an unknown character is 0.
  Log.OnCall = [](const TScriptErrorCallback& report) {
    report({u"JavaScript runtime error", u"bad", 2, 7});
    report({u"JavaScript runtime error", u"worse", 4, -1});
  };
  Host.CallNoParamsMethod(u"Known", result);
  EXPECT_TRUE(Host.RunFailed());
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(8, seen[0].Char);
  EXPECT_EQ(3, seen[0].Line);
  EXPECT_EQ(0, seen[1].Char);
  EXPECT_EQ(5, seen[1].Line);
  // A new call starts with the flag clear.
  Log.OnCall = nullptr;
  Host.CallNoParamsMethod(u"Known", result);
  EXPECT_FALSE(Host.RunFailed());
  EXPECT_FALSE(Host.Running());

  // A syntax check: line 1-based and character 0-based to the caller, both 1-based to the owner.
  Log.SyntaxOk = false;
  Log.SyntaxError = {u"JavaScript compilation error", u"SyntaxError: x", 2, 4};
  seen.clear();
  Integer line = 0, ch = 0;
  String message;
  EXPECT_FALSE(Host.CheckSyntax(u"a\nb\nc(", line, ch, message));
  EXPECT_EQ(3, line);
  EXPECT_EQ(4, ch);
  EXPECT_EQ(u"SyntaxError: x", message);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(5, seen[0].Char);
  EXPECT_EQ(3, seen[0].Line);
}

TEST_F(ActiveScriptHost, DebuggingIsSilentlyOff) {
  EXPECT_FALSE(GetPDM());
  EXPECT_FALSE(GetDebugApplication());
  Host.SetDisableDebugger(false);
  Host.SetActive(true);
  TKestrixActiveScriptSite site(nullptr);
  Ref<IInterface> out;
  EXPECT_EQ(E_FAIL, site.GetDocumentContextFromPosition(0, 0, 1, out));
  EXPECT_EQ(E_FAIL, site.GetApplication(out));
  EXPECT_EQ(E_FAIL, site.GetRootApplicationNode(out));
  bool enter = true, callOnError = false;
  EXPECT_EQ(S_OK, site.OnScriptErrorDebug(enter, callOnError));
  EXPECT_FALSE(enter);
  EXPECT_TRUE(callOnError);
  EXPECT_EQ(0u, site.SourceContext());
}

// ---- Include lines ----------------------------------------------------------------------------------------

TEST(UseUnitParser, NamesOfIncludeLines) {
  struct TCase {
    const char16_t* Language;
    const char16_t* Text;
    std::vector<String> Names;
  };
  const TCase cases[] = {
      {u"VBScript", u"'USEUNIT C:\\Scripts\\lib.vbs\r\nx = 1", {u"C:\\Scripts\\lib.vbs"}},
      {u"VBScript", u"' USEUNIT lib.vbs\r\n'useunit lib.vbs\r\n  'USEUNIT lib.vbs", {}},
      {u"VBScript", u"//USEUNIT lib.js", {}},
      {u"JavaScript", u"//USEUNIT \"/tmp/my dir/lib.js\" and more", {u"/tmp/my dir/lib.js"}},
      {u"JavaScript", u"//USEUNIT \"/tmp/unterminated.js", {u"/tmp/unterminated.js"}},
      // Unquoted names keep "/" and "-": a Linux path is whole.
      {u"JavaScript", u"//USEUNIT /opt/lib-1/a_b.js more words", {u"/opt/lib-1/a_b.js"}},
      {u"JavaScript", u"//USEUNIT a.js\r\n//USEUNIT a.js", {u"a.js", u"a.js"}},
      {u"jscript", u"//USEUNIT   spaced.js  ", {u"spaced.js"}},
  };
  for (const auto& c : cases) {
    TStringList lines;
    lines.SetText(c.Text);
    TStringList names;
    TUseUnitParser(&lines, c.Language).GetUsedUnits(&names);
    std::vector<String> got;
    for (Integer i = 0; i < names.Count(); ++i) got.push_back(names[i]);
    EXPECT_EQ(c.Names, got) << StringToUTF8(c.Text);
  }
  EXPECT_EQ(u"'", TUseUnitParser::GetComment(u"vbscript"));
  EXPECT_EQ(u"//", TUseUnitParser::GetComment(u"JavaScript"));
}

TEST_F(ActiveScriptHost, IncludedFilesAreAppendedOnce) {
  TempDir dir;
  const std::string lib = dir.Str() + "/lib-1.js";
  std::ofstream(lib) << "function fromLib() {}\n//USEUNIT " << dir.Str() << "/missing.js\n";
  const String name = FromUTF8(lib);
  Host.SetScriptText(u"//USEUNIT " + name + u"\r\nvar a;\r\n//USEUNIT \"" + name + u"\"");
  Host.SetActive(true);
  ASSERT_EQ(1u, Log.Opens.size());
  // The include lines stay; each named file follows its marker line; its own include lines are not followed.
  const String marker = u"//USEUNIT " + name;
  const String block = u"\r\n" + marker + u"\r\nfunction fromLib() {}\r\n//USEUNIT " + FromUTF8(dir.Str()) +
                       u"/missing.js\r\n";
  EXPECT_EQ(u"//USEUNIT " + name + u"\r\nvar a;\r\n//USEUNIT \"" + name + u"\"\r\n" + block + block,
            Log.Opens[0].Text);

  Host.SetActive(false);
  Host.SetScriptText(u"//USEUNIT " + FromUTF8(dir.Str()) + u"/none.js");
  try {
    Host.SetActive(true);
    FAIL() << "opened";
  } catch (const Exception& e) {
    EXPECT_EQ(u"Unabled to load file : " + FromUTF8(dir.Str()) + u"/none.js", e.Message());
  }
  EXPECT_FALSE(Host.GetActive());
}

}  // namespace
}  // namespace Kestrix::Testing
