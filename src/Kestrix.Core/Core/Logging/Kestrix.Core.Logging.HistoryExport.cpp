// A run's log written as text or XML: level by level down the tree, one index range per parent, so that only
// the entries of the levels on the current path are held however large the log is.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Classes/Kestrix.Core.Classes.BufferedTextFileBuilder.h"
#include "Core/Logging/Kestrix.Core.Logging.ArchiveDB.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "Core/Options/Kestrix.Core.Options.Logging.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "Core/Utils/Kestrix.Core.Utils.System.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "RTL/Encoding.h"

namespace Kestrix {

namespace {

// Handed to the file builder in DoExport as its buffer size; Level also flushes after each list of
// parents it finishes, so a buffer need not fill up before it is written.
constexpr Integer cExportBufferSize = 131072;
// Message texts that begin with these markers open and close a group instead of being messages.
// This one has 12 characters, while both writers take the group's title from character 14 on.
constexpr StringView cStartGroup = u"@STARTGROUP@";
constexpr StringView cEndGroup = u"@ENDGROUP";

// TextLine and XMLLine read these columns by position, from 0 for LogID to 13 for Instance. A
// column put in the middle shifts the indexes after it, so add new ones at the end.
#define KX_EXPORT_ROW_COLUMNS                                                                                   \
  "SELECT LogID, LogType, StartTime, EndTime, Result, ItemName, ActionName, ActionType, Status, Hidden, "     \
  "HasChildErrors, ActionID, OriginalActionID, Instance FROM ZCLog "

// Numbers without a case, unknown ones included, read as "Completed". Entries treats the same 6
// and 7 as failed, so the two places must agree.
String StatusText(Integer status) {
  switch (status) {
    case 3: return u"Running";
    case 4: case 9: return u"Skipped";
    case 6: return u"Error";
    case 7: return u"Error Ignored";
    default: return u"Completed";
  }
}

// The range is tested before the table is indexed, so a stored tag such as 5 or -1 gives "Unknown"
// rather than a read outside the array.
String TagText(Integer tag) {
  static const char16_t* const texts[] = {u"Information", u"Success", u"Warning", u"Error", u"Debug"};
  return tag >= 0 && tag < 5 ? String(texts[tag]) : String(u"Unknown");
}

// Fills from the right and pads with zeros: 7 with count 2 becomes "07". Digits beyond count on
// the left are dropped, and no terminator is written, so callers pass the length to String.
void PutDigits(char16_t* at, unsigned value, int count) {
  for (int i = count - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char16_t>(u'0' + value % 10);
}

// "yyyymmddhhnnss", by hand: it is written several times for every row.
String Stamp(TDateTime value) {
  // 5 March 2024, 14:07:09 becomes "20240305140709"; milliseconds are dropped. XMLLine and
  // DoExport also pass differences of two times, which are stamped as if they were dates.
  Word y, mo, d, h, mi, sec, ms;
  DecodeDateTime(value, y, mo, d, h, mi, sec, ms);
  char16_t text[14];
  PutDigits(text, y, 4);
  PutDigits(text + 4, mo, 2);
  PutDigits(text + 6, d, 2);
  PutDigits(text + 8, h, 2);
  PutDigits(text + 10, mi, 2);
  PutDigits(text + 12, sec, 2);
  return String(text, 14);
}

// "[hh:nn:ss]".
String TimeStamp(TDateTime value) {
  Word h, mi, sec, ms;
  DecodeTime(value, h, mi, sec, ms);
  // The brackets and colons are in place from the start; the zeros at 1, 4 and 7 and the places
  // after them are then overwritten with digits. MessagesText's indent relies on this width of 10.
  char16_t text[10] = {u'[', 0, 0, u':', 0, 0, u':', 0, 0, u']'};
  PutDigits(text + 1, h, 2);
  PutDigits(text + 4, mi, 2);
  PutDigits(text + 7, sec, 2);
  return String(text, 10);
}
// The whole part of a TDateTime is the day, so the last six digits come out as "000000".
String DateStamp(TDateTime value) { return Stamp(std::floor(value)); }
String Bool01(bool value) { return value ? u"1" : u"0"; }
// For values inside double quotes. Text inside CDATA takes the opposite flags, see MessagesXML.
String Attr(const String& value) { return EscapeForXML(value, true, false); }

// lstat looks at a link itself, so a link whose target is gone still counts as existing.
bool PathExists(const String& fileName) {
  struct stat st;
  return ::lstat(ToUTF8(fileName).c_str(), &st) == 0;
}

// A file without write bits is read-only here, also for root, so it is not deleted.
void DeleteOutputFile(const String& fileName) {
  // A missing file is fine. A regular file with some write bit is unlinked; a directory, a
  // symbolic link or a read-only file is left alone. The result of unlink is not looked at,
  // because the test for existence afterwards catches both a failed and an omitted deletion and
  // throws.
  const std::string path = ToUTF8(fileName);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0) ::unlink(path.c_str());
  if (PathExists(fileName)) throw Exception(u"Unable to delete existing build history file: " + fileName);
}

void ElapsedParts(TDateTime span, Word& h, Word& m, Word& s) {
  Word ms;
  DecodeTime(span, h, m, s, ms);
}

// One row of a level and whether it gets a line; the line itself is made when it is written, so a level of
// many rows holds only their ids.
struct TLevelEntry {
  Integer LogID = 0;
  Integer LogType = 0;
  // False for a row that is kept just so that its children are walked, which happens when errors
  // alone are exported.
  bool HasLine = false;
  bool HasChildren = false;  // asked in the same query, so that leaves cost no query of their own
};

// Walks the tree from the given start rows and writes lines, messages and closing tags to the
// builder in document order. It uses the database's cached statements, so the caller holds the
// connection's lock for as long as it runs.
class TLogExporter {
 public:
  // live: the run is being written now, so its rows without an end read as stored.
  TLogExporter(TSQLiteDatabase& db, IBufferedTextFileBuilder& out, bool xml, bool recurse, bool actionExport,
               bool live, TZCLogExportOptions options)
      : FDb(db), FOut(out), FXML(xml), FRecurse(recurse), FActionExport(actionExport), FLive(live),
        FOptions(options) {}

