// Image Manipulation and JPEG Lossless Transform, on small images made here; results are decoded again with
// the plug-in's own image units.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "FileSetTestSupport.h"
#include "RTL/Clock.h"
#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"
#include "ZCImageExif.h"
#include "ZCImageKit.h"

namespace ZCFile::Testing {
namespace {

using Lines = std::vector<String>;

// Runs the image actions on small pictures drawn in memory and checks the files they write by
// decoding them again. A picture is red in its top-left corner and white elsewhere, so a turn or
// flip shows in where the red ends up, and a resize in the width and height. The fixture makes the
// inputs and reads the outputs back as a size and four corner colours. Single images go through
// the inherited action run, file sets through a project of their own. Further tests cover broken
// input, saves cut short or killed, stored projects, library loading and parallel writers.
std::string AllMessages(const Lines& lines) {
  std::string text;
  for (const String& line : lines) text += StringToUTF8(line) + "\n";
  return text;
}

// Colours are 0xRRGGBB. Shape reduces what it reads to these two values, so expected corners can
// be compared exactly even after lossy compression.
constexpr unsigned cRed = 0xFF0000, cWhite = 0xFFFFFF;

// A 24-bit BMP of w x h whose pixels colour(x, y) gives (top row first).
std::string MakeBmp(int w, int h, const std::function<unsigned(int, int)>& colour) {
  // BMP rows are padded to a multiple of four bytes. A width of 3 gives 9 + 3 = 12, which stays
  // 12; a width of 2 gives 6 + 3 = 9, rounded down to 8.
  const int stride = (w * 3 + 3) & ~3;
  // The 54 bytes are the 14-byte file header and the 40-byte info header. A 3 x 2 image takes 54 +
  // 12 * 2 = 78 bytes.
  const int size = 54 + stride * h;
  std::string b(size_t(size), '\0');
  // BMP numbers are little-endian; shifting the bytes out one by one gives that order on any host.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, uint32_t(size));
  // The offset of the pixel data, right behind both headers. Fields not set here stay zero from
  // the string's construction, among them the compression, where zero means plain pixels.
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  // A positive height means that the rows are stored from the bottom up, which the pixel loop has
  // to match.
  put32(22, uint32_t(h));
  b[26] = 1;
  b[28] = 24;
  put32(34, uint32_t(stride * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned c = colour(x, y);
      // Row y goes to stored row h - 1 - y. In a 3 x 2 image the top row starts at 54 + 12 * 1 =
      // 66 and the bottom row at 54.
      const size_t at = 54 + size_t(stride) * size_t(h - 1 - y) + size_t(x) * 3;
      // Pixels are stored as blue, green, red, so cRed becomes the bytes 00 00 FF.
      b[at] = char(c & 0xFF);
      b[at + 1] = char((c >> 8) & 0xFF);
      b[at + 2] = char((c >> 16) & 0xFF);
    }
  return b;
}

// An APP1 segment holding only an orientation, put right after the start marker.
std::string WithExifOrientation(const std::string& jpeg, int orientation, bool little = true) {
  // The TIFF header: byte order mark, the number 42 and the offset 8 of the first directory, which
  // follows directly. The lengths are given because the literals contain zero bytes, at which a
  // plain C string would end.
  std::string tiff = little ? std::string("II*\0\x08\0\0\0", 8) : std::string("MM\0*\0\0\0\x08", 8);
  auto u16 = [&](unsigned v) {
    return little ? std::string{char(v & 0xFF), char(v >> 8)} : std::string{char(v >> 8), char(v & 0xFF)};
  };
  // A directory of one entry: tag 0x0112 (orientation), type 3 (a 16-bit number), count 1. The
  // value takes two of its four bytes and is padded with two zeros; the last four zeros say that
  // no further directory follows.
  tiff += u16(1) + u16(0x0112) + u16(3) + (little ? std::string("\x01\0\0\0", 4) : std::string("\0\0\0\x01", 4)) +
          u16(unsigned(orientation)) + std::string(2, '\0') + std::string(4, '\0');
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  // A segment's length counts its own two bytes but not the marker. Here that is 6 + 26 + 2 = 34,
  // written high byte first whatever the byte order inside the TIFF block.
  const size_t length = payload.size() + 2;
  return jpeg.substr(0, 2) + "\xFF\xE1" + char(length >> 8) + char(length & 0xFF) + payload + jpeg.substr(2);
}

// Shared by the image tests: MakeImage draws an input, Manipulate prepares the action, and Shape
// reads a result back. Paths are relative to the fixture's temporary folder.
class Images : public TFileTreeTest {
 protected:
  // A w x h image, red in its top-left corner (one pixel, or a 4 x 4 block for JPEG's blocks), else white.
  void MakeImage(const std::string& rel, int w, int h, int corner = 1) {
    // The picture is always drawn as a BMP first, because that needs no image library. Other
    // formats are then converted from it with the plug-in's own kit.
    Write("made.bmp", MakeBmp(w, h, [&](int x, int y) { return x < corner && y < corner ? cRed : cWhite; }));
    if (rel.ends_with(".bmp")) {
      Write(rel, Read("made.bmp"));
    } else {
      std::filesystem::create_directories((tmp.Path() / rel).parent_path());
      TKitImage image(P("made.bmp"));
      image.Save(P(rel), KitFormatOfExtension(P(rel)), false);
    }
    // The intermediate file is removed so that a test's folder holds just the image it asked for.
    std::filesystem::remove(tmp.Path() / "made.bmp");
  }
  struct TShape {
    long Width, Height;
    std::vector<unsigned> Corners;  // top-left, top-right, bottom-left, bottom-right, each red or white
  };
  // inset moves the four sample points inwards from the edges. JPEG results are read with an inset
  // of 1, and the red block must be large enough to contain that point.
  TShape Shape(const std::string& rel, int inset = 0) {
    TKitImage image(P(rel));
    const long w = image.Width(), h = image.Height();
    // Lossy compression shifts colours, so red is a range: 0xFE1A05 counts, with red above 0xC0
    // and green below 0x60. Anything else is reported as white, so white in a result really means
    // "not red".
    auto near = [&](long x, long y) {
      const unsigned c = image.PixelColor(x, y);
      return ((c >> 16) & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) < 0x60 ? cRed : cWhite;
    };
    return {w, h, {near(inset, inset), near(w - 1 - inset, inset), near(inset, h - 1 - inset),
                   near(w - 1 - inset, h - 1 - inset)}};
  }
  Ref<IZCAction> Manipulate(std::initializer_list<std::pair<const char16_t*, String>> props) {
    return Action(u"Image Manipulation", props);
  }
};

// The image is 3 x 2, not square, so that a quarter turn also has to swap width and height.
TEST_F(Images, TurnsAndFlipsMoveTheRedCorner) {
  struct Case {
    const char16_t* rotate;
    const char16_t* custom;
    bool mirror, flip;
    long w, h;
    std::vector<unsigned> corners;
    const char16_t* message;
  };
  const std::vector<unsigned> tl{cRed, cWhite, cWhite, cWhite}, tr{cWhite, cRed, cWhite, cWhite},
      bl{cWhite, cWhite, cRed, cWhite}, br{cWhite, cWhite, cWhite, cRed};
  // Positive angles turn clockwise: 90 takes the red from top left to top right. FreeRotate by -90
  // gives the same picture as Rotate270, but its message keeps the angle as entered.
  const Case cases[] = {
      {u"Rotate90", u"0", false, false, 2, 3, tr, u"Rotate image 90 degrees"},
      {u"Rotate180", u"0", false, false, 3, 2, br, u"Rotate image 180 degrees"},
      {u"Rotate270", u"0", false, false, 2, 3, bl, u"Rotate image 270 degrees"},
      {u"FreeRotate", u"90", false, false, 2, 3, tr, u"Rotate image 90 degrees"},
      {u"FreeRotate", u"-90", false, false, 2, 3, bl, u"Rotate image -90 degrees"},
      {u"NoRotate", u"0", true, false, 3, 2, tr, u"Mirrored image"},
      {u"NoRotate", u"0", false, true, 3, 2, bl, u"Flipped image"},
  };
  MakeImage("in/a.bmp", 3, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.rotate) + u" " + c.custom));
    // The action refuses an existing output file unless told otherwise, so the result of the case
    // before has to go.
    std::filesystem::remove_all(tmp.Path() / "out");
    Ref<IZCAction> a = Manipulate({{u"InputFilename", P("in/a.bmp")}, {u"OutputDir", P("out")},
                                   {u"RotateImage", c.rotate}, {u"CustomRotate", c.custom},
                                   {u"MirrorImage", c.mirror ? u"True" : u"False"},
                                   {u"FlipImage", c.flip ? u"True" : u"False"}, {u"DetailedOutput", u"True"}});
    ASSERT_TRUE(run.Run(a)) << AllMessages(run.Messages());
    const TShape shape = Shape("out/a.bmp");
    EXPECT_EQ(c.w, shape.Width);
    EXPECT_EQ(c.h, shape.Height);
    EXPECT_EQ(c.corners, shape.Corners);
    // The whole list is compared, so a step that was not asked for would show up as an extra line.
    EXPECT_EQ((Lines{c.message, u"Saved to " + P("out/a.bmp")}), run.Texts(TStatusTag::Success));
    EXPECT_EQ(Lines{u"Processing image: " + P("in/a.bmp")}, run.Texts(TStatusTag::Information));
  }
}

