/*
 * Exercises a command line builder that keeps an ordered list of arguments and renders it twice:
 * once to run and once for the log, with passwords shown as stars. A table of cases fixes the
 * quoting and separator rules, and further tests cover editing the list and the names scripts can
 * use. The last one starts a small shell script to see which words a child process receives.
 */
#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "Kestrix.Core/Core/FileSets/FileSetTestSupport.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using enum TQuoted;

// A value first loses one matching outer pair of quotes, single or double, provided something
// stands between them; then the mode adds its own. The auto modes do so only for a value with a
// space. So 'a b' under qtAutoDouble becomes a b and then "a b", while "abc" ends up bare.
TEST(CommandLineBuilder, RendersForRunAndLog) {
  struct Case {
    const char* Name;
    std::function<void(ICommandLineBuilder&)> Fill;
    String Run;
    String Log;
  } cases[] = {
      {"a folder with a space is double-quoted",
       [](ICommandLineBuilder& b) { b.AddArgument(u"-o", u"/tmp/my dir", qtAutoDouble); }, u"-o \"/tmp/my dir\"",
       u"-o \"/tmp/my dir\""},
      {"no quoting leaves the space bare", [](ICommandLineBuilder& b) { b.AddArgument(u"-o", u"/tmp/my dir", qtNone); },
       u"-o /tmp/my dir", u"-o /tmp/my dir"},
      {"a quoted value without a space loses its quotes",
       [](ICommandLineBuilder& b) { b.AddArgument(u"-f", u"\"abc\"", qtAutoDouble); }, u"-f abc", u"-f abc"},
      {"always-double keeps exactly one pair", [](ICommandLineBuilder& b) { b.AddArgument(u"-f", u"\"abc\"", qtDouble); },
       u"-f \"abc\"", u"-f \"abc\""},
      {"two quotes alone are not stripped", [](ICommandLineBuilder& b) { b.AddArgument(u"", u"\"\"", qtDouble); },
       u"\"\"\"\"", u"\"\"\"\""},
      {"different outer quotes are not stripped", [](ICommandLineBuilder& b) { b.AddArgument(u"", u"\"ab'", qtDouble); },
       u"\"\"ab'\"", u"\"\"ab'\""},
      {"only one outer pair is stripped",
       [](ICommandLineBuilder& b) { b.AddArgument(u"", u"\"\"a b\"\"", qtAutoDouble); }, u"\"\"a b\"\"",
       u"\"\"a b\"\""},
      {"single quotes are stripped and replaced",
       [](ICommandLineBuilder& b) { b.AddArgument(u"", u"'a b'", qtAutoDouble); }, u"\"a b\"", u"\"a b\""},
      {"single-quote modes", [](ICommandLineBuilder& b) {
         // qtSingle quotes even a plain x, while qtAutoSingle leaves x bare and quotes only the
         // value with the space.
         b.AddArgument(u"", u"x", qtSingle);
         b.AddArgument(u"", u"x", qtAutoSingle);
         b.AddArgument(u"", u"a b", qtAutoSingle);
       },
       u"'x' x 'a b'", u"'x' x 'a b'"},
      {"an empty name gives the value alone", [](ICommandLineBuilder& b) { b.AddArgument(u"", u"v w", qtAutoDouble); },
       u"\"v w\"", u"\"v w\""},
      {"a bare switch", [](ICommandLineBuilder& b) { b.AddArgument(u"/quiet", u"", qtDouble); }, u"/quiet", u"/quiet"},
      {"a bare switch with its name quoted",
       [](ICommandLineBuilder& b) { b.AddArgument(u"my switch", u"", qtAutoDouble)->SetQuoteName(true); },
       u"\"my switch\"", u"\"my switch\""},
      {"a quoted name only counts without a value",
       [](ICommandLineBuilder& b) { b.AddArgument(u"my switch", u"v", qtAutoDouble)->SetQuoteName(true); },
       u"my switch v", u"my switch v"},
      {"a password shows as stars in the log",
       [](ICommandLineBuilder& b) { b.AddPasswordArgument(u"-p", u"se cret", qtAutoDouble); }, u"-p \"se cret\"",
       u"-p ****"},
      {"the stars take the password's quoting",
       [](ICommandLineBuilder& b) { b.AddPasswordArgument(u"-p", u"secret", qtDouble); }, u"-p \"secret\"",
       u"-p \"****\""},
      {"a password passed as a bare switch hides the switch",
       [](ICommandLineBuilder& b) {
         b.AddArgument(u"-u", u"me", qtNone);
         // There is no value here and the secret is part of the name, so the log must hide the
         // whole switch. The quoting mode applies to values and adds nothing to the name.
         b.AddPasswordArgument(u"/pw:secret", u"", qtDouble);
       },
       u"-u me /pw:secret", u"-u me ****"},
      {"a hidden bare switch is quoted only with its name quoted",
       [](ICommandLineBuilder& b) { b.AddPasswordArgument(u"/pw:secret", u"", qtDouble)->SetQuoteName(true); },
       u"\"/pw:secret\"", u"\"****\""},
      {"the value separator is read when an argument is made",
       [](ICommandLineBuilder& b) {
         b.AddArgument(u"/a", u"1", qtNone);
         // The first argument was made with the default space and keeps it; the new separator
         // reaches only arguments made from here on.
         b.SetDefValueSep(u"=");
         b.AddArgument(u"/p", u"x", qtNone);
       },
       u"/a 1 /p=x", u"/a 1 /p=x"},
      {"each argument's own separator follows it, except the last",
       [](ICommandLineBuilder& b) {
         b.SetDefArgSep(u",");
         b.AddArgument(u"a", u"", qtNone);
         // SetSep overrides the default comma for this argument alone, so b is followed by a
         // semicolon. The separator of c is not written because nothing comes after it.
         b.AddArgument(u"b", u"", qtNone)->SetSep(u";");
         b.AddArgument(u"c", u"", qtNone);
       },
       u"a,b;c", u"a,b;c"},
      {"an empty argument still brings its separator",
       [](ICommandLineBuilder& b) {
         b.AddArgument(u"a", u"", qtNone);
         // Renders as empty text but still counts as an item, so the separators of a and of this
         // argument stand side by side as two spaces.
         b.AddArgument(u"", u"", qtNone);
         b.AddArgument(u"b", u"", qtNone);
       },
       u"a  b", u"a  b"},
      {"an argument inserted twice renders twice",
       [](ICommandLineBuilder& b) {
         Ref<IArgument> a = b.AddArgument(u"-v", u"", qtNone);
         // The same object is both the one inserted and the reference point; the list then holds
         // it twice.
         b.InsertArgumentAfter(a, a);
       },
       u"-v -v", u"-v -v"},
  };
  for (const auto& c : cases) {
    // A new builder for each case keeps changed default separators from leaking into the next.
    Ref<ICommandLineBuilder> b = Make<TCommandLine>();
    c.Fill(*b);
    EXPECT_EQ(c.Run, b->GetAsString()) << c.Name;
    EXPECT_EQ(c.Log, b->GetAsLogString()) << c.Name;
  }
}