  // The ids are normally parents whose children are written. At the first level of an action
  // export they are the rows to write themselves. Each level adds two blanks: starting from 0,
  // first-level lines get 2, their children 4, also below a row that has no line of its own.
  void Level(const std::vector<Integer>& ids, bool firstLevel, Integer indent) {
    indent += 2;
    for (Integer id : ids) {
      // Only this parent's entries are held while its children are walked.
      std::vector<TLevelEntry> entries = Entries(id, firstLevel && FActionExport);
      for (const TLevelEntry& e : entries) {
        if (e.HasLine) FOut.WriteLine(LineOf(e, indent));
        // Messages are written for rows of LogType 3, directly below their line and ahead of the
        // children. In text the extra 10 makes up for the width of the time stamp: a line at
        // indent 2 has its text at column 12, its messages at 14.
        if (e.HasLine && FOptions.Contains(TZCLogExportOption::eoIncludeActionOutput) && e.LogType == 3) {
          if (FXML)
            MessagesXML(e.LogID, indent);
          else
            MessagesText(e.LogID, indent + 10);
        }
        // The children go between the opening tag from LineOf and the closing tag below, which is
        // what nests the XML. Children of a row without a line land in the nearest enclosing
        // element.
        if (FRecurse && e.HasChildren) Level({e.LogID}, false, indent);
        // The choice of tag must match the one in XMLLine, where LogType 2 opens an actionlist and
        // other rows an action.
        if (FXML && e.HasLine)
          FOut.WriteLine(String(static_cast<size_t>(indent), u' ') + (e.LogType == 2 ? u"</actionlist>" : u"</action>"));
      }
    }
    FOut.Flush();
  }

