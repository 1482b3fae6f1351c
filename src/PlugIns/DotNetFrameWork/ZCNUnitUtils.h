// NUnit result files of the 2.x ("test-results") and 3.x ("test-run") formats read into unit-test results.
#pragma once

#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/TypInfo.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

KX_ENUM(TNUnitVersion, Byte, Version26, Version30)

// "NUnit 2.6" and "NUnit 3.0", the names pages and messages show.
String NUnitVersionName(TNUnitVersion version);

struct TNUnitUtils {
  // The format found from the root element, read without a start time.
  static TZCArrayOfNUnitTestResult LoadNUnitResultsFile(const String& outputPath);
  static TZCArrayOfNUnitTestResult LoadNUnitResultsFile(TNUnitVersion version, const String& outputPath,
                                                        TDateTime startDateTime);
  // A start time of 0 takes the file's own, else the clock's now. A missing or unreadable file reads as empty.
  static TZCArrayOfNUnitTestResult LoadNUnitResultFile_Version26(const String& outputPath, TDateTime startDateTime);
  static TZCArrayOfNUnitTestResult LoadNUnitResultFile_Version26(const TXMLDocument& document,
                                                                 TDateTime startDateTime);
  static TZCArrayOfNUnitTestResult LoadNUnitResultFile_Version30(const String& outputPath, TDateTime startDateTime);
  static TZCArrayOfNUnitTestResult LoadNUnitResultFile_Version30(const TXMLDocument& document,
                                                                 TDateTime startDateTime);
};

}  // namespace ZCDotNetFrameWork
