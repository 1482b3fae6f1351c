// The AssemblyInfo model on lines in memory (every language's attribute form, region and insertion point) and
// on files (encoding, time stamp, backup, missing and read-only files).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "Kestrix.AssemblyInfo.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "TestSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

using namespace Kestrix::Testing;
namespace fs = std::filesystem;
using Lines = std::vector<String>;

// One AddEntry call held as data, so that a row of the case table can list several entries. The
// loop hands the three fields over in this order and unchanged.
struct TEntryArg {
  // Need not be spelled as in the line it targets: the entry assemblyversion finds
  // AssemblyVersionAttribute, and the line keeps its own spelling.
  const char16_t* Name;
  const char16_t* Value;
  // False does not force a bare value. A replaced line whose old value had quotes gets quotes
  // again, while an added line follows the flag: C with false becomes AssemblyCompany(C), and with
  // true AssemblyCompany('C') in Pascal.
  bool Quoted;
};

// Records what the model tells its user; OnProcessEntry may change one attribute's value.
class TRecordingCallBack : public TInterfacedObject, public virtual IKestrixAssemblyInfoCallBack {
 public:
  // The "file " prefix tells this call apart from plain messages, which share the list. The
  // updater argument is not needed here.
  void OnProcessFile(const String& fileName, const Ref<IKestrixAssemblyInfoUpdater>&) override {
    Calls.push_back(u"file " + fileName);
  }
  void AssemblyInfoProcessMessage(const String& msg) override { Calls.push_back(msg); }
  // The value is logged before it may be replaced, so the list shows what the model offered and
  // not what the callback answered. The model reads the answer from the reference parameter.
  void AssemblyInfoProcessEntry(const String&, const String& name, String& value) override {
    Calls.push_back(u"entry " + name + u"=" + value);
    // With ChangeName left empty, as in the file tests below, no named attribute matches and the
    // values pass through untouched.
    if (name == ChangeName) value = ChangeTo;
  }
  // One list for the three callbacks keeps their relative order, which the tests check by
  // comparing the whole list or its first and last elements.
  Lines Calls;
  String ChangeName, ChangeTo;
};

