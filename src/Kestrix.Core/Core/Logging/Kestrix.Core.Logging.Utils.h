// What the application object and the log database share: log file names derived from project file names,
// the test for a log database file, quotes taken out of text, and the build-history statistics buckets.
#pragma once

#include "RTL/Classes.h"

namespace Kestrix {

// The folder part unchanged, then the base name without its extension, every character but 0-9, A-Z, a-z and
// "_" made "_". The older naming of log files.
String SanitiseTextOld(const String& fileName);
// As SanitiseTextOld, but blanks and "-" are kept too.
String SanitiseText(const String& fileName);
// SanitiseText with the file's own extension put back unchanged.
KX_API String SanitiseLogFileName(const String& fileName);
// Every "'", then every double quote, then every CR LF pair becomes a blank; a lone CR or LF stays.
String SafeSQLString(const String& text);
// The extension is ".log5" or ".log4", ignoring case.
bool IsZCLogArchiveDB(const String& fileName);

// One statistics bucket of the build history: its label and its counts of good and failed runs.
class TStatsObj : public TObject {
 public:
  TStatsObj(const String& AItem, Integer ASuccess, Integer AFail) : Item(AItem), Success(ASuccess), Fail(AFail) {}
  String Item;
  Integer Success = 0;
  Integer Fail = 0;
};

// The buckets in the order added, their labels compared ignoring case; the list frees them.
class TStatsList : public TStringList {
 public:
  TStatsList() : TStringList(true) {}
  // Takes the bucket; its label becomes the entry's text. The new index.
  Integer AddStatsObject(TStatsObj* AObject);
  TStatsObj* GetStatObject(Integer Index) const;
};

}  // namespace Kestrix