TEST_F(Images, TheDescriptionListsTheStepsWithTheKitsAngle) {
  struct Case {
    std::initializer_list<std::pair<const char16_t*, String>> props;
    const char16_t* text;
  };
  // The description counts free angles the other way round than the run's message: 45 becomes 360
  // - 45 = 315, and -45 becomes 45. The steps stand in a fixed order whatever order the properties
  // were set in, and the arrow appears only with an output format.
  const Case cases[] = {
      {{{u"RotateImage", u"FreeRotate"}, {u"CustomRotate", u"45"}}, u"Image Manipulation [ rotate 315 deg : a.png ]"},
      {{{u"RotateImage", u"FreeRotate"}, {u"CustomRotate", u"-45"}}, u"Image Manipulation [ rotate 45 deg : a.png ]"},
      {{{u"MirrorImage", u"True"}, {u"FlipImage", u"True"}, {u"RotateImage", u"Rotate90"},
        {u"ResizeImage", u"PixelResize"}, {u"OutputFormat", u"ofJPG"}},
       u"Image Manipulation [ mirror, flip, rotate 90 deg, resize to 640x480 : a.png -> jpg ]"},
      {{{u"RotateImage", u"AutoRotate"}, {u"ResizeImage", u"PercentageResize"}, {u"ResizePercent", u"50"},
        {u"OutputFormat", u"ofTIF"}},
       u"Image Manipulation [ auto rotate, resize to 50% : a.png -> tiff ]"},
      {{{u"OutputFormat", u"ofPDF"}}, u"Image Manipulation [  a.png -> pdf ]"},
      {{{u"InputImage", u"UseFileSet"}, {u"InputFileset", u"FS"}}, u"Image Manipulation [  FS ]"},
  };
  for (const Case& c : cases) {
    // a.png does not exist; a description has to come from the properties alone, without opening
    // the image.
    Ref<IZCAction> a = Manipulate({{u"InputFilename", u"a.png"}});
    for (const auto& [p, v] : c.props) Set(a, p, v);
    EXPECT_EQ(c.text, a->GetDescription());
  }
  Ref<IZCAction> j = Action(u"JPEG Lossless Transform", {{u"InputFilename", u"b.jpg"}});
  EXPECT_EQ(u"JPEG Lossless Transform [ b.jpg ]", j->GetDescription());
}

