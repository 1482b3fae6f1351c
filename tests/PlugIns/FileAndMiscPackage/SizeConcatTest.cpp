// Get File Size and Concatenate Files on small trees made by each test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "FileSetTestSupport.h"

namespace ZCFile::Testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<String>;

// Creates files through the helpers of the base fixture, runs an action built from a list of
// properties, and compares messages, variables and the files left on disk. The runs of one test
// share its tree and mostly its run object, so the order of steps matters: later checks build on
// files that earlier ones made. EntryCount counts the direct entries of a folder, which exposes
// leftovers that reading known files would miss.
class SizeConcat : public TFileTreeTest {
 protected:
  size_t EntryCount(const std::string& rel) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(tmp.Path() / rel), fs::directory_iterator()));
  }
};

TEST_F(SizeConcat, TotalsAreFormattedByTheirSize) {
  struct Case {
    Int64 bytes;
    const char16_t* formatted;
  };
  // The unit follows from the exact byte count and rounding comes afterwards: 1048575 / 1024 is
  // 1023.999, shown as 1,024.0 KB and not as 1.0 MB. Gigabytes get two decimals, the smaller units
  // one.
  const Case cases[] = {{1023, u"1023 bytes"}, {1024, u"1.0 KB"}, {1048575, u"1,024.0 KB"},
                        {1048576, u"1.0 MB"},  {Int64(4) << 30, u"4.00 GB"}};
  // Both variables are defined before the action is asked to write to them.
  run.AddVariable(u"TEXT", u"");
  run.AddVariable(u"BYTES", u"");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // A sparse file of that size.
    const int fd = ::open((tmp.Path() / "f.bin").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Setting the length writes no data, so the 4 GB case needs hardly any disk space.
    ASSERT_EQ(::ftruncate(fd, c.bytes), 0);
    ::close(fd);
    ASSERT_TRUE(run.Run(Action(u"Get File Size", {{u"FileName", P("f.bin")}, {u"FormattedSizeVariable", u"TEXT"},
                                                  {u"ValueInBytesVariable", u"BYTES"}})));
    EXPECT_EQ(run.Messages(), (Lines{u"Information: Source : " + P("f.bin"), u"Information: Total Files : 1",
                                     u"Information: Total Size in Bytes : " + IntToStr(c.bytes),
                                     u"Information: Total formatted size : " + String(c.formatted), u"Success: Success"}));
    EXPECT_EQ(run.Variable(u"TEXT"), c.formatted);
    EXPECT_EQ(run.Variable(u"BYTES"), IntToStr(c.bytes));
  }
}

