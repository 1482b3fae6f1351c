#include "Core/Actions/Kestrix.Core.Actions.DefaultActionScripts.h"

#include <filesystem>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::MessageOf;

const String kFixture =
    FromUTF8((std::filesystem::path(LUMACRON_FIXTURES) / "Actions" / "DefaultActionScripts.xml").string());

TEST(DefaultActionScripts, TextsByLanguageTypeAndName) {
  Ref<IZCDefaultActionScriptProvider> provider(New<TZCDefaultActionScriptProvider>(kFixture));
  struct Case {
    String language, type, name, expected;
  } cases[] = {
      {u"JavaScript", u"TTestAction", u"BeforeAction",
       u"function BeforeAction(Action, SkipAction) {\n  // <nothing> & more\n}"},
      {u"VBScript", u"TTestAction", u"BeforeAction", u"Sub BeforeAction(Action, SkipAction)"},
      {u"JavaScript", u"TOther", u"BeforeAction", u"other"},
      {u"JavaScript", u"TTestAction", u"it's", u"quoted name"},  // a quote is part of the name
      {u"Python", u"TTestAction", u"BeforeAction", u""},        // a language the file does not list
      {u"javascript", u"TTestAction", u"BeforeAction", u""},    // values compare exactly
      {u"JavaScript", u"TMissing", u"BeforeAction", u""},
      {u"JavaScript", u"TTestAction", u"AfterAction", u""},
      {u"JavaScript", u"TTestAction", u"NoText", u""},  // no CDATA section, and the first match counts
      // The first match in document order wins over later actions and blocks of the same keys, which still
      // give what only they hold; a missing attribute is the empty value.
      {u"JavaScript", u"TOther", u"Later", u"only here"},
      {u"JavaScript", u"", u"Untyped", u"no type"},
      {u"VBScript", u"TOther", u"BeforeAction", u""},
      // A quote in a value cannot change what is looked for.
      {u"VBScript", u"TTestAction", u"x' or '1'='1", u"injected"},
      {u"VBScript", u"TTestAction", u"nothing' or '1'='1", u""},
      {u"JavaScript' or '1'='1", u"TTestAction", u"BeforeAction", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, provider->GetDefaultScript(c.language, c.type, c.name))
        << ToUTF8(c.language + u"/" + c.type + u"/" + c.name);
}

TEST(DefaultActionScriptsConcurrency, AFailedLoadIsRetriedAndOneProviderServesEveryone) {
  Testing::TempDir dir;
  const auto file = dir.Path() / "DefaultActionScripts.xml";
  TZCDefaultActionScriptProviderSlot slot(FromUTF8(file.string()));
  EXPECT_EQ(0u, MessageOf([&] { slot.Get(); }).rfind(u"Error loading DefaultActionScripts.xml : ", 0));
  Testing::WriteFileBytes(file, "<defaultscripts");
  EXPECT_EQ(0u, MessageOf([&] { slot.Get(); }).rfind(u"Error loading DefaultActionScripts.xml : ", 0));

  std::filesystem::copy_file(std::filesystem::path(ToUTF8(kFixture)), file,
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<Ref<IZCDefaultActionScriptProvider>> got(8);
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&slot, &g] { g = slot.Get(); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_TRUE(g == got[0]);
  EXPECT_EQ(u"other", got[0]->GetDefaultScript(u"JavaScript", u"TOther", u"BeforeAction"));
}

}  // namespace
}  // namespace Kestrix