// Copies the list into a vector, so that one EXPECT_EQ compares count, order and text together and
// prints both sides on a mismatch.
Lines ToLines(const TStrings& list) {
  Lines out;
  for (Integer i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// Each case gets a fresh model and a list in memory, and the file name picks the language form.
// The closing line of an added region carries its own "\r\n" inside one list element. An expected
// list therefore has one element for it and not a separate empty line.
TEST(AssemblyInfoModel, LinesOfEveryLanguageAreChangedOrExtendedInTheirOwnForm) {
  const struct Case {
    const char16_t* file;
    Lines input;
    std::vector<TEntryArg> entries;
    // True forbids adding lines: an entry without a matching attribute is then dropped instead of
    // opening a region.
    bool updateOnly;
    // The expected result of TestFile, which tells whether the list was altered. The cases with
    // false also expect the input lines back exactly.
    bool changed;
    Lines output;
  } cases[] = {
      // The old value's quotes make the new one quoted.
      {u"AssemblyInfo.cs", {u"[assembly: AssemblyVersion(\"1.0.0.0\")]"}, {{u"AssemblyVersion", u"2.0.0.0", false}},
       false, true, {u"[assembly: AssemblyVersion(\"2.0.0.0\")]"}},
      {u"a.cs", {u"[assembly: AssemblyKeyFile(@\"c:\\k.snk\")]"}, {{u"AssemblyKeyFile", u"d:\\k.snk", false}}, false,
       true, {u"[assembly: AssemblyKeyFile(@\"d:\\k.snk\")]"}},
      // A verbatim line before does not make the next plain line verbatim.
      {u"a.cs", {u"[assembly: AssemblyKeyFile(@\"c:\\k\")]", u"[assembly: AssemblyTitle(\"a\")]"},
       {{u"AssemblyKeyFile", u"d:\\k", false}, {u"AssemblyTitle", u"b", false}}, false, true,
       {u"[assembly: AssemblyKeyFile(@\"d:\\k\")]", u"[assembly: AssemblyTitle(\"b\")]"}},
      {u"a.cs", {u"[assembly: AssemblyDelaySign(false)]"}, {{u"AssemblyDelaySign", u"true", false}}, false, true,
       {u"[assembly: AssemblyDelaySign(true)]"}},
      // A rewritten line loses its indentation and trailing comment; an unchanged one keeps both.
      {u"a.cs", {u"    [assembly: AssemblyTitle(\"a\")] // t"}, {{u"AssemblyTitle", u"b", true}}, false, true,
       {u"[assembly: AssemblyTitle(\"b\")]"}},
      {u"a.cs", {u"    [assembly: AssemblyTitle(\"a\")] // t"}, {{u"AssemblyTitle", u"\"a\"", true}}, true, false,
       {u"    [assembly: AssemblyTitle(\"a\")] // t"}},
      // Names match ignoring case and without their "Attribute" ending.
      {u"a.cs", {u"[assembly: AssemblyVersionAttribute(\"1.0\")]"}, {{u"assemblyversion", u"2.0", true}}, false, true,
       {u"[assembly: AssemblyVersionAttribute(\"2.0\")]"}},
      // Attributes behind a comment are no attributes; with update-only nothing is added.
      {u"a.cs", {u"// [assembly: AssemblyVersion(\"1.0\")]"}, {{u"AssemblyVersion", u"2.0", true}}, true, false,
       {u"// [assembly: AssemblyVersion(\"1.0\")]"}},
      {u"a.vb", {u"' <Assembly: AssemblyVersion(\"1.0\")>"}, {{u"AssemblyVersion", u"2.0", true}}, true, false,
       {u"' <Assembly: AssemblyVersion(\"1.0\")>"}},
      {u"a.vb", {u"<Assembly: AssemblyVersion(\"1.0\")>"}, {{u"AssemblyVersion", u"2.0", true}}, false, true,
       {u"<Assembly: AssemblyVersion(\"2.0\")>"}},
      {u"a.pas", {u"[assembly: AssemblyTitle('a')]"}, {{u"AssemblyTitle", u"b", false}}, false, true,
       {u"[assembly: AssemblyTitle('b')]"}},
      {u"a.jsl", {u"/** @assembly AssemblyTitle(\"a\") */"}, {{u"AssemblyTitle", u"b", false}}, false, true,
       {u"/** @assembly AssemblyTitle(\"b\") */"}},
      // Missing attributes go into the marked region, in each language's form.
      {u"AssemblyInfo.cs", {u"using System.Reflection;"}, {{u"AssemblyTitle", u"T", true}}, false, true,
       {u"using System.Reflection;", u"#region Assembly Information Added By Zelcor", u"[assembly: AssemblyTitle(\"T\")]",
        u"#endregion\r\n"}},
      {u"AssemblyInfo.vb", {u"Imports System"}, {{u"AssemblyTitle", u"T", true}, {u"AssemblyTrademark", u"", true}},
       false, true,
       {u"Imports System", u"#region \"Assembly Information Added By Zelcor\"", u"<assembly: AssemblyTitle(\"T\")>",
        u"<assembly: AssemblyTrademark(\"\")>", u"#end region\r\n"}},
      {u"a.cpp", {}, {{u"AssemblyTitle", u"T", true}}, false, true,
       {u"// Assembly Information Added By Zelcor", u"[assembly:AssemblyTitle(\"T\")];",
        u"// End Assembly Information Added By Zelcor\r\n"}},
      {u"a.jsl", {}, {{u"AssemblyTitle", u"T", true}}, false, true,
       {u"// Assembly Information Added By Zelcor", u"/** @assembly AssemblyTitle(\"T\") */",
        u"// End Assembly Information Added By Zelcor\r\n"}},
      {u"a.fs", {}, {{u"AssemblyTitle", u"T", true}}, false, true,
       {u"// Assembly Information Added By Zelcor", u"[<assembly: AssemblyTitle(\"T\")>]",
        u"// End Assembly Information Added By Zelcor\r\n"}},
      // Any other text is written in the C# manner, region lines included.
      {u"a.txt", {}, {{u"AssemblyTitle", u"\"", true}}, false, true,
       {u"#region Assembly Information Added By Zelcor", u"[assembly: AssemblyTitle(\")]", u"#endregion\r\n"}},
      // Pascal's insertion points: before the first "[" line of a program, before "end." of a package, before
      // "implementation" of a unit; at the end without one.
      {u"P.dpr", {u"program P;", u"{$R *.res}", u"[assembly: AssemblyTitle('a')]", u"begin", u"end."},
       {{u"AssemblyCompany", u"C", true}}, false, true,
       {u"program P;", u"{$R *.res}", u"{$REGION 'Program/Assembly Information Added By Zelcor'}",
        u"[assembly: AssemblyCompany('C')]", u"{$ENDREGION}\r\n", u"[assembly: AssemblyTitle('a')]", u"begin",
        u"end."}},
      {u"P.dpk", {u"package P;", u"requires rtl;", u"end."}, {{u"AssemblyCompany", u"C", true}}, false, true,
       {u"package P;", u"requires rtl;", u"{$REGION 'Program/Assembly Information Added By Zelcor'}",
        u"[assembly: AssemblyCompany('C')]", u"{$ENDREGION}\r\n", u"end."}},
      {u"U.pas", {u"unit U;", u"interface", u"implementation", u"end."}, {{u"AssemblyCompany", u"C", true}}, false, true,
       {u"unit U;", u"interface", u"{$REGION 'Program/Assembly Information Added By Zelcor'}",
        u"[assembly: AssemblyCompany('C')]", u"{$ENDREGION}\r\n", u"implementation", u"end."}},
      {u"U.pas", {u"unit U;"}, {{u"AssemblyCompany", u"C", false}}, false, true,
       {u"unit U;", u"{$REGION 'Program/Assembly Information Added By Zelcor'}", u"[assembly: AssemblyCompany(C)]",
        u"{$ENDREGION}\r\n"}},
  };
  for (const Case& c : cases) {
    // Several cases start from no lines at all, so the first line may be read only after the
    // emptiness check.
    SCOPED_TRACE(ToUTF8(String(c.file) + u" " + (c.input.empty() ? String() : c.input[0])));
    Ref<TKestrixAssemblyInfo> model = Make<TKestrixAssemblyInfo>();
    for (const TEntryArg& e : c.entries) model->AddEntry(e.Name, e.Value, e.Quoted);
    TStringList lines;
    for (const String& line : c.input) lines.Add(line);
    // TestFile edits the list in place, so it has to run before the list is compared below.
    EXPECT_EQ(c.changed, model->TestFile(&lines, c.file, c.updateOnly));
    EXPECT_EQ(c.output, ToLines(lines));
  }
}

// Covers how entries and the callback meet. Two lines named AssemblyTitle share one entry, and the
// first line takes it. AssemblyCompany has no entry, so its new value can come only from the
// callback.
TEST(AssemblyInfoModel, EntriesApplyToTheFirstLineOfTheirNameAndTheCallbackSeesAndChangesEveryValue) {
  Ref<TKestrixAssemblyInfo> model = Make<TKestrixAssemblyInfo>();
  Ref<TRecordingCallBack> callBack = Make<TRecordingCallBack>();
  callBack->ChangeName = u"AssemblyCompany";
  callBack->ChangeTo = u"New";
  model->SetCallBack(callBack);
  model->AddEntry(u"AssemblyTitle", u"first", true);
  model->AddEntry(u"AssemblyTitle", u"second", true);  // a non-empty value replaces the entry
  model->AddEntry(u"AssemblyProduct", u"P", true);
  // The lower-case name must still find the entry. If it stayed behind, the run below, which may
  // add lines, would append a region for AssemblyProduct and the comparison would fail.
  model->RemoveEntry(u"assemblyproduct");
  TStringList lines;
  for (const char16_t* line : {u"[assembly: AssemblyTitle(\"a\")]", u"[assembly: AssemblyTitle(\"b\")]",
                               u"[assembly: AssemblyCompany(\"Old\")]"})
    lines.Add(line);
  // Update-only is off on purpose: an entry that was not used up or removed would show as extra
  // lines at the end.
  EXPECT_TRUE(model->TestFile(&lines, u"a.cs", false));
  EXPECT_EQ((Lines{u"[assembly: AssemblyTitle(\"second\")]", u"[assembly: AssemblyTitle(\"b\")]",
                   u"[assembly: AssemblyCompany(\"New\")]"}),
            ToLines(lines));
  // A value that comes from an entry reaches the callback bare, as in second. One taken from the
  // line comes with its quotes, as in "b". The callback is asked for the unchanged second title as
  // well, but a "Setting Attribute" message follows just for the two rewritten lines.
  EXPECT_EQ((Lines{u"entry AssemblyTitle=second", u"Setting Attribute : [assembly: AssemblyTitle(\"second\")]",
                   u"entry AssemblyTitle=\"b\"", u"entry AssemblyCompany=\"Old\"",
                   u"Setting Attribute : [assembly: AssemblyCompany(\"New\")]"}),
            callBack->Calls);
  // A line only the callback changed is quoted as its own old value was, whatever the line before it had.
  model->AddEntry(u"AssemblyTitle", u"z", true);
  lines.Clear();
  lines.Add(u"[assembly: AssemblyTitle(\"a\")]");
  // The old value is bare here while the line before it is quoted. The expected
  // AssemblyCompany(New) shows that the quoting of the first line is not carried over to the
  // second.
  lines.Add(u"[assembly: AssemblyCompany(Old)]");
  EXPECT_TRUE(model->TestFile(&lines, u"a.cs", true));
  EXPECT_EQ((Lines{u"[assembly: AssemblyTitle(\"z\")]", u"[assembly: AssemblyCompany(New)]"}), ToLines(lines));
  // A single line can be tested without a list. The callback still turns the company into New, so
  // the line counts as changed although the model has no entry for it.
  EXPECT_TRUE(model->TestLine(u"[assembly: AssemblyCompany(\"Old\")]", u"a.cs", true));
}

// Gives each test its own directory, model and callback, so entries and recorded calls do not leak
// from one test into the next. Tests add their entries first and then call Process.
class AssemblyInfoFile : public ::testing::Test {
 protected:
  // Binary mode keeps the line breaks and byte order mark exactly as given. The stream is a
  // temporary that closes at the end of the statement, so the bytes are in the file before the
  // model opens it.
  void Write(const std::string& bytes) { std::ofstream(File(), std::ios::binary) << bytes; }
  // Reads raw bytes for exact comparison. A file that cannot be opened gives an empty string, not
  // an error.
  std::string Read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path File() const { return dir.Path() / "AssemblyInfo.cs"; }
  String Name() const { return FromUTF8(File().string()); }
  // Sets the callback before each run because ProcessFile refuses to work without one, as the last
  // test of this fixture shows. The flags go on in the same order as ProcessFile takes them.
  bool Process(bool backup, bool readOnly, bool updateOnly) {
    model->SetCallBack(callBack);
    return model->ProcessFile(Name(), backup, readOnly, updateOnly);
  }

  TempDir dir;
  Ref<TKestrixAssemblyInfo> model = Make<TKestrixAssemblyInfo>();
  Ref<TRecordingCallBack> callBack = Make<TRecordingCallBack>();
};

// The input is UTF-16 with a byte order mark, line feeds alone and a final line break. The rewrite
// must keep the first two bytes and the two-byte characters, but put CRLF between the lines and
// nothing after the last.
TEST_F(AssemblyInfoFile, ARewriteKeepsTheEncodingAndJoinsWithCRLF) {
  const std::string bom = "\xFF\xFE";
  const String text = u"[assembly: AssemblyVersion(\"1.0.0.0\")]\n[assembly: AssemblyTitle(\"\u00e9\")]\n";
  std::string bytes = bom;
  for (char16_t ch : text) bytes += {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
  Write(bytes);
  model->AddEntry(u"AssemblyVersion", u"2.0.0.0", false);
  ASSERT_TRUE(Process(false, false, false));
  // No line break after the last line.
  const String expected = u"[assembly: AssemblyVersion(\"2.0.0.0\")]\r\n[assembly: AssemblyTitle(\"\u00e9\")]";
  std::string want = bom;
  for (char16_t ch : expected) want += {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
  EXPECT_EQ(want, Read(File()));
  // The model announces the file in a message before it calls OnProcessFile, so the two calls
  // stand first and second in the list.
  EXPECT_EQ(u"Processing AssemblyInfo File : " + Name(), callBack->Calls.front());
  EXPECT_EQ(u"file " + Name(), callBack->Calls[1]);
}

TEST_F(AssemblyInfoFile, AFileWithoutChangesIsNotWritten) {
  Write("[assembly: AssemblyTitle(\"a\")]\r\n");
  // The stamp is moved an hour back, so that a write during the test gives a clearly different
  // time even where the file system stores times coarsely.
  const auto old = fs::last_write_time(File()) - std::chrono::hours(1);
  fs::last_write_time(File(), old);
  // The same text as the line holds, quotes included, changes nothing.
  model->AddEntry(u"AssemblyTitle", u"\"a\"", true);
  // There is no company line, and the run below is update-only, so this entry must not cause a
  // write either.
  model->AddEntry(u"AssemblyCompany", u"C", true);
  // The result reports that processing succeeded, not that something changed: it is true here
  // although the file stays as it was.
  ASSERT_TRUE(Process(false, false, true));
  EXPECT_EQ(old, fs::last_write_time(File()));
  // Read-only processing writes nothing, even where an entry would change a line.
  model->AddEntry(u"AssemblyTitle", u"b", true);
  // Update-only is off here, so both the new title and the missing company line would be written
  // if the read-only flag were ignored.
  ASSERT_TRUE(Process(false, true, false));
  EXPECT_EQ(old, fs::last_write_time(File()));
}

TEST_F(AssemblyInfoFile, TheBackupHoldsTheOldTextAndAFailedBackupLeavesTheFileAlone) {
  const std::string original = "[assembly: AssemblyTitle(\"a\")]";
  Write(original);
  model->AddEntry(u"AssemblyTitle", u"b", true);
  ASSERT_TRUE(Process(true, false, false));
  // The backup name is the full file name with .bak appended, so the .cs ending stays.
  EXPECT_EQ(original, Read(dir.Path() / "AssemblyInfo.cs.bak"));
  EXPECT_EQ("[assembly: AssemblyTitle(\"b\")]", Read(File()));

  Write(original);
  fs::remove(dir.Path() / "AssemblyInfo.cs.bak");
  // A non-empty directory under the backup's name cannot be overwritten or removed like a file, so
  // the backup fails without relying on permissions. The old backup file has to go first, because
  // a directory cannot be created over it.
  fs::create_directories(dir.Path() / "AssemblyInfo.cs.bak" / "inside");
  model->AddEntry(u"AssemblyTitle", u"c", true);
  EXPECT_FALSE(Process(true, false, false));
  // The backup comes before the write, so after its failure the old text must still be there byte
  // for byte.
  EXPECT_EQ(original, Read(File()));
  EXPECT_EQ(u"Could not back up AssemblyInfo File : " + Name(), callBack->Calls.back());
}

TEST_F(AssemblyInfoFile, MissingAndReadOnlyFilesAreReportedAndNotWritten) {
  EXPECT_FALSE(Process(false, false, false));
  EXPECT_EQ(u"File : " + Name() + u"- does not exist!", callBack->Calls.back());

  Write("[assembly: AssemblyTitle(\"a\")]");
  fs::permissions(File(), fs::perms::owner_read | fs::perms::group_read);
  model->AddEntry(u"AssemblyTitle", u"b", true);
  // A backup is requested as well, to show that the read-only check comes before it: no .bak file
  // may appear.
  EXPECT_FALSE(Process(true, false, false));
  EXPECT_EQ(u"File : " + Name() + u"- is read only!", callBack->Calls.back());
  EXPECT_FALSE(fs::exists(dir.Path() / "AssemblyInfo.cs.bak"));
  // Reading alone is allowed.
  EXPECT_TRUE(Process(false, true, false));
  fs::permissions(File(), fs::perms::owner_all);
  EXPECT_EQ("[assembly: AssemblyTitle(\"a\")]", Read(File()));

  // This updater never had a callback set. ProcessFile must throw even for a run that only reads.
  Ref<IKestrixAssemblyInfoUpdater> bare = NewAssemblyInfoUpdater();
  EXPECT_THROW(bare->ProcessFile(Name(), false, true, false), EAssertionFailed);
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
