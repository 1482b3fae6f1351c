/*
 * Runs the options store against real INI files: a test seeds bytes or writes through a store,
 * commits, and compares the file byte for byte. The fixture points the user and common data
 * folders into a temporary folder, so a test meets just the files it made. Stores of one kind in
 * one process work on a shared in-memory image, and a commit carries the pending writes from there
 * to the file. That is why some tests open two stores and others start child processes: the first
 * shows the image, the second how the file is merged. Values can be read or written only after
 * SetKey or PushKey has chosen a section.
 */
#include "Core/Options/Kestrix.Core.Options.Store.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/IniFiles.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;

// A commit puts this mark at the start of the file even when the file it read had none, as the
// PushKey test shows by seeding without it.
const std::string kBOM = "\xEF\xBB\xBF";

// Binary mode keeps the CR LF pairs that the tests compare. A file that does not exist reads as an
// empty string, so a missing commit shows up as a failed comparison and not as an exception.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// Makes the folders itself because no store has run yet. The temporary stream closes at the end of
// the statement, so the bytes are in the file before a store opens it.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class OptionsStore : public ::testing::Test {
 protected:
  // This has to run before a test makes its first store, since the store's paths follow these
  // variables.
  void SetUp() override {
    env.Set("LUMACRON_APPDATA", (tmp.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (tmp.Path() / "common").string())
        .Set("XDG_RUNTIME_DIR", tmp.Str())
        .Set("TMPDIR", tmp.Str());
  }
  // The expected paths are spelled out instead of being asked from the store, so a changed path
  // rule fails the tests. The machine file lies one folder deeper than the user file.
  fs::path UserFile() const { return tmp.Path() / "user" / "Lumacron5" / "Lumacron5.ini"; }
  fs::path MachineFile() const { return tmp.Path() / "common" / "Kestrix" / "Lumacron5" / "Lumacron5.ini"; }

  // Declared before env, so the variables are put back before the folder they point to goes away.
  Testing::TempDir tmp;
  Testing::TScopedEnv env;
};

TEST_F(OptionsStore, FilesLiveAtTheProductLocationsAndAreMadeByTheFirstCommit) {
  {
    auto user = NewOptionsWriter(ktUser);
    auto machine = NewOptionsWriter(ktMachine);
    EXPECT_EQ(ktUser, user->GetOptionType());
    EXPECT_EQ(ktMachine, machine->GetOptionType());
    EXPECT_EQ(FromUTF8(UserFile().string()), user->GetFilename());
    EXPECT_EQ(FromUTF8(MachineFile().string()), machine->GetFilename());
    // The first store makes the folders; the files wait for a commit.
    EXPECT_TRUE(fs::is_directory(UserFile().parent_path()));
    EXPECT_TRUE(fs::is_directory(MachineFile().parent_path()));
    EXPECT_FALSE(fs::exists(UserFile()));
    EXPECT_FALSE(fs::exists(MachineFile()));
    machine->Commit();  // nothing pending: nothing to write
    EXPECT_FALSE(fs::exists(MachineFile()));
    machine->SetKey(u"S", false);
    machine->WriteString(u"v", u"1");
    machine->Commit();
  }
  // The user store was released without any write, and such a release makes no file.
  EXPECT_FALSE(fs::exists(UserFile()));
  EXPECT_EQ(kBOM + "[S]\r\nv=1\r\n", ReadBytes(MachineFile()));
}