TEST_F(Images, ResizeRulesDecideWhetherAndHowFarTheImageShrinks) {
  struct Case {
    const char16_t* resize;
    const char16_t* when;
    bool aspect;
    long w, h;
    const char16_t* info;  // the message beside "Processing image: "
  };
  // The input is 600 x 400. It fits into 640 x 480, so "too big" leaves it alone. With a width of
  // 320 and the aspect kept, the height becomes 400 * 320 / 600 = 213.3, hence 213. The percentage
  // row halves both sides although the image is no larger than the pixel size that is set.
  const Case cases[] = {
      {u"PixelResize", u"ResizeWhenTooBig", true, 600, 400, u"Image not resized because it's already small enough"},
      {u"PixelResize", u"ResizeWhenTooSmall", true, 320, 213, nullptr},
      {u"PixelResize", u"ResizeWhenTooSmall", false, 640, 480, nullptr},
      {u"PixelResize", u"ResizeAlways", false, 640, 480, nullptr},
      {u"PercentageResize", u"ResizeWhenTooBig", false, 300, 200, nullptr},
  };
  MakeImage("in/big.png", 600, 400);
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.resize) + u" " + c.when));
    std::filesystem::remove_all(tmp.Path() / "out");
    // The pixel width is derived from the expected one: the case that should end at 320 asks for
    // 320, the others for 640. The height is left at its default of 480.
    Ref<IZCAction> a = Manipulate({{u"InputFilename", P("in/big.png")}, {u"OutputDir", P("out")},
                                   {u"ResizeImage", c.resize}, {u"ResizeWhen", c.when},
                                   {u"ResizePixelWidth", c.w == 320 ? u"320" : u"640"},
                                   {u"ResizePercent", u"50"},
                                   {u"MaintainAspectRatio", c.aspect ? u"True" : u"False"}});
    ASSERT_TRUE(run.Run(a)) << AllMessages(run.Messages());
    Lines info{u"Processing image: " + P("in/big.png")};
    // Without an extra message the list must hold the "Processing image" line alone, so an
    // unexpected "not resized" note fails the case.
    if (c.info) info.push_back(c.info);
    EXPECT_EQ(info, run.Texts(TStatusTag::Information));
    const TShape shape = Shape("out/big.png");
    EXPECT_EQ(c.w, shape.Width);
    EXPECT_EQ(c.h, shape.Height);
  }
}