 private:
  // With itself set, id names the row to return; otherwise it names the parent of the rows. Rows
  // come in LogID order, and those that are dropped here take their whole subtree with them.
  std::vector<TLevelEntry> Entries(Integer id, bool itself) {
    using enum TZCLogExportOption;
// The inner table needs its alias c: both sides are ZCLog, and the condition compares a possible
// child with the outer row.
#define KX_ENTRY_COLUMNS                                                                                      \
  "SELECT LogID, LogType, Status, Hidden, HasChildErrors, "                                                    \
  "EXISTS (SELECT 1 FROM ZCLog AS c WHERE c.ParentID = ZCLog.LogID) FROM ZCLog "
    TSQLiteStatement& q = itself ? FDb.Cached(KX_ENTRY_COLUMNS "WHERE LogID = ?1")
                                 : FDb.Cached(KX_ENTRY_COLUMNS "WHERE ParentID = ?1 ORDER BY LogID");
#undef KX_ENTRY_COLUMNS
    q.Bind(1, id);
    // Rows are copied out and the statement is reset before Level goes deeper, because the nested
    // call binds and steps the same cached statement.
    std::vector<TLevelEntry> entries;
    const bool errorsOnly = FOptions.Contains(eoErrorActionsOnly);
    while (q.Step()) {
      TLevelEntry e;
      e.LogID = static_cast<Integer>(q.Int(0));
      e.LogType = static_cast<Integer>(q.Int(1));
      e.HasChildren = q.Int(5) != 0;
      // A list has no status test: with recursion it gets a line even when hidden or when errors
      // alone are wanted, and without recursion it is left out.
      if (e.LogType == 2) {
        if (!FRecurse) continue;
        e.HasLine = true;
      } else {
        const Integer status = static_cast<Integer>(q.Int(2));
        const bool failed = status == 6 || status == 7;
        // A hidden row still shows when it failed itself or has failed children, so that an error
        // is not lost from the export.
        bool skipped = !FOptions.Contains(eoIncludeHiddedActions) && q.Int(3) != 0 && !failed && q.Int(4) == 0;
        // When errors alone are wanted, a row that did not fail stays as an entry without a line,
        // because a failed row may lie below it. In other exports a skipped row is dropped here. A
        // hidden row of status 5 without child errors thus ends its branch normally, but is walked
        // through in an errors-only export.
        if (errorsOnly && !failed) skipped = true;
        if (skipped && !errorsOnly) continue;
        e.HasLine = !skipped;
      }
      entries.push_back(e);
    }
    q.Reset();
    return entries;
  }

  String LineOf(const TLevelEntry& e, Integer indent) {
    // Reads the row again by its key when its line is due. The line is complete before the reset,
    // since the row's columns belong to the current step. A row that is not found gives an empty
    // string.
    TSQLiteStatement& q = FDb.Cached(KX_EXPORT_ROW_COLUMNS "WHERE LogID = ?1");
    q.Bind(1, e.LogID);
    String line;
    if (q.Step()) line = FXML ? XMLLine(q, e.LogType, indent) : TextLine(q, e.LogType, indent);
    q.Reset();
    return line;
  }

  // 0 stands for "no end stored"; EndOf and the result attribute both test for it.
  static TDateTime StoredEndOf(const TSQLiteStatement& q) { return q.IsNull(3) ? 0 : LogDateTimeValue(q.Text(3)); }
  // A row still running ends now.
  static TDateTime EndOf(const TSQLiteStatement& q) {
    const TDateTime end = StoredEndOf(q);
    return end == 0 ? Clock().Now() : end;
  }

  String TextLine(const TSQLiteStatement& q, Integer logType, Integer indent) {
    // Gives for example "[14:07:09]  Action : Copy [Completed]" at indent 2. Lists carry no
    // status.
    const TDateTime start = LogDateTimeValue(q.Text(2));
    String line = TimeStamp(start) + String(static_cast<size_t>(indent), u' ');
    if (logType == 2) return line + u"Action List : " + q.Text(5);
    return line + u"Action : " + q.Text(5) + u" [" + StatusText(static_cast<Integer>(q.Int(8))) + u"]";
  }

