/*
 * Runs the Create ISO Image action in process on small trees in a temporary folder and checks its
 * result, its messages and the image it leaves. The fixture prepares the sources and the output
 * path; a test builds an action from selection lines, sets properties, runs it, then compares
 * texts by tag and lists the image with isoinfo. Message lists are mostly compared whole, so order
 * and wording both count. Contexts derived from the recording one step in at a chosen message to
 * terminate the action or alter a source. Failure tests place an older image at the output path
 * first and check that it survives.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "CDBurnerTestSupport.h"
#include "FileSetTestSupport.h"

namespace ZCCDBurner::Testing {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::vector<String>& list, const String& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// A search limited to position 0, so a text that holds the start further on doesn't count.
bool ContainsStart(const std::vector<String>& list, const String& start) {
  return std::any_of(list.begin(), list.end(), [&](const String& s) { return s.rfind(start, 0) == 0; });
}

// Each test gets a fresh fixture and thus its own temporary folder. The output folder is created
// but no image, so an image found later comes from the test. The 70000-byte file spans two blocks
// of WriteBytes, which makes a misplaced block visible, and its 65-character name would be cut in
// a plain ISO 9660 tree.
class CreateISO : public ::testing::Test {
 protected:
  CreateISO() {
    Src = Dir.Path() / "src";
    Iso = Dir.Path() / "out" / "disc.iso";
    fs::create_directories(Iso.parent_path());
    WriteBytes(Src / "sub" / "a.txt", 5000, 'a');
    WriteBytes(Src / "sub" / "A file with a rather long name of more than thirty characters.txt", 70000, 'b');
  }
  TempDir Dir;
  fs::path Src, Iso;
  TActionRun Run;
};

// Covers the full path once: messages, volume header, Joliet names and file contents. The header
// is read by isoinfo and the contents by xorriso, so the image has to make sense to two separate
// readers.
TEST_F(CreateISO, WritesALabelledBootableJolietImageOfTheSelection) {
  WriteBytes(Dir.Path() / "boot.img", 2048, 'z');
  Ref<IZCAction> action = NewCreateISO({FolderLine(Src / "sub", u"*.*", false, u"\\docs")}, Iso);
  Set(action, u"VolumeLabel", u"MYLABEL");
  Set(action, u"BootImage", FromUTF8((Dir.Path() / "boot.img").string()));
  ASSERT_TRUE(Run.Run(action));
  const std::vector<String> info = Run.Texts(TStatusTag::Information);
  const std::vector<String> expected = {u"Creating ISO File System", u"Opening boot image", u"Assigning boot image"};
  // Guards the iterator arithmetic below, which would run past the end of a shorter list.
  ASSERT_GE(info.size(), 3u);
  EXPECT_EQ(std::vector<String>(info.begin(), info.begin() + 3), expected);
  EXPECT_TRUE(Contains(info, u"ISO File System OK."));
  EXPECT_TRUE(Contains(info, u"Writing to file..."));
  EXPECT_EQ(Run.Texts(TStatusTag::Success), std::vector<String>{u"ISO file writtten."});
  EXPECT_FALSE(HasTemporaryCopies(Iso.parent_path()));

  const std::string header = Shell("isoinfo -d -i '" + Iso.string() + "'");
  EXPECT_NE(header.find("Volume id: MYLABEL"), std::string::npos) << header;
  EXPECT_NE(header.find("Joliet with UCS level 3 found"), std::string::npos) << header;
  EXPECT_NE(header.find("El Torito VD version 1 found"), std::string::npos) << header;
  EXPECT_NE(header.find("Lumacron"), std::string::npos) << header;
  const std::string listing = Shell("isoinfo -J -f -i '" + Iso.string() + "' | sort");
  // The expected order holds in byte order, where "A" comes before "a", and also in a locale that
  // ignores case and spaces, where "af" comes before "at". That is why this sort needs no fixed
  // locale.
  EXPECT_EQ(listing, "/docs\n/docs/A file with a rather long name of more than thirty characters.txt\n/docs/a.txt\n");

  const fs::path out = Dir.Path() / "extracted";
  int status = -1;
  // Starting status at -1 makes the assertion fail even when the shell couldn't be started.
  Shell("xorriso -osirrox on -indev '" + Iso.string() + "' -extract /docs '" + out.string() + "'", &status);
  ASSERT_EQ(status, 0);
  for (const char* name : {"a.txt", "A file with a rather long name of more than thirty characters.txt"})
    EXPECT_EQ(ReadBytes(out / name), ReadBytes(Src / "sub" / name)) << name;
}

// Four runs over both switches: without UDF the build succeeds and Joliet decides whether a second
// name tree exists; with UDF it fails whatever Joliet says.
TEST_F(CreateISO, FileSystemsFollowJolietAndUDF) {
  if (Shell("command -v isoinfo").empty()) GTEST_SKIP() << "isoinfo (package genisoimage) is not installed";
  struct TCase {
    const char16_t* Joliet;
    const char16_t* UDF;
    bool Ok;
    bool HasJoliet;
  };
  for (const TCase& c : {TCase{u"True", u"False", true, true}, TCase{u"False", u"False", true, false},
                         TCase{u"False", u"True", false, false}, TCase{u"True", u"True", false, false}}) {
    // Removes the image of the round before, otherwise the check that a failed build leaves no
    // file would find the old one.
    fs::remove(Iso);
    Ref<IZCAction> action = NewCreateISO({FileLine(Src / "sub" / "a.txt")}, Iso);
    Set(action, u"JolietFS", c.Joliet);
    Set(action, u"UDFFS", c.UDF);
    EXPECT_EQ(Run.Run(action), c.Ok);
    if (!c.Ok) {
      EXPECT_EQ(Run.Texts(TStatusTag::Error), (std::vector<String>{u"UDF file system is not supported on this system",
                                                                   u"Failed to create ISO."}));
      EXPECT_FALSE(fs::exists(Iso));
      continue;
    }
    const std::string header = Shell("isoinfo -d -i '" + Iso.string() + "'");
    EXPECT_EQ(header.find("Joliet with UCS") != std::string::npos, c.HasJoliet) << header;
    // Joliet names carry no version, as other tools' images have them; the ISO 9660 names beside them keep
    // their ";1".
    if (c.HasJoliet) {
      EXPECT_EQ(Shell("isoinfo -J -f -i '" + Iso.string() + "'"), "/a.txt\n");
    }
    // Without -J isoinfo lists the plain ISO 9660 tree, where the name is upper case and carries
    // its version. This has to hold with and without Joliet.
    EXPECT_EQ(Shell("isoinfo -f -i '" + Iso.string() + "'"), "/A.TXT;1\n");
  }
}

// The file alone is 1536 KB, or 1.5 MB, so the image exceeds the 1 MB limit. The message gives
// whole megabytes with the fraction dropped, which is why size and limit both read 1MB.
TEST_F(CreateISO, TooBigImageFailsWithTheSizeInMegabytes) {
  WriteBytes(Src / "big.bin", 1536 * 1024);
  Ref<IZCAction> action = NewCreateISO({FileLine(Src / "big.bin")}, Iso);
  Set(action, u"FailIfBigImage", u"True");
  Set(action, u"MaxImageSize", u"1");
  EXPECT_FALSE(Run.Run(action));
  EXPECT_EQ(Run.Texts(TStatusTag::Error),
            (std::vector<String>{u"Image Size is too big : 1MB - Max set at 1MB", u"Failed to create ISO."}));
  EXPECT_FALSE(fs::exists(Iso));
}

// The folder sub is reached twice, once inside the walk of Src and once as its own selection with
// another destination. Both copies must be in the image, so deeper/c.txt is looked for below /sub
// and below /other.
TEST_F(CreateISO, DuplicateFoldersAreAcceptedAndDuplicateFilesWarn) {
  WriteBytes(Src / "sub" / "deeper" / "c.txt", 10);
  Ref<IZCAction> action = NewCreateISO(
      {FolderLine(Src, u"*.*", true, u"\\"), FolderLine(Src / "sub", u"*.txt", true, u"\\other")}, Iso);
  ASSERT_TRUE(Run.Run(action)) << StringToUTF8(Run.Texts(TStatusTag::Error).empty() ? u"" : Run.Texts(TStatusTag::Error)[0]);
  const std::string listing = Shell("isoinfo -J -f -i '" + Iso.string() + "' | sort");
  EXPECT_NE(listing.find("/sub/deeper/c.txt\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("/other/deeper/c.txt\n"), std::string::npos) << listing;

  // The same name twice in one folder: an existing file that cannot be added warns, and fails the build
  // with FailIfFilesMissing.
  WriteBytes(Dir.Path() / "twin" / "a.txt", 10);
  // The clash is reported as a warning in both rounds; the property changes only whether the run
  // succeeds.
  for (const char16_t* fail : {u"False", u"True"}) {
    Ref<IZCAction> twins = NewCreateISO({FileLine(Src / "sub" / "a.txt"), FileLine(Dir.Path() / "twin" / "a.txt")}, Iso);
    Set(twins, u"FailIfFilesMissing", fail);
    EXPECT_EQ(Run.Run(twins), String(fail) == u"False");
    EXPECT_TRUE(ContainsStart(Run.Texts(TStatusTag::Warning), u"Failed to add File: "));
  }
}

// The missing file is listed before a good one, so the lenient round also shows that the build
// carries on past it. FailIfFilesMissing changes the tag and the first word of the text as well as
// the result.
TEST_F(CreateISO, MissingFilesWarnOrFail) {
  const fs::path missing = Src / "nothing.txt";
  for (const char16_t* fail : {u"True", u"False"}) {
    Ref<IZCAction> action = NewCreateISO({FileLine(missing), FileLine(Src / "sub" / "a.txt")}, Iso);
    Set(action, u"FailIfFilesMissing", fail);
    const bool failing = String(fail) == u"True";
    EXPECT_EQ(Run.Run(action), !failing);
    const String text = u"Error: " + FromUTF8(missing.string()) + u" does not exist";
    if (failing)
      EXPECT_TRUE(Contains(Run.Texts(TStatusTag::Error), text));
    else
      EXPECT_EQ(Run.Texts(TStatusTag::Warning), std::vector<String>{u"Warning: " + FromUTF8(missing.string()) + u" does not exist"});
  }
}

// Opening a named pipe for reading normally blocks until a writer comes, so adding one to the
// image could hang the build. The skip is a warning and the run still succeeds.
TEST_F(CreateISO, SpecialFilesAreSkippedWithAWarning) {
  ASSERT_EQ(::mkfifo((Src / "sub" / "pipe").c_str(), 0600), 0);
  Ref<IZCAction> action = NewCreateISO({FolderLine(Src / "sub", u"*.*", false)}, Iso);
  ASSERT_TRUE(Run.Run(action));
  EXPECT_EQ(Run.Texts(TStatusTag::Warning),
            std::vector<String>{u"Warning: " + FromUTF8((Src / "sub" / "pipe").string()) + u" is not a regular file - skipped"});
  // With no match grep -c still prints 0, though it exits with 1, so the output is compared and
  // not the status.
  EXPECT_EQ(Shell("isoinfo -J -f -i '" + Iso.string() + "' | grep -c pipe"), "0\n");
}

// Links in a folder walk: one that closes a loop is passed over, a ring warns and the build goes on, a
// broken one is a missing file. Each case has a tree of its own: sub/a.txt and sub/b.txt.
TEST_F(CreateISO, AFolderWalkHoldsEachFolderOnceWhateverItsLinks) {
  // What a tree holds when its links add nothing; the cases below reuse it, alone or with
  // additional entries.
  const std::string plain = "/sub\n/sub/a.txt\n/sub/b.txt\n";
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Links;  // link below the tree -> target
    const char16_t* FailIfFilesMissing;
    bool Ok;
    std::string Listing;
    std::vector<std::string> Warnings;  // "@" stands for the tree
    std::vector<std::string> Errors;
  };
  // The system's text for a link ring comes as a warning of its own after the one naming the file,
  // so each ring member accounts for two entries.
  const std::string ring = "Too many levels of symbolic links";
  // A loop is a link to a folder that contains the link itself. The link "other" points to a
  // sibling, so its files are simply stored a second time. FailIfFilesMissing is on in the loop
  // and ring cases to show that neither counts as a missing file; a broken link does.
  const TCase cases[] = {
      {"two links to the folder itself",
       {{"l1", "."}, {"l2", "."}},
       u"True",
       true,
       plain,
       {"Warning: @/l1 links to a folder that holds it - skipped",
        "Warning: @/l2 links to a folder that holds it - skipped"},
       {}},
      {"a link to the parent", {{"sub/up", ".."}}, u"True", true, plain,
       {"Warning: @/sub/up links to a folder that holds it - skipped"}, {}},
      {"a link deeper down to the top",
       {{"sub/deep/top", "../.."}},
       u"True",
       true,
       "/sub\n/sub/a.txt\n/sub/b.txt\n/sub/deep\n",
       {"Warning: @/sub/deep/top links to a folder that holds it - skipped"},
       {}},
      {"a second way to a folder is no loop", {{"other", "sub"}}, u"True", true,
       "/other\n/other/a.txt\n/other/b.txt\n" + plain, {}, {}},
      {"a ring of links",
       {{"sub/r1", "r2"}, {"sub/r2", "r1"}},
       u"True",
       true,
       plain,
       {"Failed to add File: @/sub/r1 to : sub", ring, "Failed to add File: @/sub/r2 to : sub", ring},
       {}},
      {"a broken link fails", {{"sub/gone", "nothing"}}, u"True", false, "",
       {}, {"Error: @/sub/gone does not exist", "Failed to create ISO."}},
      {"a broken link warns", {{"sub/gone", "nothing"}}, u"False", true, plain,
       {"Warning: @/sub/gone does not exist"}, {}},
  };
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path tree = Dir.Path() / ("tree" + std::to_string(++index));
    WriteBytes(tree / "sub" / "a.txt", 10, 'a');
    WriteBytes(tree / "sub" / "b.txt", 20, 'b');
    for (const auto& [link, target] : c.Links) {
      // A link may sit in a folder the tree lacks so far, such as sub/deep. Targets are relative
      // to the link's own folder: "../.." from sub/deep is the tree itself.
      fs::create_directories((tree / link).parent_path());
      fs::create_symlink(target, tree / link);
    }
    // All cases share one output path, so an image from the case before must not pass for this
    // one's.
    fs::remove(Iso);
    Ref<IZCAction> action = NewCreateISO({FolderLine(tree, u"*.*", true)}, Iso);
    Set(action, u"FailIfFilesMissing", c.FailIfFilesMissing);
    EXPECT_EQ(Run.Run(action), c.Ok);
    // Puts the real tree path in place of the first "@" of a text; texts without one, such as the
    // ring text, stay as they are.
    const auto expand = [&](const std::vector<std::string>& texts) {
      std::vector<String> out;
      for (std::string t : texts) {
        if (const size_t at = t.find('@'); at != std::string::npos) t.replace(at, 1, tree.string());
        out.push_back(FromUTF8(t));
      }
      return out;
    };
    EXPECT_EQ(Run.Texts(TStatusTag::Warning), expand(c.Warnings));
    EXPECT_EQ(Run.Texts(TStatusTag::Error), expand(c.Errors));
    if (!c.Ok) {
      EXPECT_FALSE(fs::exists(Iso));
      continue;
    }
    EXPECT_EQ(Shell("isoinfo -J -f -i '" + Iso.string() + "' | LC_ALL=C sort"), c.Listing);
  }
}

// A ring or a broken link named by a selection or listed by a file set.
TEST_F(CreateISO, ARingNamedDirectlyWarnsAndABrokenLinkIsMissing) {
  const fs::path r1 = Src / "r1", r2 = Src / "r2", gone = Src / "gone", a = Src / "sub" / "a.txt";
  fs::create_symlink("r2", r1);
  fs::create_symlink("r1", r2);
  fs::create_symlink("nothing", gone);
  const String loop = u"Too many levels of symbolic links";
  const String r1Text = FromUTF8(r1.string()), goneText = FromUTF8(gone.string());

  // The anchored pattern matches r1 alone, so r2, the other half of the ring, adds no warnings.
  ZCForms::TFileSelection expression;
  expression.FPath = FromUTF8(Src.string());
  expression.FIsFolder = true;
  expression.FIsRegExpr = true;
  expression.FRegExprPattern = u"^r1$";
  expression.FDestination = u"\\rings";
  ASSERT_TRUE(Run.Run(NewCreateISO({FileLine(r1), expression.AsString(), FileLine(a)}, Iso)));
  EXPECT_EQ(Run.Texts(TStatusTag::Warning), (std::vector<String>{u"Failed to add File: " + r1Text + u" to : \\", loop,
                                                                 u"Failed to add File: " + r1Text + u" to : \\rings",
                                                                 loop}));
  // No /rings folder appears either: the selection whose one match failed leaves nothing behind.
  EXPECT_EQ(Shell("isoinfo -J -f -i '" + Iso.string() + "' | LC_ALL=C sort"), "/a.txt\n");

  EXPECT_FALSE(Run.Run(NewCreateISO({FileLine(gone), FileLine(a)}, Iso)));
  EXPECT_EQ(Run.Texts(TStatusTag::Error),
            (std::vector<String>{u"Error: " + goneText + u" does not exist", u"Failed to create ISO."}));

  ZCFile::Testing::TFileSetProject project(FromUTF8(Src.string()));
  // A path of its own, so the listing below can't come from the image built above.
  const fs::path iso = Dir.Path() / "set.iso";
  Ref<IZCAction> set = NewAction(u"Create ISO Image");
  Set(set, u"UseFileSet", u"True");
  Set(set, u"FileSetName", u"FS");
  Set(set, u"ISOFile", FromUTF8(iso.string()));
  project.List({r1Text, FromUTF8(a.string())});
  ASSERT_TRUE(project.Run(set));
  // A file set has no destination, so the text after "to : " is empty where the file line showed a
  // backslash.
  EXPECT_EQ(project.Texts(TStatusTag::Warning), (std::vector<String>{u"Failed to add File: " + r1Text + u" to : ", loop}));
  // Files of a set keep their folder below the base, hence /sub/a.txt here against /a.txt for the
  // same file given by a selection line.
  EXPECT_EQ(Shell("isoinfo -J -f -i '" + iso.string() + "' | LC_ALL=C sort"), "/sub\n/sub/a.txt\n");
  project.List({goneText, FromUTF8(a.string())});
  EXPECT_FALSE(project.Run(set));
  EXPECT_EQ(project.Texts(TStatusTag::Error),
            (std::vector<String>{u"Error : " + goneText + u" does not exist", u"Failed to create ISO."}));
}

// The selected file is fine, so the failure can only come from the boot image, and the error is
// the system's own text with no path.
TEST_F(CreateISO, AnUnreadableBootFileFailsWithTheSystemText) {
  Ref<IZCAction> action = NewCreateISO({FileLine(Src / "sub" / "a.txt")}, Iso);
  Set(action, u"BootImage", FromUTF8((Dir.Path() / "no-boot.img").string()));
  EXPECT_FALSE(Run.Run(action));
  EXPECT_EQ(Run.Texts(TStatusTag::Error), (std::vector<String>{u"No such file or directory", u"Failed to create ISO."}));
}

// Terminates the action when it reports a message that starts with a text.
class TTerminateOnMessage : public TRecordingActionContext {
 public:
  explicit TTerminateOnMessage(String start) : FStart(std::move(start)) {}
  void SendMessage(const Ref<IZCAction>& action, const String& text, TStatusTag tag) override {
    // Recorded before the terminate, so the triggering message comes ahead of those the terminate
    // brings about.
    TRecordingActionContext::SendMessage(action, text, tag);
    if (text.rfind(FStart, 0) == 0) action->TerminateAction();
  }

 private:
  String FStart;
};

// Does for a bare context what Run.Texts does for the fixture's run: the texts with one tag, in
// the order they were sent.
std::vector<String> TextsOf(const Ref<TRecordingActionContext>& context, TStatusTag tag) {
  std::vector<String> out;
  for (const auto& c : context->Calls())
    if (c.Operation == u"SendMessage" && c.Tag == tag) out.push_back(c.Text);
  return out;
}

// Stops the run at two stages, each with its own closing messages: during the walk the build
// itself fails, during the copy only "Aborted" follows. In both the older image must stay byte for
// byte and no temporary copy may remain.
TEST_F(CreateISO, ATerminateEndsTheRunAndKeepsAnExistingImage) {
  WriteBytes(Iso, 100, 'o');
  WriteBytes(Src / "big.bin", 4 * 1024 * 1024);
  {
    // In the middle of the walk.
    Ref<IZCAction> action = NewCreateISO({FolderLine(Src, u"*.*", true)}, Iso);
    // Needed for the trigger: the "Added: " messages it turns on are what the context waits for.
    Set(action, u"ReportFilesAdded", u"True");
    auto context = Make<TTerminateOnMessage>(u"Added: ");
    EXPECT_FALSE(RunIn(context, action));
    EXPECT_EQ(TextsOf(context, TStatusTag::Error), (std::vector<String>{u"Terminating...", u"Aborting.", u"Failed to create ISO."}));
  }
  {
    // In the middle of the copy.
    Ref<IZCAction> action = NewCreateISO({FolderLine(Src, u"*.*", true)}, Iso);
    auto context = Make<TTerminatingContext>(10);
    EXPECT_FALSE(RunIn(context, action));
    EXPECT_EQ(TextsOf(context, TStatusTag::Error), (std::vector<String>{u"Terminating...", u"Aborted"}));
  }
  // WriteBytes puts the 19-digit offset 0 over the start of the block, so the untouched file is 19
  // zeros followed by 81 times "o".
  EXPECT_EQ(ReadBytes(Iso), std::string(100, 'o').replace(0, 19, "0000000000000000000"));
  EXPECT_FALSE(HasTemporaryCopies(Iso.parent_path()));
  // The next run starts without the abort request.
  EXPECT_TRUE(Run.Run(NewCreateISO({FileLine(Src / "sub" / "a.txt")}, Iso)));
}

// Two failures at different points: one while data is being written, after the output was opened,
// and one where the output can't be created because its folder doesn't exist.
TEST_F(CreateISO, OutputFailuresKeepAnExistingImage) {
  WriteBytes(Iso, 100, 'o');
  const std::string before = ReadBytes(Iso);
  WriteBytes(Src / "big.bin", 2 * 1024 * 1024);
  // A file-size limit below the image: the write fails in the child, the image stays.
  EXPECT_FALSE(WithFileSizeLimit(1024 * 1024, [&] {
    TActionRun run;
    return run.Run(NewCreateISO({FileLine(Src / "big.bin")}, Iso));
  }));
  EXPECT_EQ(ReadBytes(Iso), before);
  EXPECT_FALSE(HasTemporaryCopies(Iso.parent_path()));

  // The action doesn't create the missing folders. The single error shows that this failure ends
  // the run without the closing "Failed to create ISO." text.
  EXPECT_FALSE(Run.Run(NewCreateISO({FileLine(Src / "sub" / "a.txt")}, Dir.Path() / "no" / "such" / "x.iso")));
  EXPECT_EQ(Run.Texts(TStatusTag::Error),
            std::vector<String>{u"Unabled to create output ISO file : No such file or directory"});
}

// Appends to a source file once the image is built, before it is written.
class TGrowOnMessage : public TRecordingActionContext {
 public:
  explicit TGrowOnMessage(fs::path file) : FFile(std::move(file)) {}
  void SendMessage(const Ref<IZCAction>& action, const String& text, TStatusTag tag) override {
    TRecordingActionContext::SendMessage(action, text, tag);
    // The temporary stream is closed at the end of this statement, so the four bytes are in the
    // file before the action goes on to write.
    if (text == u"ISO File System OK.") std::ofstream(FFile, std::ios::app) << "more";
  }

 private:
  fs::path FFile;
};

// The image is laid out for 5000 bytes, but the file has 5004 when it is read. The run must fail
// with one error naming that file, and the older image must stay.
TEST_F(CreateISO, ASourceThatChangesSizeFailsTheWriteNamingIt) {
  WriteBytes(Iso, 100, 'o');
  const std::string before = ReadBytes(Iso);
  const fs::path file = Src / "sub" / "a.txt";
  auto context = Make<TGrowOnMessage>(file);
  EXPECT_FALSE(RunIn(context, NewCreateISO({FileLine(file)}, Iso)));
  const std::vector<String> errors = TextsOf(context, TStatusTag::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(FromUTF8(file.string())), String::npos) << StringToUTF8(errors[0]);
  EXPECT_EQ(ReadBytes(Iso), before);
}

TEST_F(CreateISO, ProgressIsReportedOnlyWhenThePercentChanges) {
  // Large enough for the copy to pass through nearly every percent value; a small file would jump
  // over many.
  WriteBytes(Src / "big.bin", 48 * 1024 * 1024);
  ASSERT_TRUE(Run.Run(NewCreateISO({FileLine(Src / "big.bin")}, Iso)));
  const std::vector<String> progress = Run.Progress();
  // The values 0 to 100 make 101 different reports, so more would mean a repeat. The lower bound
  // leaves room for two values to be skipped.
  EXPECT_LE(progress.size(), 101u);
  EXPECT_GE(progress.size(), 99u);
  EXPECT_EQ(progress.back(), u"100 Writing...");
  // An image consists of whole 2048-byte sectors.
  EXPECT_EQ(fs::file_size(Iso) % 2048, 0u);
}

// No property is set first, so the values read are the defaults of a new action, and the
// description shows the form it takes with nothing to fill in.
TEST_F(CreateISO, ValidationNamesWhatIsMissing) {
  Ref<IZCAction> action = NewAction(u"Create ISO Image");
  EXPECT_EQ(Get(action, u"MaxImageSize"), u"640");
  EXPECT_EQ(Get(action, u"JolietFS"), u"True");
  EXPECT_EQ(dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->GetFormattedDescription(),
            u"Create ISO Image [  ]");
}

}  // namespace
}  // namespace ZCCDBurner::Testing

namespace ZCCDBurner::Testing {
namespace {

// A file below the base is stored by its relative path, while one outside it has no such path and
// goes in under its full one, such as /tmp/x/outside/c.txt. The later runs reuse the action for a
// listed file that is gone and for an unknown set name.
TEST(CreateISOFileSet, FilesKeepTheirFoldersBelowTheBaseAndOutsideItTheirWholePath) {
  TempDir tmp;
  const fs::path base = tmp.Path() / "base", outside = tmp.Path() / "outside" / "c.txt";
  WriteBytes(base / "a.txt", 10);
  WriteBytes(base / "sub" / "b.txt", 20);
  WriteBytes(outside, 30);
  ZCFile::Testing::TFileSetProject project(FromUTF8(base.string()));
  project.List({FromUTF8((base / "a.txt").string()), FromUTF8((base / "sub" / "b.txt").string()),
                FromUTF8(outside.string())});
  const fs::path iso = tmp.Path() / "set.iso";
  Ref<IZCAction> action = NewAction(u"Create ISO Image");
  Set(action, u"UseFileSet", u"True");
  Set(action, u"FileSetName", u"FS");
  Set(action, u"ISOFile", FromUTF8(iso.string()));
  ASSERT_TRUE(project.Run(action));
  // The grep drops the folder lines, whose number depends on how deep the temporary folder lies.
  const std::string listing = Shell("isoinfo -J -f -i '" + iso.string() + "' | grep txt | LC_ALL=C sort");
  std::vector<std::string> expected = {"/a.txt", "/sub/b.txt", outside.string()};
  // Where the outside path sorts depends on the temporary folder, so the order is worked out at
  // run time, byte by byte to match LC_ALL=C.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing, expected[0] + "\n" + expected[1] + "\n" + expected[2] + "\n");

  project.List({FromUTF8((base / "gone.txt").string())});
  EXPECT_FALSE(project.Run(action));
  EXPECT_EQ(project.Texts(TStatusTag::Error),
            (std::vector<String>{u"Error : " + FromUTF8((base / "gone.txt").string()) + u" does not exist",
                                 u"Failed to create ISO."}));
  // An unknown set stops the run before any image is started, so its error stands alone.
  Set(action, u"FileSetName", u"Other");
  EXPECT_FALSE(project.Run(action));
  EXPECT_EQ(project.Texts(TStatusTag::Error), std::vector<String>{u"File set object not found: Other"});
}

}  // namespace
}  // namespace ZCCDBurner::Testing
