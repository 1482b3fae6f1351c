/*
 * Runs two image actions, over a single image or each image of a file set. The first decodes an
 * image, applies mirror, flip, rotation and resize to it in memory and encodes the result; the
 * second transforms JPEG data losslessly, without a decode and encode of its own here. Each
 * Execute packs its properties with Files() and passes RunImageFiles a callback; RunImageFiles
 * expands the output target once and calls ProcessImage per image, which asks ImageOutputPath
 * where the result goes. A failure surfaces either as an error message with a false result or as
 * an EFailAction, and both end the run at that image, leaving results already written in place.
 */
#include "ZCImagesAction.h"

#include <cmath>
#include <functional>
#include <memory>

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"
#include "ZCImageExif.h"
#include "ZCImageKit.h"

namespace ZCFile {

namespace {

// The folders named by both delimiters end in "/".
String ImageWithTrailingDelimiter(const String& folder) {
  // An empty folder stays empty: adding a slash would turn a bare file name into a path at the
  // root.
  if (folder.empty() || folder.back() == u'/' || folder.back() == u'\\') return folder;
  return folder + u'/';
}

// Where one image's result goes: the input itself, below the output folder, or the output file. False after
// an Error when the folder cannot be made.
bool ImageOutputPath(TZCAction& action, const TImageFilesSettings& files, const String& target, const String& file,
                     const String& base, String& out) {
  switch (files.OutputLocation) {
    // The caller still compares or changes this path later, so editing in place simply hands back
    // the input's own name.
    case TOutputLocation::EditInputImages: out = file; return true;
    case TOutputLocation::ToNewFilename: out = target; return true;
    default: break;
  }
  // With preserved folders, target "/out", base "/in" and file "/in/a/b.jpg" give below "/in/a/"
  // and root "/in/"; erasing the root leaves "a/", so the result is "/out/a/b.jpg". Without them
  // it is "/out/b.jpg".
  String folder = ImageWithTrailingDelimiter(target);
  if (files.OutputPreserveDirs) {
    String below = ImageWithTrailingDelimiter(FolderPart(file));
    const String root = ImageWithTrailingDelimiter(base);
    // Both sides are upper-cased only for the search, so the base matches whatever its case while
    // the erased text comes from the original spelling. For a single image the base is the file's
    // own folder, so nothing is left and the image lands directly in the target. When the base is
    // not found, the file's whole folder is appended.
    const size_t at = root.empty() ? String::npos : AnsiUpperCase(below).find(AnsiUpperCase(root));
    if (at != String::npos) below.erase(at, root.size());
    folder += below;
  }
  // Tested for each image, because preserved folders can give every image of a set a different
  // output folder.
  if (!DirectoryExists(folder)) {
    try {
      ForceDirectories(folder);
    } catch (const Exception&) {
      action.SendMessage(u"Unable to create output directory: " + folder, TStatusTag::Error);
      return false;
    }
  }
  out = folder + FileNamePart(file);
  return true;
}

using TImageStep = std::function<bool(const String& file, const String& base, const String& target)>;

// The run both actions share: the output target, then the single image or each image of the file set.
bool RunImageFiles(TZCAction& action, const TImageFilesSettings& files, bool announceFileSet,
                   const TImageStep& process) {
  // Expanded once before the loop, so every image of a run shares one target. It stays empty when
  // the inputs are edited in place, where ImageOutputPath does not read it.
  String target;
  if (files.OutputLocation == TOutputLocation::ToNewDir &&
      !action.TryExpandExpression(u"Output Directory", files.OutputDir, target, true))
    return false;
  if (files.OutputLocation == TOutputLocation::ToNewFilename &&
      !action.TryExpandExpression(u"Output Filename", files.OutputFilename, target, true))
    return false;
  if (files.InputImage == TInputImage::SingleImage) {
    String file;
    if (!action.TryExpandExpression(u"Input Image", files.InputFilename, file, true)) return false;
    // The image's own folder serves as the base, which leaves no subfolder to preserve.
    return process(file, FolderPart(file), target);
  }
  // Refused before the file set is read: each image would otherwise be written over the one before
  // it.
  if (files.OutputLocation == TOutputLocation::ToNewFilename) {
    action.SendMessage(u"Cannot output multiple files to same filename", TStatusTag::Error);
    return false;
  }
  std::vector<String> list;
  String base;
  if (!ReadFileSetList(action, files.InputFileset, list, false, &base)) {
    action.SendMessage(u"File set \"" + files.InputFileset + u"\" not found.", TStatusTag::Error);
    return false;
  }
  if (announceFileSet)
    action.SendMessage(u"Processing FileSet \"" + files.InputFileset + u"\".  Total images in FileSet: " +
                           IntToStr(Int64(list.size())),
                       TStatusTag::Information);
  // A file set that was found but holds no images fails the action instead of succeeding with
  // nothing done.
  if (list.empty()) {
    action.SendMessage(u"File set \"" + files.InputFileset + u"\" is empty.", TStatusTag::Error);
    return false;
  }
  const size_t n = list.size();
  // Counting from 1 lets i serve the message and the percentage directly; the list is read at i -
  // 1.
  for (size_t i = 1; i <= n; ++i) {
    // The stop signal is looked at between images only, so an image already begun is finished and
    // its output is complete.
    if (action.GetStopSignalled()) {
      action.SendMessage(u"Stop signalled... aborting", TStatusTag::Error);
      return false;
    }
    const String& file = list[i - 1];
    // Sent before the work on the image: with 4 images the first shows 25 while it is being
    // processed, and 100 appears when the last one starts. The list is known not to be empty here,
    // so n is never 0 in the division.
    action.SendProgress(u"Processing image " + IntToStr(Int64(i)) + u" of " + IntToStr(Int64(n)) + u" : " + file,
                        static_cast<Integer>(i * 100 / n));
    if (!process(file, base, target)) return false;
  }
  return true;
}

// Runs a step on an image; a damaged or hostile image, an unreadable file or a library that cannot be loaded
// fails the action with the library's or the system's own words.
template <class F>
auto ImageStepOrFail(F step) {
  // The return type follows the step, so the same wrapper serves a decoded image, file bytes or an
  // orientation number. Only exceptions derived from Exception are translated; others pass through
  // unchanged.
  try {
    return step();
  } catch (const Exception& e) {
    throw EFailAction(e.Message());
  }
}

// The kit's counter-clockwise angle of a clockwise custom rotation.
Integer ImageKitAngle(Integer clockwise) {
  // 90 clockwise becomes 270 counter-clockwise. A negative input passes 360 and is brought back
  // once: -90 gives 450, then 90. An input of 0 gives 360, a full turn.
  Integer a = 360 - clockwise;
  if (a > 360) a -= 360;
  return a;
}

// The null result means that the output keeps the extension it already has; callers test for it
// before using the pointer. The leading dot is part of the text.
const char16_t* ImageFormatExtension(TOutputFormat format) {
  switch (format) {
    case TOutputFormat::ofGIF: return u".gif";
    case TOutputFormat::ofJPG: return u".jpg";
    case TOutputFormat::ofBMP: return u".bmp";
    case TOutputFormat::ofPNG: return u".png";
    case TOutputFormat::ofPDF: return u".pdf";
    case TOutputFormat::ofTIF: return u".tiff";
    default: return nullptr;
  }
}

}  // namespace

// ---- Image Manipulation ---------------------------------------------------------------------------------------

TZCImagesAction::TZCImagesAction() = default;

// The values are matched by position, so their order has to follow the members of
// TImageFilesSettings. The other action's Files() depends on the same order.
TImageFilesSettings TZCImagesAction::Files() const {
  return {FInputImage, FInputFilename, FInputFileset, FOutputLocation, FOutputDir, FOutputFilename, FOutputPreserveDirs};
}

// The file set is announced only with detailed output, whereas the lossless action announces it
// unconditionally.
bool TZCImagesAction::Execute() {
  return RunImageFiles(*this, Files(), FDetailedOutput,
                       [this](const String& file, const String& base, const String& target) {
                         return ProcessImage(file, base, target);
                       });
}

// Carries the step-by-step messages that are wanted only with detailed output; errors and the
// "Processing image" line go through SendMessage directly and appear regardless.
void TZCImagesAction::Detail(const String& text) {
  if (FDetailedOutput) SendMessage(text, TStatusTag::Success);
}

// Decoding and all pixel steps finish before the output path is worked out, so an image that fails
// there creates no folder and no file. Those failures throw EFailAction, while failures from the
// path or the save are reported as messages and return false.
bool TZCImagesAction::ProcessImage(const String& file, const String& base, const String& target) {
  if (!TPathUtils::FileExists(file)) {
    SendMessage(u"File missing: " + file, TStatusTag::Error);
    return false;
  }
  SendMessage(u"Processing image: " + file, TStatusTag::Information);
  const std::unique_ptr<TKitImage> loaded = ImageStepOrFail([&] {
    // TKitImage can be neither copied nor moved, so the unique_ptr is what carries the decoded
    // image out of the lambda; it also frees the image on every return below.
    auto image = std::make_unique<TKitImage>(file);
    ApplySteps(*image);
    return image;
  });
  TKitImage& image = *loaded;
  String out;
  try {
    if (!ImageOutputPath(*this, Files(), target, file, base, out)) return false;
    TKitImageFormat format = KitFormatOfExtension(out);
    // A chosen output format replaces the extension and the format is then read back from the new
    // name, which keeps the two in step. When inputs are edited in place, "a.png" saved as JPG is
    // therefore written to "a.jpg".
    if (const char16_t* ext = ImageFormatExtension(FOutputFormat)) {
      out = ChangeFileExt(out, ext);
      format = KitFormatOfExtension(out);
    }
    // Comes after the extension change, so the name tested is the one that will be written. The
    // setting applies only to output into a folder here.
    if (FOutputLocation == TOutputLocation::ToNewDir && FFailIfFileExistsInDir && TPathUtils::FileExists(out)) {
      SendMessage(u"File already exists: " + out, TStatusTag::Error);
      return false;
    }
    // Once AutoRotate has turned the pixels, the old EXIF orientation must be reset, or a viewer
    // honouring it would turn the picture again. The durable write is requested only when the
    // output name equals the input name, since the input then no longer exists as a second copy.
    image.Save(out, format, FRotateImage == TRotateType::AutoRotate, out == file);
  } catch (const Exception& e) {
    SendMessage(u"Error saving image file: " + file, TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  Detail(u"Saved to " + out);
  return true;
}

// The order matters: mirroring before a quarter turn gives a different picture from mirroring
// after it. Resizing comes last, so its width and height refer to the turned image: 4000x3000
// turned by 90 degrees is measured as 3000x4000.
void TZCImagesAction::ApplySteps(TKitImage& image) {
  if (FMirrorImage) {
    image.Mirror();
    Detail(u"Mirrored image");
  }
  if (FFlipImage) {
    image.Flip();
    Detail(u"Flipped image");
  }
  switch (FRotateImage) {
    // The property counts clockwise and Rotate counts counter-clockwise, hence -90 for 90 and 90
    // for 270.
    case TRotateType::Rotate90: image.Rotate(-90); Detail(u"Rotate image 90 degrees"); break;
    case TRotateType::Rotate180: image.Rotate(180); Detail(u"Rotate image 180 degrees"); break;
    case TRotateType::Rotate270: image.Rotate(90); Detail(u"Rotate image 270 degrees"); break;
    case TRotateType::FreeRotate:
      image.Rotate(ImageKitAngle(FCustomRotate));
      Detail(u"Rotate image " + IntToStr(FCustomRotate) + u" degrees");
      break;
    case TRotateType::AutoRotate:
      // The cases are the EXIF orientation values. 1 means upright and 0 means that none was
      // found; both reach the default and leave the pixels alone.
      switch (image.ExifOrientation()) {
        case 2: image.Mirror(); Detail(u"Autorotate - Top right side - flip horizontal"); break;
        case 3: image.Rotate(180); Detail(u"Autorotate - Bottom right side - rotate 180"); break;
        case 4: image.Flip(); Detail(u"Autorotate - Bottom left side - flip vertical"); break;
        // Mirroring and then turning 90 counter-clockwise is a transpose: in an image of width W,
        // point (x, y) goes to (W-1-x, y) and then to (y, x).
        case 5:
          image.Mirror();
          image.Rotate(90);
          Detail(u"Autorotate - Top left side - transpose");
          break;
        case 6: image.Rotate(-90); Detail(u"Autorotate - Top right side - rotate 90"); break;
        // The same mirror followed by a clockwise turn reflects across the other diagonal: with
        // width W and height H, (x, y) ends at (H-1-y, W-1-x).
        case 7:
          image.Mirror();
          image.Rotate(-90);
          Detail(u"Autorotate - Bottom right side - transverse");
          break;
        case 8: image.Rotate(90); Detail(u"Autorotate - Bottom left side - rotate 270"); break;
        default: Detail(u"Autorotate - No rotation necessary"); break;
      }
      break;
    default: break;
  }
  if (FResizeImage != TImageResize::NoResize) {
    long width = FResizePixelWidth, height = FResizePixelHeight;
    bool resize = true;
    // Percentages ignore the ResizeWhen condition. Fractions are cut off, not rounded: 50 percent
    // of 1001 pixels is 500. The multiplication is done in double, so it cannot overflow an
    // integer.
    if (FResizeImage == TImageResize::PercentageResize) {
      width = static_cast<long>(std::trunc(double(image.Width()) * FResizePercent / 100));
      height = static_cast<long>(std::trunc(double(image.Height()) * FResizePercent / 100));
    } else if (FResizeWhen == TResizeWhen::ResizeWhenTooBig) {
      // One side over its limit is enough: 800x400 against 640x480 is resized because 800 exceeds
      // 640. The too-small test below works the same way with either side under its limit.
      resize = image.Width() > width || image.Height() > height;
      if (!resize) SendMessage(u"Image not resized because it's already small enough", TStatusTag::Information);
    } else if (FResizeWhen == TResizeWhen::ResizeWhenTooSmall) {
      resize = image.Width() < width || image.Height() < height;
      if (!resize) SendMessage(u"Image not resized because it's already big enough", TStatusTag::Information);
    }
    if (resize) {
      if (FMaintainAspectRatio) {
        // Only the width is kept and Resample derives the height from the aspect ratio: 800x400 at
        // width 640 becomes 640x320. The configured height still took part in the size tests
        // above. The detailed message below shows the height as -1.
        height = -1;
        if (FDetailedOutput)
          SendMessage(u"Maintain aspect ratio, new height will be calculated automatically", TStatusTag::Information);
      }
      Detail(u"Resize image: New Width: " + IntToStr(Int64(width)) + u", New Height: " + IntToStr(Int64(height)));
      // The cast relies on both filter enums listing their values in the same order; reordering
      // one alone would silently select another filter.
      image.Resample(width, height, static_cast<TKitFilter>(FResizeAlgorithm));
    }
  }
}

// Builds text such as "[ mirror, rotate 90 deg : a.png -> jpg ]" after the base description. The
// colon appears only when there is at least one step, and the file name or file set is shown as
// configured, without expanding expressions.
String TZCImagesAction::GetFormattedDescription() {
  std::vector<String> steps;
  if (FMirrorImage) steps.push_back(u"mirror");
  if (FFlipImage) steps.push_back(u"flip");
  switch (FRotateImage) {
    case TRotateType::Rotate90: steps.push_back(u"rotate 90 deg"); break;
    case TRotateType::Rotate180: steps.push_back(u"rotate 180 deg"); break;
    case TRotateType::Rotate270: steps.push_back(u"rotate 270 deg"); break;
    case TRotateType::FreeRotate: steps.push_back(u"rotate " + IntToStr(ImageKitAngle(FCustomRotate)) + u" deg"); break;
    case TRotateType::AutoRotate: steps.push_back(u"auto rotate"); break;
    default: break;
  }
  if (FResizeImage == TImageResize::PixelResize)
    steps.push_back(u"resize to " + IntToStr(FResizePixelWidth) + u"x" + IntToStr(FResizePixelHeight));
  else if (FResizeImage == TImageResize::PercentageResize)
    steps.push_back(u"resize to " + IntToStr(FResizePercent) + u"%");
  String text = TZCAction::GetFormattedDescription() + u" [ ";
  for (size_t i = 0; i < steps.size(); ++i) text += (i ? u", " : u"") + steps[i];
  if (!steps.empty()) text += u" :";
  text += u" " + (FInputImage == TInputImage::SingleImage ? FInputFilename : FInputFileset);
  // The + 1 skips the extension's dot. The String wrapper is needed because two character pointers
  // cannot be added.
  if (const char16_t* ext = ImageFormatExtension(FOutputFormat)) text += String(u" -> ") + (ext + 1);
  return text + u" ]";
}

KX_REGISTER_CLASS(TZCImagesAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.image.manipulate");
  c.Property(u"InputImage", &T::FInputImage).Default(TInputImage::SingleImage);
  c.Property(u"InputFilename", &T::FInputFilename);
  c.Property(u"InputFileset", &T::FInputFileset);
  // Results go to a separate folder by default and, with FailIfFileExistsInDir defaulting to true,
  // do not replace files there. The lossless action below has the opposite pair of defaults.
  c.Property(u"OutputLocation", &T::FOutputLocation).Default(TOutputLocation::ToNewDir);
  c.Property(u"OutputDir", &T::FOutputDir);
  c.Property(u"OutputFilename", &T::FOutputFilename);
  c.Property(u"OutputPreserveDirs", &T::FOutputPreserveDirs).Default(true);
  c.Property(u"OutputFormat", &T::FOutputFormat).Default(TOutputFormat::ofNoChange);
  c.Property(u"ResizeImage", &T::FResizeImage).Default(TImageResize::NoResize);
  c.Property(u"ResizeWhen", &T::FResizeWhen).Default(TResizeWhen::ResizeAlways);
  c.Property(u"ResizePixelWidth", &T::FResizePixelWidth).Default(640);
  c.Property(u"ResizePixelHeight", &T::FResizePixelHeight).Default(480);
  c.Property(u"ResizePercent", &T::FResizePercent).Default(100);
  c.Property(u"ResizeAlgorithm", &T::FResizeAlgorithm).Default(TResampleFilter::rfBilinear);
  c.Property(u"MaintainAspectRatio", &T::FMaintainAspectRatio).Default(true);
  c.Property(u"RotateImage", &T::FRotateImage).Default(TRotateType::NoRotate);
  c.Property(u"CustomRotate", &T::FCustomRotate).Default(0);
  c.Property(u"MirrorImage", &T::FMirrorImage).Default(false);
  c.Property(u"FlipImage", &T::FFlipImage).Default(false);
  c.Property(u"DetailedOutput", &T::FDetailedOutput).Default(false);
  c.Property(u"FailIfFileExistsInDir", &T::FFailIfFileExistsInDir).Default(true);
}
KX_ACTION_CLASS(TZCImagesAction, {.ActionName = u"Image Manipulation",
                                  .Keywords = u"JPG JPEG BMP TIF PNG GIF Rotate flip mirror resize"});

// ---- JPEG Lossless Transform ----------------------------------------------------------------------------------

TZCJPEGLosslessTransformAction::TZCJPEGLosslessTransformAction() = default;

TImageFilesSettings TZCJPEGLosslessTransformAction::Files() const {
  return {FInputImage, FInputFilename, FInputFileset, FOutputLocation, FOutputDir, FOutputFilename, FOutputPreserveDirs};
}

bool TZCJPEGLosslessTransformAction::Execute() {
  return RunImageFiles(*this, Files(), true, [this](const String& file, const String& base, const String& target) {
    return ProcessImage(file, base, target);
  });
}

// The output folder is settled, and created if needed, before the input is read, unlike in the
// other action. Read, orientation and transform errors throw EFailAction.
bool TZCJPEGLosslessTransformAction::ProcessImage(const String& file, const String& base, const String& target) {
  if (!TPathUtils::FileExists(file)) {
    SendMessage(u"File missing: " + file, TStatusTag::Error);
    return false;
  }
  String out;
  if (!ImageOutputPath(*this, Files(), target, file, base, out)) return false;
  const bool inPlace = FOutputLocation == TOutputLocation::EditInputImages;
  // The input's bytes are what a copy at the output would hold: they are read once, and a transformed copy
  // is written once.
  const std::string input = ImageStepOrFail([&] { return ReadImageFileBytes(file); });
  bool transform = true;
  // The starting value is also the choice for jptHorizFlip, whose case below sets only the text.
  TKitJpegTransform kit = TKitJpegTransform::HorizFlip;
  String text;
  switch (FTransform) {
    case TJpegTransform::jptExifAuto: {
      // Indexed by EXIF orientation minus 2, so the rows must stay in the order 2 to 8.
      // Orientation 6 reads row 4, Rotate90, the clockwise turn that the other action writes as
      // Rotate(-90).
      static const struct {
        TKitJpegTransform Kit;
        const char16_t* Text;
      } orientations[] = {
          {TKitJpegTransform::HorizFlip, u"top right side - flip horizontal"},
          {TKitJpegTransform::Rotate180, u"bottom right side - rotate 180\u00B0"},
          {TKitJpegTransform::VertFlip, u"bottom left side - flip vertical"},
          {TKitJpegTransform::Transpose, u"top left side - transpose"},
          {TKitJpegTransform::Rotate90, u"top right side - rotate 90\u00B0"},
          {TKitJpegTransform::Transverse, u"bottom right side - transverse"},
          {TKitJpegTransform::Rotate270, u"bottom left side - rotate 270\u00B0"},
      };
      const int orientation = ImageStepOrFail([&] { return KitExifOrientation(input); });
      // The range test guards the table index; any other value, including the 0 for a missing
      // orientation, means no transform.
      if (orientation >= 2 && orientation <= 8) {
        kit = orientations[orientation - 2].Kit;
        text = orientations[orientation - 2].Text;
      } else {
        transform = false;
        text = orientation == 1 ? u"top left side - no rotation necessary"
                                : u"unknown (no orientation informaion in jpg file)";
      }
      text = u"Auto EXIF transform: " + text;
      break;
    }
    case TJpegTransform::jptHorizFlip: text = u"flip horizontal (mirror)"; break;
    case TJpegTransform::jptVertFlip: kit = TKitJpegTransform::VertFlip; text = u"flip vertical"; break;
    case TJpegTransform::jptTranspose: kit = TKitJpegTransform::Transpose; text = u"transpose"; break;
    case TJpegTransform::jptTransverse: kit = TKitJpegTransform::Transverse; text = u"transverse transpose"; break;
    case TJpegTransform::jptRotate90: kit = TKitJpegTransform::Rotate90; text = u"rotate 90 deg"; break;
    case TJpegTransform::jptRotate180: kit = TKitJpegTransform::Rotate180; text = u"rotate 180 deg"; break;
    case TJpegTransform::jptRotate270: kit = TKitJpegTransform::Rotate270; text = u"rotate 270 deg"; break;
  }
  // With nothing to change, an in-place file is left untouched, while any other output location
  // still receives a plain copy so that the result exists where it is expected.
  if (!transform) {
    if (!inPlace && !CopyFileLoop(nullptr, file, out, {}, !FFailIfFileExistsInDir, false, nullptr)) {
      SendMessage(u"Error copying file", TStatusTag::Error);
      return false;
    }
    SendMessage(u"Processed image: " + file + u", " + text, TStatusTag::Success);
    return true;
  }
  // Tested before the transform so that no work is spent on a result that may not be written.
  // Unlike in the other action, the setting also covers output to a new file name.
  if (!inPlace && FFailIfFileExistsInDir && TPathUtils::FileExists(out)) {
    SendMessage(u"Error copying file", TStatusTag::Error);
    return false;
  }
  std::string result = ImageStepOrFail([&] { return KitJpegLosslessTransform(input, kit); });
  // The transform copies every marker, the old orientation included, so it has to be reset after
  // the pixels have been turned upright. A transform chosen by hand leaves the orientation as it
  // was.
  if (FTransform == TJpegTransform::jptExifAuto) ResetExifOrientation(result);
  try {
    // The last argument is true in place, where the output necessarily exists already, or when
    // existing files are allowed.
    WriteImageFileBytes(out, result, inPlace, inPlace || !FFailIfFileExistsInDir);
  } catch (const Exception& e) {
    // A failed write elsewhere is reported with the same words as a failed copy; a failed in-place
    // write passes on the underlying message through EFailAction.
    if (!inPlace) {
      SendMessage(u"Error copying file", TStatusTag::Error);
      return false;
    }
    throw EFailAction(e.Message());
  }
  SendMessage(u"Processed image: " + file + u", " + text, TStatusTag::Success);
  return true;
}

String TZCJPEGLosslessTransformAction::GetFormattedDescription() {
  return TZCAction::GetFormattedDescription() + u" [ " + FInputFilename + u" ]";
}

KX_REGISTER_CLASS(TZCJPEGLosslessTransformAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.jpeg.lossless.tranform");
  c.Property(u"InputImage", &T::FInputImage).Default(TInputImage::SingleImage);
  c.Property(u"InputFilename", &T::FInputFilename);
  c.Property(u"InputFileset", &T::FInputFileset);
  c.Property(u"Transform", &T::FTransform).Default(TJpegTransform::jptExifAuto);
  c.Property(u"OutputLocation", &T::FOutputLocation).Default(TOutputLocation::EditInputImages);
  c.Property(u"OutputDir", &T::FOutputDir);
  c.Property(u"OutputFilename", &T::FOutputFilename);
  c.Property(u"OutputPreserveDirs", &T::FOutputPreserveDirs).Default(false);
  c.Property(u"FailIfFileExistsInDir", &T::FFailIfFileExistsInDir).Default(false);
}
KX_ACTION_CLASS(TZCJPEGLosslessTransformAction, {.ActionName = u"JPEG Lossless Transform",
                                                 .Keywords = u"JPG Rotate EXIF"});

}  // namespace ZCFile