  String XMLLine(const TSQLiteStatement& q, Integer logType, Integer indent) {
    using enum TZCLogExportOption;
    // Leaves the element open; Level writes the end tag after messages and children.
    const TDateTime start = LogDateTimeValue(q.Text(2));
    const TDateTime end = EndOf(q);
    String line = String(static_cast<size_t>(indent), u' ');
    // Writes the value as it comes, so free text has to go through Attr first. The blank after the
    // quote separates it from the next attribute.
    const auto attr = [&line](const char16_t* name, const String& value) {
      line += name;
      line += u"=\"";
      line += value;
      line += u"\" ";
    };
    // Action id and instance number are joined without a separator: id A with instance 3 gives
    // "A3".
    const String instanceID = q.Text(11) + IntToStr(static_cast<Integer>(q.Int(13)));
    if (logType == 2) {
      line += u"<actionlist ";
      attr(u"name", Attr(q.Text(5)));
      attr(u"datetime", DateStamp(start));
      attr(u"starttime", Stamp(start));
      attr(u"endtime", Stamp(end));
      attr(u"runtime", Stamp(end - start));
      attr(u"instanceid", instanceID);
    } else {
      const Integer status = static_cast<Integer>(q.Int(8));
      line += u"<action ";
      attr(u"name", Attr(q.Text(5)));
      attr(u"actionname", Attr(q.Text(6)));
      // Package type ids come from files, so the type is escaped too.
      if (FOptions.Contains(eoIncludeActionType)) attr(u"actiontype", Attr(q.Text(7)));
      attr(u"datetime", DateStamp(start));
      if (FOptions.Contains(eoIncludeActionStartTime)) {
        attr(u"starttime", Stamp(start));
        attr(u"endtime", Stamp(end));
        attr(u"runtime", Stamp(end - start));
      }
      attr(u"status", IntToStr(status));
      attr(u"statusText", StatusText(status));
      attr(u"actionid", q.Text(11));
      attr(u"originalactionid", q.Text(12));
      attr(u"instanceid", instanceID);
    }
    // A row without an end of a run that is not going on was cut short: it has not succeeded.
    attr(u"result", Bool01(q.Int(4) != 0 && (FLive || StoredEndOf(q) != 0)));
    attr(u"childerrors", Bool01(q.Int(10) != 0));
    return line + u">";
  }

  // Returns a shared statement that is bound but not stepped; the caller steps it and resets it
  // when done. The order by MessageID matters, because group markers pair up by their place in the
  // sequence.
  TSQLiteStatement& Messages(Integer logID) {
    TSQLiteStatement& q = FDb.Cached("SELECT Message, Tag FROM ZCMessages WHERE ParentID = ?1 ORDER BY MessageID");
    q.Bind(1, logID);
    return q;
  }

  void MessagesText(Integer logID, Integer indent) {
    const String blanks(static_cast<size_t>(indent + 2), u' ');
    TSQLiteStatement& q = Messages(logID);
    while (q.Step()) {
      String text = q.Text(0);
      if (StringView(text).starts_with(cStartGroup)) text.erase(0, 14);
      if (StringView(text).starts_with(cEndGroup)) text.erase(0, cEndGroup.size());
      size_t at = 0;
      // Splits at CR, LF or CRLF, taking CRLF as one break. "a", CRLF, CRLF, "b" gives the three
      // lines "a", empty and "b". A break at the very end adds no further line, and an empty text
      // writes none.
      while (at < text.size()) {
        const size_t stop = text.find_first_of(u"\r\n", at);
        const size_t end = stop == String::npos ? text.size() : stop;
        FOut.WriteLine(blanks + text.substr(at, end - at));
        at = end;
        if (at < text.size() && text[at] == u'\r') ++at;
        if (at < text.size() && text[at] == u'\n') ++at;
      }
    }
    q.Reset();
  }

  static String TagAttributes(Integer tag) {
    return u"status=\"" + IntToStr(tag) + u"\" statusText=\"" + TagText(tag) + u"\" ";
  }

