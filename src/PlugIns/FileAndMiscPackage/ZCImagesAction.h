// Image Manipulation and JPEG Lossless Transform: one image file or every file of a file set, edited in
// place or written to a new folder or name.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

// Only named here, because this header passes the image by reference; code that uses its members
// needs the full type.
class TKitImage;

KX_ENUM(TInputImage, Byte, SingleImage, UseFileSet)
KX_ENUM(TOutputLocation, Byte, EditInputImages, ToNewDir, ToNewFilename)
KX_ENUM(TOutputFormat, Byte, ofNoChange, ofGIF, ofJPG, ofBMP, ofPNG, ofPDF, ofTIF)
KX_ENUM(TImageResize, Byte, NoResize, PixelResize, PercentageResize)
KX_ENUM(TResizeWhen, Byte, ResizeAlways, ResizeWhenTooBig, ResizeWhenTooSmall)
KX_ENUM(TRotateType, Byte, NoRotate, Rotate90, Rotate180, Rotate270, FreeRotate, AutoRotate)
KX_ENUM(TResampleFilter, Byte, rfNone, rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfNearest,
        rfLinear, rfFastLinear, rfBilinear, rfBicubic, rfProjectBW, rfProjectWB)
KX_ENUM(TJpegTransform, Byte, jptExifAuto, jptHorizFlip, jptVertFlip, jptTranspose, jptTransverse, jptRotate90,
        jptRotate180, jptRotate270)

// What both actions share: where the images come from and where the results go.
struct TImageFilesSettings {
  // These starting values match those of TZCImagesAction but not those of
  // TZCJPEGLosslessTransformAction, which starts with EditInputImages and OutputPreserveDirs
  // false. Both actions return this struct from Files(), so a field not copied there would keep
  // the value given here.
  TInputImage InputImage = TInputImage::SingleImage;
  String InputFilename;
  String InputFileset;
  TOutputLocation OutputLocation = TOutputLocation::ToNewDir;
  String OutputDir;
  String OutputFilename;
  bool OutputPreserveDirs = true;
};

// Holds its settings as separate fields and hands the shared ones on as a TImageFilesSettings. As
// initialised it asks for no format change, resize, turn, mirror or flip, so each edit has to be
// switched on by its own field.
class TZCImagesAction : public TZCAction {
  KX_REFLECT(TZCImagesAction)

 public:
  TZCImagesAction();
  bool Execute() override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\ImageManipulate.html"; }
  Integer GetHelpTopicID() override { return 6750; }

 private:
  bool ProcessImage(const String& file, const String& base, const String& target);
  // Flips, turns and resizing, in that order.
  void ApplySteps(TKitImage& image);
  void Detail(const String& text);
  // Returned by value, so later changes to the fields do not reach a result already taken.
  TImageFilesSettings Files() const;
  TInputImage FInputImage = TInputImage::SingleImage;
  String FInputFilename;
  String FInputFileset;
  TOutputLocation FOutputLocation = TOutputLocation::ToNewDir;
  String FOutputDir;
  String FOutputFilename;
  bool FOutputPreserveDirs = true;
  TOutputFormat FOutputFormat = TOutputFormat::ofNoChange;
  TImageResize FResizeImage = TImageResize::NoResize;
  TResizeWhen FResizeWhen = TResizeWhen::ResizeAlways;
  Integer FResizePixelWidth = 640;
  Integer FResizePixelHeight = 480;
  // Starts at the neutral percentage: 640 by 480 at 100 percent is still 640 by 480.
  Integer FResizePercent = 100;
  TResampleFilter FResizeAlgorithm = TResampleFilter::rfBilinear;
  bool FMaintainAspectRatio = true;
  TRotateType FRotateImage = TRotateType::NoRotate;
  Integer FCustomRotate = 0;
  bool FMirrorImage = false;
  bool FFlipImage = false;
  bool FDetailedOutput = false;
  bool FFailIfFileExistsInDir = true;
};

// Carries a single FTransform, whereas TZCImagesAction keeps turn, mirror and flip in separate
// fields that can be set together.
class TZCJPEGLosslessTransformAction : public TZCAction {
  KX_REFLECT(TZCJPEGLosslessTransformAction)

 public:
  TZCJPEGLosslessTransformAction();
  bool Execute() override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\JPEGLosslessTransform.html"; }
  Integer GetHelpTopicID() override { return 6760; }

 private:
  bool ProcessImage(const String& file, const String& base, const String& target);
  TImageFilesSettings Files() const;
  TInputImage FInputImage = TInputImage::SingleImage;
  String FInputFilename;
  String FInputFileset;
  // Starts with editing in place, so an instance with only its input set points at the source
  // image itself.
  TOutputLocation FOutputLocation = TOutputLocation::EditInputImages;
  String FOutputDir;
  String FOutputFilename;
  bool FOutputPreserveDirs = false;
  TJpegTransform FTransform = TJpegTransform::jptExifAuto;
  // Starts false, the opposite of the same field in TZCImagesAction.
  bool FFailIfFileExistsInDir = false;
};

}  // namespace ZCFile
