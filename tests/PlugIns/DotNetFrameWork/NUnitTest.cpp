#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "Core/Kestrix.Core.AmbrelContext.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "DotNetTestSupport.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "ToolOptionsSupport.h"
#include "ZCNUnitUtils.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

// A TDateTime counts days, with the time of day as the fraction: 0.25 of 24 hours is 06:00.
constexpr TDateTime kNUnitStart = 46000.25;  // a day at 06:00
// One millisecond as a part of a day (24 * 60 * 60 * 1000 = 86400000), so 500 * kNUnitMs moves a
// TDateTime on by half a second.
constexpr double kNUnitMs = 1.0 / 86400000.0;

// Returns the full path so that a call can stand directly inside a loader call. The loops below
// pass the same name for each of their rows, so a row's file takes the place of the one before it
// and must be read before the next is written.
fs::path WriteResultFile(const TempDir& dir, const std::string& name, const std::string& xml) {
  const fs::path file = dir.Path() / name;
  WriteFileBytes(file, xml);
  return file;
}

// The loader and the tool options take UTF-16 strings, while the paths here are built as fs::path.
String NUnitPath(const fs::path& p) { return FromUTF8(p.string()); }

// A start passed by the caller wins over the date in the file, here 2020-01-01. Each executed test
// starts where the one before ended: A takes 0.5 s and runs from +0 to +500 ms, B takes 0.25 s and
// runs from +500 to +750 ms.
TEST(NUnitResultFiles, TestCasesAreTimedOneAfterAnotherFromTheStart) {
  TempDir dir;
  const fs::path file = WriteResultFile(dir, "r.xml",
                                        "<test-results date=\"2020-01-01\" time=\"01:00:00\"><test-suite><results>"
                                        "<test-case name=\"A\" executed=\"True\" success=\"True\" time=\"0.5\"/>"
                                        "<test-case name=\"B\" executed=\"True\" success=\"False\" time=\"0.25\">"
                                        "<failure><message> boom \n</message><stack-trace>\n at X </stack-trace>"
                                        "</failure></test-case>"
                                        "<test-case name=\"C\" executed=\"False\" result=\"Ignored\"/>"
                                        "</results></test-suite></test-results>");
  const TZCArrayOfNUnitTestResult r = TNUnitUtils::LoadNUnitResultsFile(TNUnitVersion::Version26, NUnitPath(file), kNUnitStart);
  ASSERT_EQ(3u, r.size());
  EXPECT_EQ(u"A", r[0].Name);
  EXPECT_TRUE(r[0].Executed && r[0].Result);
  EXPECT_EQ(500, r[0].Time);
  // The first start is the passed value itself, so it is compared as equal; the later times are
  // sums and need a tolerance.
  EXPECT_DOUBLE_EQ(kNUnitStart, r[0].StartTime);
  // The tolerance of 1e-9 days is about 0.09 ms, so an error of a single millisecond would still
  // be noticed.
  EXPECT_NEAR(kNUnitStart + 500 * kNUnitMs, r[0].EndTime, 1e-9);
  EXPECT_NEAR(kNUnitStart + 500 * kNUnitMs, r[1].StartTime, 1e-9);
  EXPECT_NEAR(kNUnitStart + 750 * kNUnitMs, r[1].EndTime, 1e-9);
  EXPECT_FALSE(r[1].Result);
  // Blanks and line breaks around both texts are trimmed: " boom \n" in the file becomes "boom".
  EXPECT_EQ(u"boom", r[1].Message);
  EXPECT_EQ(u"at X", r[1].StackTrace);
  EXPECT_FALSE(r[2].Executed || r[2].Result);
  // A test that was not executed gets no place on the timeline, so its start stays 0 instead of
  // B's end.
  EXPECT_EQ(0, r[2].StartTime);
}

// Test cases at any depth are read in document order; a message and a stack trace come from the first failure
// that has one.
TEST(NUnitResultFiles, TestCasesOfNestedSuitesAreReadInDocumentOrder) {
  TempDir dir;
  const fs::path file = WriteResultFile(
      dir, "r.xml",
      "<test-results><test-suite name=\"S\"><results>"
      "<test-suite name=\"Inner\"><results><test-case name=\"A\" executed=\"True\" success=\"True\"/>"
      "</results></test-suite>"
      "<!-- a comment --><test-case name=\"B\" executed=\"True\" success=\"False\">"
      "<reason><message>not this</message></reason><failure/>"
      "<failure><stack-trace>trace</stack-trace></failure><failure><message>second</message></failure>"
      "</test-case></results></test-suite>"
      "<test-case name=\"C\" executed=\"True\" success=\"True\"/></test-results>");
  const TZCArrayOfNUnitTestResult r = TNUnitUtils::LoadNUnitResultsFile(TNUnitVersion::Version26, NUnitPath(file), kNUnitStart);
  ASSERT_EQ(3u, r.size());
  EXPECT_EQ(u"A", r[0].Name);
  EXPECT_EQ(u"B", r[1].Name);
  EXPECT_EQ(u"C", r[2].Name);
  // B's first failure is empty, its second has only a stack trace and its third only a message.
  // The two texts are therefore found independently of each other, and the message below reason is
  // not taken for a failure's message.
  EXPECT_EQ(u"second", r[1].Message);
  EXPECT_EQ(u"trace", r[1].StackTrace);
}

