#include "ZCNUnitUtils.h"

#include <cmath>
#include <optional>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "RTL/SysUtils.h"

namespace ZCDotNetFrameWork {

namespace {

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

// Results gathered test case by test case, each timed from where the one before ended.
class TNUnitReader {
 public:
  TNUnitReader(const TNUnitFormat& format, TDateTime start) : FFormat(format), FClock(start) {}

  // The clock starts at the root's time when no start was given; called before the first test case.
  void Begin(const TXMLDocument& document) {
    if (FBegun) return;
    FBegun = true;
    if (FClock != 0) return;
    const TXMLNode root = document.DocumentElement();
    if (root && root.HasAttribute(FFormat.StartAttribute)) {
      String text = root.GetAttribute(FFormat.StartAttribute);
      // The 2.x file keeps its time of day apart from the date.
      if (FFormat.StartAttribute == String(u"date")) text += u" " + root.GetAttribute(u"time");
      FClock = NUnitStartTime(text);
    } else {
      FClock = Clock().Now();
    }
  }

  void Add(const TXMLNode& test) {
    TZCUnitTestResult& r = FResults.emplace_back();
    r.Name = test.GetAttribute(u"name");
    r.Executed = FFormat.Executed(test);
    if (!r.Executed) return;
    r.Result = FFormat.Passed(test);
    r.Time = NUnitMilliseconds(test.GetAttribute(FFormat.TimeAttribute));
    r.StartTime = FClock;
    FClock += static_cast<double>(r.Time) / static_cast<double>(MSecsPerDay);
    r.EndTime = FClock;
    if (r.Result) return;
    if (const TXMLNode message = FailureChild(test, u"message")) r.Message = Trim(message.Text());
    if (const TXMLNode stack = FailureChild(test, u"stack-trace")) r.StackTrace = Trim(stack.Text());
  }

  // A test case as the file is read: it and the test cases within it, in document order.
  void AddOutermost(const TXMLNode& test) {
    Begin(*test.OwnerDocument());
    Add(test);
    for (const TXMLNode& inner : test.Descendants(u"test-case")) Add(inner);
  }

  void Reserve(size_t count) { FResults.reserve(count); }
  TZCArrayOfNUnitTestResult Take() { return std::move(FResults); }

 private:
  const TNUnitFormat& FFormat;
  TDateTime FClock;
  bool FBegun = false;
  TZCArrayOfNUnitTestResult FResults;
};

TZCArrayOfNUnitTestResult NUnitRead(const TXMLDocument& document, TDateTime start, const TNUnitFormat& format) {
  TNUnitReader reader(format, start);
  reader.Begin(document);
  const std::vector<TXMLNode> tests = document.AsNode().Descendants(u"test-case");
  reader.Reserve(tests.size());
  for (const TXMLNode& test : tests) reader.Add(test);
  return reader.Take();
}

const TNUnitFormat cNUnitFormat26{
    u"date", u"time", [](const TXMLNode& t) { return StrToBool(t.GetAttribute(u"executed")); },
    [](const TXMLNode& t) { return StrToBool(t.GetAttribute(u"success")); }};
const TNUnitFormat cNUnitFormat30{
    u"start-time", u"duration", [](const TXMLNode& t) { return t.GetAttribute(u"runstate") == u"Runnable"; },
    [](const TXMLNode& t) { return t.GetAttribute(u"result") == u"Passed"; }};

// The file read test case by test case, so that its tree is never held whole (a tree of many thousand cases,
// freed at once, is what the heap hands back to the system and takes again on the next read); empty when the
// file is missing or does not load.
TZCArrayOfNUnitTestResult NUnitReadFile(const String& outputPath, TDateTime start, const TNUnitFormat& format) {
  if (!TPathUtils::FileExists(outputPath)) return {};
  TNUnitReader reader(format, start);
  if (!NewXMLDocument()->LoadVisiting(outputPath, u"test-case",
                                      [&](const TXMLNode& test) { reader.AddOutermost(test); }))
    return {};
  return reader.Take();
}

}  // namespace

String NUnitVersionName(TNUnitVersion version) {
  return version == TNUnitVersion::Version30 ? u"NUnit 3.0" : u"NUnit 2.6";
}

TZCArrayOfNUnitTestResult TNUnitUtils::LoadNUnitResultsFile(const String& outputPath) {
  if (!TPathUtils::FileExists(outputPath)) return {};
  const Ref<TXMLDocument> document = NewXMLDocument();
  // The format is the root's, known by the first test case; a root of neither format raises once the file has
  // loaded.
  std::optional<TNUnitReader> reader;
  bool neither = false;
  const auto visit = [&](const TXMLNode& test) {
    if (!reader && !neither) {
      const TXMLNode root = document->DocumentElement();
      if (!root || root.NodeName() == u"test-results")
        reader.emplace(cNUnitFormat26, 0);
      else if (root.NodeName() == u"test-run")
        reader.emplace(cNUnitFormat30, 0);
      else
        neither = true;
    }
    if (reader) reader->AddOutermost(test);
  };
  if (!document->LoadVisiting(outputPath, u"test-case", visit)) return {};
  const TXMLNode root = document->DocumentElement();
  if (!root || root.NodeName() == u"test-results" || root.NodeName() == u"test-run")
    return reader ? reader->Take() : TZCArrayOfNUnitTestResult();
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
