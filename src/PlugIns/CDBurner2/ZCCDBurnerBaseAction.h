// The base of the disc actions: the burner alias turned into a recorder before the action's work and
// released after it, and one lock id shared by all of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "RTL/Reflection.h"
#include "Kestrix.IMAPI2.Texts.h"
#include "Kestrix.IMAPI2.Utils.h"
#include "ZCCDDisc.h"

namespace Kestrix {
class TStringList;
}

namespace ZCCDBurner {

inline constexpr const char16_t* cDiscActionLockID = u"VerodADUduvud";

class TZCCDBurnerBaseAction : public TZCAction {
  KX_REFLECT(TZCCDBurnerBaseAction)

 public:
  TZCCDBurnerBaseAction();
  ~TZCCDBurnerBaseAction() override;

  bool Execute() override;
  String GetObjectLockID() override { return cDiscActionLockID; }
  // The file list is edited in its own editor; the burner alias is picked from the options.
  void GetHiddenProperties(TStrings* list) override;
  void GetReadOnlyProperties(TStrings* list) override;

  virtual bool InitBurner();
  virtual bool UseDrive() { return true; }
  virtual bool DoAction() = 0;
  void DoneWithBurner() { FRecorder = nullptr; }

  TStrings* GetFileListStr();
  void SetFileListStr(TStrings* value);

 protected:
  // The aliases and help lines of the image settings that Burn CD/DVD and Create ISO Image end theirs with.
  static void AddImageSettingAliases(TStrings* list);
  static void AddImageSettingHelp(TStrings* list);
  // The image settings that Burn CD/DVD and Create ISO Image publish alike, at the same place of their lists.
  template <class T>
  static void DescribeImageSettings(TClassBuilder<T>& c) {
    c.Property(u"FailIfFilesMissing", &T::FFailIfFilesMissing).Default(true);
    c.Property(u"ReportFilesAdded", &T::FReportFilesAdded).Default(false);
    c.Property(u"FailIfBigImage", &T::FFailIfBigImage).Default(false);
    c.Property(u"MaxImageSize", &T::FMaxImageSize);
    c.Property(u"UseFileSet", &T::FUseFileSet).Default(false);
    c.Property(u"FileSetName", &T::FFileSetName);
    c.Property(u"IncludeHiddenFiles", &T::FIncludeHiddenFiles).Default(true);
    c.Property(u"BootImage", &T::FBootImage);
  }
  // The file names of a file set (with its base folder) or the selection lines.
  bool GatherFiles(bool useFileSet, const String& fileSetName, std::vector<String>& files, String& baseDir);
  // The file-list entries of the image actions' validation.
  bool ValidateFiles(const Ref<IZCActionValidationError>& error);
  // The image record from the image settings and the gathered files.
  void FillImageParams(const String& volume, const String& bootImage, std::vector<String> files,
                       const String& baseDir, Integer fileSystems);
  // The writing actions' checks of recorder and media, then the media line.
  bool CheckRecorderAndMedia();
  // A burn once its data is ready: the start texts, the write (or the test-write text), the abort, the
  // success texts and the eject. finished, when given, reports whether the data was read whole.
  // The write aborts once the action is terminated (the terminate token).
  bool BurnData(IZCDiscDataSource& data, const std::function<bool(String& error)>& finished = {});
  // The write's update handler, on the thread that waits for the write.
  void DiscFormatDataUpdate(const TDiscUpdate& update);
  // The writing actions' TerminateAction: the first terminate of a run says that the write will abort.
  void TerminateWrite();
  void EjectAfterBurn();
  // Reads the written blocks back against their hashes.
  bool VerifyBurn(const std::vector<uint64_t>& hashes, String& error);

  std::unique_ptr<TStringList> FFileListStr;
  bool FCloseDisc = false;
  bool FTestWrite = false;
  bool FJolietFS = true;
  bool FUDFFS = false;
  bool FEjectAfter = false;
  Ref<IZCDiscRecorder> FRecorder;
  String FCDBurner;
  TIMAPI2BurnVerificationLevel FBurnVerificationLevel = TIMAPI2BurnVerificationLevel::None;
  std::atomic<Integer> FLastStage{7};
  // The image settings of Burn CD/DVD and Create ISO Image.
  String FVolumeLabel;
  bool FFailIfFilesMissing = true;
  bool FReportFilesAdded = false;
  bool FFailIfBigImage = false;
  Integer FMaxImageSize = 640;
  bool FUseFileSet = false;
  String FFileSetName;
  bool FIncludeHiddenFiles = true;
  String FBootImage;
  bool FPreserveFileDateTime = false;
  TCreateFileSystemParams FParams;
};

}  // namespace ZCCDBurner