  // Neighbouring texts are gathered in one message element, which takes its status from the first
  // of them; a group marker ends it. The state is whether an element is open, how many texts it
  // holds, the number of open groups and the indent, which closeMessage steps back by the two that
  // opening added.
  void MessagesXML(Integer logID, Integer indent) {
    bool open = false;
    Integer texts = 0, groups = 0;
    const auto blanks = [&indent] { return String(static_cast<size_t>(indent), u' '); };
    const auto closeMessage = [&] {
      if (!open) return;
      // A single text is closed on its own line; after several, the end tag goes on a line of its
      // own.
      if (texts == 1)
        FOut.Write(u"]]></message>\r\n");
      else
        FOut.Write(u"]]>\r\n" + blanks() + u"</message>\r\n");
      open = false;
      texts = 0;
      indent -= 2;
    };
    TSQLiteStatement& q = Messages(logID);
    while (q.Step()) {
      const String text = q.Text(0);
      const Integer tag = static_cast<Integer>(q.Int(1));
      if (StringView(text).starts_with(cStartGroup)) {
        // A message element must be closed before the group starts, or the two would overlap. The
        // call does nothing if none is open.
        closeMessage();
        indent += 2;
        // The id is made afresh here, so two exports of the same run differ in it.
        FOut.WriteLine(blanks() + u"<messagegroup title=\"" + Attr(text.size() > 14 ? text.substr(14) : String()) +
                       u"\" " + TagAttributes(tag) + u" id=\"" + GUIDToString(CreateGUID()) + u"\" >");
        ++groups;
      } else if (StringView(text).starts_with(cEndGroup)) {
        closeMessage();
        if (groups > 0) {
          FOut.WriteLine(blanks() + u"</messagegroup>");
          --groups;
        }
        indent -= 2;
      } else {
        if (!open) {
          indent += 2;
          FOut.Write(blanks() + u"<message " + TagAttributes(tag) + u" ><![CDATA[");
          open = true;
        }
        // Breaks go between texts, not after them, so the element's content does not gain a last
        // empty line.
        if (texts > 0) FOut.Write(u"\r\n");
        FOut.Write(EscapeForXML(text, false, true));
        ++texts;
      }
    }
    q.Reset();
    // The last message has no following marker to close it.
    closeMessage();
    if (groups > 0) {
      FOut.WriteLine(blanks() + u"</messagegroup>");
      indent -= 2;
    }
  }