TEST(CommandLineBuilder, ListOperations) {
  Ref<ICommandLineBuilder> b = Make<TCommandLine>();
  Ref<IArgument> a = b->AddArgument(u"a", u"", qtNone);
  Ref<IArgument> c = b->AddArgument(u"c", u"", qtNone);
  // The reference point can be given as an object, as here, or as a name, as in the next call.
  EXPECT_EQ(u"b", b->AddArgumentBefore(c, u"b", u"", qtNone)->GetName());
  EXPECT_EQ(u"d", b->AddArgumentAfter(u"c", u"d", u"", qtNone)->GetName());
  EXPECT_EQ(u"a b c d", b->GetAsString());

  // A reference that is not in the list changes nothing.
  EXPECT_EQ(nullptr, b->AddArgumentAfter(u"x", u"y", u"", qtNone));
  // An argument that was never added has no position, so nothing is inserted and nil is returned.
  EXPECT_EQ(nullptr, b->AddArgumentBefore(Ref<IArgument>(Make<TArgument>(u"x", u"")), u"y", u"", qtNone));
  Ref<IArgument> loose = Make<TArgument>(u"z", u"");
  EXPECT_FALSE(b->InsertArgumentAfter(loose, u"x"));
  // An empty reference is treated like one that is not in the list: the result is false.
  EXPECT_FALSE(b->InsertArgumentBefore(loose, Ref<IArgument>()));
  EXPECT_EQ(u"a b c d", b->GetAsString());
  EXPECT_TRUE(b->InsertArgumentAfter(loose, a));
  // The same object goes in a second time, now at the front, so "z" stands at indexes 0 and 2.
  EXPECT_TRUE(b->InsertArgumentBefore(loose, u"a"));
  EXPECT_EQ(u"z a z b c d", b->GetAsString());

  // Names are compared with their letter case; the first of a name is the one found.
  b->RemoveArgument2(u"A");
  // "A" does not match "a", so all six items are still there.
  EXPECT_EQ(6, b->GetCount());
  EXPECT_EQ(loose, b->GetArgumentByName(u"z"));
  // Removes only the first "z", at index 0; the same object after "a" stays.
  b->RemoveArgument2(u"z");
  EXPECT_EQ(u"a z b c d", b->GetAsString());
  b->RemoveArgument(c);
  // Removal by object goes by identity: this new argument shares the name "a" but is not the one
  // in the list, so nothing happens.
  b->RemoveArgument(Ref<IArgument>(Make<TArgument>(u"a", u"")));
  EXPECT_EQ(u"a z b d", b->GetAsString());

  // Four items remain, so valid indexes run from 0 to 3; -1 and 4 give nil instead of raising.
  EXPECT_EQ(a, b->GetArgument(0));
  EXPECT_EQ(nullptr, b->GetArgument(-1));
  EXPECT_EQ(nullptr, b->GetArgument(4));
  EXPECT_EQ(nullptr, b->GetArgumentByName(u"missing"));
  b->Clear();
  EXPECT_EQ(0, b->GetCount());
  EXPECT_EQ(u"", b->GetAsString());
}