TEST_F(Images, ANewFormatChangesTheExtensionBesideTheInput) {
  MakeImage("a.png", 4, 4);
  // Kept for comparison: editing in place with another format writes a.jpg next to the input and
  // must leave the PNG byte for byte as it was.
  const std::string png = Read("a.png");
  ASSERT_TRUE(run.Run(Manipulate({{u"InputFilename", P("a.png")}, {u"OutputLocation", u"EditInputImages"},
                                  {u"OutputFormat", u"ofJPG"}})));
  EXPECT_EQ(png, Read("a.png"));
  // The content is checked as well as the name: JPEG data starts with FF D8 FF, so a PNG that was
  // merely renamed would fail.
  EXPECT_EQ("\xFF\xD8\xFF", Read("a.jpg").substr(0, 3));
  // The given name ends in .png, but the format wins: the file becomes out.pdf and nothing is
  // written under the name as entered.
  ASSERT_TRUE(run.Run(Manipulate({{u"InputFilename", P("a.png")}, {u"OutputLocation", u"ToNewFilename"},
                                  {u"OutputFilename", P("out.png")}, {u"OutputFormat", u"ofPDF"}})));
  EXPECT_EQ("%PDF-", Read("out.pdf").substr(0, 5));
  EXPECT_FALSE(Exists("out.png"));
}

TEST_F(Images, OutputFoldersKeepTheFileSetsSubfoldersAndRefuseExistingFiles) {
  MakeImage("set/a.bmp", 2, 2);
  MakeImage("set/sub/b.bmp", 2, 2);
  // The set's base folder is "set", and the subfolders in the output are counted from there:
  // set/sub/b.bmp becomes out/sub/b.bmp.
  TFileSetProject project(P("set"));
  project.List({P("set/a.bmp"), P("set/sub/b.bmp")});
  Ref<IZCAction> a = Manipulate({{u"InputImage", u"UseFileSet"}, {u"InputFileset", u"FS"}, {u"OutputDir", P("out")},
                                 {u"DetailedOutput", u"True"}});
  ASSERT_TRUE(project.Run(a)) << AllMessages(project.Messages());
  EXPECT_TRUE(Exists("out/a.bmp"));
  EXPECT_TRUE(Exists("out/sub/b.bmp"));
  EXPECT_EQ(u"Information: Processing FileSet \"FS\".  Total images in FileSet: 2", project.Messages().front());
  // The percentage is given as an image starts and already includes it: 1 of 2 is 50, 2 of 2 is
  // 100.
  EXPECT_EQ((Lines{u"50 Processing image 1 of 2 : " + P("set/a.bmp"), u"100 Processing image 2 of 2 : " + P("set/sub/b.bmp")}),
            [&] {
              // TFileSetProject offers messages and texts but no progress, so its recorded context
              // is lent to a plain run that can list it.
              TActionRun view;
              view.Context = project.Context;
              return view.Progress();
            }());
  // Again: the first output exists, so the first image fails and the set stops there.
  EXPECT_FALSE(project.Run(a));
  EXPECT_EQ(Lines{u"File already exists: " + P("out/a.bmp")}, project.Texts(TStatusTag::Error));

  // A single image lands in the folder itself, whatever the preserve setting says.
  ASSERT_TRUE(run.Run(Manipulate({{u"InputFilename", P("set/sub/b.bmp")}, {u"OutputDir", P("single")},
                                  {u"OutputPreserveDirs", u"True"}})));
  EXPECT_TRUE(Exists("single/b.bmp"));
}

TEST_F(Images, FileSetFailuresComeBeforeAnyImageIsRead) {
  MakeImage("set/a.bmp", 2, 2);
  TFileSetProject project(P("set"));
  struct Case {
    std::vector<String> files;
    std::initializer_list<std::pair<const char16_t*, String>> props;
    Lines errors;
  };
  // One output name cannot serve a whole set, and this is refused even when the set holds a single
  // image. The other rows are an empty set, an unknown set and a listed file that is not on disk.
  const Case cases[] = {
      {{P("set/a.bmp")},
       {{u"OutputLocation", u"ToNewFilename"}, {u"OutputFilename", P("one.bmp")}},
       {u"Cannot output multiple files to same filename"}},
      {{}, {{u"OutputDir", P("out")}}, {u"File set \"FS\" is empty."}},
      {{P("set/a.bmp")}, {{u"OutputDir", P("out")}, {u"InputFileset", u"Other"}}, {u"File set \"Other\" not found."}},
      {{P("set/missing.bmp")}, {{u"OutputDir", P("out")}}, {u"File missing: " + P("set/missing.bmp")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.errors.front()));
    project.List(c.files);
    Ref<IZCAction> a = Manipulate({{u"InputImage", u"UseFileSet"}, {u"InputFileset", u"FS"}});
    // Set after the defaults, so the row naming "Other" replaces "FS".
    for (const auto& [p, v] : c.props) Set(a, p, v);
    EXPECT_FALSE(project.Run(a));
    EXPECT_EQ(c.errors, project.Texts(TStatusTag::Error));
    EXPECT_FALSE(Exists("one.bmp"));
    // Not even the output folder may appear, which shows that the checks come before any
    // preparation for writing.
    EXPECT_FALSE(Exists("out"));
  }
}

