/*
 * Checks how a burner is named, stored and found again. The options keep aliases and burner texts
 * in two parallel lists, AliasToBurner turns an alias into its burner text, and MatchBurner splits
 * that text into address and product id to pick a recorder from a master. Errors travel along the
 * same path as plain text, which MatchBurner then rejects as badly formed. The remaining tests
 * cover the message tables and the path and array helpers. Most of it runs on fakes; one test
 * opens a real pseudo-drive on a file.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include "CDBurnerTestSupport.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Kestrix.IMAPI2.Texts.h"
#include "Kestrix.SafeArray.Utils.h"
#include "RTL/Classes.h"
#include "ZCCDBurnerUtils.h"

namespace ZCCDBurner::Testing {
namespace {

namespace fs = std::filesystem;

// Writes the values and commits them before the reader is opened on the same key, so LoadOptions
// can be tested with incomplete or odd settings.
Ref<IZCOptionsReader> ReaderOf(const std::vector<std::pair<String, String>>& values) {
  Ref<IZCOptionsWriter> writer = NewOptionsWriter(ktMachine);
  writer->SetKey(u"CDBurning", true);
  for (const auto& [name, value] : values) writer->WriteString(name, value);
  writer->Commit();
  Ref<IZCOptionsReader> reader = NewOptionsReader(ktMachine);
  reader->SetKey(u"CDBurning", false);
  return reader;
}

TEST(CDBurnerOptions, AliasesRoundTripAndLoadStopsAtTheFirstGap) {
  TScopedCDOptions scoped;
  Ref<IZCOptionsObject> object = Supports<IZCOptionsObject>(scoped.Options.get());
  const std::vector<String> aliases = {u"Office", u"Lab", u"Image"};
  const std::vector<String> burners = {u"/dev/sr0 DVD-RW DRIVE", u"/dev/sr1 BD-RE", u"stdio:/tmp/d.img WRITER"};
  scoped.Options->SetBurnerAliases(aliases);
  scoped.Options->SetBurnerList(burners);
  scoped.Options->SetDefaultMaxImageSize(700);
  EXPECT_TRUE(object->IsModified());
  Ref<IZCOptionsWriter> writer = NewOptionsWriter(ktMachine);
  writer->SetKey(u"CDBurning", true);
  object->SaveOptions(writer);
  writer->Commit();
  // The lists are emptied so that the values compared below can only have come from the load.
  scoped.Options->SetBurnerAliases({});
  scoped.Options->SetBurnerList({});
  Ref<IZCOptionsReader> reader = NewOptionsReader(ktMachine);
  reader->SetKey(u"CDBurning", false);
  object->LoadOptions(reader);
  EXPECT_EQ(scoped.Options->GetBurnerAliases(), aliases);
  EXPECT_EQ(scoped.Options->GetBurnerList(), burners);
  EXPECT_EQ(scoped.Options->GetDefaultMaxImageSize(), 700);

  // The second pair has an empty burner, so loading stops there and the complete third pair is
  // dropped as well. The image size is not among the values and goes to 640 instead of keeping the
  // 700 in memory.
  object->LoadOptions(ReaderOf({{u"BurnerAlias0", u"A"}, {u"Burner0", u"/dev/sr0 X"}, {u"BurnerAlias1", u"B"},
                                {u"Burner1", u""}, {u"BurnerAlias2", u"C"}, {u"Burner2", u"/dev/sr2 Z"}}));
  EXPECT_EQ(scoped.Options->GetBurnerAliases(), std::vector<String>{u"A"});
  EXPECT_EQ(scoped.Options->GetBurnerList(), std::vector<String>{u"/dev/sr0 X"});
  EXPECT_EQ(scoped.Options->GetDefaultMaxImageSize(), 640);
  EXPECT_FALSE(scoped.Options->GetCaptureAllDebugMsgs());
  scoped.Options->SetCaptureAllDebugMsgs(true);
  EXPECT_TRUE(object->IsModified());
  scoped.Options->SetCaptureAllDebugMsgs(false);
}

TEST(CDBurnerOptions, AliasToBurnerIgnoresCaseAndReturnsItsErrorTexts) {
  TScopedCDOptions scoped;
  scoped.Options->SetBurnerAliases({u"Office"});
  scoped.Options->SetBurnerList({u"/dev/sr0 DVD-RW DRIVE"});
  EXPECT_EQ(AliasToBurner(u"oFFICE"), u"/dev/sr0 DVD-RW DRIVE");
  // Failures come back as the result and not as an exception, so a caller has to recognise the
  // ERROR! prefix or pass the text on to MatchBurner.
  EXPECT_EQ(AliasToBurner(u""), u"ERROR! No CD Burner alias selected");
  EXPECT_EQ(AliasToBurner(u"Home"), u"ERROR! CD Burner not found for alias: Home\r\n"
                                    u"Please make sure the alias is defined in the CD Burner Options");
}

TEST(CDBurnerOptions, PageAndDialogModels) {
  String alias, burner;
  SplitAliasLine(u"Office [E:\\ DVD-RW DRIVE]", alias, burner);
  EXPECT_EQ(alias, u"Office");
  EXPECT_EQ(burner, u"E:\\ DVD-RW DRIVE");
  // Joining the parts must give back the line that was split. This works because the brackets mark
  // the burner, which is why the dialog check refuses them in an alias.
  EXPECT_EQ(AliasLine(alias, burner), u"Office [E:\\ DVD-RW DRIVE]");
  // The alias is acceptable here, so the missing burner is what gets reported. An empty result, as
  // in the last case, means that the input is accepted.
  EXPECT_EQ(CheckAliasDialog(false, u"x"), u"No CD Burners were found on this computer.");
  EXPECT_EQ(CheckAliasDialog(true, u""), u"Please define an alias for the selected drive.");
  EXPECT_EQ(CheckAliasDialog(true, u"a[b"), u"Please don't use the characters [ or ]");
  EXPECT_EQ(CheckAliasDialog(true, u"Office"), u"");
}

TEST(CDBurnerMatch, RecordersAreFoundByAddressAndProductId) {
  TFakeMaster master;
  // The order of the Add calls fixes the indexes 0 to 3 used in the table. This recorder has no
  // address and so is matched by none of the texts.
  master.Add({}, u"DVD-RW DRIVE");
  master.Add({u"/dev/sr0"}, u"  DVD-RW DRIVE ");
  master.Add({u"/dev/sr1"}, u"DVD-RW DRIVE");
  master.Add({u"/dev/sr2"}, u"");
  struct TCase {
    const char16_t* Burner;
    TBurnerMatch Result;
    // Position in master.Recorders, or -1 where no recorder may be returned.
    Integer Index;
  };
  // Address and product id must both fit; case and outer spaces of the id are ignored. The space
  // after the address is part of the format: "/dev/sr2 " has an empty product id and matches,
  // while "/dev/sr0" without it is invalid.
  for (const TCase& c : {
           TCase{u"/dev/sr0 DVD-RW DRIVE", TBurnerMatch::Matched, 1},
           TCase{u"/dev/sr0 dvd-rw drive", TBurnerMatch::Matched, 1},
           TCase{u"/dev/sr1 DVD-RW DRIVE", TBurnerMatch::Matched, 2},  // same product id, told apart by address
           TCase{u"/dev/cdrw DVD-RW DRIVE", TBurnerMatch::Matched, 2},  // a link to it
           TCase{u"/dev/sr2 ", TBurnerMatch::Matched, 3},
           TCase{u"/dev/sr0 BD-RE", TBurnerMatch::NoMatch, -1},
           TCase{u"/dev/sr9 DVD-RW DRIVE", TBurnerMatch::NoMatch, -1},
           TCase{u"E:\\ DVD-RW DRIVE", TBurnerMatch::NoMatch, -1},  // a drive root never matches here
           TCase{u"ERROR! No CD Burner alias selected", TBurnerMatch::InvalidFormat, -1},
           TCase{u"/dev/sr0", TBurnerMatch::InvalidFormat, -1},
       }) {
    Ref<IZCDiscRecorder> recorder;
    EXPECT_EQ(MatchBurner(c.Burner, master, recorder), c.Result) << StringToUTF8(c.Burner);
    // Compares the object itself, since two of the recorders share a product id. Without a match
    // the reference must stay null.
    EXPECT_EQ(recorder.get(), c.Index < 0 ? nullptr : static_cast<IZCDiscRecorder*>(master.Recorders[size_t(c.Index)].get()))
        << StringToUTF8(c.Burner);
  }
  EXPECT_TRUE(ParseBurnerString(u"e:\\ DVD-RW DRIVE").IsDriveRoot);
  // A recorder without an address gives a line that starts with the space, and one without a
  // product id gives a line that ends with it.
  EXPECT_EQ(RecorderLines(master), (std::vector<String>{u" DVD-RW DRIVE", u"/dev/sr0 DVD-RW DRIVE",
                                                       u"/dev/sr1 DVD-RW DRIVE", u"/dev/sr2 "}));
}

TEST(CDBurnerMatch, AStdioPseudoDriveIsOpenedDirectlyAndLeavesTheHostsSignals) {
  TempDir dir;
  const fs::path image = dir.Path() / "disc.img";
  struct sigaction mine {}, before {}, after {};
  mine.sa_handler = [](int) {};
  struct sigaction saved {};
  // Installs a handler of the test's own and keeps the previous one. The next call passes no new
  // action and just reads back what is in force.
  sigaction(SIGINT, &mine, &saved);
  sigaction(SIGINT, nullptr, &before);
  Ref<IZCDiscMaster> master = TCoreIoC::Resolve<IZCDiscMaster>();
  Ref<IZCDiscRecorder> recorder = master->OpenRecorder(u"stdio:" + FromUTF8(image.string()));
  sigaction(SIGINT, nullptr, &after);
  // The previous handler is put back before anything is checked, so a failing assertion cannot
  // leave the test's handler installed.
  sigaction(SIGINT, &saved, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(before.sa_handler), reinterpret_cast<void*>(after.sa_handler));
  ASSERT_TRUE(recorder);
  const String product = recorder->GetProductId();
  EXPECT_EQ(recorder->GetCurrentMediaType(), 12) << StringToUTF8(product);
  // The recorder is released before MatchBurner opens the same pseudo-drive again; the same is
  // done with the found one below.
  recorder = nullptr;
  Ref<IZCDiscRecorder> found;
  // The product id is passed in lower case, so this also shows that case is ignored for a drive
  // opened by its address.
  EXPECT_EQ(MatchBurner(u"stdio:" + FromUTF8(image.string()) + u" " + AnsiLowerCase(product), *master, found),
            TBurnerMatch::Matched)
      << StringToUTF8(product);
  found = nullptr;
  // The address alone would open the drive, but the product id differs, so it does not count as a
  // match.
  EXPECT_EQ(MatchBurner(u"stdio:" + FromUTF8(image.string()) + u" OTHER", *master, found), TBurnerMatch::NoMatch);
}

TEST(CDBurnerTexts, TablesAndErrorCodes) {
  EXPECT_EQ(TIMAPI2Utils::GetMediaTypeString(0), u"Unknown Media Type");
  EXPECT_EQ(TIMAPI2Utils::GetMediaTypeString(12), u"Disk");
  EXPECT_EQ(TIMAPI2Utils::GetMediaTypeString(19), u"Blu-ray Rewritable media");
  // The table ends at 19; a number past it gives the same text as type 0.
  EXPECT_EQ(TIMAPI2Utils::GetMediaTypeString(20), u"Unknown Media Type");
  EXPECT_EQ(TIMAPI2Utils::FormatDataWriteActionToString(7), u"Verifying");
  String text = u"kept";
  // This form writes into the caller's variable and leaves it unchanged for an action it does not
  // know.
  TIMAPI2Utils::FormatDataWriteActionToString(8, text);
  EXPECT_EQ(text, u"kept");
  // A state is looked up as a whole value and not split into bits, so 3 is unknown although 2 has
  // a name.
  for (const auto& [state, expected] : std::vector<std::pair<Integer, String>>{
           {0, u"Unknown"}, {2, u"Blank"}, {15, u"InformationalMask"}, {4096, u"Non Empty_Session"},
           {64512, u"Unsupported Mask"}, {3, u"Unknown media state"}})
    EXPECT_EQ(TIMAPI2Utils::MediaStateToString(state), expected);
  EXPECT_EQ(TIMAPI2Utils::GetBurnVerificationLevel(TIMAPI2BurnVerificationLevel::Full), 2);
  EXPECT_EQ(TIMAPI2Utils::GetIMAPIErrorString(0), u"Unknown Error : 0x00000000");
  EXPECT_EQ(TIMAPI2Utils::GetIMAPIErrorString(0xC0AA0202), u"There is no media in the device.");
  EXPECT_EQ(TIMAPI2Utils::GetIMAPIErrorString(0xC0AA0209), u"The drive reported that the media is write protected.");
  EXPECT_EQ(TIMAPI2Utils::GetIMAPIErrorString(0xC0AA0002), u"The request was canceled.");
  // A code without a text is shown as eight hexadecimal digits, padded with zeros as in the case
  // of 0.
  EXPECT_EQ(TIMAPI2Utils::GetIMAPIErrorString(0xC0AAB112), u"Unknown Error : 0xC0AAB112");
  // Exactly 1048576 bytes are still given in KB; MB starts above that and drops the fraction, so
  // 1050624 bytes give 1MB.
  EXPECT_EQ(TIMAPI2Utils::ImageSizeText(1048576), u"Image Size is : 1024KB");
  EXPECT_EQ(TIMAPI2Utils::ImageSizeText(1048576 + 2048), u"Image Size is : 1MB");
}

TEST(CDBurnerTexts, PathHelpersAndVariantArrays) {
  // The helpers change the path in place: the part goes to the second argument and the remainder
  // stays in the first.
  String path = u"a\\b\\c", part;
  ExtractFirstPath(path, part);
  EXPECT_EQ(part, u"a");
  EXPECT_EQ(path, u"b\\c");
  path = u"folder\\";
  ExtractParentPath(path, part);
  EXPECT_EQ(path, u"");
  EXPECT_EQ(part, u"folder");
  // The separator after the removed folder is kept, so the result begins with a backslash.
  EXPECT_EQ(RemoveParentDirectory(u"c:\\root", u"c:\\root\\x\\y.txt"), u"\\x\\y.txt");

  // The array starts at index 1, so decoding has to use its real lower bound; the result still
  // holds 10, 20 and 30 from its first place on.
  Variant array = VarArrayCreate({1, 3}, varInteger);
  for (Integer i = 1; i <= 3; ++i) VarArrayPut(array, Variant(i * 10), {i});
  TIntegerArray ints;
  DecodeSafeArrayInt(array, ints);
  EXPECT_EQ(ints, (TIntegerArray{10, 20, 30}));
  TStringList list;
  list.Add(u"first");
  // Decoding appends to the list, so the entry that was already there stays in front.
  DecodeSafeArrayStrings(VarArrayOf({Variant(u"E:\\"), Variant(u"F:\\")}), &list);
  EXPECT_EQ(list.Text(), u"first\r\nE:\\\r\nF:\\\r\n");
  // Several addresses are joined by commas, and the outer spaces of the product id are removed
  // before it is added.
  TFakeRecorder recorder({u"E:\\", u"F:\\"}, u" DVD-RW DRIVE ");
  EXPECT_EQ(RecorderLine(recorder), u"E:\\,F:\\ DVD-RW DRIVE");
}

}  // namespace
}  // namespace ZCCDBurner::Testing
