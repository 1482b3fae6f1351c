#include "ZCNUnitUtils.h"

#include <cmath>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "RTL/SysUtils.h"

namespace ZCDotNetFrameWork {

namespace {

// The file's document; nil when it is missing or does not load.
Ref<TXMLDocument> NUnitLoadDocument(const String& outputPath) {
  if (!TPathUtils::FileExists(outputPath)) return nullptr;
  Ref<TXMLDocument> document = NewXMLDocument();
  if (!document->Load(outputPath)) return nullptr;
  return document;
}

// A date and time written "yyyy-mm-dd hh:nn:ss" (or with "/"); the clock's now when it is not one.
TDateTime NUnitStartTime(const String& text) {
  TFormatSettings settings;
  settings.DateSeparator = u'/';
  settings.ShortDateFormat = u"yyyy/mm/dd";
  settings.TimeSeparator = u':';
  settings.LongTimeFormat = u"hh:nn:ss";
  TDateTime value = 0;
  if (TryStrToDateTime(Trim(StringReplaceAll(text, u"-", u"/")), value, settings)) return value;
  return Clock().Now();
}

// Seconds as whole milliseconds; 0 when the text is no number in the fixed "." form.
Int64 NUnitMilliseconds(const String& seconds) {
  // Made once: the settings hold many texts, and a result file has a time for every case.
  static const TFormatSettings settings;
  double value = 0;
  if (!TryStrToFloat(seconds, value, settings) || !std::isfinite(value) || std::fabs(value) > 9.0e12)
    return 0;
  return static_cast<Int64>(std::llround(value * 1000.0));
}

struct TNUnitFormat {
  const char16_t* StartAttribute;
  const char16_t* TimeAttribute;
  bool (*Executed)(const TXMLNode& test);
  bool (*Passed)(const TXMLNode& test);
};

// What "failure/name" selects first: the element of that name in the first failure that has one.
TXMLNode FailureChild(const TXMLNode& test, const String& name) {
  for (const TXMLNode& failure : test.ChildElements(u"failure"))
    if (TXMLNode child = failure.ChildElement(name)) return child;
  return TXMLNode();
}

TZCArrayOfNUnitTestResult NUnitRead(const TXMLDocument& document, TDateTime start, const TNUnitFormat& format) {
  TDateTime clock = start;
  if (clock == 0) {
    const TXMLNode root = document.DocumentElement();
    if (root && root.HasAttribute(format.StartAttribute)) {
      String text = root.GetAttribute(format.StartAttribute);
      // The 2.x file keeps its time of day apart from the date.
      if (format.StartAttribute == String(u"date")) text += u" " + root.GetAttribute(u"time");
      clock = NUnitStartTime(text);
    } else {
      clock = Clock().Now();
    }
  }
  const std::vector<TXMLNode> tests = document.AsNode().Descendants(u"test-case");
  TZCArrayOfNUnitTestResult results(tests.size());
  for (size_t i = 0; i < tests.size(); ++i) {
    const TXMLNode& test = tests[i];
    TZCUnitTestResult& r = results[i];
    r.Name = test.GetAttribute(u"name");
    r.Executed = format.Executed(test);
    if (!r.Executed) continue;
    r.Result = format.Passed(test);
    r.Time = NUnitMilliseconds(test.GetAttribute(format.TimeAttribute));
    r.StartTime = clock;
    clock += static_cast<double>(r.Time) / static_cast<double>(MSecsPerDay);
    r.EndTime = clock;
    if (r.Result) continue;
    if (const TXMLNode message = FailureChild(test, u"message")) r.Message = Trim(message.Text());
    if (const TXMLNode stack = FailureChild(test, u"stack-trace")) r.StackTrace = Trim(stack.Text());
  }
  return results;
}

const TNUnitFormat cNUnitFormat26{
    u"date", u"time", [](const TXMLNode& t) { return StrToBool(t.GetAttribute(u"executed")); },
    [](const TXMLNode& t) { return StrToBool(t.GetAttribute(u"success")); }};
const TNUnitFormat cNUnitFormat30{
    u"start-time", u"duration", [](const TXMLNode& t) { return t.GetAttribute(u"runstate") == u"Runnable"; },
    [](const TXMLNode& t) { return t.GetAttribute(u"result") == u"Passed"; }};

TZCArrayOfNUnitTestResult NUnitReadFile(const String& outputPath, TDateTime start, const TNUnitFormat& format) {
  const Ref<TXMLDocument> document = NUnitLoadDocument(outputPath);
  return document ? NUnitRead(*document, start, format) : TZCArrayOfNUnitTestResult();
}

}  // namespace

String NUnitVersionName(TNUnitVersion version) {
  return version == TNUnitVersion::Version30 ? u"NUnit 3.0" : u"NUnit 2.6";
}

TZCArrayOfNUnitTestResult TNUnitUtils::LoadNUnitResultsFile(const String& outputPath) {
  const Ref<TXMLDocument> document = NUnitLoadDocument(outputPath);
  if (!document) return {};
  const TXMLNode root = document->DocumentElement();
  if (!root || root.NodeName() == u"test-results") return LoadNUnitResultFile_Version26(*document, 0);
  if (root.NodeName() == u"test-run") return LoadNUnitResultFile_Version30(*document, 0);
  throw Exception(
      u"The root node in the NUnit file is not either \"test-result\" or \"test-run\" for NUnit version 2.6 or 3.0 "
      u"respectively.");
}

TZCArrayOfNUnitTestResult TNUnitUtils::LoadNUnitResultsFile(TNUnitVersion version, const String& outputPath,
                                                            TDateTime startDateTime) {
  switch (version) {
    case TNUnitVersion::Version26: return LoadNUnitResultFile_Version26(outputPath, startDateTime);
    case TNUnitVersion::Version30: return LoadNUnitResultFile_Version30(outputPath, startDateTime);
  }
  throw Exception(u"Invalid NUnit version was passed to LoadNUnitResultsFile.");
}

TZCArrayOfNUnitTestResult TNUnitUtils::LoadNUnitResultFile_Version26(const String& outputPath,
                                                                     TDateTime startDateTime) {
  return NUnitReadFile(outputPath, startDateTime, cNUnitFormat26);
}

TZCArrayOfNUnitTestResult TNUnitUtils::LoadNUnitResultFile_Version26(const TXMLDocument& document,
                                                                     TDateTime startDateTime) {
  return NUnitRead(document, startDateTime, cNUnitFormat26);
}

TZCArrayOfNUnitTestResult TNUnitUtils::LoadNUnitResultFile_Version30(const String& outputPath,
                                                                     TDateTime startDateTime) {
  return NUnitReadFile(outputPath, startDateTime, cNUnitFormat30);
}

TZCArrayOfNUnitTestResult TNUnitUtils::LoadNUnitResultFile_Version30(const TXMLDocument& document,
                                                                     TDateTime startDateTime) {
  return NUnitRead(document, startDateTime, cNUnitFormat30);
}

}  // namespace ZCDotNetFrameWork