TEST_F(Images, DamagedHostileAndUnknownImagesFailWithTheLibrarysMessageAndWriteNothing) {
  // The PNG signature is intact and only the rest is junk, so the file is recognised as PNG and
  // fails in decoding. text.png has no signature and fails earlier, as an unknown format.
  Write("in/damaged.png", "\x89PNG\r\n\x1A\nthis is no image");
  // A bitmap header claiming 60000 x 60000 pixels: far beyond the pixel limit.
  std::string hostile = MakeBmp(1, 1, [](int, int) { return cWhite; });
  // Offsets 18 and 22 are the width and the height. The bytes 60 EA 00 00 read little-endian are
  // 0xEA60 = 60,000, which makes 3.6 billion pixels claimed by a file of 58 bytes.
  for (int i = 0; i < 4; ++i) hostile[18 + i] = hostile[22 + i] = "\x60\xEA\0\0"[i];
  Write("in/hostile.bmp", hostile);
  Write("in/text.png", "just text");
  const std::pair<const char*, String> cases[] = {
      {"in/damaged.png", u"Insufficient image data in file"},
      {"in/hostile.bmp", u"Image pixel limit exceeded"},
      {"in/text.png", u"Unsupported image file format: " + P("in/text.png")},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    Ref<IZCAction> a = Manipulate({{u"InputFilename", P(name)}, {u"OutputDir", P("out")}});
    EXPECT_FALSE(run.Run(a));
    const Lines errors = run.Texts(TStatusTag::Error);
    ASSERT_EQ(1u, errors.size()) << AllMessages(errors);
    // Only the start is compared, because the library may add details of its own after the
    // message.
    EXPECT_TRUE(errors[0].starts_with(message)) << AllMessages(errors);
    EXPECT_FALSE(Exists("out"));
  }
  EXPECT_FALSE(run.Run(Manipulate({{u"InputFilename", P("in/none.png")}, {u"OutputDir", P("out")}})));
  EXPECT_EQ(Lines{u"File missing: " + P("in/none.png")}, run.Texts(TStatusTag::Error));
}

TEST_F(Images, ASaveCutShortLeavesTheOldFileWhole) {
  MakeImage("a.bmp", 2, 2);
  // 1500 * 3 = 4,500 bytes a row and 1,000 rows make about 4.5 million bytes, well over the limit
  // of 1 << 20 = 1,048,576, so the save has to break off midway.
  MakeImage("big.bmp", 1500, 1000);
  Write("out/big.bmp", "old");
  // The checks inside are folded into one returned value, which is what the test can judge from
  // outside. Two errors are required, but only the first one's text is pinned.
  EXPECT_TRUE(WithFileSizeLimit(1 << 20, [&] {
    TActionRun inChild;
    const bool result = inChild.Run(Manipulate({{u"InputFilename", P("big.bmp")}, {u"OutputDir", P("out")},
                                                {u"FailIfFileExistsInDir", u"False"}}));
    const auto errors = inChild.Texts(TStatusTag::Error);
    return !result && errors.size() == 2 && errors[0] == u"Error saving image file: " + P("big.bmp");
  }));
  EXPECT_EQ("old", Read("out/big.bmp"));
  // The folder must hold the old file and nothing else: a temporary file left behind by the broken
  // save would be a second entry.
  EXPECT_EQ(std::vector<std::filesystem::path>{tmp.Path() / "out/big.bmp"},
            std::vector<std::filesystem::path>(std::filesystem::directory_iterator(tmp.Path() / "out"), {}));
}

TEST_F(Images, AWriterKilledMidSaveLeavesTheOldFileOrTheNewOneWhole) {
  MakeImage("big.bmp", 1500, 1000);
  Write("out/big.bmp", "old");
  // The child saves the same picture over and over, so that the kill is likely to hit a save in
  // progress. It leaves the loop only if a save fails.
  const pid_t child = SpawnChild([&] {
    bool saved = true;
    while (saved) {
      TActionRun inChild;
      saved = inChild.Run(Manipulate({{u"InputFilename", P("big.bmp")}, {u"OutputDir", P("out")},
                                      {u"FailIfFileExistsInDir", u"False"}, {u"MirrorImage", u"True"}}));
    }
    return false;
  });
  SystemClock().Sleep(400);
  ::kill(child, SIGKILL);
  // The child must have ended by the kill. Had a save failed, it would have left its loop and
  // ended by itself.
  EXPECT_EQ(-1, WaitChild(child));
  // Both outcomes are allowed, as the kill may come before the first save is complete. Each save
  // mirrors the untouched input again, so a finished file has its red corner at the top right
  // however many rounds went before.
  if (Read("out/big.bmp") != "old") {
    const TShape shape = Shape("out/big.bmp");
    EXPECT_EQ(1500, shape.Width);
    EXPECT_EQ(1000, shape.Height);
    EXPECT_EQ((std::vector<unsigned>{cWhite, cRed, cWhite, cWhite}), shape.Corners);
  }
}