  // Held by reference: the database and the builder must outlive the exporter.
  TSQLiteDatabase& FDb;
  IBufferedTextFileBuilder& FOut;
  bool FXML, FRecurse, FActionExport, FLive;
  TZCLogExportOptions FOptions;
};

}  // namespace

namespace {

// XML and text are written here; HTML is the application object's, through XML.
template <class F>
bool ByFormat(TExportFormat format, F&& write) {
  // For HTML or an unknown value this throws before write is called, so an existing output file is
  // not touched.
  switch (format) {
    case efXML: return write(true);
    case efText: return write(false);
    case efHTML: throw EArgumentOutOfRangeException(u"HTML not supported at this level!");
  }
  throw EArgumentOutOfRangeException(u"Unexpected export format at this level!");
}

}  // namespace

bool TZCBuildHistoryItem::ExportBuildLog(TExportFormat exportFormat, const String&, const String& logTitle,
                                         const String& projectFileName, String& outputFileName,
                                         TZCLogExportOptions options) {
  return ByFormat(exportFormat, [&](bool xml) {
    return DoExport(xml, logTitle, projectFileName, String(), String(), true, outputFileName, options);
  });
}

// Target and action exports differ in which id they hand on: DoExport chooses its start rows by
// which of the two is not empty.
bool TZCBuildHistoryItem::ExportBuildLogTarget(TExportFormat exportFormat, const String&, const String& logTitle,
                                               const String& projectFileName, const String& targetID,
                                               String& outputFileName, TZCLogExportOptions options) {
  return ByFormat(exportFormat, [&](bool xml) {
    return DoExport(xml, logTitle, projectFileName, String(), targetID, true, outputFileName, options);
  });
}

bool TZCBuildHistoryItem::ExportBuildLogAction(TExportFormat exportFormat, const String&, const String& logTitle,
                                               const String& projectFileName, const String& actionID, bool recurse,
                                               String& outputFileName, TZCLogExportOptions options) {
  return ByFormat(exportFormat, [&](bool xml) {
    return DoExport(xml, logTitle, projectFileName, actionID, String(), recurse, outputFileName, options);
  });
}

bool TZCBuildHistoryItem::DoExport(bool xml, const String& logTitle, const String& projectFileName,
                                   const String& actionID, const String& targetID, bool recurse,
                                   String& outputFileName, TZCLogExportOptions options) {
  // Held until the file is closed, since the walk steps the connection's cached statements
  // throughout. The test for an open database comes after it, so that the answer still holds while
  // the export runs.
  TLockGuard g(*FConnection->Lock);
  if (!FConnection->Database) throw Exception(u"The log file of this run is closed");
  TSQLiteDatabase& db = *FConnection->Database;
  // The caller learns the generated name through the reference parameter. Text exports get no such
  // name.
  if (xml && outputFileName.empty()) outputFileName = TFileInfo::GetTemporaryFileName(u"ZC");
  DeleteOutputFile(outputFileName);
  // Taken once, so that the header's end, its run time and the elapsed time agree for a run that
  // is still going on.
  const TDateTime end = FEndTime == 0 ? Clock().Now() : FEndTime;
  const TDateTime elapsed = end - FStartTime;
  // Written beside the target and renamed over it on Close: a failed export leaves no half-written file.
  Ref<IBufferedTextFileBuilder> out = CreateAtomicTextFileBuilder(outputFileName, cExportBufferSize, TEncoding::UTF8());

  // Holds parents whose children are written, or with actionExport the action rows themselves;
  // Level is told which.
  std::vector<Integer> starts;
  bool actionExport = false;
  const auto collect = [&](const char* sql, const String& id) {
    TSQLiteStatement q(db, sql);
    q.Bind(1, FBuildID).Bind(2, id);
    while (q.Step()) starts.push_back(static_cast<Integer>(q.Int(0)));
  };
  // XML starts at the list's parent, so that the list gets an element of its own; text starts at
  // the list and writes what is below it. For list rows 10 and 20 under parent 5 and row 12 under
  // parent 7, XML starts at 5, then 7, in order of first appearance.
  if (!targetID.empty()) {
    // A list that ran twice under one parent names that parent once.
    collect(xml ? "SELECT ParentID FROM ZCLog WHERE BuildID = ?1 AND ActionID = ?2 AND LogType = 2 "
                  "GROUP BY ParentID ORDER BY min(LogID)"
                : "SELECT LogID FROM ZCLog WHERE BuildID = ?1 AND ActionID = ?2 AND LogType = 2 ORDER BY LogID",
            targetID);
  } else if (!actionID.empty()) {
    collect("SELECT LogID FROM ZCLog WHERE BuildID = ?1 AND ActionID = ?2 AND LogType = 3 ORDER BY LogID", actionID);
    actionExport = true;
  } else {
    // The run's own row is the parent here, so it gets no line itself.
    starts.push_back(FLogID);
  }

  const bool withRoot = options.Contains(TZCLogExportOption::eoIncludeXMLRoot);
  Word h, m, s;
  ElapsedParts(elapsed, h, m, s);
  if (withRoot) {
    if (xml) {
      out->WriteLine(u"<?xml version = \"1.0\" encoding=\"UTF-8\"?>");
      // Pads to two digits, so 1, 5 and 9 read "01h05m09s". The text footer writes the same
      // numbers unpadded.
      const auto two = [](Word v) { return v < 10 ? u"0" + IntToStr(v) : IntToStr(v); };
      out->WriteLine(u"<zc6log computerName=\"" + TSystemUtils::GetComputerName() + u"\" ipAddress=\"" +
                     TSystemUtils::GetIPAddress() + u"\" datetime=\"" + DateStamp(FStartTime) + u"\" starttime=\"" +
                     Stamp(FStartTime) + u"\" endtime=\"" + Stamp(end) + u"\" runtime=\"" + Stamp(elapsed) +
                     u"\" elapsedtime=\"" + two(h) + u"h" + two(m) + u"m" + two(s) + u"s\" result=\"" +
                     Bool01(FResult) + u"\" filename=\"" + Attr(projectFileName) + u"\" projectname=\"" +
                     Attr(logTitle.empty() ? FLogTitle : logTitle) + u"\">");
    } else {
      out->WriteLine(u"Lumacron Project : " + projectFileName);
      out->WriteLine(u"Start Time : " + DateToStr(FStartTime) + u" " +
                     FormatDateTime(FormatSettings().ShortTimeFormat, FStartTime));
    }
  }
  TLogExporter(db, *out, xml, recurse, actionExport, FConnection->IsLive(FBuildID), options).Level(starts, true, 0);
  if (withRoot) {
    if (xml) {
      out->WriteLine(u"</zc6log>");
    } else {
      out->WriteLine(String());
      out->WriteLine(u"Elapsed Time : " + IntToStr(h) + u" hrs, " + IntToStr(m) + u" min, " + IntToStr(s) +
                     u" sec.");
    }
  }
  // Has to follow the footer, as this puts the finished file in place. Failures leave by
  // exception, so the result is true whenever there is one.
  out->Close();
  return true;
}

}  // namespace Kestrix