TEST(NUnitResultFiles, TheClockStartsAtTheFilesOwnTimeElseNow) {
  TempDir dir;
  // A fixed now, at noon of its day, makes the fallback to the clock a value that can be compared
  // and that no date in the rows below can be mistaken for.
  TFakeClock fake(45000.5);
  TScopedClock scoped(fake);
  TDateTime at10 = 0, midnight = 0, start3 = 0;
  // ASSERT is used because a failed encoding would leave 0 as the expected time and make the rows
  // below misleading.
  ASSERT_TRUE(TryEncodeDateTime(2026, 1, 2, 10, 20, 30, 0, at10));
  ASSERT_TRUE(TryEncodeDateTime(2026, 1, 2, 0, 0, 0, 0, midnight));
  ASSERT_TRUE(TryEncodeDateTime(2026, 3, 4, 5, 6, 7, 0, start3));
  const std::string case2 = "<test-case name=\"A\" executed=\"True\" success=\"True\" time=\"1\"/>";
  const std::string case3 = "<test-case name=\"A\" runstate=\"Runnable\" result=\"Passed\" duration=\"1\"/>";
  // A 2.6 file gives its start in two attributes, a 3.0 file in one. A date may be written with
  // dashes or slashes. A date that cannot be read sends the whole start to the clock, even with a
  // good time beside it, and so does a 3.0 start time with a Z at its end.
  const struct {
    std::string xml;
    TDateTime start;
  } cases[] = {
      {"<test-results date=\"2026-01-02\" time=\"10:20:30\">" + case2 + "</test-results>", at10},
      {"<test-results date=\"2026/01/02\" time=\"10:20:30\">" + case2 + "</test-results>", at10},
      // A date without a time of day is taken as midnight.
      {"<test-results date=\"2026-01-02\">" + case2 + "</test-results>", midnight},
      {"<test-results date=\"yesterday\" time=\"10:20:30\">" + case2 + "</test-results>", 45000.5},
      {"<test-results>" + case2 + "</test-results>", 45000.5},
      {"<test-run start-time=\"2026-03-04 05:06:07Z\">" + case3 + "</test-run>", 45000.5},
      {"<test-run start-time=\"2026-03-04 05:06:07\">" + case3 + "</test-run>", start3},
      {"<test-run>" + case3 + "</test-run>", 45000.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    // This overload gets neither a version nor a start, so the root element selects the format,
    // and the file or the clock supplies the start.
    const TZCArrayOfNUnitTestResult r = TNUnitUtils::LoadNUnitResultsFile(NUnitPath(WriteResultFile(dir, "r.xml", c.xml)));
    ASSERT_EQ(1u, r.size());
    EXPECT_NEAR(c.start, r[0].StartTime, 1e-9);
  }
}

TEST(NUnitResultFiles, AttributesAreReadExactly) {
  TempDir dir;
  // Times are seconds with a decimal point, turned into rounded milliseconds: 1.0006 s is 1000.6
  // ms and reads as 1001, while "0,5" and an empty text read as 0 without an error. The 2.6 flags
  // are read in either case of the first letter, but the 3.0 words must match exactly: "runnable"
  // does not count as executed, and "passed" does not count as passed. A test that was not
  // executed reports time 0 whatever duration it states.
  const struct {
    std::string testCase;
    bool executed, passed;
    Int64 time;
  } cases[] = {
      {"<test-results><test-case executed=\"True\" success=\"True\" time=\"0,5\"/></test-results>", true, true, 0},
      {"<test-results><test-case executed=\"True\" success=\"True\" time=\"\"/></test-results>", true, true, 0},
      {"<test-results><test-case executed=\"True\" success=\"True\" time=\"1.0006\"/></test-results>", true, true, 1001},
      {"<test-results><test-case executed=\"true\" success=\"false\" time=\"2\"/></test-results>", true, false, 2000},
      {"<test-run><test-case runstate=\"Ignored\" result=\"Skipped\" duration=\"1\"/></test-run>", false, false, 0},
      {"<test-run><test-case runstate=\"Runnable\" result=\"Skipped\" duration=\"0.125\"/></test-run>", true, false, 125},
      {"<test-run><test-case runstate=\"runnable\" result=\"Passed\" duration=\"1\"/></test-run>", false, false, 0},
      {"<test-run><test-case runstate=\"Runnable\" result=\"passed\" duration=\"1\"/></test-run>", true, false, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.testCase);
    const TZCArrayOfNUnitTestResult r =
        TNUnitUtils::LoadNUnitResultsFile(NUnitPath(WriteResultFile(dir, "r.xml", c.testCase)));
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(c.executed, r[0].Executed);
    EXPECT_EQ(c.passed, r[0].Result);
    EXPECT_EQ(c.time, r[0].Time);
  }
}

// What a faster reading of the tree must keep: entities and character references expanded, CDATA taken as it
// is, attributes found in any order, a message made of several texts joined before it is trimmed.
TEST(NUnitResultFiles, TextsAreReadAsTheDocumentMeansThem) {
  TempDir dir;
  // In the third row the message is joined from " one ", "two" and " three ", with the XML comment
  // adding nothing, and trimmed only afterwards. Trimming each piece first would give
  // "onetwothree". In the second row the markup inside CDATA stays literal text, and only the
  // blanks around it go.
  const struct {
    std::string testCase;
    String name, message, stackTrace;
  } cases[] = {
      {"<test-case success=\"False\" time=\"1\" name=\"A&amp;B &#x263A;&lt;&gt;\" executed=\"True\">"
       "<failure><stack-trace>s</stack-trace><message>m</message></failure></test-case>",
       u"A&B \u263A<>", u"m", u"s"},
      {"<test-case name=\"&e;\" executed=\"True\" success=\"False\"><failure>"
       "<message><![CDATA[ <b>&amp;</b> ]]></message><stack-trace>at &e;</stack-trace></failure></test-case>",
       u"Ent", u"<b>&amp;</b>", u"at Ent"},
      {"<test-case executed=\"True\" success=\"False\" name=\"C\"><failure><message> one <![CDATA[two]]>"
       "<!-- x --> three </message></failure></test-case>",
       u"C", u"one two three", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.testCase);
    // The document type declares the entity e inside the file itself, so that &e; has to expand to
    // "Ent" both in an attribute and in an element's text.
    const std::string xml = "<!DOCTYPE test-results [<!ENTITY e \"Ent\">]><test-results>" + c.testCase + "</test-results>";
    const TZCArrayOfNUnitTestResult r = TNUnitUtils::LoadNUnitResultsFile(NUnitPath(WriteResultFile(dir, "r.xml", xml)));
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(c.name, r[0].Name);
    EXPECT_TRUE(r[0].Executed);
    EXPECT_FALSE(r[0].Result);
    EXPECT_EQ(c.message, r[0].Message);
    EXPECT_EQ(c.stackTrace, r[0].StackTrace);
  }
}

// A file is read test case by test case, without its whole tree: it must read as the loaded document does,
// whatever stands around and inside its test cases.
TEST(NUnitResultFiles, AFileReadsAsItsLoadedDocument) {
  TempDir dir;
  // Files without a start time start at the clock's now.
  TFakeClock fake(45000.5);
  // The expected and the actual results are computed one after the other, so a running clock would
  // give them different start times.
  TScopedClock scoped(fake);
  // A longer file whose 300 test cases differ from each other. Every seventh one, from T0 on,
  // fails and has a message with blanks around it, and after every fiftieth stands loose text that
  // belongs to no test case. The times follow the index as decimals: T5 has 0.5 s and T123 has
  // 0.123 s.
  std::string many = "<test-results date=\"2026-01-02\" time=\"10:20:30\">\n";
  for (int i = 0; i < 300; ++i)
    many += "  <test-case name=\"T" + std::to_string(i) + "\" executed=\"True\" success=\"" +
            (i % 7 ? "True" : "False") + "\" time=\"0." + std::to_string(i) + "\">" +
            (i % 7 ? "" : "\n <failure>\n <message> m" + std::to_string(i) + " </message> </failure>\n") +
            "</test-case>" + (i % 50 ? "\n" : " text between\n");
  many += "</test-results>";
  const struct {
    TNUnitVersion version;
    std::string xml;
    std::vector<String> names;  // when given, the names in their order
  } cases[] = {
      // A test case inside another comes after it, before the next.
      {TNUnitVersion::Version26,
       "<test-results><test-case name=\"Outer\" executed=\"True\" success=\"False\" time=\"1\">"
       "<test-case name=\"Inner\" executed=\"True\" success=\"False\" time=\"2\"><failure><message>in"
       "</message></failure></test-case><failure><message>out</message></failure></test-case>"
       "<test-case name=\"Next\" executed=\"True\" success=\"True\" time=\"3\"/></test-results>",
       {u"Outer", u"Inner", u"Next"}},
      // Blanks between the parts of a message, or kept by xml:space.
      {TNUnitVersion::Version26,
       "<test-results>\n <test-case name=\"A\" executed=\"True\" success=\"False\">\n <failure> <message>"
       "<![CDATA[a]]> <![CDATA[b]]></message>\n<stack-trace> <x>1</x> <x>2</x> </stack-trace></failure>"
       "</test-case>\n<test-case name=\"B\" executed=\"True\" success=\"False\"><failure>"
       "<message xml:space=\"preserve\"><x>a</x> <x>b</x> </message></failure></test-case></test-results>",
       {u"A", u"B"}},
      // The document element may be the test case itself.
      {TNUnitVersion::Version26, "<test-case name=\"R\" executed=\"True\" success=\"True\" time=\"4\"/>", {u"R"}},
      {TNUnitVersion::Version26, many, {}},
      {TNUnitVersion::Version30,
       "<test-run start-time=\"2026-03-04 05:06:07\"><test-suite><test-case name=\"X\" runstate=\"Runnable\" "
       "result=\"Failed\" duration=\"0.5\"><failure><message> x </message></failure></test-case></test-suite>"
       "<test-case name=\"Y\" runstate=\"Runnable\" result=\"Passed\" duration=\"1\"/></test-run>",
       {u"X", u"Y"}},
  };
  for (const auto& c : cases) {
    // The long row holds 300 test cases, so only its beginning goes into the trace.
    SCOPED_TRACE(c.xml.substr(0, 200));
    const String file = NUnitPath(WriteResultFile(dir, "r.xml", c.xml));
    // The same file is loaded whole as a document, and its results are the measure for those of
    // the direct read.
    const Ref<TXMLDocument> document = NewXMLDocument();
    ASSERT_TRUE(document->Load(file));
    const bool v30 = c.version == TNUnitVersion::Version30;
    // With kNUnitStart the caller sets the start. With 0 the start is left to the file, and to the
    // clock if the file has none, so both ways of finding it are compared.
    for (const TDateTime start : {kNUnitStart, TDateTime(0)}) {
      const TZCArrayOfNUnitTestResult want =
          v30 ? TNUnitUtils::LoadNUnitResultFile_Version30(*document, start)
              : TNUnitUtils::LoadNUnitResultFile_Version26(*document, start);
      const TZCArrayOfNUnitTestResult got = TNUnitUtils::LoadNUnitResultsFile(c.version, file, start);
      // An ASSERT, since the loop below indexes both arrays by the size of the expected one.
      ASSERT_EQ(want.size(), got.size());
      for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want[i].Name, got[i].Name);
        EXPECT_EQ(want[i].Executed, got[i].Executed);
        EXPECT_EQ(want[i].Result, got[i].Result);
        EXPECT_EQ(want[i].Message, got[i].Message);
        EXPECT_EQ(want[i].StackTrace, got[i].StackTrace);
        EXPECT_EQ(want[i].Time, got[i].Time);
        // The dates are compared for exact equality, without a tolerance: both ways of reading
        // must add up the same durations in the same order.
        EXPECT_EQ(want[i].StartTime, got[i].StartTime);
        EXPECT_EQ(want[i].EndTime, got[i].EndTime);
      }
      // Only the generated file has no list of names, so the fixed count of 300 belongs to it. A
      // new row without names would need a count of its own.
      if (c.names.empty()) {
        EXPECT_EQ(300u, got.size());
        continue;
      }
      // Agreement with the loaded document would not show an order that both get wrong, so the
      // names are also compared with a written list.
      std::vector<String> names;
      for (const TZCUnitTestResult& r : got) names.push_back(r.Name);
      EXPECT_EQ(c.names, names);
    }
  }
}

