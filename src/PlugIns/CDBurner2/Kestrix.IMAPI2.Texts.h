// The texts the disc actions log for media types, write stages, media states and error codes, the
// verification levels, and the image-size texts.
#pragma once

#include "RTL/SysUtils.h"
#include "RTL/TypInfo.h"

namespace ZCCDBurner {

using namespace Kestrix;

struct TCreateFileSystemParams;

KX_ENUM(TIMAPI2BurnVerificationLevel, Byte, None, Quick, Full)

struct TIMAPI2Utils {
  static String GetMediaTypeString(Integer mediaType);
  // Other stages leave text as it was.
  static void FormatDataWriteActionToString(Integer action, String& text);
  static String FormatDataWriteActionToString(Integer action);
  static String MediaStateToString(Integer state);
  static Integer GetBurnVerificationLevel(TIMAPI2BurnVerificationLevel level);
  static String GetIMAPIErrorString(Cardinal code);
  // "Image Size is : " with KB up to 1 MB, MB above.
  static String ImageSizeText(UInt64 bytes);
  static String ImageTooBigText(UInt64 bytes, Int64 maxMegabytes);
  // The image of the record's files (Kestrix.IMAPI2.Utils.h). False when the build failed or was aborted,
  // the reason sent to the action; library failures raise.
  static bool CreateMediaFileSystem(TCreateFileSystemParams& params);
};

}  // namespace ZCCDBurner