TEST(CommandLineBuilder, ScriptsSeeItsMethodsAndConstants) {
  Testing::TScopedFakeScripting scripting;
  const auto& methods = scripting.Service().Methods;
  // RemoveArgument2 must be registered twice, once with an empty second part and once with
  // RemoveArgumentByName.
  for (const auto& m : {std::pair<String, String>{u"TCommandLine.RemoveArgument", u""},
                        {u"TCommandLine.RemoveArgument2", u""},
                        {u"TCommandLine.RemoveArgument2", u"RemoveArgumentByName"},
                        {u"TCommandLine.GetArgument", u""},
                        {u"TCommandLine.GetArgumentByName", u""},
                        {u"TCommandLine.AddArgument", u""},
                        {u"TCommandLine.AddPasswordArgument", u""}})
    EXPECT_NE(methods.end(), std::find(methods.begin(), methods.end(), m)) << StringToUTF8(m.first);
  // These numbers are what scripts see, so reordering the enumeration would change the constants'
  // values and fail here.
  const std::pair<String, Integer> constants[] = {
      {u"qtNone", 0}, {u"qtSingle", 1}, {u"qtDouble", 2}, {u"qtAutoSingle", 3}, {u"qtAutoDouble", 4}};
  for (const auto& constant : constants) {
    const String& name = constant.first;
    const Integer value = constant.second;
    auto it = std::find_if(scripting.Service().Constants.begin(), scripting.Service().Constants.end(),
                           [&](const auto& c) { return c.first == name; });
    // Has to stop the test on a missing name, because the next line reads through the iterator.
    ASSERT_NE(scripting.Service().Constants.end(), it) << StringToUTF8(name);
    EXPECT_EQ(value, it->second.AsInteger()) << StringToUTF8(name);
  }
}

// The rendering reaches the program through the runner's Windows-rule split: only double quotes group words,
// so a single-quoted value arrives as separate words with its quotes.
TEST(CommandLineBuilder, ChildSeesTheArgumentsTheRenderingMeans) {
  Testing::TempDir dir;
  const std::filesystem::path echo = dir.Path() / "echo-args";
  // Prints each argument in brackets on a line of its own, so the word boundaries become visible.
  // The temporary stream closes the file at the end of this statement, before the script is
  // started.
  std::ofstream(echo) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n";
  // The script is started directly as a program, so its owner needs the execute permission.
  ASSERT_EQ(0, ::chmod(echo.c_str(), 0700));

  Ref<ICommandLineBuilder> b = Make<TCommandLine>();
  b->AddArgument(u"-o", u"/tmp/my dir", qtAutoDouble);
  b->AddArgument(u"", u"two words", qtSingle);
  // The given quotes are stripped and one pair is added again; the split then removes that pair,
  // so the child sees the bare word.
  b->AddArgument(u"", u"\"quoted\"", qtDouble);
  // Applies to the two arguments below, which therefore arrive as one word each. The -o above kept
  // the space and arrives apart from its value.
  b->SetDefValueSep(u"=");
  b->AddArgument(u"/p", u"x", qtNone);
  b->AddPasswordArgument(u"-pw", u"s3cret", qtAutoDouble);

  Ref<IProcess> p = TProcess::NewProcess();
  p->SetExecutable(FromUTF8(echo.string()));
  // This must be the run text; the log text would hand the child stars in place of the password.
  p->SetParams(b->GetAsString());
  TStringList out;
  // Five arguments come out as seven words: two for -o and its folder, two for the single-quoted
  // value, and one for each of the other three.
  EXPECT_EQ(0u, p->ExecuteWithOutput(&out));
  EXPECT_EQ((TStringDynArray{u"[-o]", u"[/tmp/my dir]", u"['two]", u"[words']", u"[quoted]", u"[/p=x]", u"[-pw=s3cret]"}),
            out.ToStringArray());
}

}  // namespace
}  // namespace Kestrix