TEST_F(Images, AutoRotateFollowsTheExifOrientationAndResetsIt) {
  // Both sides are whole multiples of 16 and the red block is 8 x 8, so JPEG's blocks neither cut
  // the picture nor blur the red away from the sampled corner.
  MakeImage("plain.jpg", 32, 16, 8);
  // Orientation 6 says that the picture must be turned 90 degrees clockwise to be seen upright: 32
  // x 16 becomes 16 x 32 and the red moves to the top right.
  Write("six.jpg", WithExifOrientation(Read("plain.jpg"), 6));
  ASSERT_TRUE(run.Run(Manipulate({{u"InputFilename", P("six.jpg")}, {u"OutputDir", P("out")},
                                  {u"RotateImage", u"AutoRotate"}, {u"DetailedOutput", u"True"}})));
  EXPECT_EQ(u"Autorotate - Top right side - rotate 90", run.Texts(TStatusTag::Success).front());
  const TShape shape = Shape("out/six.jpg", 1);
  EXPECT_EQ(16, shape.Width);
  EXPECT_EQ(32, shape.Height);
  EXPECT_EQ((std::vector<unsigned>{cWhite, cRed, cWhite, cWhite}), shape.Corners);
  // The pixels are upright now, so the tag has to become 1; a viewer that obeyed a remaining 6
  // would turn the picture a second time.
  EXPECT_EQ(1, FindExifOrientation(Read("out/six.jpg")));
}

// Adds nothing to the fixture; it gives the lossless tests a suite name of their own, so they can
// be filtered separately.
class JpegLossless : public Images {};

