/*
 * Sets assembly attributes in source files of several languages by rewriting matching lines and
 * adding a marked block for those not found. ProcessFile loads a file into FFile, SetLanguage
 * derives the patterns and punctuation from the extension, and ProcessLines passes each line
 * through ReadLine, ProcessEntry and BuildLine. Requested values wait in FNewEntries; an entry is
 * removed once a line takes it, so AddNewEntries sees only the leftovers. SetLanguage must run
 * before any line is read. TestFile and TestLine take the same path on text in memory.
 */
#include "Kestrix.AssemblyInfo.h"

#include <iterator>

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"

namespace ZCDotNetFrameWork {

namespace {

// The val group is greedy and runs to the last closing parenthesis that fits: [assembly: A("x
// (1)")] gives "x (1)" with its quotes. The begin and end groups keep the line's own brackets for
// BuildLine.
constexpr const char16_t* cAssemblyInfoAttrRegEx =
    u"(?<begin>[\\[|\\<]*\\s*[a|A]ssembly\\s*\\:\\s*)(?<attr>[\\w|\\.]+)\\s*\\(\\s*(?<val>.*)\\s*\\)(?<end>\\s*[\\]|\\>|]*;?)";
constexpr const char16_t* cAssemblyInfoJSharpRegEx =
    u"(?<begin>/\\*\\*\\s*@assembly\\s*)(?<attr>[\\w|\\.]+)\\s*\\(\\s*(?<val>.*)\\s*\\)(?<end>\\s*\\*/)";
constexpr const char16_t* cAssemblyInfoCommentRegEx = u"(?<![\":])//.*(?!\")$";
constexpr const char16_t* cAssemblyInfoVBCommentRegEx = u"(?<![\":])'.*(?!\")$";

constexpr const char16_t* cAssemblyInfoCSharpOpen = u"#region Assembly Information Added By Zelcor";
constexpr const char16_t* cAssemblyInfoCSharpClose = u"#endregion\r\n";
constexpr const char16_t* cAssemblyInfoCppOpen = u"// Assembly Information Added By Zelcor";
constexpr const char16_t* cAssemblyInfoCppClose = u"// End Assembly Information Added By Zelcor\r\n";

// What a language changes of the defaults (nil: the default); the first row naming the extension wins, the
// last row takes every other extension.
struct TAssemblyInfoLanguageRow {
  // Lower case with the dot, because SetLanguage lower-cases the extension before the lookup.
  // Unused places are null and are skipped.
  const char16_t* Extensions[3];
  TKestrixAssemblyInfoLanguage Language;
  const char16_t* Quote;
  const char16_t* First;
  const char16_t* Last;
  const char16_t* Assembly;
  // Open and Close have no default in SetLanguage, so each row must fill them.
  const char16_t* Open;
  const char16_t* Close;
};

const TAssemblyInfoLanguageRow kAssemblyInfoLanguages[] = {
    {{u".pas", u".dpr", u".dpk"}, alPascal, u"'", nullptr, nullptr, nullptr,
     u"{$REGION 'Program/Assembly Information Added By Zelcor'}", u"{$ENDREGION}\r\n"},
    {{u".cs"}, alCSharp, nullptr, nullptr, nullptr, nullptr, cAssemblyInfoCSharpOpen, cAssemblyInfoCSharpClose},
    {{u".vb"}, alVB, nullptr, u"<", u">", nullptr, u"#region \"Assembly Information Added By Zelcor\"",
     u"#end region\r\n"},
    {{u".cpp"}, alCPP, nullptr, nullptr, u"];", u"assembly:", cAssemblyInfoCppOpen, cAssemblyInfoCppClose},
    {{u".jsl", u".java"}, alJSharp, nullptr, u"/** ", u" */", u"@assembly ", cAssemblyInfoCppOpen,
     cAssemblyInfoCppClose},
    {{u".fs"}, alFSharp, nullptr, u"[<", u">]", nullptr, cAssemblyInfoCppOpen, cAssemblyInfoCppClose},
    // Text of any other kind is written in the C# manner, region lines included.
    {{nullptr}, alOther, nullptr, nullptr, nullptr, nullptr, cAssemblyInfoCSharpOpen, cAssemblyInfoCSharpClose},
};

// The comparison is exact: ".dpk" ends at the Pascal row, while ".txt" matches nothing and falls
// through to the last row.
const TAssemblyInfoLanguageRow& AssemblyInfoLanguageOf(const String& ext) {
  for (const TAssemblyInfoLanguageRow& row : kAssemblyInfoLanguages)
    for (const char16_t* e : row.Extensions)
      if (e && ext == e) return row;
  return kAssemblyInfoLanguages[std::size(kAssemblyInfoLanguages) - 1];
}

// A group that is absent or took no part in the match gives an empty string, which BuildLine reads
// as "use the language's default" for begin and end.
String AssemblyInfoGroup(const Ref<IMatch>& match, const char16_t* name) {
  Ref<IGroup> group = match->Groups()->Item(StringView(name));
  return group && group->Success() ? group->Value() : String();
}

}  // namespace

TKestrixAssemblyInfo::TKestrixAssemblyInfo() : FFile(std::make_unique<TKestrixStringList>()) {}

TKestrixAssemblyInfo::~TKestrixAssemblyInfo() = default;

Ref<IKestrixAssemblyInfoUpdater> NewAssemblyInfoUpdater() { return Make<TKestrixAssemblyInfo>(); }

// Ignores case and returns the first match, or -1.
Integer TKestrixAssemblyInfo::FindEntry(const String& name) const {
  for (size_t i = 0; i < FNewEntries.size(); ++i)
    if (AnsiSameText(FNewEntries[i].Name, name)) return static_cast<Integer>(i);
  return -1;
}

// A non-empty value replaces the first entry of that name. An empty value skips the lookup and is
// appended, so adding a name twice with empty values leaves two entries.
void TKestrixAssemblyInfo::AddEntry(const String& name, const String& value, bool isQuoted) {
  const Integer index = value.empty() ? -1 : FindEntry(name);
  if (index < 0) {
    FNewEntries.push_back({name, value, isQuoted});
    return;
  }
  FNewEntries[static_cast<size_t>(index)].Value = value;
  FNewEntries[static_cast<size_t>(index)].Quoted = isQuoted;
}

void TKestrixAssemblyInfo::RemoveEntry(const String& name) {
  const Integer index = FindEntry(name);
  if (index >= 0) FNewEntries.erase(FNewEntries.begin() + index);
}

// Silent without a callback, which lets TestFile run without one; ProcessFile insists on it.
void TKestrixAssemblyInfo::Message(const String& text) {
  if (FCallBack) FCallBack->AssemblyInfoProcessMessage(text);
}

void TKestrixAssemblyInfo::SetLanguage(const String& fileName) {
  FFileExt = AnsiLowerCase(TPathUtils::ExtractFileExt(fileName));
  const TAssemblyInfoLanguageRow& row = AssemblyInfoLanguageOf(FFileExt);
  FLanguage = row.Language;
  FQuoteChar = row.Quote ? row.Quote : u"\"";
  FFirstChar = row.First ? row.First : u"[";
  FLastChar = row.Last ? row.Last : u"]";
  FAssembly = row.Assembly ? row.Assembly : u"assembly: ";
  FOpenComment = row.Open;
  FCloseComment = row.Close;
  FIsCurrentLineQuoted = true;
  FIsCurrentLineVerbatim = false;
  // -1 means no insertion place found yet. It is reset for each Pascal text, since an index from
  // the previous one would point into the wrong lines; other languages never consult it.
  if (FLanguage == alPascal) FInsertLine = -1;
  FRegEx = RegEx::NewRegularExpression(FLanguage == alJSharp ? cAssemblyInfoJSharpRegEx : cAssemblyInfoAttrRegEx,
                                       RegExOption::IgnoreCase);
  FCommentRegEx = RegEx::NewRegularExpression(
      FLanguage == alVB ? cAssemblyInfoVBCommentRegEx : cAssemblyInfoCommentRegEx, RegExOption::IgnoreCase);
}

// Returns false and leaves the output strings untouched when the line holds no attribute. The
// value comes back with its quotes, which ProcessEntry needs to tell how the line was written.
bool TKestrixAssemblyInfo::ReadLine(const String& line, String& name, String& value, String& begin, String& end) {
  if (FLanguage == alNil) throw Exception(u"Must Call SetLangauge First!");
  String searched = line;
  Ref<IMatch> comment = FCommentRegEx->Match(line);
  // Takes Index as counted from 1: a comment at the very start leaves an empty text, so a
  // commented-out attribute is not matched.
  if (comment->Success()) searched = line.substr(0, static_cast<size_t>(comment->Index() - 1));
  Ref<IMatch> match = FRegEx->Match(searched);
  if (!match->Success()) return false;
  name = Trim(AssemblyInfoGroup(match, u"attr"));
  value = Trim(AssemblyInfoGroup(match, u"val"));
  begin = AssemblyInfoGroup(match, u"begin");
  end = AssemblyInfoGroup(match, u"end");
  return true;
}

bool TKestrixAssemblyInfo::ProcessEntry(const String& name, String& value) {
  const String old = value;
  String entryName = name;
  // Each line's own old value says how its new value is written.
  FIsCurrentLineQuoted = !old.empty() && old.compare(0, FQuoteChar.size(), FQuoteChar) == 0;
  FIsCurrentLineVerbatim = false;
  // A C# value such as @"C:\x" starts with @ rather than the quote. It counts as quoted too, and
  // the flag makes BuildLine put the @ back.
  if (!old.empty() && !FIsCurrentLineQuoted && FLanguage == alCSharp) {
    FIsCurrentLineVerbatim = old.size() > 1 && old[0] == u'@' && String(1, old[1]) == FQuoteChar;
    FIsCurrentLineQuoted = FIsCurrentLineVerbatim;
  }
  // The name is tried as written first, then without its suffix: AssemblyTitleAttribute finds an
  // entry for AssemblyTitle. The line keeps its longer name, because only the local copy is
  // shortened; the callback receives the short one.
  Integer index = FindEntry(entryName);
  if (index < 0) {
    Ref<IMatch> suffix = RegEx::Match(entryName, u"(.*)attribute", RegExOption::IgnoreCase);
    if (suffix->Success()) {
      entryName = suffix->Groups()->Item(1)->Value();
      index = FindEntry(entryName);
    }
  }
  if (index >= 0) {
    const TEntry& entry = FNewEntries[static_cast<size_t>(index)];
    value = entry.Value;
    // An unquoted entry does not strip quotes the line already had: old "1" with new value 2
    // becomes "2" in quotes. The entry is a reference into the vector, so it must be read before
    // the erase.
    FIsCurrentLineQuoted = entry.Quoted || FIsCurrentLineQuoted;
    FNewEntries.erase(FNewEntries.begin() + index);
  }
  if (FCallBack) FCallBack->AssemblyInfoProcessEntry(FFileName, entryName, value);
  // Compared after the callback, so a value altered there also counts as a change.
  return value != old;
}

// Empty begin or end fall back to the language's punctuation, as for added entries. In C#,
// AssemblyTitle with the quoted value Demo gives [assembly: AssemblyTitle("Demo")]. The prefix
// goes only into the message, not into the returned line.
String TKestrixAssemblyInfo::BuildLine(const String& name, const String& value, const String& begin,
                                       const String& end, const String& prefix) {
  const String head = (begin.empty() ? FFirstChar + FAssembly : begin) + name + u"(";
  const String tail = end.empty() ? FLastChar : end;
  String line;
  if (!FIsCurrentLineQuoted) {
    line = head + value + u")" + tail;
  } else {
    String quoted;
    if (value.empty()) {
      quoted = FQuoteChar + FQuoteChar;
    } else {
      quoted = value;
      // Each side is checked separately, so a value that already carries its quotes is not quoted
      // twice.
      if (!StartsStr(FQuoteChar, quoted)) quoted = FQuoteChar + quoted;
      if (!(value.size() >= FQuoteChar.size() &&
            value.compare(value.size() - FQuoteChar.size(), FQuoteChar.size(), FQuoteChar) == 0))
        quoted += FQuoteChar;
    }
    line = head + (FIsCurrentLineVerbatim ? u"@" : u"") + quoted + u")" + tail;
  }
  Message(prefix + line);
  return line;
}

// Callers ask only while FInsertLine is negative, so the first suitable line wins: the first line
// opening with a bracket in .dpr and .dpk, also "end." in .dpk, and the implementation line in
// .pas. New text goes in front of it.
void TKestrixAssemblyInfo::CheckInsertLine(Integer index) {
  const String& line = FFile->Get(index);
  if (line.empty() || line[0] == u'{') return;
  if (FFileExt == u".dpr" || FFileExt == u".dpk") {
    if (StartsStr(u"[", Trim(line)) || (FFileExt == u".dpk" && AnsiLowerCase(line) == u"end."))
      FInsertLine = index;
  } else if (FFileExt == u".pas") {
    if (AnsiLowerCase(line).find(u"implementation") != String::npos) FInsertLine = index;
  }
}

// Replaces lines in place and inserts none, so the index found by CheckInsertLine still holds when
// AddNewEntries runs afterwards.
bool TKestrixAssemblyInfo::ProcessLines() {
  bool changed = false;
  for (Integer i = 0; i < FFile->Count(); ++i) {
    String name, value, begin, end;
    if (ReadLine(FFile->Get(i), name, value, begin, end)) {
      if (ProcessEntry(name, value)) {
        FFile->Put(i, BuildLine(name, value, begin, end, u"Setting Attribute : "));
        changed = true;
      }
      // In .dpr and .dpk an existing attribute line is itself a valid place, which puts the new
      // block before the first one.
      if (FLanguage == alPascal && FFileExt != u".pas" && FInsertLine < 0) CheckInsertLine(i);
    } else if (FLanguage == alPascal && FInsertLine < 0) {
      CheckInsertLine(i);
    }
  }
  return changed;
}

// Advancing the index keeps successive lines in order. With "end." at 9 and one entry, the opening
// text lands at 9, the entry at 10 and the closing text at 11, moving "end." to 12. Without a
// place, lines go to the end.
void TKestrixAssemblyInfo::Insert(const String& line) {
  if (FLanguage == alPascal && FInsertLine >= 0) {
    FFile->Insert(FInsertLine, line);
    ++FInsertLine;
  } else {
    FFile->Add(line);
  }
}

// With nothing left over no block is written, not even its opening and closing texts. The list is
// emptied afterwards, so these entries do not reach the next file.
bool TKestrixAssemblyInfo::AddNewEntries() {
  if (FNewEntries.empty()) return false;
  Message(u"Processing new Attributes...");
  Insert(FOpenComment);
  for (const TEntry& entry : FNewEntries) {
    FIsCurrentLineQuoted = entry.Quoted;
    FIsCurrentLineVerbatim = false;
    Insert(BuildLine(entry.Name, entry.Value, String(), String(), u"Adding Entry : "));
  }
  FNewEntries.clear();
  if (FLanguage == alPascal && FInsertLine >= 0)
    FFile->Insert(FInsertLine, FCloseComment);
  else
    FFile->Add(FCloseComment);
  return true;
}

// True means the file was processed, not that it changed. False comes from a missing file, a
// write-protected one that was to be written, or a failed backup.
bool TKestrixAssemblyInfo::ProcessFile(const String& fileName, bool backupFile, bool readOnly, bool updateOnly) {
  if (!FCallBack) throw EAssertionFailed(u"No Callback assigned");
  Message(u"Processing AssemblyInfo File : " + fileName);
  if (!TPathUtils::RegularFileExists(fileName)) {
    Message(u"File : " + fileName + u"- does not exist!");
    return false;
  }
  if (!readOnly && TFileInfo::IsReadOnly(fileName)) {
    Message(u"File : " + fileName + u"- is read only!");
    return false;
  }
  if (!readOnly && backupFile) {
    const String backup = fileName + u".bak";
    Message(u"Backing up AssemblyInfo File : " + fileName + u" to :" + backup);
    try {
      TFileInfo::DeleteFileIfThere(backup);
      TMemoryStream content;
      content.LoadFromFile(fileName);
      AtomicWriteFile(backup, content.Memory(), static_cast<size_t>(content.GetSize()));
    } catch (const Exception&) {
      // Rewriting without the copy the user asked for would leave nothing to go back to.
      Message(u"Could not back up AssemblyInfo File : " + fileName);
      return false;
    }
  }
  FFileName = fileName;
  // Called before the lines are loaded and processed, so entries added to the updater here still
  // apply to this file.
  FCallBack->OnProcessFile(fileName, this);
  FFile->Clear();
  FFile->LoadFromFile(fileName);
  SetLanguage(fileName);
  bool changed = ProcessLines();
  // AddNewEntries stands first on purpose: the other way round, the short circuit would skip it
  // whenever a line had changed.
  if (!readOnly && !updateOnly) changed = AddNewEntries() || changed;
  // A file opened for reading is never written, whatever a callback changed.
  if (changed && !readOnly) FFile->SaveToFile(fileName);
  return true;
}

// The file name supplies only the extension and the name given to the callback; no file is opened.
// Unlike in ProcessFile, leftover entries are added only when no existing line changed.
bool TKestrixAssemblyInfo::TestFile(TStrings* lines, const String& fileName, bool updateOnly) {
  FFile->Assign(*lines);
  FFileName = fileName;
  SetLanguage(fileName);
  bool changed = ProcessLines();
  if (!updateOnly && !changed) changed = AddNewEntries();
  lines->Assign(*FFile);
  return changed;
}

// Tells only whether the text would change, as the resulting lines are dropped with the local
// list.
bool TKestrixAssemblyInfo::TestLine(const String& text, const String& fileName, bool updateOnly) {
  TKestrixStringList lines;
  lines.SetText(text);
  return TestFile(&lines, fileName, updateOnly);
}

}  // namespace ZCDotNetFrameWork
