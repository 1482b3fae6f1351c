/*
 * Runs the burn, check and erase actions from their text parameters through to the drive, and
 * judges them by the messages they send and by what reaches the medium. A fixture prepares source
 * files in a temporary folder and defines an alias, whose value is the drive's address, a space
 * and its product id; a test sets parameters by name and runs the action through Run. Run then
 * holds the texts of the latest run, while the fake drive's counters go on across runs unless a
 * test resets them. The first tests use that fake recorder, the later ones libburn pseudo-drives,
 * where the bytes of an ordinary file are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "CDBurnerTestSupport.h"
#include "RTL/Clock.h"
#include "ZCCDBurnerUtils.h"

namespace ZCCDBurner::Testing {
namespace {

namespace fs = std::filesystem;

// Looks for the whole text, so a message that merely contains it does not count, and neither its
// place nor its number matters.
bool Has(const std::vector<String>& list, const String& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// A fake drive under the alias "Fake", a small tree and an image of it.
class DiscBurn : public ::testing::Test {
 protected:
  // The address and product id given here must agree with the alias defined below, since an action
  // finds the recorder by that text.
  DiscBurn() : Drive(Discs.Master->Add({u"/dev/sr0"}, u"FAKE DRIVE")) {
    Options.Define(u"Fake", u"/dev/sr0 FAKE DRIVE");
    WriteBytes(Dir.Path() / "src" / "a.txt", 5000, 'a');
    WriteBytes(Dir.Path() / "src" / "b.bin", 70000, 'b');
    WriteBytes(Dir.Path() / "image.iso", 10 * 2048, 'i');
  }
  // The action is returned without being run, so a test can still override any parameter. The
  // image must exist by then, as its path is stored and not its content.
  Ref<IZCAction> BurnISO(const String& alias = u"Fake") {
    Ref<IZCAction> action = NewAction(u"Burn ISO Image");
    Set(action, u"CDBurner", alias);
    Set(action, u"ISOFile", FromUTF8((Dir.Path() / "image.iso").string()));
    return action;
  }
  Ref<IZCAction> BurnCD(const String& alias = u"Fake") {
    Ref<IZCAction> action = NewAction(u"Burn CD/DVD");
    Set(action, u"CDBurner", alias);
    // The selection is text with a line per entry, ended by CR LF. The last argument is the folder
    // inside the image, which is why the files turn up under /data.
    Set(action, u"FileListStr", FolderLine(Dir.Path() / "src", u"*.*", false, u"\\data") + u"\r\n");
    return action;
  }
  TempDir Dir;
  TScopedCDOptions Options;
  // Must stay declared before Drive: members are initialised in declaration order, and Drive is
  // bound to the recorder that Discs.Master returns.
  TScopedFakeDiscs Discs;
  TFakeRecorder& Drive;
  TActionRun Run;
};

TEST_F(DiscBurn, BurnISOWritesTheFileAsTheTrackWithItsTexts) {
  ASSERT_TRUE(Run.Run(BurnISO()));
  // The comparison covers the full 20480 bytes (10 blocks of 2048), so padding or a header around
  // the image would fail it.
  EXPECT_EQ(Drive.Written, ReadBytes(Dir.Path() / "image.iso"));
  EXPECT_FALSE(Drive.LastWriteClosed);
  EXPECT_EQ(Run.Messages(), (std::vector<String>{u"Information: Using burner [/dev/sr0 FAKE DRIVE]",
                                                 u"Information: Media in drive is : [CD-R]",
                                                 u"Information: Starting Burn....",
                                                 u"Information: STATUS : Writing Data",
                                                 u"Success: Burn successful."}));
  // A progress entry is the percentage, a space and the text. Three milestones are looked for, so
  // further entries between them are allowed.
  const std::vector<String> progress = Run.Progress();
  EXPECT_TRUE(Has(progress, u"0 Starting Burn...") && Has(progress, u"33 Writing Data") &&
              Has(progress, u"100 Burn successful."));
}

TEST_F(DiscBurn, FailuresBeforeTheWrite) {
  struct TCase {
    const char* Name;
    // Builds the action when its case is run and not when the table is filled.
    std::function<Ref<IZCAction>()> Make;
    std::function<void(TFakeRecorder&)> Setup;
    // Compared with the first error reported. An empty text accepts any error, as the UDF case
    // does, but there must still be one.
    String Error;
  };
  const String missing = FromUTF8((Dir.Path() / "none.iso").string());
  for (const TCase& c : std::vector<TCase>{
           {"empty alias", [this] { return BurnISO(u""); }, {},
            u"Error : invalid Burner Alias format - please redefine your alias"},
           {"missing image", [&] {
              Ref<IZCAction> a = BurnISO();
              Set(a, u"ISOFile", missing);
              return a;
            }, {}, u"ISO file not found: " + missing},
           {"read-only drive", [this] { return BurnISO(); },
            [](TFakeRecorder& r) { r.RecorderSupported = false; }, u"Selected recorder is not supported by IMAPI2!"},
           {"no media", [this] { return BurnCD(); }, [](TFakeRecorder& r) { r.ReadyAtCheck = 0; },
            u"No supported media loaded in drive!"},
           {"UDF", [this] {
              Ref<IZCAction> a = BurnCD();
              Set(a, u"UDFFS", u"True");
              return a;
            }, {}, u""},
       }) {
    // One drive serves all the cases, so what an earlier Setup changed is put back first.
    // MediaChecks goes back to 0 because ReadyAtCheck is counted against it: 1 means ready at the
    // first check, 0 not ready at all.
    Drive.RecorderSupported = true;
    Drive.ReadyAtCheck = 1;
    Drive.MediaChecks = 0;
    // Cases that need no change to the drive leave Setup as an empty std::function, and calling
    // that would throw.
    if (c.Setup) c.Setup(Drive);
    EXPECT_FALSE(Run.Run(c.Make())) << c.Name;
    const std::vector<String> errors = Run.Texts(TStatusTag::Error);
    ASSERT_FALSE(errors.empty()) << c.Name;
    if (!c.Error.empty()) {
      EXPECT_EQ(errors.front(), c.Error) << c.Name;
    }
    // The counter is not reset between cases, so a write in an earlier case would show up here
    // too.
    EXPECT_EQ(Drive.Writes, 0) << c.Name;
  }
  // The missing image is found before the recorder is looked for.
  Ref<IZCAction> action = BurnISO();
  Set(action, u"ISOFile", missing);
  EXPECT_FALSE(Run.Run(action));
  // The whole message list is compared, so a "Using burner" line ahead of the error would fail the
  // test. That is what proves the order of the two checks.
  EXPECT_EQ(Run.Messages(), std::vector<String>{u"Error: ISO file not found: " + missing});
}

// A test write reports the same success text as a real burn; the information line and the
// untouched write counter are what tell them apart.
TEST_F(DiscBurn, TestWriteWritesNothingAndSucceeds) {
  for (const bool files : {false, true}) {
    Ref<IZCAction> action = files ? BurnCD() : BurnISO();
    Set(action, u"TestWrite", u"True");
    ASSERT_TRUE(Run.Run(action));
    const std::vector<String> info = Run.Texts(TStatusTag::Information);
    EXPECT_TRUE(Has(info, u"Test Write mode active.. not actually burning."));
    EXPECT_EQ(Run.Texts(TStatusTag::Success), std::vector<String>{u"Burn successful."});
    EXPECT_EQ(Drive.Writes, 0);
  }
}

TEST_F(DiscBurn, BurnCDWritesTheImageOfTheSelection) {
  Ref<IZCAction> action = BurnCD();
  Set(action, u"CloseDisc", u"True");
  ASSERT_TRUE(Run.Run(action));
  EXPECT_TRUE(Drive.LastWriteClosed);
  const fs::path written = Dir.Path() / "written.iso";
  {
    // The inner block closes the stream, so the image is completely on disk before isoinfo opens
    // it.
    std::ofstream out(written, std::ios::binary);
    out << Drive.Written;
  }
  // The Joliet names are listed because they keep lower case and longer names. Sorting makes the
  // result independent of the directory order.
  EXPECT_EQ(Shell("isoinfo -J -f -i '" + written.string() + "' | sort"), "/data\n/data/a.txt\n/data/b.bin\n");
  EXPECT_TRUE(Has(Run.Texts(TStatusTag::Information), u"Starting Burn...."));
}

// The previous session is read only from media that holds one; a failed read is the image's exception.
TEST_F(DiscBurn, ImportSessionReadsOnlyAWrittenMedium) {
  Ref<IZCAction> action = BurnCD();
  Set(action, u"ImportSession", u"True");
  // The medium is still blank here, so the request to import is passed over without an error and
  // the burn goes ahead.
  ASSERT_TRUE(Run.Run(action));
  EXPECT_EQ(Drive.Imports, 0);
  EXPECT_FALSE(Has(Run.Texts(TStatusTag::Information), u"Importing previous sessions..."));

  // The same action now meets a written medium. The import is tried, the fake has no session to
  // give, and the run ends before any write.
  Drive.Blank = false;
  EXPECT_FALSE(Run.Run(action));
  EXPECT_EQ(Drive.Imports, 1);
  EXPECT_TRUE(Has(Run.Texts(TStatusTag::Information), u"Importing previous sessions..."));
  EXPECT_EQ(Run.Texts(TStatusTag::Error),
            std::vector<String>{u"Exception while creating ISO file system : no previous session"});
  // The one write is that of the first run on the blank medium.
  EXPECT_EQ(Drive.Writes, 1);

  // Without the import a written medium is no obstacle: the burn succeeds and the import counter
  // stays at 1.
  Set(action, u"ImportSession", u"False");
  ASSERT_TRUE(Run.Run(action));
  EXPECT_EQ(Drive.Imports, 1);
}

TEST_F(DiscBurn, ATerminateCancelsTheWriteAndTheNextRunIsClean) {
  Drive.Updates = 4;
  for (const bool files : {false, true}) {
    // This run has a context of its own that terminates the action, so its messages are read from
    // that context and not from Run.
    auto context = Make<TTerminatingContext>(0);
    EXPECT_FALSE(RunIn(context, files ? BurnCD() : BurnISO()));
    const std::vector<String> messages = MessagesOf(context);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), u"Information: Waiting to abort..."), 1);
    // The update that terminated, and each one after it.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), u"Warning: Aborting burn"), 3);
    // The abort must be the last thing reported, after the warnings sent while the write was
    // winding down.
    EXPECT_EQ(messages.back(), u"Error: Aborted.");
    EXPECT_TRUE(Drive.Cancelled);
    // A new action on the same drive must burn normally, so nothing of the cancelled write may
    // carry over.
    EXPECT_TRUE(Run.Run(files ? BurnCD() : BurnISO()));
    EXPECT_EQ(Run.Texts(TStatusTag::Success), std::vector<String>{u"Burn successful."});
  }
}

TEST_F(DiscBurn, EjectAfterWaitsAndAFailedEjectStillSucceeds) {
  TFakeClock clock;
  // Declared after the clock it refers to, so it is destroyed first and the clock outlives its
  // use.
  TScopedClock scoped(clock);
  Ref<IZCAction> action = BurnISO();
  Set(action, u"EjectAfter", u"True");
  ASSERT_TRUE(Run.Run(action));
  EXPECT_EQ(Run.Texts(TStatusTag::Success), (std::vector<String>{u"Burn successful.", u"Media Ejected."}));
  const std::vector<Cardinal> waits = clock.Waits();
  // The 2000 ms wait is searched for among all the waits, so other waits of the run do not matter.
  EXPECT_NE(std::find(waits.begin(), waits.end(), 2000u), waits.end());
  // The eject now fails with a code that has a text of its own, and that text is reported. The
  // burn is already done, so the run still returns true.
  Drive.EjectErrorCode = cDiscErrorNoMedia;
  ASSERT_TRUE(Run.Run(action));
  EXPECT_EQ(Run.Texts(TStatusTag::Error), std::vector<String>{u"Error ejecting media : There is no media in the device."});
  // For this code the message carries the recorder's own error text instead of one from the table.
  Drive.EjectErrorCode = 0x80004005;
  ASSERT_TRUE(Run.Run(action));
  EXPECT_EQ(Run.Texts(TStatusTag::Error), std::vector<String>{u"Error ejecting media : tray stuck"});
  // Failed attempts are counted as well: one eject that worked and two that did not.
  EXPECT_EQ(Drive.Ejects, 3);
}

TEST_F(DiscBurn, VerificationReadsBackAndNamesADifferingBlock) {
  // Replaces the fixture's image with one of 204900 bytes, which is 100 full blocks and one of 100
  // bytes. The last block is partial, so a full verification has to read 101.
  WriteBytes(Dir.Path() / "image.iso", 100 * 2048 + 100, 'i');
  struct TCase {
    const char16_t* Level;
    // Offset of the byte that reads back changed; -1 leaves the data as written.
    Int64 FlipAt;
    Integer BlocksRead;
    bool Ok;
  };
  // Quick reads 64 of the 101 blocks: it misses a change in block 50 but finds one in block 99.
  // Full reads all 101 when nothing differs, yet stops at 64 when block 50 does, because the
  // difference is found before the rest is read. None reads nothing back, so the changed byte goes
  // unnoticed.
  for (const TCase& c : {TCase{u"None", 50 * 2048, 0, true}, TCase{u"Quick", 50 * 2048, 64, true},
                         TCase{u"Quick", 99 * 2048 + 7, 64, false}, TCase{u"Full", -1, 101, true},
                         TCase{u"Full", 50 * 2048 + 3, 64, false}}) {
    // The data and the block count are cleared so that they belong to this case alone.
    Drive.Written.clear();
    Drive.BlocksRead = 0;
    Drive.FlipAt = c.FlipAt;
    Ref<IZCAction> action = BurnISO();
    Set(action, u"BurnVerificationLevel", c.Level);
    EXPECT_EQ(Run.Run(action), c.Ok) << StringToUTF8(c.Level) << c.FlipAt;
    EXPECT_EQ(Drive.BlocksRead, c.BlocksRead) << StringToUTF8(c.Level) << c.FlipAt;
    if (!c.Ok) {
      // The block number is the byte offset divided by 2048 and rounded down: 99 * 2048 + 7 is
      // 202759, which gives block 99.
      EXPECT_EQ(Run.Texts(TStatusTag::Error),
                std::vector<String>{u"Error burning : block " + IntToStr(c.FlipAt / 2048) +
                                    u" read back differs from the one written"});
    }
  }
  EXPECT_TRUE(Has(Run.Texts(TStatusTag::Information), u"STATUS : Verifying"));
}

// Terminate on the control thread while the write's updates come on the action thread.
// The control thread's terminate and the writing thread's updates both send.
class DiscBurnConcurrency : public DiscBurn {};

TEST_F(DiscBurnConcurrency, ATerminateWhileUpdatesArrive) {
  // The write keeps sending updates until it is cancelled, so the burn cannot end before the terminate.
  Drive.Updates = 200;
  Drive.UpdateUntilCancelled = true;
  Ref<IZCAction> action = BurnISO();
  // The thread yields until the write has begun, so the terminate arrives during the write and not
  // before the run. It uses locals by reference, so it must be joined before the test ends.
  std::thread control([&] {
    while (Drive.Writes == 0) std::this_thread::yield();
    action->TerminateAction();
  });
  EXPECT_FALSE(Run.Run(action));
  // Joining before the messages are read makes sure that the control thread has sent its own.
  control.join();
  EXPECT_TRUE(Drive.Cancelled);
  // The control thread's "Terminating..." follows the flag it sets, so the writing thread may say "Aborted."
  // before it: both come, in either order, and the cancelled write is no write failure.
  const std::vector<String> errors = Run.Texts(TStatusTag::Error);
  EXPECT_TRUE(Has(errors, u"Terminating..."));
  EXPECT_TRUE(Has(errors, u"Aborted."));
  // Searching backwards from position 0 can match at the start only, so this rejects errors that
  // begin with the text.
  for (const String& e : errors) EXPECT_EQ(e.rfind(u"Error burning", 0), String::npos) << StringToUTF8(e);
}

// Steps of the check action on a fake clock.
class CheckReady : public DiscBurn {
 protected:
  // Sets Action1, Action2 and so on from the given steps; {cdatWait60sec, cdatLoad} gives Action1
  // = cdatWait60sec and Action2 = cdatLoad. Parameters beyond the last step keep their defaults.
  Ref<IZCAction> Check(std::vector<TCheckDiscActionType> steps) {
    Ref<IZCAction> action = NewAction(u"Check CD Ready");
    Set(action, u"CDBurner", u"Fake");
    // Indexed by the numeric value of the step, so the order must match that of
    // TCheckDiscActionType. A step inserted there needs its name at the same place here.
    const std::vector<String> names = {u"cdatNothing", u"cdatEject", u"cdatLoad", u"cdatWait5sec",
                                       u"cdatWait10sec", u"cdatWait30sec", u"cdatWait60sec",
                                       u"cdatCheckDiscReady_Fail", u"cdatCheckDiscReady_NoFail"};
    for (size_t i = 0; i < steps.size(); ++i)
      Set(action, u"Action" + IntToStr(Integer(i + 1)), names[size_t(steps[i])]);
    return action;
  }
  TFakeClock Clock;
  // Needs Clock to be constructed already, so the order of these two members matters.
  TScopedClock Scoped{Clock};
};

TEST_F(CheckReady, StepsRunInOrderAndAReadyDiscEndsThem) {
  using T = TCheckDiscActionType;
  // With no step set the action succeeds and leaves the drive alone.
  ASSERT_TRUE(Run.Run(Check({})));
  EXPECT_EQ(Drive.Ejects + Drive.Loads + Drive.MediaChecks, 0);

  const std::vector<T> script = {T::cdatEject, T::cdatWait5sec, T::cdatLoad, T::cdatCheckDiscReady_Fail, T::cdatEject};
  // The counter is still 0, so the disc becomes ready at the third check. Each of the three checks
  // comes with a wait of 1000 ms, which follow the 5000 ms of the wait step.
  Drive.ReadyAtCheck = 3;
  ASSERT_TRUE(Run.Run(Check(script)));
  EXPECT_EQ(Run.Messages(), (std::vector<String>{u"Information: Using burner [/dev/sr0 FAKE DRIVE]",
                                                 u"Success: Disc ejected", u"Information: Waiting 5 seconds...",
                                                 u"Success: Disc loaded", u"Information: Waiting for media..",
                                                 u"Success: Media in drive is : [CD-R]"}));
  EXPECT_EQ(Drive.Ejects, 1);  // the last step never ran
  EXPECT_EQ(Clock.Waits(), (std::vector<Cardinal>{5000, 1000, 1000, 1000}));

  // The disc now stays unready. The check gives up after ten tries, and the _Fail step makes the
  // whole run fail.
  Drive.ReadyAtCheck = 0;
  Drive.MediaChecks = 0;
  EXPECT_FALSE(Run.Run(Check(script)));
  EXPECT_EQ(Run.Texts(TStatusTag::Error), std::vector<String>{u"Disc not ready"});
  EXPECT_EQ(Drive.MediaChecks, 10);

  // The _NoFail step reports the same error, but the run goes on to the load and succeeds.
  ASSERT_TRUE(Run.Run(Check({T::cdatCheckDiscReady_NoFail, T::cdatLoad})));
  EXPECT_EQ(Run.Texts(TStatusTag::Error), std::vector<String>{u"Disc not ready"});
  EXPECT_TRUE(Has(Run.Texts(TStatusTag::Success), u"Disc loaded"));
}

TEST_F(CheckReady, ATerminateEndsAWaitAndFails) {
  using T = TCheckDiscActionType;
  Ref<IZCAction> action = Check({T::cdatWait60sec, T::cdatLoad});
  // The fake clock calls this when a wait is requested. Matching 60000 ms terminates the action in
  // the middle of its first step without any real delay.
  Clock.OnWait = [&](Cardinal ms) {
    if (ms == 60000) action->TerminateAction();
  };
  EXPECT_FALSE(Run.Run(action));
  EXPECT_EQ(Run.Texts(TStatusTag::Error).back(), u"Aborted.");
  // The load after the wait must not be carried out once the action is terminated.
  EXPECT_EQ(Drive.Loads, 0);
}

TEST(CheckReadyPage, StepTextsAndIndexes) {
  const std::vector<String> texts = CheckDiscStepTexts();
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts[7], u"Check disc ready (10 sec timeout) - fail if not ready");
  EXPECT_EQ(CheckDiscStepOfIndex(3), TCheckDiscActionType::cdatWait5sec);
  EXPECT_EQ(CheckDiscStepOfIndex(8), TCheckDiscActionType::cdatCheckDiscReady_NoFail);
  // Valid indexes are 0 to 8, as there are nine texts. Anything outside falls back to the step
  // that does nothing, so no caller gets an undefined step.
  for (const Integer outside : {-1, 9, 100}) EXPECT_EQ(CheckDiscStepOfIndex(outside), TCheckDiscActionType::cdatNothing);
}

TEST_F(DiscBurn, EraseIsQuickByDefaultAndReleasesAccessOnEveryPath) {
  Ref<IZCAction> action = NewAction(u"Erase CD/DVD RW disc");
  // Read before any parameter is set, so this is the default value.
  EXPECT_EQ(Get(action, u"QuickErase"), u"True");
  EXPECT_FALSE(action->GetCanTerminate());
  Set(action, u"CDBurner", u"Fake");
  ASSERT_TRUE(Run.Run(action));
  EXPECT_FALSE(Drive.LastEraseFull);
  EXPECT_EQ(Run.Texts(TStatusTag::Success), std::vector<String>{u"Erasing done."});
  EXPECT_TRUE(Has(Run.Progress(), u"50 Erasing.."));
  Set(action, u"QuickErase", u"False");
  ASSERT_TRUE(Run.Run(action));
  EXPECT_TRUE(Drive.LastEraseFull);

  // The erase itself fails here, after access to the drive was taken; AccessHeld back at 0 shows
  // that it was given back on this path too.
  Drive.EraseError = u"media not erasable";
  EXPECT_FALSE(Run.Run(action));
  EXPECT_EQ(Run.Texts(TStatusTag::Error), std::vector<String>{u"Error erasing : media not erasable"});
  EXPECT_EQ(Drive.AccessHeld, 0);

  // The medium is refused before an erase is tried. EraseError is still set, but its text does not
  // appear and the erase counter does not move.
  Drive.Erasable = false;
  EXPECT_FALSE(Run.Run(action));
  EXPECT_EQ(Run.Texts(TStatusTag::Error), std::vector<String>{u"No supported media loaded in drive!"});
  // Two erases that worked and the one that failed.
  EXPECT_EQ(Drive.Erases, 3);
}

}  // namespace
}  // namespace ZCCDBurner::Testing

namespace ZCCDBurner::Testing {
namespace {

// All messages of the last run, for a failure's report.
std::string MessagesText(const TActionRun& run) {
  std::string text;
  for (const String& m : run.Messages()) text += StringToUTF8(m) + "\n";
  return text;
}

// Burns through libburn onto pseudo-drives on files.
class StdioBurn : public ::testing::Test {
 protected:
  StdioBurn() {
    WriteBytes(Dir.Path() / "src" / "a.txt", 5000, 'a');
    WriteBytes(Dir.Path() / "image.iso", 300 * 2048, 'i');
  }
  // An alias for a pseudo-drive on the file, with the product id libburn gives it.
  void DefineDrive(const String& alias, const fs::path& file) {
    const String address = u"stdio:" + FromUTF8(file.string());
    String product;
    {
      // The inner block lets go of the recorder as soon as its product id is known, so it no
      // longer holds the drive when an action opens it.
      Ref<IZCDiscRecorder> recorder = TCoreIoC::Resolve<IZCDiscMaster>()->OpenRecorder(address);
      product = recorder->GetProductId();
    }
    Options.Define(alias, address + u" " + product);
  }
  TempDir Dir;
  TScopedCDOptions Options;
  TActionRun Run;
};

TEST_F(StdioBurn, BurnISOAndBurnCDWriteTheirFiles) {
  const fs::path disc = Dir.Path() / "disc.img", copy = Dir.Path() / "copy.img";
  DefineDrive(u"Copy", copy);
  Ref<IZCAction> iso = NewAction(u"Burn ISO Image");
  Set(iso, u"CDBurner", u"Copy");
  Set(iso, u"ISOFile", FromUTF8((Dir.Path() / "image.iso").string()));
  Set(iso, u"EjectAfter", u"True");
  Set(iso, u"BurnVerificationLevel", u"Full");
  ASSERT_TRUE(Run.Run(iso)) << MessagesText(Run);
  EXPECT_TRUE(Has(Run.Texts(TStatusTag::Information), u"Media in drive is : [Disk]"));
  EXPECT_EQ(Run.Texts(TStatusTag::Success), (std::vector<String>{u"Burn successful.", u"Media Ejected."}));
  const std::string image = ReadBytes(Dir.Path() / "image.iso");
  // The file may be longer than the image, so only its first 614400 bytes (300 blocks) are
  // compared.
  EXPECT_EQ(ReadBytes(copy).substr(0, image.size()), image);

  DefineDrive(u"Test", disc);
  Ref<IZCAction> cd = NewAction(u"Burn CD/DVD");
  Set(cd, u"CDBurner", u"Test");
  Set(cd, u"FileListStr", FolderLine(Dir.Path() / "src", u"*.*", false, u"\\data") + u"\r\n");
  ASSERT_TRUE(Run.Run(cd)) << MessagesText(Run);
  EXPECT_TRUE(Has(Run.Texts(TStatusTag::Information), u"STATUS : Writing Data"));
  EXPECT_EQ(Shell("isoinfo -J -f -i '" + disc.string() + "' | sort"), "/data\n/data/a.txt\n");

  // An image burnt onto the written file goes after its session, which stays as it was.
  const std::string session = ReadBytes(disc);
  // The same action is pointed at the other file and keeps its remaining settings, so the appended
  // image is fully verified as well.
  Set(iso, u"CDBurner", u"Test");
  Set(iso, u"EjectAfter", u"False");
  ASSERT_TRUE(Run.Run(iso)) << MessagesText(Run);
  const std::string appended = ReadBytes(disc);
  EXPECT_EQ(appended.substr(0, session.size()), session);
  // The search starts where the old session ended, so a match there proves that the image was
  // added behind it.
  EXPECT_NE(appended.find(image, session.size()), std::string::npos);

  // A test write leaves the file as it is.
  const std::string before = ReadBytes(disc);
  Set(cd, u"TestWrite", u"True");
  ASSERT_TRUE(Run.Run(cd));
  EXPECT_EQ(Run.Texts(TStatusTag::Success), std::vector<String>{u"Burn successful."});
  EXPECT_EQ(ReadBytes(disc), before);
}

}  // namespace
}  // namespace ZCCDBurner::Testing

namespace ZCCDBurner::Testing {
namespace {

// Returns the count as grep prints it, with a line feed; a disc without a session gives "0\n" and
// not an empty text.
std::string TocSessions(const fs::path& disc) {
  return Shell("xorriso -indev 'stdio:" + disc.string() + "' -toc 2>/dev/null | grep -c '^ISO session'");
}

// Loads the newest session, so the list shows what a reader of the disc would see now. The quotes
// that xorriso puts around paths are removed and the lines sorted.
std::string FilesOf(const fs::path& disc) {
  return Shell("xorriso -indev 'stdio:" + disc.string() +
               "' -find / -type f 2>/dev/null | tr -d \"'\" | sort");
}

// A next session on the file: with the import it holds the files of both; without, only its own, and the
// first session stays readable as it was.
TEST_F(StdioBurn, NextSessionsGoAfterTheFirst) {
  WriteBytes(Dir.Path() / "more" / "long file name.txt", 3000, 'm');
  // Each pass works on its own file, so both start from a blank medium.
  for (const bool import : {true, false}) {
    const fs::path disc = Dir.Path() / (import ? "import.img" : "plain.img");
    DefineDrive(import ? u"Import" : u"Plain", disc);
    Ref<IZCAction> cd = NewAction(u"Burn CD/DVD");
    Set(cd, u"CDBurner", import ? u"Import" : u"Plain");
    // The import is requested for the first burn as well; on a blank medium it is passed over, and
    // the missing message confirms that.
    Set(cd, u"ImportSession", u"True");
    Set(cd, u"FileListStr", FolderLine(Dir.Path() / "src", u"*.*", false, u"\\data") + u"\r\n");
    ASSERT_TRUE(Run.Run(cd)) << MessagesText(Run);
    EXPECT_FALSE(Has(Run.Texts(TStatusTag::Information), u"Importing previous sessions..."));
    const std::string first = ReadBytes(disc);

    Set(cd, u"ImportSession", import ? u"True" : u"False");
    Set(cd, u"FileListStr", FileLine(Dir.Path() / "more" / "long file name.txt", u"\\more") + u"\r\n");
    Set(cd, u"BurnVerificationLevel", u"Full");
    ASSERT_TRUE(Run.Run(cd)) << MessagesText(Run);
    EXPECT_EQ(Has(Run.Texts(TStatusTag::Information), u"Importing previous sessions...done"), import);
    EXPECT_TRUE(Has(Run.Texts(TStatusTag::Information), u"Media in drive is : [Disk]"));
    // There are two sessions either way. The import decides what the second one lists, not whether
    // the first is kept.
    EXPECT_EQ(TocSessions(disc), "2\n");
    EXPECT_EQ(FilesOf(disc), import ? "/data/a.txt\n/more/long file name.txt\n" : "/more/long file name.txt\n");
    // Only the head at block 0 was rewritten.
    const std::string now = ReadBytes(disc);
    const size_t head = 64 * 1024;
    // The comparison below leaves out the first 65536 bytes and covers the rest of the first
    // session, so that session has to be longer than the head.
    ASSERT_GT(now.size(), first.size());
    EXPECT_EQ(now.substr(head, first.size() - head), first.substr(head));
  }
}

// Content that is no file system counts as blank, as overwriteable media without one does.
TEST_F(StdioBurn, AFileWithoutAFileSystemIsBlank) {
  const fs::path disc = Dir.Path() / "disc.img";
  WriteBytes(disc, 64 * 2048, 'd');
  DefineDrive(u"Test", disc);
  Ref<IZCAction> cd = NewAction(u"Burn CD/DVD");
  Set(cd, u"CDBurner", u"Test");
  // Asking for the import shows that the foreign content is not taken for a session, as reading it
  // as one would fail the burn.
  Set(cd, u"ImportSession", u"True");
  Set(cd, u"FileListStr", FolderLine(Dir.Path() / "src", u"*.*", false, u"\\data") + u"\r\n");
  ASSERT_TRUE(Run.Run(cd)) << MessagesText(Run);
  EXPECT_EQ(FilesOf(disc), "/data/a.txt\n");
}

// libburn does not blank a file; libisoburn invalidates the file system at its start, after which the file
// reads blank and has nothing more to erase.
TEST_F(StdioBurn, AnEraseOfAPseudoDriveInvalidatesItsFileSystem) {
  const fs::path disc = Dir.Path() / "disc.img";
  DefineDrive(u"Test", disc);
  Ref<IZCAction> cd = NewAction(u"Burn CD/DVD");
  Set(cd, u"CDBurner", u"Test");
  Set(cd, u"FileListStr", FolderLine(Dir.Path() / "src", u"*.*", false, u"\\data") + u"\r\n");
  ASSERT_TRUE(Run.Run(cd)) << MessagesText(Run);
  Ref<IZCAction> erase = NewAction(u"Erase CD/DVD RW disc");
  Set(erase, u"CDBurner", u"Test");
  ASSERT_TRUE(Run.Run(erase)) << MessagesText(Run);
  EXPECT_EQ(Run.Texts(TStatusTag::Success), std::vector<String>{u"Erasing done."});
  EXPECT_EQ(TocSessions(disc), "0\n");
  // Kept to show that the refused second erase does not change a byte of the file.
  const std::string erased = ReadBytes(disc);
  EXPECT_FALSE(Run.Run(erase));
  EXPECT_EQ(Run.Texts(TStatusTag::Error), std::vector<String>{u"No supported media loaded in drive!"});
  EXPECT_EQ(ReadBytes(disc), erased);

  // The next burn starts a first session again, with nothing to import.
  Set(cd, u"ImportSession", u"True");
  ASSERT_TRUE(Run.Run(cd)) << MessagesText(Run);
  EXPECT_EQ(TocSessions(disc), "1\n");
  EXPECT_EQ(FilesOf(disc), "/data/a.txt\n");
}

}  // namespace
}  // namespace ZCCDBurner::Testing
