/*
 * Replaces text in a file, either literally line by line or by a regular expression over the whole
 * text, after expanding the variables in the file if asked. Execute resets the counters, expands
 * the paths, loads the file, passes the text to ReplaceInLines or ReplaceMatches and writes the
 * result to the new file name or back to the source. Scripts can change or refuse a replacement on
 * the way. FFound and FReplaced are shared by these methods: they feed the replacement limit, the
 * decision to write and the final minimum check.
 */
#include "ZCTextReplaceAction.h"

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/AtomicFile.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {

// Word boundaries come from this fixed list alone. A character outside it, such as a hyphen or a
// tab, counts as part of a word, so "foo" in "foo-bar" is not a whole word.
bool TextReplaceIsSeparator(Char c) {
  for (Char s : String(u" \"'(),./:;[]\\"))
    if (c == s) return true;
  return false;
}

// The next hit of search in line from start, lower-cased copies compared unless caseSensitive; with whole
// words only a hit between separators (or the line's ends) counts. npos when there is none.
size_t TextReplaceFind(const String& line, const String& search, size_t start, bool caseSensitive, bool wholeWords) {
  // The lower-cased copies are only searched. Callers apply the position to the original line, so
  // this relies on lower-casing keeping every character in its place.
  const String haystack = caseSensitive ? line : AnsiLowerCase(line);
  const String needle = caseSensitive ? search : AnsiLowerCase(search);
  // A hit rejected as part of a word moves the search on by one character. Looking for the whole
  // word "cat" in "concat cat", the hit at 3 follows an "n" and is dropped; the one at 7 follows a
  // space and ends the line, so it is returned.
  for (size_t at = haystack.find(needle, start); at != String::npos; at = haystack.find(needle, at + 1)) {
    if (!wholeWords) return at;
    const size_t end = at + needle.size();
    // The tests for the line's ends come first, as they keep the neighbour look-ups inside the
    // line.
    if ((at == 0 || TextReplaceIsSeparator(line[at - 1])) && (end >= line.size() || TextReplaceIsSeparator(line[end])))
      return at;
  }
  return String::npos;
}

}  // namespace

// The names given here are the ones by which ReplaceInLines and RunOnFindText look the scripts up,
// so they have to change together.
void TCustomTextReplaceAction::AddActionScripts() {
  TZCAction::AddActionScripts();
  InitialiseScriptParams(AddScript(u"OnFindText"));
  InitialiseScriptParams(AddScript(u"OnProcessLine"));
}

// Chooses the parameters by script name, ignoring case, and leaves other scripts to the base
// class. DoReplace and LineText are variable parameters because their values are read back after
// the script has run.
void TCustomTextReplaceAction::InitialiseScriptParams(const Ref<IZCActionScript>& script) {
  if (AnsiSameText(script->GetName(), u"OnFindText"))
    AddOnFindTextParams(script, {u"DoReplace", TScriptParamType::ptVar});
  else if (AnsiSameText(script->GetName(), u"OnProcessLine"))
    AddMissingScriptParams(script, {{u"Action", TScriptParamType::ptConst}, {u"LineText", TScriptParamType::ptVar}});
  else
    TZCAction::InitialiseScriptParams(script);
}

// Passes the hit to the script through its parameters, runs it and reads the answers from the same
// parameters. Without a script the caller's replacement and doReplace stand, and a parameter that
// is not there likewise leaves the caller's value alone.
bool TCustomTextReplaceAction::RunOnFindText(Integer count, const String& found, String& replacement,
                                             bool& doReplace) {
  if (!HasScriptText(*this, u"OnFindText")) return true;
  Ref<IZCActionScriptParams> p = GetScriptByName(u"OnFindText")->GetParams();
  SetOnFindTextValues(p, ScriptObject(this), count, found, replacement);
  if (auto a = p->GetByName(u"DoReplace")) a->SetValue(Variant(doReplace));
  Variant result;
  if (!ExecuteScript(u"OnFindText", result)) return false;
  if (auto a = p->GetByName(u"ReplaceText")) replacement = a->GetValue().AsString();
  if (auto a = p->GetByName(u"DoReplace")) doReplace = a->GetValue().AsBoolean();
  return true;
}