// A file this process may not write fails no commit that has nothing to write.
TEST_F(OptionsStore, ACommitWithNothingPendingLeavesTheFileAlone) {
  const std::string before = kBOM + "[S]\r\na=1\r\n";
  WriteBytes(MachineFile(), before);
  fs::permissions(MachineFile(), fs::perms::owner_read);
  // Without write permission on the folder, an ordinary user can neither rewrite the file in place
  // nor put a new one beside it, so either way of saving would raise.
  fs::permissions(MachineFile().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  {
    auto w = NewOptionsWriter(ktMachine);
    w->SetKey(u"S", false);
    EXPECT_NO_THROW(w->Commit());
  }
  // The folder must be writable again, or its contents could not be deleted with the temporary
  // folder.
  fs::permissions(MachineFile().parent_path(), fs::perms::owner_all);
  EXPECT_EQ(before, ReadBytes(MachineFile()));
}

// Withdrawing since a mark drops only the later writes of that store, and the image shows the file again.
TEST_F(OptionsStore, WithdrawingSinceAMarkKeepsWhatCameBefore) {
  WriteBytes(UserFile(), kBOM + "[B]\r\nold=1\r\n");
  auto a = Make<TZCOptionsStore>(ktUser);
  auto other = Make<TZCOptionsStore>(ktUser);
  a->SetKey(u"A", false);
  a->WriteString(u"kept", u"1");
  // The mark splits the writes of this store: "kept" comes before it, "half" after it. The write
  // of the other store also comes after it, but must survive because it belongs to a different
  // store.
  const UInt64 mark = a->Mark();
  other->SetKey(u"C", false);
  other->WriteString(u"other", u"1");
  // Erasing is a change like any other: it takes "old" out of the image, and the withdrawal below
  // has to bring it back.
  a->SetKey(u"B", true);
  a->WriteString(u"half", u"1");
  a->WithdrawSince(mark);
  a->SetKey(u"B", false);
  EXPECT_EQ(u"1", a->ReadString(u"old", u""));
  EXPECT_FALSE(a->ValueExists(u"half"));
  // Pending writes belong to the shared image, so this commit also saves "other", whose store
  // never commits itself. The section from the file keeps its place and the new ones follow in the
  // order they were written.
  a->Commit();
  EXPECT_EQ(kBOM + "[B]\r\nold=1\r\n[A]\r\nkept=1\r\n[C]\r\nother=1\r\n", ReadBytes(UserFile()));
}

// Pins the exact text of each value type. Booleans become 1 and 0, the accented letter takes two
// bytes and the euro sign three, and a line break inside a value becomes the {[CRLF]} mark. The
// backslash in the section name is stored as it is.
TEST_F(OptionsStore, FileBytesAreUTF8WithMarkAndCRLF) {
  auto w = NewOptionsWriter(ktUser);
  w->SetKey(u"Lumacron\\Logging", false);
  w->WriteBool(u"IncludeActionStartTime", true);
  w->WriteBool(u"Off", false);
  w->WriteInteger(u"LogHistoryCount", -25);
  w->WriteString(u"Title", u"Caf\u00e9 \u20ac");
  w->WriteFloat(u"Ratio", 1.5);
  w->SetKey(u"Variables", false);
  w->WriteString(u"Text", u"one\r\ntwo");
  w->Commit();
  EXPECT_EQ(kBOM +
                "[Lumacron\\Logging]\r\n"
                "IncludeActionStartTime=1\r\n"
                "Off=0\r\n"
                "LogHistoryCount=-25\r\n"
                "Title=Caf\xC3\xA9 \xE2\x82\xAC\r\n"
                "Ratio=1.5\r\n"
                "[Variables]\r\n"
                "Text=one{[CRLF]}two\r\n",
            ReadBytes(UserFile()));
}

// Follows the section name down and up again: Top, Top_K, Top_K_L, then back one level with each
// PopKey. Values written after a pop join the section that already exists, so "b" ends up beside
// "a" in both Top_K and Top.
TEST_F(OptionsStore, NestedKeysAddUnderscoreAndKeyPerLevel) {
  auto w = NewOptionsWriter(ktUser);
  w->PushKey(u"Top", false);  // without a current section it is SetKey
  w->WriteString(u"a", u"0");
  w->PushKey(u"K", false);
  w->WriteString(u"a", u"1");
  w->PushKey(u"L", false);
  w->WriteString(u"a", u"2");
  w->PopKey();
  w->WriteString(u"b", u"1");
  w->PopKey();
  w->WriteString(u"b", u"0");
  w->Commit();
  EXPECT_EQ(kBOM + "[Top]\r\na=0\r\nb=0\r\n[Top_K]\r\na=1\r\nb=1\r\n[Top_K_L]\r\na=2\r\n", ReadBytes(UserFile()));

  // The reader spells sections and values in the other case on purpose: lookups ignore case at
  // each nesting level.
  auto r = NewOptionsReader(ktUser);
  r->SetKey(u"top", false);
  r->PushKey(u"k", false);
  r->PushKey(u"l", false);
  EXPECT_EQ(u"2", r->ReadString(u"A", u""));
  r->PopKey();
  r->PopKey();
  EXPECT_EQ(u"0", r->ReadString(u"a", u""));
  // Two pops led back to "top"; this third one leaves no current section, so the next read must
  // raise.
  r->PopKey();  // nothing left to return to
  try {
    r->ReadString(u"a", u"");
    ADD_FAILURE() << "read without a section";
  } catch (const Exception& e) {
    EXPECT_EQ(u"Key Name not set!", e.Message());
  }
}

TEST_F(OptionsStore, PushKeyWithEraseClearsOnlyTheNestedSection) {
  WriteBytes(UserFile(), "[S]\r\nkeep=1\r\n[S_K]\r\nold=1\r\n");
  auto w = NewOptionsWriter(ktUser);
  w->SetKey(u"S", false);
  // The erase applies to S_K, the joined name, and not to S, which is merely the section it was
  // entered from.
  w->PushKey(u"K", true);
  w->WriteString(u"new", u"2");
  w->Commit();
  EXPECT_EQ(kBOM + "[S]\r\nkeep=1\r\n[S_K]\r\nnew=2\r\n", ReadBytes(UserFile()));
}

TEST_F(OptionsStore, LineBreaksInValuesKeepTheValueOnOneLine) {
  struct Case {
    String value;
    std::string stored;
    String read;
  } cases[] = {
      {u"one\r\ntwo", "one{[CRLF]}two", u"one\r\ntwo"},
      {u"\r\nmiddle\r\n\r\n", "{[CRLF]}middle{[CRLF]}{[CRLF]}", u"\r\nmiddle\r\n\r\n"},
      // A lone break would end the line in the file; it is stored with the mark and reads as CR LF.
      {u"unix\nline", "unix{[CRLF]}line", u"unix\r\nline"},
      {u"mac\rline", "mac{[CRLF]}line", u"mac\r\nline"},
      {u"plain", "plain", u"plain"},
  };
  for (const auto& c : cases) {
    {
      auto w = NewOptionsWriter(ktUser);
      // Erasing first gives each case an empty section, although the image still holds the value
      // of the case before.
      w->SetKey(u"S", true);
      w->WriteString(u"v", c.value);
      w->Commit();
    }
    EXPECT_EQ(kBOM + "[S]\r\nv=" + c.stored + "\r\n", ReadBytes(UserFile())) << ToUTF8(c.value);
    auto r = NewOptionsReader(ktUser);
    r->SetKey(u"S", false);
    EXPECT_EQ(c.read, r->ReadString(u"v", u""));
    // A single name in the list shows that no part of the value became an entry of its own.
    TStringList names;
    r->ReadCurrentSectionNames(&names);
    EXPECT_EQ(u"v\r\n", names.Text());
  }
}

// Covers texts that somebody may have typed into the file by hand. Integers may be hexadecimal
// with 0x or $, so 0x1F gives 31 and $10 gives 16, while a text that is only partly a number, such
// as 12a, gives the default and not 12.
TEST_F(OptionsStore, StoredTextsConvertOrGiveTheDefault) {
  WriteBytes(UserFile(), kBOM +
                             "[S]\r\nb2=2\r\nb0=0\r\nbx=yes\r\nhex=0x1F\r\ndollar=$10\r\ndec=12\r\nbad=12a\r\n"
                             "f=2.25\r\nfbad=abc\r\nd=3/4/2021\r\ndbad=someday\r\n");
  auto r = NewOptionsReader(ktUser);
  r->SetKey(u"S", false);
  EXPECT_TRUE(r->ReadBool(u"b2", false));
  EXPECT_FALSE(r->ReadBool(u"b0", true));
  EXPECT_TRUE(r->ReadBool(u"bx", true));
  EXPECT_FALSE(r->ReadBool(u"missing", false));
  EXPECT_EQ(31, r->ReadInteger(u"hex", 0));
  EXPECT_EQ(16, r->ReadInteger(u"dollar", 0));
  EXPECT_EQ(12, r->ReadInteger(u"DEC", 0));
  EXPECT_EQ(7, r->ReadInteger(u"bad", 7));
  EXPECT_EQ(2.25, r->ReadFloat(u"f", 0));
  EXPECT_EQ(-1.0, r->ReadFloat(u"fbad", -1.0));
  TDateTime expected = 0;
  // The expected date goes through the same conversion as the stored one, because 3/4/2021 is read
  // by the day and month order in force.
  ASSERT_TRUE(TryStrToDate(u"3/4/2021", expected));
  EXPECT_EQ(expected, r->ReadDate(u"d", 0));
  EXPECT_EQ(5.0, r->ReadDate(u"dbad", 5.0));
  EXPECT_EQ(u"dflt", r->ReadString(u"missing", u"dflt"));
  EXPECT_TRUE(r->ValueExists(u"B2"));
  EXPECT_FALSE(r->ValueExists(u"missing"));
  // An empty name counts as absent and raises no error as long as a section is set.
  EXPECT_FALSE(r->ValueExists(u""));
}

TEST_F(OptionsStore, DatesAndTimesRoundTripThroughTheirTexts) {
  const TDateTime date = 44259.0;               // a day at midnight
  const TDateTime time = 0.75;                  // 6 PM
  // A date and time is a count of days, so one second is 1/86400, about 1.16e-5. The tolerance of
  // 1e-8 used below is less than a millisecond, and a lost second would fail.
  const TDateTime stamp = 44259.0 + 0.5 + 1.0 / 86400.0;  // noon and a second
  {
    auto w = NewOptionsWriter(ktMachine);
    w->SetKey(u"S", false);
    w->WriteDate(u"d", date);
    w->WriteTime(u"t", time);
    w->WriteDateTime(u"dt", stamp);
  }  // released with unsaved writes: committed
  auto r = NewOptionsReader(ktMachine);
  r->SetKey(u"S", false);
  EXPECT_EQ(date, r->ReadDate(u"d", 0));
  EXPECT_NEAR(time, r->ReadTime(u"t", 0), 1e-9);
  EXPECT_NEAR(stamp, r->ReadDateTime(u"dt", 0), 1e-8);
  // The file holds the date as readable text in the form DateToStr gives, not as the number 44259.
  EXPECT_NE(std::string::npos, ReadBytes(MachineFile()).find("d=" + ToUTF8(DateToStr(date)) + "\r\n"));
}

TEST_F(OptionsStore, WithoutACurrentSectionOnlyTheSectionOperationsWork) {
  WriteBytes(UserFile(), "[A]\r\nx=1\r\n[B]\r\n");
  auto r = NewOptionsReader(ktUser);
  // Both interfaces belong to one object and so share its current section, which is not set yet.
  auto w = Supports<IZCOptionsWriter>(r);
  ASSERT_TRUE(w);
  // Each entry is run on its own, so one call that fails to raise does not hide the ones after it.
  const std::function<void()> calls[] = {
      [&] { r->ReadString(u"x", u""); },         [&] { r->ReadInteger(u"x", 0); },
      [&] { r->ReadBool(u"x", false); },         [&] { r->ReadFloat(u"x", 0); },
      [&] { r->ReadDateTime(u"x", 0); },         [&] { r->ValueExists(u"x"); },
      [&] {
        TStringList l;
        r->ReadCurrentSectionNames(&l);
      },
      [&] { w->WriteString(u"x", u"1"); },       [&] { w->WriteInteger(u"x", 1); },
      [&] { w->WriteTime(u"x", 0); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error without a section";
    } catch (const Exception& e) {
      EXPECT_EQ(u"Key Name not set!", e.Message());
    }
  }
  // Asking for sections needs no current one. Case is ignored, and [B] counts as present although
  // it holds no values.
  EXPECT_TRUE(r->HasKey(u"a"));
  EXPECT_TRUE(r->HasKey(u"B"));
  EXPECT_FALSE(r->HasKey(u"C"));
  TStringList sections;
  // The old entry must be gone afterwards: the names replace the contents of the list and are not
  // added to them.
  sections.Add(u"stale");
  r->GetSectionNames(&sections);
  EXPECT_EQ(u"A\r\nB\r\n", sections.Text());
  EXPECT_THROW(r->GetSectionNames(nullptr), EAssertionFailed);
  // With a section set, the missing list is the one thing left for the next call to reject.
  r->SetKey(u"A", false);
  EXPECT_THROW(r->ReadCurrentSectionNames(nullptr), EAssertionFailed);
}

TEST_F(OptionsStore, AWriteWithoutANameChangesNothing) {
  {
    auto w = NewOptionsWriter(ktUser);
    // SetKey without erase just selects the section. It comes into being with the first named
    // value, so HasKey stays false below.
    w->SetKey(u"S", false);
    w->WriteString(u"", u"1");
    w->WriteInteger(u"", 1);
    w->WriteBool(u"", true);
    EXPECT_FALSE(w->HasKey(u"S"));
  }  // nothing to commit on release
  EXPECT_FALSE(fs::exists(UserFile()));
}

TEST_F(OptionsStore, AnErasedSectionLeavesTheFileAtTheNextCommit) {
  WriteBytes(UserFile(), kBOM + "[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
  auto w = NewOptionsWriter(ktUser);
  // An erase with no write after it removes the whole section, header included. The name differs
  // in case from the one in the file and still matches.
  w->SetKey(u"a", true);
  EXPECT_FALSE(w->HasKey(u"A"));
  EXPECT_EQ(kBOM + "[A]\r\nx=1\r\n[B]\r\ny=2\r\n", ReadBytes(UserFile()));  // not before the commit
  w->Commit();
  EXPECT_EQ(kBOM + "[B]\r\ny=2\r\n", ReadBytes(UserFile()));
}

TEST_F(OptionsStore, StoresOfOneKindShareTheImage) {
  auto w = NewOptionsWriter(ktUser);
  w->SetKey(u"S", false);
  w->WriteString(u"v", u"seen");
  // The second store sees a value that has not been committed, since both use the user image. The
  // machine kind has its own image and knows nothing of it.
  auto r = NewOptionsReader(ktUser);
  r->SetKey(u"S", false);
  EXPECT_EQ(u"seen", r->ReadString(u"v", u""));
  auto m = NewOptionsReader(ktMachine);
  EXPECT_FALSE(m->HasKey(u"S"));
}

// A save that fails half-way (an option object raising while it writes) must not reach the file, neither
// through the store's release nor through a later commit of another store.
TEST_F(OptionsStore, AStoreReleasedByAFailureWithdrawsItsChanges) {
  const std::string before = kBOM + "[S]\r\na=1\r\nb=2\r\n";
  WriteBytes(UserFile(), before);
  try {
    // The exception releases this store while it still has pending changes. A normal release would
    // commit them, so the store has to tell the two apart.
    auto w = NewOptionsWriter(ktUser);
    w->SetKey(u"S", true);
    w->WriteString(u"a", u"half");
    throw Exception(u"option object failed");
  } catch (const Exception&) {
  }
  EXPECT_EQ(before, ReadBytes(UserFile()));
  // The image must be back to the file's state too: "a" has its old value, and "b", which the
  // erase had removed, is there again. Otherwise the commit below would save the half-finished
  // section.
  auto w = Make<TZCOptionsStore>(ktUser);
  w->SetKey(u"S", false);
  EXPECT_EQ(u"1", w->ReadString(u"a", u""));
  EXPECT_EQ(u"2", w->ReadString(u"b", u""));
  w->SetKey(u"T", false);
  w->WriteString(u"x", u"1");
  w->Commit();
  EXPECT_EQ(kBOM + "[S]\r\na=1\r\nb=2\r\n[T]\r\nx=1\r\n", ReadBytes(UserFile()));
}

TEST_F(OptionsStore, AFailedWriteLeavesTheOldFile) {
  const std::string before = kBOM + "[S]\r\na=1\r\n";
  WriteBytes(UserFile(), before);
  const String path = FromUTF8(UserFile().string());
  // The file size limit makes the new file's write fail whoever runs the test.
  const pid_t child = Testing::SpawnChild([&] {
    // Unless it is ignored, this signal ends a process that exceeds the limit; ignored, the write
    // fails with an error the store can report. Signal setting and limit end with the child.
    signal(SIGXFSZ, SIG_IGN);
    // Eight bytes hold exactly the mark (3) and "[S]" with its line break (5), so the write breaks
    // off before the value.
    rlimit limit{8, 8};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    auto w = Make<TZCOptionsStore>(ktUser);
    w->SetKey(u"S", true);
    w->WriteString(u"a", u"a value longer than the limit");
    try {
      w->Commit();
      return false;
    } catch (const EIniFileException& e) {
      if (e.Message() != u"Unable to write to " + path) return false;
    }
    // The change is still pending in this process; the release tries again and stays silent.
    if (w->ReadString(u"a", u"") != u"a value longer than the limit") return false;
    // Releases the store while the limit still holds, so an exception from this second attempt
    // would make the child fail.
    w = nullptr;
    return true;
  });
  EXPECT_EQ(0, Testing::WaitChild(child));
  EXPECT_EQ(before, ReadBytes(UserFile()));
  // The folder may hold nothing but the old file, so a failed save must also remove any new file
  // it had begun.
  for (const auto& entry : fs::directory_iterator(UserFile().parent_path()))
    EXPECT_EQ(UserFile(), entry.path()) << "left behind: " << entry.path();
}

// Both processes read the file before either saves; the second save must keep what the first one wrote.
TEST_F(OptionsStore, TwoProcessesSavingDifferentSectionsKeepBoth) {
  WriteBytes(UserFile(), kBOM + "[Shared]\r\nold=1\r\n");
  using Testing::TPipeSignal;
  TPipeSignal loadedA, loadedB, goA, goB;
  auto saver = [](const TPipeSignal& loaded, const TPipeSignal& go, const char16_t* section,
                  const char16_t* other) {
    return [&loaded, &go, section, other] {
      auto w = Make<TZCOptionsStore>(ktUser);
      w->SetKey(u"Shared", false);
      // This read brings the file into the process before the parent is told, so each child holds
      // an image without the other's section.
      const bool sawOld = w->ReadString(u"old", u"") == u"1";
      loaded.Post();
      if (!go.WaitFor()) return false;
      w->SetKey(section, true);
      w->WriteString(u"by", section);
      w->Commit();
      // After its commit the process sees the other's section too.
      return sawOld && (other == nullptr || w->HasKey(other));
    };
  };
  const pid_t a = Testing::SpawnChild(saver(loadedA, goA, u"A", nullptr));
  const pid_t b = Testing::SpawnChild(saver(loadedB, goB, u"B", u"A"));
  ASSERT_TRUE(loadedA.WaitFor());
  ASSERT_TRUE(loadedB.WaitFor());
  // The first child saves and ends before the second may go on. The second then commits from an
  // outdated image and must apply its own changes to the file as it is now, not write its image
  // over it.
  goA.Post();
  EXPECT_EQ(0, Testing::WaitChild(a));
  goB.Post();
  EXPECT_EQ(0, Testing::WaitChild(b));
  EXPECT_EQ(kBOM + "[Shared]\r\nold=1\r\n[A]\r\nby=A\r\n[B]\r\nby=B\r\n", ReadBytes(UserFile()));
}

// Unlike the test above, nothing orders the commits here. Each child adds one section per round,
// A0 to A14 and B0 to B14, so 30 sections must be left; a commit that wrote over the other's would
// lower the count.
TEST_F(OptionsStore, ProcessesCommittingAtOnceLoseNothing) {
  constexpr int kRounds = 15;
  auto saver = [](char16_t tag) {
    return [tag] {
      auto w = NewOptionsWriter(ktMachine);
      for (int i = 0; i < kRounds; ++i) {
        w->SetKey(String(1, tag) + IntToStr(i), false);
        w->WriteInteger(u"n", i);
        w->Commit();
      }
      return true;
    };
  };
  const pid_t a = Testing::SpawnChild(saver(u'A'));
  const pid_t b = Testing::SpawnChild(saver(u'B'));
  EXPECT_EQ(0, Testing::WaitChild(a));
  EXPECT_EQ(0, Testing::WaitChild(b));
  // Reads the file directly and not through a store. The default of -1 tells a lost section from
  // the value 0 of the first round.
  TMemIniFile ini(FromUTF8(MachineFile().string()));
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(2 * kRounds, sections.Count());
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(i, ini.ReadInteger(u"A" + IntToStr(i), u"n", -1));
    EXPECT_EQ(i, ini.ReadInteger(u"B" + IntToStr(i), u"n", -1));
  }
}

}  // namespace
}  // namespace Kestrix