TEST_F(JpegLossless, TheExifOrientationChoosesTheTransformAndIsResetAfterIt) {
  MakeImage("plain.jpg", 32, 16, 8);
  struct Case {
    int orientation;
    bool big;  // the byte order of the EXIF block
    long w, h;
    std::vector<unsigned> corners;
    const char16_t* text;
  };
  const std::vector<unsigned> tl{cRed, cWhite, cWhite, cWhite};
  // Orientation 6 is tried in both byte orders, since the tag has to be found and rewritten in
  // either. The case 0 stands for a file without any EXIF block, and 1 for one that is already
  // upright.
  const Case cases[] = {
      {6, true, 16, 32, {cWhite, cRed, cWhite, cWhite}, u"top right side - rotate 90\u00B0"},
      {6, false, 16, 32, {cWhite, cRed, cWhite, cWhite}, u"top right side - rotate 90\u00B0"},
      {3, true, 32, 16, {cWhite, cWhite, cWhite, cRed}, u"bottom right side - rotate 180\u00B0"},
      {2, true, 32, 16, {cWhite, cRed, cWhite, cWhite}, u"top right side - flip horizontal"},
      {8, true, 16, 32, {cWhite, cWhite, cRed, cWhite}, u"bottom left side - rotate 270\u00B0"},
      {1, true, 32, 16, tl, u"top left side - no rotation necessary"},
      {0, true, 32, 16, tl, u"unknown (no orientation informaion in jpg file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    // The helper's last argument asks for little-endian, hence the negation of big.
    const std::string before = c.orientation ? WithExifOrientation(Read("plain.jpg"), c.orientation, !c.big)
                                             : Read("plain.jpg");
    Write("a.jpg", before);
    // No transform and no output are set: the action then goes by the EXIF orientation and changes
    // the file in place, which is why a.jpg is written afresh for each case.
    ASSERT_TRUE(run.Run(Action(u"JPEG Lossless Transform", {{u"InputFilename", P("a.jpg")}})))
        << AllMessages(run.Messages());
    EXPECT_EQ(Lines{u"Processed image: " + P("a.jpg") + u", Auto EXIF transform: " + c.text},
              run.Texts(TStatusTag::Success));
    const TShape shape = Shape("a.jpg", 1);
    EXPECT_EQ(c.w, shape.Width);
    EXPECT_EQ(c.h, shape.Height);
    EXPECT_EQ(c.corners, shape.Corners);
    // With nothing to turn, the file must stay byte for byte the same. After a transform only the
    // reset tag is checked here, as the pixels were compared above.
    if (c.orientation <= 1) EXPECT_EQ(before, Read("a.jpg"));
    else EXPECT_EQ(1, FindExifOrientation(Read("a.jpg")));
  }
}

TEST_F(JpegLossless, FixedTransformsTrimPartialBlocksAndCopiesKeepTheInput) {
  MakeImage("in/odd.jpg", 40, 24, 8);  // neither side a whole number of 16-pixel blocks
  const std::string original = Read("in/odd.jpg");
  // A lossless turn moves whole blocks. Of the height 24 only 16 rows fill one, and these become
  // the width of 16. The width of 40 survives as the height, because its partial block ends up at
  // the bottom edge, where JPEG allows one.
  ASSERT_TRUE(run.Run(Action(u"JPEG Lossless Transform",
                             {{u"InputFilename", P("in/odd.jpg")}, {u"Transform", u"jptRotate90"},
                              {u"OutputLocation", u"ToNewDir"}, {u"OutputDir", P("out")}})));
  EXPECT_EQ(Lines{u"Processed image: " + P("in/odd.jpg") + u", rotate 90 deg"}, run.Texts(TStatusTag::Success));
  EXPECT_EQ(original, Read("in/odd.jpg"));
  // The partial row of blocks at the bottom would turn into a ragged left edge: it is cut off.
  const TShape shape = Shape("out/odd.jpg", 1);
  EXPECT_EQ(16, shape.Width);
  EXPECT_EQ(40, shape.Height);
  EXPECT_EQ((std::vector<unsigned>{cWhite, cRed, cWhite, cWhite}), shape.Corners);

  // A copy onto an existing file is refused when asked to be.
  EXPECT_FALSE(run.Run(Action(u"JPEG Lossless Transform",
                              {{u"InputFilename", P("in/odd.jpg")}, {u"Transform", u"jptRotate90"},
                               {u"OutputLocation", u"ToNewDir"}, {u"OutputDir", P("out")},
                               {u"FailIfFileExistsInDir", u"True"}})));
  EXPECT_EQ(Lines{u"Error copying file"}, run.Texts(TStatusTag::Error));

  // A damaged file fails with the library's message and stays as it was.
  Write("bad.jpg", "\xFF\xD8\xFF\xE0 not really a jpeg");
  // This action works in place, so the final comparison shows that a failed transform does not
  // touch the input.
  Ref<IZCAction> bad = Action(u"JPEG Lossless Transform", {{u"InputFilename", P("bad.jpg")}, {u"Transform", u"jptRotate90"}});
  EXPECT_FALSE(run.Run(bad));
  EXPECT_FALSE(run.Texts(TStatusTag::Error).empty());
  EXPECT_EQ("\xFF\xD8\xFF\xE0 not really a jpeg", Read("bad.jpg"));
}

TEST_F(JpegLossless, AFileSetIsAnnouncedAndItsStoredIDReadsBack) {
  MakeImage("set/a.jpg", 32, 16, 8);
  TFileSetProject project(P("set"));
  project.List({P("set/a.jpg")});
  // No output is set, so the set's own file is changed. The vertical flip takes the red from the
  // top left to the bottom left.
  Ref<IZCAction> a = Action(u"JPEG Lossless Transform",
                            {{u"InputImage", u"UseFileSet"}, {u"InputFileset", u"FS"}, {u"Transform", u"jptVertFlip"}});
  ASSERT_TRUE(project.Run(a));
  EXPECT_EQ(Lines{u"Processing FileSet \"FS\".  Total images in FileSet: 1"}, project.Texts(TStatusTag::Information));
  EXPECT_EQ((std::vector<unsigned>{cWhite, cWhite, cRed, cWhite}), Shape("set/a.jpg", 1).Corners);
}

// Projects holding the actions whose stored ids are spelled as old files have them.
TEST_F(Images, ProjectsWithTheOddlySpelledIDsReadBack) {
  for (const char16_t* name : {u"JPEG Lossless Transform", u"Run Robocopy Job", u"Image Manipulation"}) {
    SCOPED_TRACE(StringToUTF8(name));
    Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
    Ref<IZCAction> action = NewAction(name);
    // Hangs the action below the root of the project's first action list, since the writer stores
    // what belongs to the project.
    action->SetParent(project->GetActionLists()->GetListByIndex(0)->GetRootAction());
    const String path = P("p.lmx5");
    ASSERT_TRUE(TProjectWriterFactory::CreateWriter(path)->WriteToFile(project, path, TEncoding::UTF8()));
    const String text = TFileReader::LoadFromFile(path);
    if (String(name) == u"JPEG Lossless Transform") {
      // The spelling "tranform" is part of the file format. Correcting it would change what is
      // written, and files already stored carry this tag.
      EXPECT_NE(String::npos, text.find(u"<action.jpeg.lossless.tranform>"));
    }
    if (String(name) == u"Run Robocopy Job") {
      EXPECT_NE(String::npos, text.find(u"<action.robocopy.job.execute>"));
    }
    Ref<IZCProject> back = TProjectReaderFactory::CreateReader(path)->LoadFromFile(path);
    Ref<IZCAction> root = back->GetActionLists()->GetListByIndex(0)->GetRootAction();
    ASSERT_EQ(1, root->GetChildActionCount());
    // The action read back is a new object, so the class names are compared: the stored tag must
    // lead to the same class that was written.
    EXPECT_EQ(ClassOf(action->GetObjectImplmentation())->ClassName(),
              ClassOf(root->GetChildAction(0)->GetObjectImplmentation())->ClassName());
  }
}

// In a process of its own: a run of other actions opens none of the image libraries, an image action opens
// them.
bool ImageLibrariesMapped() {
  // Linux lists here every file mapped into the calling process, shared libraries included, so a
  // library opened at run time appears only once it is loaded.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("GraphicsMagick") != std::string::npos || line.find("turbojpeg") != std::string::npos ||
        line.find("libexif") != std::string::npos)
      return true;
  return false;
}