bool TCustomTextReplaceAction::ReplaceInLines(TKestrixStringList& lines, const String& search,
                                              const String& replacement) {
  if (search.empty()) return true;  // nothing can be found
  const bool onProcessLine = HasScriptText(*this, u"OnProcessLine");
  // The limit counts over the whole file and not per line: with FDoRepeat at 3 and two
  // replacements in the first line, one is left for all the others.
  for (Integer i = 0; i < lines.Count() && BudgetLeft(); ++i) {
    String line = lines[i];
    size_t at = TextReplaceFind(line, search, 0, FCaseSensitive, FWholeWordsOnly);
    if (at == String::npos) continue;
    // With an OnProcessLine script the script takes over the line: the replacement text is not
    // applied and OnFindText is not run. Only lines that contain the search text get here, and
    // such a line counts as one hit however many it holds.
    if (onProcessLine) {
      Ref<IZCActionScriptParams> p = GetScriptByName(u"OnProcessLine")->GetParams();
      if (auto a = p->GetByName(u"Action")) a->SetValue(ScriptObject(this));
      if (auto a = p->GetByName(u"LineText")) a->SetValue(Variant(line));
      Variant result;
      if (!ExecuteScript(u"OnProcessLine", result)) return false;
      ++FFound;
      const String changed = p->GetByName(u"LineText") ? p->GetByName(u"LineText")->GetValue().AsString() : line;
      // A line the script leaves as it was counts as found but not as replaced, so it uses up
      // nothing of the limit.
      if (changed != line) {
        lines.Put(i, changed);
        ++FReplaced;
      }
      continue;
    }
    while (at != String::npos && BudgetLeft()) {
      String text = replacement;
      bool doReplace = true;
      // FFound goes up only after the call, so the script sees 0 as the count of the first hit in
      // this mode.
      if (!RunOnFindText(FFound, search, text, doReplace)) return false;
      ++FFound;
      size_t next = at + search.size();
      if (doReplace) {
        line.replace(at, search.size(), text);
        // The search goes on behind the inserted text, so a replacement that contains the search
        // text is not searched again. Replacing "a" by "aa" in "a-a" finds hits at 0 and then 3,
        // gives "aa-aa" and ends.
        next = at + text.size();
        ++FReplaced;
      }
      at = TextReplaceFind(line, search, next, FCaseSensitive, FWholeWordsOnly);
    }
    lines.Put(i, line);
  }
  return true;
}

// Builds the result in out from pieces of the unchanged text: what lies before each match, then
// the replacement or the match itself, and at last the tail. The options are fixed, so
// FCaseSensitive and FWholeWordsOnly play no part in this mode.
bool TCustomTextReplaceAction::ReplaceMatches(const String& text, const String& search, const String& replacement,
                                              String& out) {
  Ref<IMatch> match;
  try {
    Ref<IRegularExpression> regex =
        RegEx::NewRegularExpression(search, RegExOptions{RegExOption::IgnoreCase, RegExOption::MultiLine});
    match = regex->Match(text);
  } catch (const Exception& e) {
    // Execute catches this and reports it, and as no writer exists yet, nothing is written.
    throw Exception(u"An error occurred matching the regular expression : \r\n" + e.Message());
  }
  size_t done = 0;
  for (; match && match->Success() && BudgetLeft(); match = match->NextMatch()) {
    // Raised before the script runs, so the count it sees starts at 1 in this mode.
    ++FFound;
    String value = replacement;
    bool doReplace = true;
    if (!RunOnFindText(FFound, match->Value(), value, doReplace)) return false;
    // Match positions count from one. For "ab" in "xaby" the index is 2, so start is 1 and end is
    // 3: "x" is copied, then the replacement, and "y" follows as the tail.
    const size_t start = static_cast<size_t>(match->Index() - 1);
    const size_t end = start + static_cast<size_t>(match->Length());
    if (doReplace) {
      out.append(text, done, start - done);
      // The value goes in literally; group references in it are not resolved here.
      out += value;
      ++FReplaced;
    } else {
      out.append(text, done, end - done);
    }
    done = end;
  }
  // Copies the whole text when nothing matched, and everything behind the last handled match when
  // the limit ended the loop.
  out.append(text, done, String::npos);
  return true;
}

