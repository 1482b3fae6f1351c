/*
 * Turns numeric codes for disc media, write stages, media states and errors into fixed texts, and
 * formats image sizes. The functions are static and keep no state. A code without a text gets a
 * fallback, except for write stages, where one form leaves the caller's text alone and the other
 * returns an empty string.
 */
#include "Kestrix.IMAPI2.Texts.h"

namespace ZCCDBurner {

String TIMAPI2Utils::GetMediaTypeString(Integer mediaType) {
  // The position is the code, so the order must stay: 2 gives "CD-R". Codes outside the table
  // share the text of code 0.
  static const char16_t* const kTexts[] = {
      u"Unknown Media Type", u"CD-ROM", u"CD-R", u"CD-RW", u"DVD ROM", u"DVD-RAM", u"DVD+R", u"DVD+RW",
      u"DVD+R Dual Layer", u"DVD-R", u"DVD-RW", u"DVD-R Dual Layer", u"Disk", u"DVD+RW DL", u"HD DVD-ROM",
      u"HD DVD-R", u"HD DVD-RAM", u"Blu-ray DVD (BD-ROM)", u"Blu-ray media", u"Blu-ray Rewritable media"};
  if (mediaType < 0 || mediaType >= Integer(std::size(kTexts))) return kTexts[0];
  return kTexts[mediaType];
}

void TIMAPI2Utils::FormatDataWriteActionToString(Integer action, String& text) {
  static const char16_t* const kTexts[] = {u"Validating Media", u"Formatting Media", u"Initializing Hardware",
                                           u"Calibrating Power", u"Writing Data",    u"Finalization",
                                           u"Completed",         u"Verifying"};
  if (action >= 0 && action < Integer(std::size(kTexts))) text = kTexts[action];
}

String TIMAPI2Utils::FormatDataWriteActionToString(Integer action) {
  String text;
  FormatDataWriteActionToString(action, text);
  return text;
}

String TIMAPI2Utils::MediaStateToString(Integer state) {
  // The values are single bits and masks but are compared whole: 6, which is 2 and 4 together,
  // gives "Unknown media state".
  switch (state) {
    case 0: return u"Unknown";
    case 1: return u"Randomly Writable";
    case 2: return u"Blank";
    case 4: return u"Appendable";
    case 8: return u"Final Session";
    case 15: return u"InformationalMask";
    case 1024: return u"DAMAGED";
    case 2048: return u"Erase Required";
    case 4096: return u"Non Empty_Session";
    case 8192: return u"Write Protected";
    case 16384: return u"Finalized";
    case 32768: return u"Unsupported Media";
    case 64512: return u"Unsupported Mask";
    default: return u"Unknown media state";
  }
}

Integer TIMAPI2Utils::GetBurnVerificationLevel(TIMAPI2BurnVerificationLevel level) {
  return static_cast<Integer>(level);
}

String TIMAPI2Utils::GetIMAPIErrorString(Cardinal code) {
  switch (code) {
    case 0xC0AA0002: return u"The request was canceled.";
    case 0xC0AA0202: return u"There is no media in the device.";
    case 0xC0AA0209: return u"The drive reported that the media is write protected.";
    default: break;
  }
  return u"Unknown Error : 0x" + IntToHex(static_cast<Int64>(code), 8);
}

String TIMAPI2Utils::ImageSizeText(UInt64 bytes) {
  // Division drops the remainder: 1048576 bytes still read "1024KB", and 1572864 read "1MB".
  if (bytes <= 1048576) return u"Image Size is : " + IntToStr(static_cast<Int64>(bytes / 1024)) + u"KB";
  return u"Image Size is : " + IntToStr(static_cast<Int64>(bytes / 1048576)) + u"MB";
}

String TIMAPI2Utils::ImageTooBigText(UInt64 bytes, Int64 maxMegabytes) {
  // The size is rounded down here too, so an image slightly over a limit of 700 reads "700MB - Max
  // set at 700MB".
  return u"Image Size is too big : " + IntToStr(static_cast<Int64>(bytes / 1048576)) + u"MB - Max set at " +
         IntToStr(maxMegabytes) + u"MB";
}

}  // namespace ZCCDBurner
