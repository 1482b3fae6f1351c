// The console host as a user runs it on a project holding a Create ISO Image action.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "CDBurnerTestSupport.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "RTL/Encoding.h"

namespace ZCCDBurner::Testing {
namespace {

namespace fs = std::filesystem;

// Puts each non-null column of each row on a line of its own. The default query thus makes any
// message findable as text followed by a line break, while a query for one column gives an exact
// list in row order.
std::string LogTexts(const fs::path& log, const char* sql = "SELECT * FROM ZCMessages") {
  TSQLiteDatabase db(FromUTF8(log.string()), TSQLiteDatabase::TOptions{true, false, 1000});
  TSQLiteStatement st(db, sql);
  std::string out;
  while (st.Step())
    for (int c = 0; c < st.ColumnCount(); ++c)
      if (!st.IsNull(c)) out += st.UTF8(c) + "\n";
  return out;
}

// A folder with the options homes of a host run, and the run of a project written there.
class CDBurnerHost : public ::testing::Test {
 protected:
  // The folders exist before the variables name them. The host is started with this environment,
  // so its options and run files land in the test's folder and not in the user's own.
  CDBurnerHost() {
    for (const char* sub : {"user", "common", "run"}) fs::create_directories(dir.Path() / sub);
    env.Set("LUMACRON_APPDATA", (dir.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (dir.Path() / "common").string())
        .Set("XDG_RUNTIME_DIR", (dir.Path() / "run").string());
  }
  // Writes the project as NAME.lmp5 and runs it; its log is NAME.log5.
  void RunHost(const Ref<IZCProject>& project, const std::string& name) {
    const fs::path file = dir.Path() / (name + ".lmp5");
    const String path = FromUTF8(file.string());
    ASSERT_TRUE(TProjectWriterFactory::CreateWriter(path)->WriteToFile(project, path, TEncoding::UTF8()));
    const fs::path out = dir.Path() / "stdout.txt", err = dir.Path() / "stderr.txt";
    const pid_t pid = SpawnProgram({LUMACRON_HOST_BINARY, "run", file.string()}, out.string(), err.string());
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    // A host ended by a signal has no exit code to read, so this is checked first. A non-zero code
    // is reported with the host's output but doesn't stop the test, which goes on to look at the
    // log.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << ReadFileBytes(out.string()) << ReadFileBytes(err.string());
  }
  TempDir dir;
  // Declared after dir and so destroyed before it: the variables stop pointing at the folder
  // before the folder goes.
  TScopedEnv env;
};

// The same checks as for an action run in process, but here the settings must also survive being
// written to a project file and read again by another program.
TEST_F(CDBurnerHost, TheHostRunsCreateISOAndTheImageHoldsTheSelection) {
  const fs::path src = dir.Path() / "src", iso = dir.Path() / "out.iso";
  const std::string longName = "A long file name that ISO 9660 alone would cut.dat";
  WriteBytes(src / "sub" / "short.txt", 3000, 's');
  WriteBytes(src / "sub" / longName, 100000, 'l');
  WriteBytes(dir.Path() / "boot.img", 2048, 'b');

  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  Ref<IZCAction> action = NewCreateISO({FolderLine(src / "sub", u"*.*", false, u"\\sub")}, iso);
  Set(action, u"VolumeLabel", u"HOSTTEST");
  Set(action, u"BootImage", FromUTF8((dir.Path() / "boot.img").string()));
  // Hanging the action below the root of the first action list makes it part of the project that
  // RunHost writes.
  action->SetParent(project->GetActionLists()->GetListByIndex(0)->GetRootAction());
  RunHost(project, "iso");
  if (HasFatalFailure()) return;

  const std::string log = LogTexts(dir.Path() / "iso.log5");
  // The line break at the end of each text makes sure the logged value ends there.
  for (const char* text : {"Creating ISO File System\n", "ISO File System OK.\n", "Writing to file...\n",
                           "ISO file writtten.\n"})
    EXPECT_NE(log.find(text), std::string::npos) << text << log;
  const std::string header = Shell("isoinfo -d -i '" + iso.string() + "'");
  EXPECT_NE(header.find("Volume id: HOSTTEST"), std::string::npos) << header;
  EXPECT_NE(header.find("Joliet with UCS level 3 found"), std::string::npos) << header;
  EXPECT_NE(header.find("El Torito VD version 1 found"), std::string::npos) << header;
  EXPECT_EQ(Shell("isoinfo -J -f -i '" + iso.string() + "' | sort"),
            "/sub\n/sub/" + longName + "\n/sub/short.txt\n");
  int status = -1;
  // Extraction goes through xorriso and compares contents, which the listing alone can't vouch
  // for; the 100000-byte file spans two patterned blocks.
  Shell("xorriso -osirrox on -indev '" + iso.string() + "' -extract /sub '" + (dir.Path() / "x").string() + "'",
        &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(dir.Path() / "x" / longName), ReadBytes(src / "sub" / longName));
  EXPECT_EQ(ReadBytes(dir.Path() / "x" / "short.txt"), ReadBytes(src / "sub" / "short.txt"));
  // The image is written straight into this folder, so a leftover temporary copy would be here.
  EXPECT_FALSE(HasTemporaryCopies(dir.Path()));
}

// Two Create ISO Image actions in parallel branches run one after the other: all disc actions share a lock.
TEST_F(CDBurnerHost, DiscActionsInParallelBranchesNeverOverlap) {
  // Large enough for each copy to take a while, which gives two unserialized actions a chance to
  // overlap.
  WriteBytes(dir.Path() / "src" / "big.bin", 8 * 1024 * 1024);
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  Ref<IZCAction> group = NewAction(u"ASync Action Group");
  // Stops here if the group action isn't registered, since the following lines use it.
  ASSERT_TRUE(group);
  group->SetParent(project->GetActionLists()->GetListByIndex(0)->GetRootAction());
  for (const char* name : {"one.iso", "two.iso"})
    NewCreateISO({FileLine(dir.Path() / "src" / "big.bin")}, dir.Path() / name)->SetParent(group);
  RunHost(project, "parallel");
  if (HasFatalFailure()) return;
  // Ordering by rowid gives the order in which the rows were logged. Overlapping actions would
  // show two start messages in a row; as both actions log the same texts, it doesn't matter which
  // of them goes first.
  const std::string order = LogTexts(dir.Path() / "parallel.log5",
                                     "SELECT Message FROM ZCMessages WHERE Message IN "
                                     "('Creating ISO File System', 'ISO file writtten.') ORDER BY rowid");
  EXPECT_EQ(order, "Creating ISO File System\nISO file writtten.\nCreating ISO File System\nISO file writtten.\n");
  EXPECT_TRUE(fs::exists(dir.Path() / "one.iso") && fs::exists(dir.Path() / "two.iso"));
}

// Machine options give the aliases; the burns go to pseudo-drives on files.
TEST_F(CDBurnerHost, TheHostBurnsFilesAndAnImageAndChecksADrive) {
  const fs::path src = dir.Path() / "src", iso = dir.Path() / "image.iso";
  WriteBytes(src / "a.txt", 3000, 'a');
  WriteBytes(src / "b.txt", 5000, 'b');
  WriteBytes(iso, 200 * 2048, 'i');
  const std::vector<std::pair<String, fs::path>> drives = {
      {u"Test", dir.Path() / "disc.img"}, {u"Copy", dir.Path() / "copy.img"}, {u"Empty", dir.Path() / "empty.img"}};
  {
    // The block ends the writer's life after Commit, so the options are stored before the host
    // starts and reads them.
    Ref<IZCOptionsWriter> writer = NewOptionsWriter(ktMachine);
    writer->SetKey(u"CDBurning", true);
    Integer i = 0;
    for (const auto& [alias, file] : drives) {
      const String address = u"stdio:" + FromUTF8(file.string());
      // Opening the recorder in this process supplies the product id, because a burner entry
      // consists of the address, a space and that id.
      Ref<IZCDiscRecorder> recorder = TCoreIoC::Resolve<IZCDiscMaster>()->OpenRecorder(address);
      writer->WriteString(u"BurnerAlias" + IntToStr(i), alias);
      writer->WriteString(u"Burner" + IntToStr(i), address + u" " + recorder->GetProductId());
      ++i;
    }
    writer->Commit();
  }
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  Ref<IZCAction> root = project->GetActionLists()->GetListByIndex(0)->GetRootAction();
  Ref<IZCAction> burn = NewAction(u"Burn CD/DVD");
  Set(burn, u"CDBurner", u"Test");
  Set(burn, u"FileListStr", FolderLine(src, u"*.*", false, u"\\files") + u"\r\n");
  burn->SetParent(root);
  WriteBytes(dir.Path() / "more" / "c.txt", 1000, 'c');
  Ref<IZCAction> next = NewAction(u"Burn CD/DVD");
  Set(next, u"CDBurner", u"Test");
  // Depends on the burn before it: the imported session is what keeps the first files visible
  // beside the new one, so the two must be attached in this order.
  Set(next, u"ImportSession", u"True");
  Set(next, u"FileListStr", FileLine(dir.Path() / "more" / "c.txt", u"\\more") + u"\r\n");
  next->SetParent(root);
  Ref<IZCAction> burnISO = NewAction(u"Burn ISO Image");
  Set(burnISO, u"CDBurner", u"Copy");
  Set(burnISO, u"ISOFile", FromUTF8(iso.string()));
  burnISO->SetParent(root);
  Ref<IZCAction> check = NewAction(u"Check CD Ready");
  Set(check, u"CDBurner", u"Empty");
  Set(check, u"Action1", u"cdatCheckDiscReady_Fail");
  check->SetParent(root);
  RunHost(project, "burn");
  if (HasFatalFailure()) return;

  const std::string log = LogTexts(dir.Path() / "burn.log5");
  for (const char* text : {"Using burner [", "Media in drive is : [Disk]", "STATUS : Writing Data", "Burn successful."})
    EXPECT_NE(log.find(text), std::string::npos) << text << log;
  const fs::path disc = drives[0].second;
  // The Joliet tree of the last session must list the files of both burns.
  EXPECT_EQ(Shell("isoinfo -J -f -i '" + disc.string() + "' | sort"),
            "/files\n/files/a.txt\n/files/b.txt\n/more\n/more/c.txt\n");
  // Has its own redirect because the one Shell appends reaches only sort. The tr strips the quotes
  // xorriso prints around paths.
  EXPECT_EQ(Shell("xorriso -indev 'stdio:" + disc.string() + "' -find / -type f 2>/dev/null | tr -d \"'\" | sort"),
            "/files/a.txt\n/files/b.txt\n/more/c.txt\n");
  // Two sessions show that the second burn appended to the disc; one would mean that it was
  // written anew.
  EXPECT_EQ(Shell("xorriso -indev 'stdio:" + disc.string() + "' -toc 2>/dev/null | grep -c '^ISO session'"), "2\n");
  const std::string image = ReadBytes(iso);
  // Compares only the first 409600 bytes, the length of the image, as the drive file may be
  // longer.
  EXPECT_EQ(ReadBytes(drives[1].second).substr(0, image.size()), image);
}

}  // namespace
}  // namespace ZCCDBurner::Testing
