#include <gtest/gtest.h>

#include <fstream>

#include "ActiveScripting/Kestrix.ActiveScript.UseUnitParser.h"
#include "ActiveScripting/Kestrix.ActiveScripting.Global.h"
#include "ActiveScripting/Kestrix.ActiveScripting.ScriptSite.h"
#include "ActiveScripting/Kestrix.ActiveScripting.h"
#include "Kestrix.Core/ActiveScripting/ActiveScriptTestSupport.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Registry.h"
#include "RTL/Classes.h"

namespace Kestrix::Testing {
namespace {

std::vector<String> ScriptItemNames(const std::vector<TScriptItem>& items) {
  std::vector<String> names;
  for (const auto& i : items) names.push_back(i.Name);
  return names;
}

// A language the host runs and what its texts look like; every case runs in each.
struct THostDialect {
  const char16_t* Language;
  const char16_t* First;   // a statement
  const char16_t* Second;  // another
  const char16_t* RuntimeError;
  const char16_t* CompileError;
  const char16_t* Include;  // the include prefix
};
const THostDialect cHostDialects[] = {
    {u"JavaScript", u"var x = 1;", u"var x = 2;", u"JavaScript runtime error", u"JavaScript compilation error",
     u"//USEUNIT "},
    {u"VBScript", u"x = 1", u"x = 2", u"VBScript runtime error", u"VBScript compilation error", u"'USEUNIT "},
};

void PrintTo(const THostDialect& d, std::ostream* os) { *os << StringToUTF8(d.Language); }

class ActiveScriptHost : public ::testing::TestWithParam<THostDialect> {
 protected:
  ActiveScriptHost() : D(GetParam()) {
    Host.SetBackendFactory(FakeBackendFactory(Log));
    Host.SetLanguage(D.Language);
  }
  // The dialect of the other language.
  const THostDialect& Other() const {
    return String(cHostDialects[0].Language) == D.Language ? cHostDialects[1] : cHostDialects[0];
  }
  const THostDialect D;
  TBackendLog Log;
  TKestrixActiveScriptingEngine Host;
};

INSTANTIATE_TEST_SUITE_P(Languages, ActiveScriptHost, ::testing::ValuesIn(cHostDialects),
                         [](const ::testing::TestParamInfo<THostDialect>& info) {
                           return StringToUTF8(info.param.Language);
                         });

TEST_P(ActiveScriptHost, ItemsAtOpenWhileOpenAndAfterClose) {
  Ref<IDispatch> a = Make<TScriptProbe>(), b = Make<TScriptProbe>();
  Host.AddItem(u"First", a, true);
  Host.SetScriptText(D.First);
  Host.SetActive(true);
  ASSERT_EQ(1u, Log.Opens.size());
  EXPECT_EQ(std::vector<String>{D.Language}, Log.Languages);
  EXPECT_EQ(String(D.First) + u"\r\n", Log.Opens[0].Text);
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
  Host.SetScriptText(D.Second);
  ASSERT_EQ(2u, Log.Opens.size());
  EXPECT_EQ(1, Log.Closes);
  const auto reopened = ScriptItemNames(Log.Opens[1].Items);
  EXPECT_EQ(u"@@@", reopened.front());
  EXPECT_EQ(reopened.end(), std::find(reopened.begin(), reopened.end(), String(u"Second")));
  // The same text again changes nothing.
  Host.SetScriptText(D.Second);
  EXPECT_EQ(2u, Log.Opens.size());
  Host.Reset();
  EXPECT_FALSE(Host.GetActive());
  EXPECT_EQ(u"", Host.GetScriptText());
}

TEST_P(ActiveScriptHost, AnotherLanguageOpensAtTheNextUseWithTheSameItems) {
  TempDir dir;
  const String lib = FromUTF8(dir.Str()) + u"/lib.txt";
  std::ofstream(StringToUTF8(lib)) << "included\n";
  Ref<IDispatch> a = Make<TScriptProbe>(), b = Make<TScriptProbe>();
  Host.AddItem(u"First", a, false);
  // An include line of the other language is a plain comment here.
  Host.SetScriptText(String(Other().Include) + lib);
  Host.SetActive(true);
  Host.AddItem(u"Second", b, false);
  ASSERT_EQ(1u, Log.Opens.size());
  EXPECT_EQ(String::npos, Log.Opens[0].Text.find(u"included"));
  // The same language in other letters keeps the open script.
  Host.SetLanguage(UpperCase(D.Language));
  EXPECT_TRUE(Host.GetActive());
  EXPECT_EQ(0, Log.Closes);

  Host.SetLanguage(Other().Language);
  EXPECT_FALSE(Host.GetActive());
  EXPECT_EQ(1, Log.Closes);
  Variant result;
  Host.Evaluate(u"1", result);
  ASSERT_EQ(2u, Log.Opens.size());
  EXPECT_EQ(Other().Language, Log.Languages.back());
  EXPECT_NE(String::npos, Log.Opens[1].Text.find(u"\r\nincluded\r\n")) << StringToUTF8(Log.Opens[1].Text);
  // Every item once, in the order it came: those of the first open, then the one added while open.
  std::vector<String> expected = ScriptItemNames(Log.Opens[0].Items);
  expected.push_back(u"Second");
  EXPECT_EQ(expected, ScriptItemNames(Log.Opens[1].Items));
}

// A parked script serves the next open of the same text, with the items of that run; anything else opens anew.
TEST_P(ActiveScriptHost, AParkedScriptServesOnlyTheNextOpenOfTheSameText) {
  Log.Keeps = true;
  Ref<IDispatch> a = Make<TScriptProbe>(), b = Make<TScriptProbe>();
  const auto names = [](const std::vector<TScriptItem>& items) { return ScriptItemNames(items); };
  Host.AddItem(u"First", a, true);
  Host.SetScriptText(D.First);
  Host.SetActive(true);
  ASSERT_EQ(1u, Log.Opens.size());
  std::vector<String> own = names(Log.Opens[0].Items);
  own.erase(own.begin());  // "First"
  Host.Park();
  EXPECT_EQ(1, Log.Parks);
  EXPECT_FALSE(Host.GetActive());
  EXPECT_EQ(0, Log.Closes);

  // The next run's own items come first; what the parked run added is gone.
  Host.AddItem(u"Second", b, false);
  Host.SetScriptText(D.First);
  Host.SetActive(true);
  EXPECT_EQ(1u, Log.Opens.size());
  ASSERT_EQ(1u, Log.Resumes.size());
  std::vector<String> expected{u"Second"};
  expected.insert(expected.end(), own.begin(), own.end());
  EXPECT_EQ(expected, names(Log.Resumes[0].Items));
  EXPECT_TRUE(Host.GetActive());
  // A call reaches the script taken up.
  Log.Defined = {u"f"};
  Variant result;
  Host.CallNoParamsMethod(u"f", result);
  EXPECT_EQ(Variant(u"called"), result);

  // Another text opens anew, with the items of its run and the site's own made again.
  Host.Park();
  Host.AddItem(u"Third", a, false);
  Host.SetScriptText(D.Second);
  Host.SetActive(true);
  ASSERT_EQ(2u, Log.Opens.size());
  EXPECT_EQ(1u, Log.Resumes.size());
  expected = {u"Third"};
  expected.insert(expected.end(), own.begin(), own.end());
  EXPECT_EQ(expected, names(Log.Opens[1].Items));

  // What an open makes its own items of changed (a constant registered): opened anew.
  Host.Park();
  TDispatchWrapperRegistry::RegisterConstant(u"ScriptHostParkTest" + String(D.Language), Variant(1));
  Host.SetScriptText(D.Second);
  Host.SetActive(true);
  EXPECT_EQ(3u, Log.Opens.size());
  EXPECT_EQ(1u, Log.Resumes.size());

  // Another language opens anew.
  Host.Park();
  Host.SetLanguage(Other().Language);
  Host.SetScriptText(Other().Second);
  Host.SetActive(true);
  EXPECT_EQ(4u, Log.Opens.size());
  EXPECT_EQ(Other().Language, Log.Languages.back());
  Host.SetLanguage(D.Language);

  // An item of a name the open makes, added to the parked script: opened anew, as without the parked script
  // (the open's own item of the name is the one there, where the added one came).
  Host.SetScriptText(D.First);
  Host.SetActive(true);
  const size_t opens = Log.Opens.size();
  Host.Park();
  Host.AddItem(u"LMConstants", b, false);
  Host.SetActive(true);
  ASSERT_EQ(opens + 1, Log.Opens.size());
  const std::vector<String> last = names(Log.Opens.back().Items);
  EXPECT_EQ(1, std::count(last.begin(), last.end(), String(u"LMConstants")));
  EXPECT_EQ(u"LMConstants", last.front());

  // A back-end that cannot keep the script closes it; the next open makes it anew.
  Log.Keeps = false;
  const Integer closes = Log.Closes;
  Host.Park();
  EXPECT_EQ(closes + 1, Log.Closes);
  EXPECT_EQ(u"", Host.GetScriptText());
  Host.SetScriptText(D.First);
  Host.SetActive(true);
  EXPECT_EQ(opens + 2, Log.Opens.size());

  // Closing lets go of a parked script.
  Log.Keeps = true;
  Host.Park();
  Host.SetActive(false);
  EXPECT_EQ(closes + 2, Log.Closes);
}

TEST_P(ActiveScriptHost, CallsErrorsAndFlags) {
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
  Log.OnCall = [this](const TScriptErrorCallback& report) {
    report({D.RuntimeError, u"bad", 2, 7});
    report({D.RuntimeError, u"worse", 4, -1});
  };
  Host.CallNoParamsMethod(u"Known", result);
  EXPECT_TRUE(Host.RunFailed());
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(D.RuntimeError, seen[0].Source);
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
  Log.SyntaxError = {D.CompileError, u"SyntaxError: x", 2, 4};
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

TEST_P(ActiveScriptHost, DebuggingIsSilentlyOff) {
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

TEST_P(ActiveScriptHost, IncludedFilesAreAppendedOnce) {
  TempDir dir;
  const String include = D.Include;
  const std::string lib = dir.Str() + "/lib-1.txt";
  std::ofstream(lib) << StringToUTF8(D.First) << "\n" << StringToUTF8(include) << dir.Str() << "/missing.txt\n";
  const String name = FromUTF8(lib);
  Host.SetScriptText(include + name + u"\r\n" + D.Second + u"\r\n" + include + u"\"" + name + u"\"");
  Host.SetActive(true);
  ASSERT_EQ(1u, Log.Opens.size());
  // The include lines stay; each named file follows its marker line; its own include lines are not followed.
  const String marker = include + name;
  const String block = u"\r\n" + marker + u"\r\n" + D.First + u"\r\n" + include + FromUTF8(dir.Str()) +
                       u"/missing.txt\r\n";
  EXPECT_EQ(include + name + u"\r\n" + D.Second + u"\r\n" + include + u"\"" + name + u"\"\r\n" + block + block,
            Log.Opens[0].Text);

  Host.SetActive(false);
  Host.SetScriptText(include + FromUTF8(dir.Str()) + u"/none.js");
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