TEST_F(Images, ARunWithoutImageActionsLoadsNoImageLibrary) {
  // Libraries stay visible once another test in this process has opened them, so the test starts
  // its own program again for just this one test. The variable tells the child to go on to the
  // real checks instead of starting a further process.
  if (!std::getenv("LUMACRON_IMAGE_LIBRARY_CHILD")) {
    // The path uses this process's number and not /proc/self, which inside the command would mean
    // the shell or whatever reads the link.
    const std::string command = "LUMACRON_IMAGE_LIBRARY_CHILD=1 /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=Images.ARunWithoutImageActionsLoadsNoImageLibrary >'" +
                                (tmp.Path() / "child.txt").string() + "' 2>&1";
    EXPECT_EQ(0, std::system(command.c_str())) << Read("child.txt");
    // The exit code alone is not enough: a filter that matches no test also ends with 0. The
    // summary line proves that one test really ran.
    EXPECT_NE(std::string::npos, Read("child.txt").find("[  PASSED  ] 1 test.")) << Read("child.txt");
    return;
  }
  run.AddVariable(u"OUT", u"");
  ASSERT_TRUE(run.Run(Action(u"Sort Text List", {{u"SourceText", u"b\r\na"}, {u"OutVariable", u"OUT"}})));
  // Checked after an ordinary action has run, so neither the start of the program nor that run may
  // have loaded a library.
  ASSERT_FALSE(ImageLibrariesMapped());
  Write("a.bmp", MakeBmp(2, 2, [](int, int) { return cWhite; }));
  ASSERT_TRUE(run.Run(Manipulate({{u"InputFilename", P("a.bmp")}, {u"OutputDir", P("out")}})));
  // The counterpart that gives the check above its meaning: if the names searched for no longer
  // matched the libraries, this would fail.
  ASSERT_TRUE(ImageLibrariesMapped());
}

// Branches writing one output: each save replaces the file whole, the last one standing.
class ImagesConcurrency : public Images {};

TEST_F(ImagesConcurrency, ParallelWritersOfOneOutputNeverTearIt) {
  // A corner of 64 covers the whole 64 x 48 image, and the corner of 0 below leaves the other all
  // white. Both files come to 54 + 9,216 = 9,270 bytes, so a mixture could not be told by its
  // length; the swapped sides and the colours tell it.
  MakeImage("red.bmp", 64, 48, 64);
  MakeImage("white.bmp", 48, 64, 0);
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (const char* input : {"red.bmp", "white.bmp"})
    writers.emplace_back([&, input] {
      for (int i = 0; i < 5; ++i) {
        // Each save has a run of its own. The fixture's run records messages and must not be
        // shared between threads.
        TActionRun branch;
        if (!branch.Run(Manipulate({{u"InputFilename", P(input)}, {u"OutputLocation", u"ToNewFilename"},
                                    {u"OutputFilename", P("shared.bmp")}})))
          ++failures;
      }
    });
  // All writers must be done before the counter and the file are read. Ten saves went to one name,
  // and none may fail because another got there first.
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(0, failures.load());
  const TShape shape = Shape("shared.bmp");
  const bool red = shape.Width == 64 && shape.Height == 48 && shape.Corners == std::vector<unsigned>(4, cRed);
  const bool white = shape.Width == 48 && shape.Height == 64 && shape.Corners == std::vector<unsigned>(4, cWhite);
  // Which writer comes last is open, so either picture is accepted, but its size and its colours
  // must belong together.
  EXPECT_TRUE(red || white);
}

}  // namespace
}  // namespace ZCFile::Testing