TEST_F(SizeConcat, ATrailingDelimiterSumsTheTreeDotFilesIncluded) {
  Write("t/a", "12");
  Write("t/.h", "345");
  Write("t/sub/deep/b", "6789");
  fs::create_directory_symlink(tmp.Path() / "t", tmp.Path() / "t/sub/loop");  // entered once
  struct Case {
    String name;
    const char16_t* files;
    const char16_t* bytes;
  };
  // The files hold 2, 3 and 4 bytes, 9 in the whole tree. Either delimiter at the end asks for the
  // tree, while the mask stays in the top folder and gives 2 + 3 = 5. The bare folder name matches
  // no file, which is a total of 0 and still a success.
  const Case cases[] = {{P("t") + u"/", u"3", u"9"}, {P("t") + u"\\", u"3", u"9"}, {P("t"), u"0", u"0"},
                        {P("t") + u"/*", u"2", u"5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.name));
    ASSERT_TRUE(run.Run(Action(u"Get File Size", {{u"FileName", c.name}})));
    // Index 0 is the source line; at() throws if a line is missing instead of reading past the
    // end.
    EXPECT_EQ(run.Texts(TStatusTag::Information).at(1), String(u"Total Files : ") + c.files);
    EXPECT_EQ(run.Texts(TStatusTag::Information).at(2), String(u"Total Size in Bytes : ") + c.bytes);
  }
  TFileSetProject project(tmp.Text());
  // The listed file that does not exist is counted but adds no bytes: 2 files, 2 + 0 bytes.
  project.List({P("t/a"), P("t/gone")});
  ASSERT_TRUE(project.Run(Action(u"Get File Size", {{u"UseFileSet", u"True"}, {u"FileSetName", u"FS"}})));
  EXPECT_EQ(project.Texts(TStatusTag::Information),
            (Lines{u"Source : FS", u"Total Files : 2", u"Total Size in Bytes : 2", u"Total formatted size : 2 bytes"}));
  // An unknown file set fails the action before any totals are logged.
  EXPECT_FALSE(project.Run(Action(u"Get File Size", {{u"UseFileSet", u"True"}, {u"FileSetName", u"None"}})));
  EXPECT_EQ(project.Messages(), Lines{u"Error: Could not find FileSet: None"});
}

TEST_F(SizeConcat, ConcatenationJoinsAppendsAndChecksBeforeTouchingTheDestination) {
  Write("s1", "one");
  Write("s2", "two");
  ASSERT_TRUE(run.Run(Action(u"Concatenate Files", {{u"SourceFile1", P("s1")}, {u"SourceFile2", P("s2")},
                                                    {u"DestinationFile", P("d")}})));
  EXPECT_EQ(run.Messages(), (Lines{u"Information: Copied 3 bytes from " + P("s1"),
                                   u"Information: Copied 3 bytes from " + P("s2"),
                                   u"Success: Concatenation completed, destination file: " + P("d")}));
  EXPECT_EQ(Read("d"), "onetwo");
  // A single source is allowed here because it is appended to an existing file. The result,
  // "onetwoone", is what the refused cases below must leave untouched.
  ASSERT_TRUE(run.Run(Action(u"Concatenate Files", {{u"SourceFile1", P("s1")}, {u"DestinationFile", P("d")},
                                                    {u"DestExistsAction", u"AppendIfExists"}})));
  EXPECT_EQ(Read("d"), "onetwoone");

  struct Case {
    const char* name;
    std::initializer_list<std::pair<const char16_t*, String>> props;
    String error;
  };
  Write("ro", "old");
  ::chmod((tmp.Path() / "ro").c_str(), 0444);
  // The first row leaves DestExistsAction unset, so it shows that an existing destination is
  // refused by default. The two "onto" rows use different modes, since a file that is both read
  // and written would be damaged by either.
  const Case cases[] = {
      {"exists", {{u"SourceFile2", P("s2")}}, u"Destination file exists: " + P("d")},
      {"source 2 blank", {{u"DestExistsAction", u"OverwriteIfExists"}},
       u"Source 2 filename is blank. It can only be blank if appending to an existing file."},
      {"source 2 missing", {{u"SourceFile2", P("none")}, {u"DestExistsAction", u"OverwriteIfExists"}},
       u"Source 2 file does not exist : " + P("none")},
      {"onto source 1", {{u"DestinationFile", P("s1")}, {u"DestExistsAction", u"AppendIfExists"}},
       u"Destination file is also a source file : " + P("s1")},
      {"onto source 2", {{u"SourceFile2", P("s2")}, {u"DestinationFile", P("s2")}, {u"DestExistsAction", u"OverwriteIfExists"}},
       u"Destination file is also a source file : " + P("s2")},
      {"read-only", {{u"SourceFile2", P("s2")}, {u"DestinationFile", P("ro")}, {u"DestExistsAction", u"OverwriteIfExists"}},
       u"Unable to overwrite destination file : " + P("ro")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IZCAction> a = Action(u"Concatenate Files", {{u"SourceFile1", P("s1")}, {u"DestinationFile", P("d")}});
    // Set after the common properties, so a row can replace the destination as well as add to it.
    for (const auto& [property, value] : c.props) Set(a, property, value);
    EXPECT_FALSE(run.Run(a));
    // The error is the only message: no "Copied" line comes before it, so the refusal precedes the
    // first copy.
    EXPECT_EQ(run.Messages(), Lines{u"Error: " + c.error});
    EXPECT_EQ(Read("d"), "onetwoone");
    EXPECT_EQ(Read("s1"), "one");
    EXPECT_EQ(Read("s2"), "two");
    EXPECT_EQ(Read("ro"), "old");
  }
  ::chmod((tmp.Path() / "ro").c_str(), 0644);
}

TEST_F(SizeConcat, AFailedOverwriteOrAppendLeavesTheOldDestinationAsItWas) {
  // 2 MB against a limit of 1 MB, so the copy breaks off partway, after data has already been
  // written.
  Write("big", std::string(2 << 20, 'b'));
  Write("small", "s");
  Write("d", "old destination");
  for (const char16_t* mode : {u"OverwriteIfExists", u"AppendIfExists"}) {
    SCOPED_TRACE(StringToUTF8(mode));
    EXPECT_TRUE(WithFileSizeLimit(1 << 20, [&] {
      // The limited callback uses a run of its own and reports back with one bool, so all
      // conditions are joined in its return value.
      TActionRun inChild;
      const bool result = inChild.Run(Action(u"Concatenate Files", {{u"SourceFile1", P("big")}, {u"SourceFile2", P("small")},
                                                                    {u"DestinationFile", P("d")}, {u"DestExistsAction", mode}}));
      const Lines errors = inChild.Texts(TStatusTag::Error);
      // Exactly one error is expected, and it has to carry the system's own text for a file that
      // is too large.
      return !result && errors.size() == 1 && errors[0].find(SysErrorMessage(EFBIG)) != String::npos;
    }));
    // For appending, this means that the part already added is gone again, not merely that the old
    // beginning survived.
    EXPECT_EQ(Read("d"), "old destination");
    // The three entries are big, small and d.
    EXPECT_EQ(EntryCount(""), 3u);  // no temporary copy left
  }
}

}  // namespace
}  // namespace ZCFile::Testing
