/*
 * Checks reading a version resource from PE images and writing one out as resource script. The
 * reading tests build an image in memory, sometimes cut or patch it, and compare the resulting
 * record and the messages sent to a recording action. The script tests fill a
 * TVersionInfoContainer, generate through the Script helper and compare lines, including how far
 * generation got when it stopped. The last test loads a container from property sets, reusing one
 * container so that what survives a second load can be seen.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Core/PropertySets/Kestrix.Core.PropertySets.Registry.h"
#include "Kestrix.Core/VersionInfoImage.h"
#include "Kestrix.VersionInfo.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::TVersionImageBuilder;
using Testing::TVersionImageLayout;

// Stands in for a build action: it hands expressions back unexpanded and records each message with
// its tag, so a test can check both what was reported and how severely.
class TReportingAction : public TInterfacedObject, public virtual IZCActionInternal {
 public:
  std::vector<std::pair<String, TStatusTag>> Messages;
  bool TryExpandExpression(const String&, const String& text, String& result, bool) override {
    result = text;
    return true;
  }
  void SendMessage(const String& text, TStatusTag tag) override { Messages.emplace_back(text, tag); }
  bool IsStopSignalled() override { return false; }
  Variant GetVariableValue(const String&) override { return Variant(); }
};

// Two translations (the first is read) and no Comments; LegalTrademarks as most tools spell it.
TVersionImageLayout Crafted(bool plus = false) {
  // Values hold deliberate edge cases: PrivateBuild is present but empty, Custom is not a standard
  // name, and Comments exists only in the second table, so a reader that mixed the tables would be
  // caught.
  TVersionImageLayout layout;
  layout.Plus = plus;
  layout.Tables = {{0x0409,
                  0x04E4,
                  {{u"CompanyName", u"Kestrel Tools"},
                   {u"FileDescription", u"The demo"},
                   {u"FileVersion", u"1.2.3.4"},
                   {u"InternalName", u"demo"},
                   {u"LegalCopyright", u"(c) 2024"},
                   {u"LegalTrademarks", u"KT"},
                   {u"OriginalFilename", u"demo.exe"},
                   {u"ProductName", u"Demo"},
                   {u"ProductVersion", u"1.2"},
                   {u"PrivateBuild", u""},
                   {u"Custom", u"own"}}},
                 {0x0407, 0x04E4, {{u"CompanyName", u"Kestrel Werkzeuge"}, {u"Comments", u"zweite"}}}};
  return layout;
}

TEST(VersionInfo, ReadsTheFixedNumbersAndTheFirstTranslation) {
  // Both header formats must give the same result, although the resource directory's entry lies 16
  // bytes further on in PE32+.
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    const TBytes image = TVersionImageBuilder::Build(Crafted(plus));
    auto action = Make<TReportingAction>();
    // The bytes come from memory; the path is only a label here, from which FileName takes the
    // last part.
    const TVersionRec v = TVersionInfo::GetVersion(image, u"/opt/demo/demo.exe", action, TStatusTag::Warning);
    EXPECT_TRUE(v.Loaded);
    EXPECT_EQ(u"demo.exe", v.FileName);
    EXPECT_EQ(u"/opt/demo/demo.exe", v.FullFileName);
    EXPECT_EQ(u"1.2.3.4", v.FileVersion);
    EXPECT_EQ(u"FEEF04BD", v.Signature);
    EXPECT_EQ((std::vector<Word>{1, 2, 3, 4}),
              (std::vector<Word>{v.MajorVersion, v.MinorVersion, v.ReleaseVersion, v.BuildVersion}));
    EXPECT_EQ(u"Kestrel Tools", v.CompanyName);
    EXPECT_EQ(u"The demo", v.FileDescription);
    EXPECT_EQ(u"demo", v.InternalName);
    EXPECT_EQ(u"(c) 2024", v.LegalCopyright);
    EXPECT_EQ(u"KT", v.LegalTrademarks);  // asked for as "LegalTradeMarks"
    EXPECT_EQ(u"demo.exe", v.OriginalFilename);
    EXPECT_EQ(u"Demo", v.ProductName);
    EXPECT_EQ(u"1.2", v.ProductVersion);
    EXPECT_EQ(u"", v.Comments);  // only the second translation has one
    EXPECT_TRUE(action->Messages.empty());
    // The name is matched without regard to case: "custom" finds "Custom".
    EXPECT_EQ(u"own", TVersionInfo::GetCustomValue(image, u"custom"));
    // A value that is present but empty and a name that is absent both give an empty string, so a
    // caller can't tell them apart this way.
    EXPECT_EQ(u"", TVersionInfo::GetCustomValue(image, u"PrivateBuild"));
    EXPECT_EQ(u"", TVersionInfo::GetCustomValue(image, u"Missing"));
  }
}

// Covers the overloads that take a file name. The action may be null when no messages are wanted.
TEST(VersionInfo, AFileIsReadFromDisk) {
  Testing::TempDir dir;
  const auto path = dir.Path() / "demo.exe";
  const TBytes image = TVersionImageBuilder::Build(Crafted());
  Testing::WriteFileBytes(path, std::string(image.begin(), image.end()));
  const String name = FromUTF8(path.string());
  EXPECT_EQ(u"1.2.3.4", TVersionInfo::GetVersion(name, nullptr, TStatusTag::Information).FileVersion);
  EXPECT_EQ(u"Kestrel Tools", TVersionInfo::GetCustomValue(name, u"CompanyName"));
  EXPECT_EQ(u"", TVersionInfo::GetCustomValue(String(), u"CompanyName"));
  auto action = Make<TReportingAction>();
  // A file that can't be found is reported like one without a version: no exception, Loaded false
  // and a single message under the tag the caller passed.
  EXPECT_FALSE(TVersionInfo::GetVersion(FromUTF8((dir.Path() / "missing.exe").string()), action,
                                        TStatusTag::Error)
                   .Loaded);
  ASSERT_EQ(1u, action->Messages.size());
  EXPECT_EQ(u"Version Information block not in file", action->Messages[0].first);
  EXPECT_EQ(TStatusTag::Error, action->Messages[0].second);
}

// Every offset and length is checked: a file cut anywhere, or one without resources, has no version.
TEST(VersionInfo, TruncatedAndResourceLessFilesHaveNone) {
  // This is the PE32 form, so the fixed offsets below hold: optional header at 0x58, section at
  // 0x200, version block at 0x258.
  const TBytes full = TVersionImageBuilder::Build(Crafted());
  std::vector<TBytes> broken;
  // The cuts fall at different stages: 0x3F is one byte short of the whole DOS header, 0x60 is
  // just inside the optional header, 0x200 leaves no section data, 0x230 ends where the language
  // directory begins, and 0x260 leaves 8 bytes of the version block. The last two are measured
  // from the end, so they move with the size of the strings.
  for (size_t cut : {size_t(0), size_t(1), size_t(0x3F), size_t(0x60), size_t(0x200), size_t(0x230), size_t(0x260),
                     full.size() - 0x200, full.size() - 0x1D0})
    broken.emplace_back(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
  TVersionImageLayout none = Crafted();
  // The section and its version block are still in this image; only the directory entry leading to
  // them is zero.
  none.WithResources = false;
  broken.push_back(TVersionImageBuilder::Build(none));
  TBytes wrongMagic = full;
  // Changes the low byte only, turning 0x10B into 0x107, which is neither PE32 nor PE32+.
  wrongMagic[0x58] = 0x07;  // the optional header's magic
  broken.push_back(wrongMagic);
  TBytes rootTooLong = full;
  // 0x258 is the section's file offset 0x200 plus 0x58. The claimed 65520 bytes run far past the
  // end of the data.
  TVersionImageBuilder::Put16(rootTooLong, 0x258, 0xFFF0);  // the version block's own length
  broken.push_back(rootTooLong);
  // Whatever the damage, the outcome is the same: an empty record, even though a name was passed,
  // and exactly one message.
  for (const TBytes& image : broken) {
    SCOPED_TRACE(image.size());
    auto action = Make<TReportingAction>();
    const TVersionRec v = TVersionInfo::GetVersion(image, u"x.exe", action, TStatusTag::Warning);
    EXPECT_FALSE(v.Loaded);
    EXPECT_EQ(u"", v.FileName);
    EXPECT_EQ(u"", v.FileVersion);
    ASSERT_EQ(1u, action->Messages.size());
    EXPECT_EQ(u"Version Information block not in file", action->Messages[0].first);
    EXPECT_EQ(TStatusTag::Warning, action->Messages[0].second);
    EXPECT_EQ(u"", TVersionInfo::GetCustomValue(image, u"CompanyName"));
  }
}

TEST(VersionInfo, WithoutATranslationTheNumbersAreStillRead) {
  TVersionImageLayout layout;
  const TVersionRec v = TVersionInfo::GetVersion(TVersionImageBuilder::Build(layout), u"x.exe", nullptr,
                                                 TStatusTag::Information);
  EXPECT_TRUE(v.Loaded);
  EXPECT_EQ(u"1.2.3.4", v.FileVersion);
  EXPECT_EQ(u"", v.CompanyName);
}

// The engine's file is the one that carries it: in this program, which links it in, the program itself.
TEST(VersionInfo, AnEmptyFileNameGivesTheEngineItsOwnVersion) {
  const TVersionRec v = TVersionInfo::GetVersion(String(), nullptr, TStatusTag::Information);
  EXPECT_TRUE(v.Loaded);
  // Ties the test to the version and name this program is built with; changing either means
  // changing it here.
  EXPECT_EQ(u"5.0.0.0", v.FileVersion);
  EXPECT_EQ(u"Kestrix.Core.Tests", v.FileName);
}

// ---- The container and the resource script --------------------------------------------------------------------

TEST(VersionInfoContainer, FileTypesExcludeEachOtherAndVersionsFollowTheirLinks) {
  TVersionInfoContainer c;
  // File types act as one choice: setting the driver type clears the DLL type, while clearing a
  // type that isn't set leaves the current one alone.
  c.SetIsDLLFileType(true);
  c.SetIsDriverFileType(true);
  EXPECT_FALSE(c.GetIsDLLFileType());
  EXPECT_TRUE(c.GetIsDriverFileType());
  c.SetIsVXDFileType(false);
  EXPECT_TRUE(c.GetIsDriverFileType());
  // Only the file version is set. The product version follows because the two are linked until
  // SetLinkFileAndProductVersion(false).
  c.SetMajorVersion(1);
  c.SetBuildVersion(9);
  EXPECT_EQ(u"1.0.0.9", c.GetFileVersion());
  EXPECT_EQ(u"1.0.0.9", c.GetProductVersion());
  c.SetLinkFileAndProductVersion(false);
  // Once unlinked, and with no product version set, the string value fills in. An explicit product
  // version then takes over, yet the string value keeps its own text until auto-update is switched
  // on.
  c.SetVersionInfoKey(u"ProductVersion", u"from key");
  EXPECT_EQ(u"from key", c.GetProductVersion());
  c.SetProductVersion(u"2.0");
  EXPECT_EQ(u"2.0", c.GetProductVersion());
  EXPECT_EQ(u"from key", c.GetProductVersionString());
  c.SetAutoUpdateProductVersionString(true);
  EXPECT_EQ(u"2.0", c.GetProductVersionString());
  EXPECT_EQ(u"1.0.0.9", c.GetFileVersionString());
  // With auto-update off, the file version string is free text and no longer follows the numbers.
  c.SetAutoUpdateFileVersionString(false);
  c.SetFileVersionString(u"1.0 beta");
  EXPECT_EQ(u"1.0 beta", c.GetFileVersionString());
  // Names are matched without regard to case, both when replacing and when removing, so a single
  // line is left.
  c.SetVersionInfoKey(u"productversion", u"replaced");
  c.RemoveVersionInfoKey(u"FILEVERSION");
  // A name set again takes the case it is given, as a string list's values do.
  EXPECT_EQ(u"productversion=replaced\r\n", c.GetVersionInfoKeys());
  String out;
  // This container was made without an expansion callback, so expanding fails.
  EXPECT_FALSE(c.TryExpandExpression(u"X", u"v", false, out));
  EXPECT_EQ(u"", TVersionInfo::GetFileFlagString(nullptr));
  c.SetIsPrivateFlag(true);
  EXPECT_EQ(u"0x08L", TVersionInfo::GetFileFlagString(&c));
  c.SetIsPrivateFlag(false);
  c.SetIsDebugFlag(true);
  // Flags are combined as bits: debug 0x01 and special 0x20 give 0x21.
  c.SetIsSpecialFlag(true);
  EXPECT_EQ(u"0x21L", TVersionInfo::GetFileFlagString(&c));
}

// An expander that accepts everything and changes nothing. Script tests need one because a
// container without an expander stops generation early.
TTryExpandProc Unchanged() {
  return [](const String&, const String& value, String& newValue, bool) {
    newValue = value;
    return true;
  };
}

// Returns the lines written even when generation fails, so a test can see where it stopped;
// success goes to `result` if given. Without the header line, FILEVERSION is lines[0].
std::vector<String> Script(IVersionInformation& info, bool header = false,
                           const TGenerateResourceScriptCallback& callback = {}, bool* result = nullptr) {
  TStringList list;
  const bool ok = TVersionInfo::GenerateVersionInfoRC(&info, &list, u"Demo", header, callback);
  if (result) *result = ok;
  std::vector<String> lines;
  for (Integer i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

TEST(VersionInfoScript, TheWholeBlock) {
  TVersionInfoContainer c(Unchanged());
  c.SetMajorVersion(1);
  c.SetMinorVersion(2);
  c.SetReleaseVersion(3);
  c.SetBuildVersion(4);
  // Unlinked and with no product version of its own, the product still gets the file's numbers in
  // the PRODUCTVERSION line.
  c.SetLinkFileAndProductVersion(false);
  c.SetIsDLLFileType(true);
  c.SetFileSubType(7);
  // Comments holds only blanks and is left out of the script. Unchanged expands nothing, so it is
  // the generator that replaces both macros with the project name "Demo", the second one in lower
  // case.
  c.SetVersionInfoKeys(u"CompanyName=Kestrel\r\nComments=  \r\nInternalName=$(ModuleName) of $(msbuildprojectname)");
  const std::vector<String> expected = {
      u"1 VERSIONINFO",
      u"FILEVERSION 1,2,3,4",
      u"PRODUCTVERSION 1,2,3,4",
      u"FILEFLAGSMASK 0x3FL",
      u"FILEFLAGS 0x00L",
      u"FILEOS 0x40004L",
      u"FILETYPE 0x2L",
      u"FILESUBTYPE 0x07L",
      u"BEGIN",
      u"    BLOCK \"StringFileInfo\"",
      u"    BEGIN",
      u"         BLOCK \"040904E4\"",
      u"         BEGIN",
      u"              VALUE \"CompanyName\", \"Kestrel\\0\"",
      u"              VALUE \"InternalName\", \"Demo of Demo\\0\"",
      u"              VALUE \"FileVersion\", \"1.2.3.4\\0\"",
      // Not auto-updated, the product version's line is its string value, which there is none of.
      u"              VALUE \"ProductVersion\", \"\\0\"",
      u"         END",
      u"    END",
      u"    BLOCK \"VarFileInfo\"",
      u"    BEGIN",
      u"         VALUE \"Translation\", 0x0409, 1252",
      u"    END",
      u"END",
  };
  bool ok = false;
  // The Translation line gives the code page in decimal: 1252 is the 0x04E4 of the block's key.
  EXPECT_EQ(expected, Script(c, true, {}, &ok));
  EXPECT_TRUE(ok);
}

TEST(VersionInfoScript, VersionsAndValues) {
  {
    // A file version of 0.0.0.0 takes the product version's numbers.
    TVersionInfoContainer c(Unchanged());
    c.SetLinkFileAndProductVersion(false);
    // The parts are read as numbers, so "05" is written as 5.
    c.SetProductVersion(u"05.1.0.7");
    const auto lines = Script(c);
    EXPECT_EQ(u"FILEVERSION 5,1,0,7", lines[0]);
    EXPECT_EQ(u"PRODUCTVERSION 5,1,0,7", lines[1]);
  }
  {
    // The compile date comes from the engine's clock; a value that names a version is written as it is.
    TFakeClock clock(45292.75);  // 2024-01-01 18:00
    // The clock is declared first and so outlives the scope object made from it.
    TScopedClock scoped(clock);
    TVersionInfoContainer c(Unchanged());
    c.SetIncludeCompileDate(true);
    c.SetAutoUpdateProductVersionString(false);
    c.SetVersionInfoKeys(u"ProductVersion=v%X%");
    const auto lines = Script(c);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     u"              VALUE \"CompileDate\", \"Monday, January 1, 2024 6:00 PM\\0\""));
    EXPECT_NE(lines.end(),
              std::find(lines.begin(), lines.end(), u"              VALUE \"ProductVersion\", \"v%X%\\0\""));
  }
  {
    // The special details go with the special flag.
    TVersionInfoContainer c(Unchanged());
    c.SetVersionInfoKey(u"SpecialBuildDetails", u"nightly");
    // Run for its side effect: generating without the special flag clears the details in the
    // container itself, not just in the script.
    Script(c);
    EXPECT_EQ(u"", c.VersionInfoKey(u"SpecialBuildDetails"));
  }
}

TEST(VersionInfoScript, GenerationStops) {
  // Starts as true so that the false expected below must come from the call.
  bool ok = true;
  TVersionInfoContainer none;
  // With no expander, only the header line gets out before generation gives up.
  EXPECT_EQ(std::vector<String>{u"1 VERSIONINFO"}, Script(none, true, {}, &ok));
  EXPECT_FALSE(ok);
  TVersionInfoContainer skipped(Unchanged());
  // The callback sees both versions before anything is written; setting its flag leaves the list
  // empty and makes the result false.
  auto skip = [](String& file, String& product, bool& s) {
    EXPECT_EQ(u"0.0.0.0", file);
    EXPECT_EQ(u"0.0.0.0", product);
    s = true;
  };
  EXPECT_TRUE(Script(skipped, false, skip, &ok).empty());
  EXPECT_FALSE(ok);
  TVersionInfoContainer failing([](const String& prop, const String& value, String& newValue, bool) {
    newValue = value;
    // Refusing one value ends generation there: the line for Good stays, Bad gets none and Later
    // is not reached.
    return prop != u"Bad";
  });
  failing.SetVersionInfoKeys(u"Good=1\r\nBad=2\r\nLater=3");
  const auto lines = Script(failing, false, {}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(u"              VALUE \"Good\", \"1\\0\"", lines.back());
  // The callback may change both versions.
  TVersionInfoContainer changed(Unchanged());
  auto change = [](String& file, String& product, bool&) {
    file = u"9.9.9.9";
    product = u"8.8.8.8";
  };
  // The changed versions are used as they stand, so file and product may differ although the
  // container still links them.
  const auto changedLines = Script(changed, false, change, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(u"FILEVERSION 9,9,9,9", changedLines[0]);
  EXPECT_EQ(u"PRODUCTVERSION 8,8,8,8", changedLines[1]);
}

TEST(VersionInfoPropertySet, FillsTheContainer) {
  // Mixes good and bad input: MinorVersion "x" is no number and counts as 0, and ReleaseVersion is
  // not given, which together make 3.0.0.7.
  Ref<IPropertySet> set = TPropertySetServices::TypeRegistry()->CreatePropertySet(cWin32VersionInfoTypeName);
  for (const auto& [name, value] :
       std::vector<std::pair<const char16_t*, const char16_t*>>{{u"MajorVersion", u"3"},
                                                                {u"MinorVersion", u"x"},
                                                                {u"BuildVersion", u"7"},
                                                                {u"CompanyName", u"Kestrel"},
                                                                {u"FileVersionString", u"3 beta"},
                                                                {u"SpecialBuildDetails", u"nightly"},
                                                                {u"FileFlagSpecial", u"True"},
                                                                {u"FileFlagDebug", u"True"},
                                                                {u"FileFlagPrivate", u"True"},
                                                                {u"FileTypeDLL", u"True"},
                                                                {u"FileSubType", u"2"}})
    set->SetPropertyAsString(name, value, true);
  TVersionInfoContainer c;
  // Set beforehand to show that this type of property set adds to the string values already in the
  // container.
  c.SetVersionInfoKey(u"Kept", u"from before");
  TVersionInfo::LoadFromPropertySet(set, &c);
  EXPECT_EQ(u"3.0.0.7", c.GetFileVersion());
  EXPECT_TRUE(c.GetIsSpecialFlag());
  EXPECT_TRUE(c.GetIsDebugFlag());
  EXPECT_TRUE(c.GetIsDLLFileType());
  EXPECT_EQ(2u, c.GetFileSubType());
  EXPECT_EQ(u"Kestrel", c.VersionInfoKey(u"CompanyName"));
  // The FileVersionString property is stored under the name FileVersion.
  EXPECT_EQ(u"3 beta", c.VersionInfoKey(u"FileVersion"));
  // This property ends up among the string values under its own name.
  EXPECT_EQ(u"True", c.VersionInfoKey(u"FileFlagPrivate"));
  EXPECT_EQ(u"from before", c.VersionInfoKey(u"Kept"));
  // The debug flag's step writes its own text there; the special flag's keeps the details.
  EXPECT_EQ(u"nightly", c.VersionInfoKey(u"SpecialBuildDetails"));
  // Loads the same set into the same container again: with the special flag off, the details are
  // emptied even though the set still holds them.
  set->SetPropertyAsString(u"FileFlagSpecial", u"False", true);
  TVersionInfo::LoadFromPropertySet(set, &c);
  EXPECT_EQ(u"", c.VersionInfoKey(u"SpecialBuildDetails"));

  // A numbers set starts the string values afresh.
  Ref<IPropertySet> numbers = TPropertySetServices::TypeRegistry()->CreatePropertySet(cWin32VersionNumbersTypeName);
  numbers->SetPropertyAsString(u"MajorVersion", u"8", true);
  TVersionInfo::LoadFromPropertySet(numbers, &c);
  // The build number 7 from the earlier load is gone too, not only the strings.
  EXPECT_EQ(u"8.0.0.0", c.GetFileVersion());
  EXPECT_EQ(u"", c.GetVersionInfoKeys());

  // A property set of any other kind is refused with an exception; this one is registered, but
  // describes a .NET assembly.
  Ref<IPropertySet> other = TPropertySetServices::TypeRegistry()->CreatePropertySet(cDotNetAssemblyInfoTypeName);
  EXPECT_EQ(u"Invalid property set passed to TVersionInfo.LoadFromPropertySet!",
            Testing::MessageOf([&] { TVersionInfo::LoadFromPropertySet(other, &c); }));
}

}  // namespace
}  // namespace Kestrix