bool TCustomTextReplaceAction::Execute() {
  // The counters belong to one run; left over from an earlier one, they would use up the limit and
  // satisfy the minimum check.
  FFound = 0;
  FReplaced = 0;
  String path, target;
  if (!TryExpandExpression(u"Filename", FFilename, path, false)) return false;
  if (!TryExpandExpression(u"New Filename", FNewFileName, target, false)) return false;
  if (!TPathUtils::FileExists(path)) {
    SendMessage(u"File does not exist: " + path, TStatusTag::Error);
    return false;
  }
  try {
    String search, replacement;
    if (FDoReplaceText) {
      search = ExpandExpression(FSearchText, true);
      // Lines are searched one at a time, so a literal hit could not span a line break. The test
      // looks for real CR or LF characters and applies to regular expressions too, where the
      // escapes \r and \n still pass.
      if (search.find_first_of(u"\r\n") != String::npos)
        throw Exception(u"Cannot search for text containing CR/LF characters");
    }
    TKestrixStringList lines;
    lines.LoadFromFile(path);
    // Expansion comes first, so the search below also finds text that a variable brought in.
    if (FDoReplaceVariables) lines.SetText(ExpandExpression(lines.Text(), true));
    const bool regexMode = FDoReplaceText && FMatchRegularExpression;
    String regexOutput;
    if (FDoReplaceText) {
      if (!TryExpandExpression(u"Search Text", FSearchText, search, false)) return false;
      if (!TryExpandExpression(u"Replace Text", FReplaceText, replacement, false)) return false;
      // The regular expression leaves lines untouched and delivers its result in regexOutput,
      // which is why the writing below has two branches.
      const bool ok = regexMode ? ReplaceMatches(lines.Text(), search, replacement, regexOutput)
                                : ReplaceInLines(lines, search, replacement);
      // A failed script ends the action before the writer is created, so replacements already made
      // in memory are dropped.
      if (!ok) return false;
    }
    // Written whole beside the target and renamed over it: a failure leaves the old file as it was.
    if (!target.empty() || FReplaced > 0 || FDoReplaceVariables) {
      // With a new file name the file is written even if nothing was replaced, so the target
      // exists after a successful run. Without one the source is rewritten only after a
      // replacement or a variable expansion.
      TAtomicFileWriter writer(target.empty() ? path : target);
      // This branch writes UTF-8 and puts the byte order mark in front only if FWriteBOM is set.
      // The other one leaves the encoding to the string list and does not consult FWriteBOM.
      if (regexMode) {
        TBytes bytes;
        if (FWriteBOM) bytes = TEncoding::UTF8()->GetPreamble();
        TBytes body;
        TEncoding::UTF8()->Encode(regexOutput, body);
        bytes.insert(bytes.end(), body.begin(), body.end());
        if (!bytes.empty()) writer.Write(bytes.data(), bytes.size());
      } else {
        lines.SaveToStream(&writer.Stream());
      }
      writer.Commit();
    }
    if (FDoReplaceVariables) SendMessage(u"Variables replaced in file : " + path, TStatusTag::Information);
    if (FDoReplaceText)
      SendMessage(Format(u"%d matches found, %d replaced in file : ", {FFound, FReplaced}) + path,
                  TStatusTag::Information);
  } catch (const Exception& e) {
    SendMessage(u"Error: " + e.Message(), TStatusTag::Error);
    return false;
  }
  // Comes after the commit, so the file keeps its replacements even if the action fails here.
  // Expanded variables are not counted: a run that only expands them has FReplaced at 0 and misses
  // a minimum of 1.
  if (FFailOnFewReplacements && FReplaced < FFailMinimumCount) {
    SendMessage(u"Failing because less than " + IntToStr(FFailMinimumCount) + u" replacements were made.",
                TStatusTag::Error);
    return false;
  }
  return true;
}

bool TCustomTextReplaceAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FFilename.empty()) return true;
  error->AddError(u"Filename", u"A filename has not been specified", nullptr);
  return false;
}

void TCustomTextReplaceAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[Replace Options]", u"DoReplaceVariables=Replace Variables?", u"DoReplaceText=Replace Explicit Text?",
        u"Filename=Filename", u"NewFilename=NewFilename", u"SearchText=Search Text", u"ReplaceText=Replace Text",
        u"DoRepeat=Repeat Replace?", u"CaseSensitive=Case Sensitive", u"WholeWordsOnly=Replace whole words only"})
    list->Add(line);
}

// FFound and FReplaced are left out because they hold only the state of a run. The default of 0
// for DoRepeat means no limit, as BudgetLeft treats zero and negative values alike.
KX_REGISTER_CLASS(TCustomTextReplaceAction, TZCAction) {
  c.Property(u"Filename", &T::FFilename);
  c.Property(u"SearchText", &T::FSearchText);
  c.Property(u"ReplaceText", &T::FReplaceText);
  c.Property(u"DoRepeat", &T::FDoRepeat).Default(0);
  c.Property(u"DoReplaceText", &T::FDoReplaceText).Default(false);
  c.Property(u"DoReplaceVariables", &T::FDoReplaceVariables).Default(false);
  c.Property(u"CaseSensitive", &T::FCaseSensitive).Default(true);
  c.Property(u"NewFileName", &T::FNewFileName);
  c.Property(u"WholeWordsOnly", &T::FWholeWordsOnly).Default(false);
  c.Property(u"MatchRegularExpression", &T::FMatchRegularExpression).Default(false);
  c.Property(u"FailOnFewReplacements", &T::FFailOnFewReplacements).Default(false);
  c.Property(u"FailMinimumCount", &T::FFailMinimumCount).Default(1);
  c.Property(u"WriteBOM", &T::FWriteBOM).Default(true);
}

// Adds only the name under which the action is serialized; properties and behaviour come from the
// base class. Projects already saved depend on that name.
KX_REGISTER_CLASS(TTextReplaceAction, TCustomTextReplaceAction) {
  c.Attribute<SerializeAsAttribute>(u"action.textfile.replace");
}
KX_ACTION_CLASS(TTextReplaceAction, {.ActionName = u"Text Replace (Deprecated)"});

}  // namespace ZCFile