TEST(NUnitResultFiles, FilesThatAreNoResultsReadEmptyOrRaiseTheirTexts) {
  TempDir dir;
  const String root =
      u"The root node in the NUnit file is not either \"test-result\" or \"test-run\" for NUnit version 2.6 or 3.0 "
      u"respectively.";
  // The rows separate two outcomes. Well-formed XML with a wrong root or a bad flag raises a text
  // that names the problem; a missing flag is refused like an empty one. Input that does not load
  // as XML gives an empty result instead, and this comes first: the bad "Yes" raises nothing when
  // the document breaks off after it.
  const struct {
    std::string xml;
    String error;  // empty: an empty result
  } cases[] = {
      {"<testsuites><testsuite><testcase name=\"x\"/></testsuite></testsuites>", root},
      {"not xml at all", u""},
      {"<test-results><test-case executed=\"Yes\" success=\"True\"/></test-results>",
       u"'Yes' is not a valid boolean value"},
      {"<test-results><test-case success=\"True\"/></test-results>", u"'' is not a valid boolean value"},
      // A file that does not load reads empty, though a test case before its fault does not read.
      {"<test-results><test-case executed=\"Yes\" success=\"True\"/><test-case></test-results>", u""},
      {"<test-results><test-case name=\"A\" executed=\"True\" success=\"True\"/><test-case></test-results>",
       u""},
      {"<!DOCTYPE t [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><test-results><test-case name=\"&e;\" "
       "executed=\"False\"/></test-results>",
       u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    const String file = NUnitPath(WriteResultFile(dir, "r.xml", c.xml));
    if (c.error.empty()) {
      // An empty result passes without entering the loop. If entries do come back, none may have a
      // name, so neither the good test case before a fault nor the content of an external entity
      // may appear.
      for (const TZCUnitTestResult& r : TNUnitUtils::LoadNUnitResultsFile(file)) EXPECT_EQ(u"", r.Name);
      continue;
    }
    // ADD_FAILURE records the failure without throwing, so a missing exception is reported and the
    // remaining rows still run.
    try {
      TNUnitUtils::LoadNUnitResultsFile(file);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(c.error, e.Message());
    }
  }
  // A file that does not exist reads as no results and raises nothing; the action relies on this
  // when a runner has written no file.
  EXPECT_TRUE(TNUnitUtils::LoadNUnitResultsFile(NUnitPath(dir.Path() / "missing.xml")).empty());
  try {
    // The cast makes a version that is neither 2.6 nor 3.0. It must be refused with its own text
    // although the path is empty as well.
    TNUnitUtils::LoadNUnitResultsFile(static_cast<TNUnitVersion>(7), u"", 0);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(u"Invalid NUnit version was passed to LoadNUnitResultsFile.", e.Message());
  }
}

// The runners: stand-ins of the console runners (the 3 one writes the result file it is asked for), and the
// Debian 2.6 runner itself.
class NUnitAction : public ::testing::Test {
 protected:
  NUnitAction()
      : runner26(tree.Tool(tree.Work() / "nunit26", "nunit-console.exe")),
        runner30(tree.Tool(tree.Work() / "nunit3", "nunit3-console.exe")),
        path26(u"Unit Testing", u"NUnit", u"NUnitLocation", NUnitPath(runner26.Path())),
        path30(u"Unit Testing", u"NUnit", u"NUnit30Location", NUnitPath(runner30.Path())) {
    // The action's temporary result files have to land in the test's own folder, or TempIsEmpty
    // would look in the wrong place.
    env.Set("TMPDIR", temp.Path().string());
    fs::create_directories(tree.Work() / "tests");
  }

  // The properties are set as texts in the order of the list, so a later entry for the same
  // property replaces an earlier one.
  Ref<IZCAction> Action(std::vector<std::pair<const char16_t*, String>> properties) {
    Ref<IZCAction> action = NewAction(u"NUnit");
    for (const auto& [property, value] : properties) Set(action, property, value);
    return action;
  }
  // Gives a path below the tests folder but creates nothing there; a test that needs the file
  // writes it itself.
  String Work(const char* name) const { return NUnitPath(tree.Work() / "tests" / name); }
  // Turns the recorded calls into short texts in the order they were made. A number metric becomes
  // name=number, such as Unit_Tests.Tests_Failed=1. Of a text metric only the part before the
  // first '=' is kept, so the tests check that it was sent but not its value.
  std::vector<String> Metrics() {
    std::vector<String> metrics;
    for (const TContextCall& call : run.Context->Calls()) {
      if (call.Operation == u"SendMetricInt") metrics.push_back(call.Text + u"=" + IntToStr(call.Number));
      if (call.Operation == u"SendMetricString") metrics.push_back(call.Text.substr(0, call.Text.find(u'=')));
    }
    return metrics;
  }
  // No result file is left in the temporary folder (the engine may keep a folder of its own there).
  bool TempIsEmpty() const {
    for (const auto& e : fs::directory_iterator(temp.Path()))
      if (e.path().filename().string().rfind("ZCN", 0) == 0) return false;
    return true;
  }

  // The order of these members matters, because C++ initialises them as declared and not as listed
  // in the constructor: the runners are made inside tree, and the path options take the runners'
  // paths. They are destroyed in the opposite order.
  TFrameworkTree tree;
  TActionRun run;
  TempDir temp;
  TScopedEnv env;
  TToolStandIn runner26, runner30;
  TScopedToolOption path26, path30;
};

TEST_F(NUnitAction, CommandLinesOfBothRunners) {
  const String out = Work("out.xml");
  const std::string o = ToUTF8(out);
  // Each row is one set of properties with the argv for both runners. The empty line in Assemblies
  // stays as an empty argument, and v4.0 becomes net-4.0. The 3.0 runner gets the transform inside
  // --result after a semicolon, and gets --shadowcopy unless NoShadow is set. WhereExpression
  // reaches only the 3.0 runner, and the category mask, NoThread and XMLToConsole only the 2.6
  // one. SetFrameworkVer without a FrameworkVer adds no switch.
  const struct {
    std::vector<std::pair<const char16_t*, String>> properties;
    std::vector<std::string> argv26, argv30;
  } cases[] = {
      {{{u"ProjectFile", Work("t.nunit")}, {u"XMLOutputFile", out}},
       {ToUTF8(Work("t.nunit")), "-xml=" + o},
       {ToUTF8(Work("t.nunit")), "--result=" + o, "--shadowcopy", "--trace=Verbose"}},
      {{{u"UseProjectFile", u"False"}, {u"Assemblies", u"a.dll\r\n\r\nb c.dll"}, {u"XMLOutputFile", out},
        {u"SetFrameworkVer", u"True"}, {u"FrameworkVer", u"v4.0"}, {u"Fixture", u"N.F"}, {u"TransformFile", u"t.xslt"},
        {u"ProjectConfig", u"Debug"}, {u"NoLogo", u"True"}, {u"NoShadow", u"True"}, {u"WhereExpression", u"cat==A"},
        {u"CategoryMaskType", u"Include"}, {u"CategoryMask", u"Fast"}},
       {"a.dll", "", "b c.dll", "-framework:net-4.0", "-fixture=N.F", "-xml=" + o, "-transform=t.xslt",
        "-config=Debug", "-nologo", "-noshadow", "-Include:Fast"},
       {"a.dll", "", "b c.dll", "--framework:net-4.0", "--test=N.F", "--result=" + o + ";transform=t.xslt",
        "--config=Debug", "--noheader", "--where=cat==A", "--trace=Verbose"}},
      {{{u"ProjectFile", u"p"}, {u"XMLOutputFile", out}, {u"XMLToConsole", u"True"}, {u"NoThread", u"True"},
        {u"CategoryMaskType", u"Exclude"}, {u"CategoryMask", u"Slow"}, {u"SetFrameworkVer", u"True"}},
       {"p", "-xml=" + o, "-xmlConsole", "-nothread", "-Exclude:Slow"},
       {"p", "--result=" + o, "--shadowcopy", "--trace=Verbose"}},
  };
  for (const auto& c : cases) {
    for (const bool three : {false, true}) {
      SCOPED_TRACE(three ? c.argv30.front() + " (3)" : c.argv26.front());
      Ref<IZCAction> action = Action(c.properties);
      Set(action, u"NUnitVersion", three ? u"Version30" : u"Version26");
      // No result file: no results, and the exit code decides.
      EXPECT_TRUE(run.Run(action));
      EXPECT_EQ(three ? c.argv30 : c.argv26, (three ? runner30 : runner26).Argv());
    }
  }
  // No version is set here, and the 2.6 form of the switches comes out. The logged line has quotes
  // around the values, which the argv compared above no longer has.
  Ref<IZCAction> action = Action({{u"ProjectFile", u"p"}, {u"XMLOutputFile", out}});
  EXPECT_TRUE(run.Run(action));
  const std::vector<String> info = run.Texts(TStatusTag::Information);
  EXPECT_NE(info.end(), std::find(info.begin(), info.end(), u"Command Line: \"p\" -xml=\"" + out + u"\""));
}

TEST_F(NUnitAction, ATemporaryResultFileIsNamedZCNAndAlwaysRemoved) {
  runner26.ExitCode(3);
  EXPECT_FALSE(run.Run(Action({{u"ProjectFile", u"p"}})));
  const std::vector<std::string> argv = runner26.Argv();
  // The next check takes argv[1], so the count is asserted first: the project file and the result
  // switch.
  ASSERT_EQ(2u, argv.size());
  // The last eight characters of the name are cut off before the comparison, as the test does not
  // know them; the folder and the ZCN in front of them are fixed.
  EXPECT_EQ("-xml=" + (temp.Path() / "ZCN").string(), argv[1].substr(0, argv[1].size() - 8));
  EXPECT_TRUE(TempIsEmpty());
  // Runs that end before the runner starts leave nothing either.
  TScopedToolOption missing(u"Unit Testing", u"NUnit", u"NUnitLocation", Work("nunit-missing.exe"));
  EXPECT_FALSE(run.Run(Action({{u"ProjectFile", u"p"}})));
  EXPECT_EQ(std::vector<String>{u"Exe : " + Work("nunit-missing.exe") + u" - does not exist!"},
            run.Texts(TStatusTag::Error));
  EXPECT_TRUE(TempIsEmpty());
  // An option that is empty and a path that leads nowhere are told apart: the first has no path to
  // name and gives a general text, the second names the path.
  TScopedToolOption none(u"Unit Testing", u"NUnit", u"NUnit30Location", u"");
  EXPECT_FALSE(run.Run(Action({{u"ProjectFile", u"p"}, {u"NUnitVersion", u"Version30"}})));
  EXPECT_EQ(std::vector<String>{u"Target executable not specified."}, run.Texts(TStatusTag::Error));
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(NUnitAction, TheThreeRunnersResultsBecomeMetricsAndTheRunIsJudged) {
  // One test passed, one failed and one was not run, so each of the three counts must be 1. The
  // run time adds up the executed ones: 500 + 250 = 750 ms.
  const std::string results =
      "<test-run start-time=\"2026-01-01 00:00:00\">"
      "<test-case name=\"a\" runstate=\"Runnable\" result=\"Passed\" duration=\"0.5\"/>"
      "<test-case name=\"b\" runstate=\"Runnable\" result=\"Failed\" duration=\"0.25\"/>"
      "<test-case name=\"c\" runstate=\"Ignored\" result=\"Skipped\" duration=\"0\"/></test-run>";
  const fs::path fixture = tree.Work() / "fixture.xml";
  WriteFileBytes(fixture, results);
  runner30.Script("for a in \"$@\"; do case \"$a\" in --result=*) f=\"${a#--result=}\"; cp '" + fixture.string() +
                  "' \"${f%%;*}\";; esac; done");
  // The run counts as successful although the results hold a failed test: that count alone does
  // not fail it here.
  EXPECT_TRUE(run.Run(Action({{u"ProjectFile", u"p"}, {u"NUnitVersion", u"Version30"}})));
  EXPECT_EQ((std::vector<String>{u"Unit_Tests.Test_Results", u"Unit_Tests.Test_Run_Name",
                                 u"Unit_Tests.Tests_Successful=1", u"Unit_Tests.Tests_Failed=1",
                                 u"Unit_Tests.Tests_Not_Run=1", u"Unit_Tests.Tests_Run_Time=750"}),
            Metrics());
  EXPECT_TRUE(TempIsEmpty());

  const String bad = Work("bad.xml");
  WriteFileBytes(ToUTF8(bad), "<test-results><test-case executed=\"maybe\"/></test-results>");
  EXPECT_FALSE(run.Run(Action({{u"ProjectFile", u"p"}, {u"XMLOutputFile", bad}})));
  std::vector<String> errors = run.Texts(TStatusTag::Error);
  // If fewer than two errors were logged, resize fills up with empty texts, and the comparison
  // fails instead of reading past the end.
  errors.resize(2);  // then the base's verdict
  EXPECT_EQ((std::vector<String>{u"Could not interpret NUnit results: 'maybe' is not a valid boolean value",
                                 u"NUnit test results file: " + bad}),
            errors);
}

TEST_F(NUnitAction, TheBuildServerIsToldOfAResultFileItCanRead) {
  TempDir server;
  // Loading this file makes the process believe that it runs under the build server, which the
  // action needs before it registers results.
  WriteFileBytes(server.Path() / "context.xml", "<context context-major-version=\"2\"></context>");
  ASSERT_TRUE(AmbrelContext()->LoadFromFile(NUnitPath(server.Path() / "context.xml")));
  // The context is shared by the whole process. A destructor resets it however the test ends,
  // including an early return from an ASSERT, so that later tests do not find a build server.
  struct TDropContext {
    ~TDropContext() { ShutDownAmbrelContext(); }
  } drop;
  // The four properties are shared by both runs below. Only the first run gets an output file, and
  // that alone decides between the import message and the warning.
  const std::vector<std::pair<const char16_t*, String>> register_ = {
      {u"ProjectFile", u"p"}, {u"AmbrelRegisterResults", u"True"}, {u"AmbrelFailIfTestsFail", u"False"},
      {u"AmbrelVerbose", u"True"}};
  Ref<IZCAction> action = Action(register_);
  Set(action, u"XMLOutputFile", u"C:\\r\\res.xml");
  EXPECT_TRUE(run.Run(action));
  const std::vector<String> info = run.Texts(TStatusTag::Information);
  // The message must appear exactly once. The switches that were set show up as
  // failIfTestFails='false' and verbose='true'; the other two keep their defaults.
  EXPECT_EQ(1, std::count(info.begin(), info.end(),
                          u"@@ambrel[importUnitTestResults type='nunit' filePatterns='C:\\r\\res.xml' "
                          u"failIfTestFails='false' failIfTestErrors='true' quiet='false' verbose='true']"));
  // A temporary file is gone once the run is over, so the server could not import it. The action
  // only warns, and the run still succeeds.
  EXPECT_TRUE(run.Run(Action(register_)));
  EXPECT_EQ(std::vector<String>{u"Action using temporary file for results, cannot register with Ambrel CI"},
            run.Texts(TStatusTag::Warning));
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(NUnitAction, ValidationNamesTheMissingRunnerAndFiles) {
  // Only the 3.0 path is emptied. The rows without a version use the 2.6 path from the fixture and
  // therefore report no missing runner.
  TScopedToolOption none(u"Unit Testing", u"NUnit", u"NUnit30Location", u"");
  const struct {
    std::vector<std::pair<const char16_t*, String>> properties;
    std::vector<String> errors;
  } cases[] = {
      {{}, {u"Project File=Project file has not been set"}},
      {{{u"UseProjectFile", u"False"}}, {u"Assemblies=No assemblies have been specified"}},
      {{{u"NUnitVersion", u"Version30"}},
       {u"NUnit Options=Path to nunit-console.exe not defined for [NUnit 3.0]",
        u"Project File=Project file has not been set"}},
      {{{u"ProjectFile", u"p"}}, {}},
  };
  for (const auto& c : cases) {
    Ref<IZCActionValidationError> sink = Make<TZCActionValidationError>(u"a", u"d", u"l", u"Default", 0);
    // Validate must return true exactly when it adds no error, so its result is checked against
    // the row's list before the texts are.
    EXPECT_EQ(c.errors.empty(), dynamic_cast<TZCAction*>(Action(c.properties)->GetObjectImplmentation())->Validate(sink));
    std::vector<String> errors;
    for (Integer i = 0; i < sink->GetErrors()->Count(); ++i) errors.push_back(sink->GetErrors()->Strings(i));
    EXPECT_EQ(c.errors, errors);
  }
}

// The Debian runner on an assembly of three tests built here: one passes, one fails, one is ignored.
TEST_F(NUnitAction, TheDebianRunnerRunsRealTests) {
  const fs::path runner = "/usr/lib/nunit/nunit-console.exe";
  const fs::path framework = "/usr/lib/cli/nunit.framework-2.6.3/nunit.framework.dll";
  // Without the runner or its framework library the test is skipped, not failed, so the other
  // tests can run on a machine that has no NUnit.
  if (!fs::exists(runner) || !fs::exists(framework)) GTEST_SKIP() << "nunit-console is not installed";
  const fs::path source = tree.Work() / "tests" / "Sample.cs", assembly = tree.Work() / "tests" / "Sample.dll";
  WriteFileBytes(source,
                 "using NUnit.Framework;\n"
                 "namespace Sample {\n"
                 "[TestFixture] public class Mixed {\n"
                 "  [Test] public void Passes() { Assert.AreEqual(2, 1 + 1); }\n"
                 "  [Test] public void Fails() { Assert.AreEqual(3, 1 + 1); }\n"
                 "}\n"
                 "[TestFixture] public class OnlyIgnored { [Test, Ignore(\"later\")] public void Later() {} }\n"
                 "}\n");
  // The compiler's output is thrown away; the assertion on its exit code stops the test before a
  // missing assembly could look like an error of the action.
  const std::string compile = "mcs -nologo -target:library -r:" + framework.string() + " -out:" + assembly.string() +
                              " " + source.string() + " >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(compile.c_str()));
  TScopedToolOption real(u"Unit Testing", u"NUnit", u"NUnitLocation", NUnitPath(runner));
  const std::vector<std::pair<const char16_t*, String>> tests = {
      {u"UseProjectFile", u"False"}, {u"Assemblies", NUnitPath(assembly)}, {u"NoLogo", u"True"}, {u"NoShadow", u"True"}};
  // One of the three tests fails, and with the real runner this makes the run fail, while the
  // metrics must still be sent.
  EXPECT_FALSE(run.Run(Action(tests)));
  const std::vector<String> metrics = Metrics();
  // Each metric is searched for by itself, because a real run may send others and their order is
  // not the point here.
  for (const char16_t* metric : {u"Unit_Tests.Tests_Successful=1", u"Unit_Tests.Tests_Failed=1",
                               u"Unit_Tests.Tests_Not_Run=1", u"Unit_Tests.Test_Results"})
    EXPECT_NE(metrics.end(), std::find(metrics.begin(), metrics.end(), String(metric))) << ToUTF8(metric);
  EXPECT_TRUE(TempIsEmpty());

  // Limited to the fixture class with the ignored test, the run executes nothing. That is a
  // success by default and a failure once FailIfNoTests is set on the same action.
  Ref<IZCAction> ignoredOnly = Action(tests);
  Set(ignoredOnly, u"Fixture", u"Sample.OnlyIgnored");
  EXPECT_TRUE(run.Run(ignoredOnly)) << ToUTF8(run.Messages().back());
  Set(ignoredOnly, u"FailIfNoTests", u"True");
  EXPECT_FALSE(run.Run(ignoredOnly));
  EXPECT_TRUE(TempIsEmpty());
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
