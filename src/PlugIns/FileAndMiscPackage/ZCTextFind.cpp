/*
 * Searches a variable, a file or the files of a file set with a regular expression built from the
 * search string, counts the matches and can replace them. Execute refuses contradictory settings,
 * then takes the single-source or the file-set route, which share the matcher, the count rule and
 * the file write. Replaced text collects in FBuilder or goes straight into a TReplacedFile, which
 * WriteFile commits. A file is written only after its search has ended, so a search that throws
 * commits nothing. FMatchCount carries the count from the search to the messages and the rule.
 */
#include "ZCTextFind.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/Classes.h"
#include "RTL/AtomicFile.h"
#include "RTL/Clock.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"
#include "ZCReplacedFile.h"

namespace ZCFile {

namespace {

// Cut at the first line break; a longer text shows its first 8 characters.
String Shorten(const String& s) {
  // Without a CR LF pair find gives npos and substr keeps the whole text; a lone line feed does
  // not cut.
  String r = s.substr(0, s.find(u"\r\n"));
  // Texts of 9 or 10 characters stay whole. With 11, "abcdefghijk" becomes "abcdefgh...", which is
  // no longer than before.
  if (r.size() > 10) r = r.substr(0, 8) + u"...";
  return r;
}

// 7-bit text was read as ASCII, which would turn a replacement's other characters into "?".
TEncoding* WriteEncoding(TEncoding* read) { return read == TEncoding::ASCII() ? TEncoding::UTF8() : read; }

// Gives the acquired file set back on every path.
struct TFileSetHold {
  Ref<IProjectObjectService> Service;
  Ref<IProjectObject> Object;
  // Either reference is null when the service or the file set was not found, and then there is
  // nothing to give back.
  ~TFileSetHold() {
    if (Service && Object) Service->ReleaseObject(Object);
  }
};

}  // namespace

// Termination is cooperative: the search loops and FileSetRun poll GetTerminated and turn it into
// an exception.
TZCTextFindAction::TZCTextFindAction() { SetCanTerminate(true); }

void TZCTextFindAction::AddActionScripts() {
  TZCAction::AddActionScripts();
  InitialiseScriptParams(AddScript(u"OnFindText"));
  InitialiseScriptParams(AddScript(u"OnMatchGroup"));
}

// The parameter names must match those that Search looks up with GetByName, because a name that is
// not found there is skipped without an error.
void TZCTextFindAction::InitialiseScriptParams(const Ref<IZCActionScript>& script) {
  if (AnsiSameText(script->GetName(), u"OnFindText"))
    AddOnFindTextParams(script, {u"Offset", TScriptParamType::ptConst});
  else if (AnsiSameText(script->GetName(), u"OnMatchGroup"))
    AddMissingScriptParams(script, {{u"Action", TScriptParamType::ptConst},
                                    {u"Text", TScriptParamType::ptConst},
                                    {u"MatchIndex", TScriptParamType::ptConst},
                                    {u"GroupIndex", TScriptParamType::ptConst}});
  else
    TZCAction::InitialiseScriptParams(script);
}

String TZCTextFindAction::GetFormattedDescription() {
  String r = FReplacementMode != TZCReplaceMode::trNone
                 ? u"Text Replace [ " + Shorten(FSearchString) + u" ] with [ " + Shorten(FReplacementText) + u" ] "
                 : u"Text Find [ " + Shorten(FSearchString) + u" ] ";
  if (FUseVariable) return r + u" in [ " + FZCVariable + u" ]";
  if (FUseFileSet) return r + u" in FileSet [ " + FFileSetName + u" ]";
  return r + u" in [ " + FileNamePart(FSourcePath) + u" ]";
}

// Settings that contradict each other are refused before anything is read or written. Failures
// inside the runs arrive as exceptions and end here as error messages and a false result, so the
// helpers below can simply throw.
bool TZCTextFindAction::Execute() {
  FMatchCount = 0;
  const auto fail = [this](const char16_t* text) {
    SendMessage(text, TStatusTag::Error);
    return false;
  };
  if (FUseVariable && FUseFileSet) return fail(u"Error: Both \"Use Variable\" and \"Use FileSet\" are enabled.");
  if (FUseVariable && FZCVariable.empty()) return fail(u"Error: Output variable not set.");
  if (FUseFileSet && FReplacementMode == TZCReplaceMode::trDestinationFile)
    return fail(u"Error: Action is configured to search across a FileSet but output to a single destination file. "
                u"Invalid combination.");
  if (FUseFileSet && FReplacementMode == TZCReplaceMode::trDestinationVariable)
    return fail(u"Error: Action is configured to search across a FileSet but output to a single destination "
                u"variable. Invalid combination.");
  try {
    if (!FUseFileSet) {
      SingleSourceRun();
      const String found = u"Found " + IntToStr(FMatchCount) + u" matches";
      SendProgress(found, 100);
      SendMessage(found, TStatusTag::Success);
    } else {
      FileSetRun();
      // With one total for the whole set the rule can be applied only here, after the last file,
      // when replaced files have already been written. Without this option FileSetRun applies it
      // to each file.
      if (FFileSetCountAllMatches) CountRule();
    }
    return true;
  } catch (const EFindReplaceException& e) {
    SendMessage(e.Message(), TStatusTag::Error);
  } catch (const Exception& e) {
    SendMessage(u"An error occurred:", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
  }
  return false;
}

// Reads the source, searches it, reports and judges the count, and only then writes. A count rule
// that throws therefore leaves the target file or variable unwritten.
void TZCTextFindAction::SingleSourceRun() {
  String text;
  TEncoding* encoding = nullptr;
  bool bom = false;
  // Kept as a lambda because the path may be needed twice: before reading, and again before
  // writing when a script could have changed the variables in it.
  const auto sourcePath = [this] {
    String path;
    try {
      path = ExpandExpression(FSourcePath, true);
    } catch (const Exception& e) {
      throw Exception(u"Could not expand source file path: " + e.Message());
    }
    if (path.empty()) throw Exception(u"Source file path is blank.");
    return path;
  };
  String source;
  // A file is read a piece at a time unless a script sees the matches, only the last match counts (which
  // the end of the text decides) or the result goes to a variable anyway.
  std::unique_ptr<TFilePieceReader> pieces;
  if (FUseVariable) {
    // For a variable, encoding stays null and bom false; both are handed on like that if the
    // result goes to a destination file.
    text = GetVariableValue(FZCVariable).AsString();
  } else {
    source = sourcePath();
    if (Streams() && FMatchType != TMatchType::mtLastOnly &&
        FReplacementMode != TZCReplaceMode::trDestinationVariable) {
      pieces = std::make_unique<TFilePieceReader>(source);
      encoding = pieces->Encoding();
      bom = pieces->HasByteOrderMark();
    } else {
      text = TFileReader::LoadFromFile(source, encoding, bom);
    }
  }
  // A mark found in the source is kept even with FWriteBOM off. The option can add a mark but not
  // remove one.
  const bool withBom = bom || FWriteBOM;
  // A file is written as the search goes where no script can change what is written or where.
  std::unique_ptr<TReplacedFile> out;
  if (Streams()) {
    // The target is opened for the result before the search, but it is committed only in
    // WriteFile. If the search or CountRule throws, out is destroyed without a commit.
    if (FReplacementMode == TZCReplaceMode::trOriginalFile && !FUseVariable) {
      out = std::make_unique<TReplacedFile>(source, WriteEncoding(encoding), withBom);
    } else if (FReplacementMode == TZCReplaceMode::trDestinationFile) {
      String destination;
      try {
        destination = ExpandExpression(FDestinationFile, true);
      } catch (const Exception&) {
        destination.clear();  // raised below, after the search, as before
      }
      if (!destination.empty()) out = std::make_unique<TReplacedFile>(destination, WriteEncoding(encoding), withBom);
    }
  }
  // From here the result is in out if there is one, otherwise in FBuilder. Pieces are not used for
  // a destination variable, since SearchPieces puts nothing in FBuilder.
  const bool replaced = pieces ? SearchPieces(*pieces, out.get()) : Search(text, false, out.get());
  // The reader goes before WriteFile commits, because the file it reads may be the very one being
  // replaced.
  pieces.reset();
  text = String();
  CountMessage();
  CountRule();
  switch (FReplacementMode) {
    case TZCReplaceMode::trNone:
      break;
    case TZCReplaceMode::trOriginalFile:
      // Without a replacement the original is left alone. The two destination modes below have no
      // such test: they receive the unchanged text even when nothing matched.
      if (!replaced) break;
      if (FUseVariable) {
        SendMessage(u"Writing replaced data to variable " + FZCVariable + u"...", TStatusTag::Information);
        SetVariable(FZCVariable, Variant(FBuilder));
      } else {
        // With out the path was fixed before the search. Without it a script has been able to run,
        // so the path is expanded again.
        WriteFile(out ? source : sourcePath(), encoding, withBom, u"Unable to delete destination file.", out.get());
      }
      break;
    case TZCReplaceMode::trDestinationFile: {
      String path;
      try {
        path = ExpandExpression(FDestinationFile, true);
      } catch (const Exception& e) {
        throw Exception(u"Unable to expand destination file : " + e.Message());
      }
      if (path.empty()) throw Exception(u"Output filename is blank.");
      WriteFile(path, encoding, withBom, u"Unable to delete destination file.", out.get());
      break;
    }
    case TZCReplaceMode::trDestinationVariable:
      SendMessage(u"Writing replaced data to variable " + FDestinationVariable + u"...", TStatusTag::Information);
      SetVariable(FDestinationVariable, Variant(FBuilder));
      break;
  }
}

// The text replaces the file whole through the atomic writer: a failed write leaves the old file. A file
// without write bits is refused as one that could not be deleted was.
void TZCTextFindAction::WriteFile(const String& path, TEncoding* encoding, bool bom, const String& cannotOverwrite,
                                  TReplacedFile* out) {
  if (!FUseFileSet) SendMessage(u"Writing replaced data to file " + path, TStatusTag::Information);
  if (TPathUtils::FileExists(path) && TFileInfo::IsReadOnly(path)) {
    // The type decides the report: in Execute this one shows its message alone, while the plain
    // Exception is preceded by "An error occurred:".
    if (FUseFileSet) throw EFindReplaceException(cannotOverwrite);
    throw Exception(cannotOverwrite);
  }
  if (out) {
    try {
      out->Commit();
    } catch (const Exception& e) {
      throw Exception(u"Unable to write to:" + out->Path() + u"\r\n" + e.Message());
    }
    return;
  }
  try {
    TFileWriter::SaveToFile(path, FBuilder, WriteEncoding(encoding), bom);
  } catch (const Exception& e) {
    throw Exception(u"Unable to write to:" + path + u"\r\n" + e.Message());
  }
}

// Searches the files one after another, each read whole. Only trNone and trOriginalFile get this
// far, as Execute refuses the destination modes for a file set. A failure stops the run, and files
// already rewritten stay so.
void TZCTextFindAction::FileSetRun() {
  // Declared before fileSet so that it is destroyed after it: the local reference is dropped
  // before the object is released.
  TFileSetHold hold;
  hold.Service = GetProjectObjectService();
  if (hold.Service) hold.Object = hold.Service->AquireProjectObject(FFileSetName, cFileSetObjectCategory);
  Ref<IZCFileSet> fileSet = Supports<IZCFileSet>(hold.Object);
  if (!fileSet) throw EFindReplaceException(u"FileSet " + FFileSetName + u" not found.");
  TStringList files;
  // Works on a copy, so n and the indexes hold even if the file set's own list changes during the
  // loop.
  files.Assign(*fileSet->GetFileList());
  const Integer n = files.Count();
  for (Integer i = 0; i < n; ++i) {
    const String file = files[i];
    SendMessage((FReplacementMode != TZCReplaceMode::trNone ? u"Replacing inside file " : u"Searching inside file ") +
                    file + u"...",
                TStatusTag::Information);
    TEncoding* encoding = nullptr;
    bool bom = false;
    String text = TFileReader::LoadFromFile(file, encoding, bom);
    std::unique_ptr<TReplacedFile> out;
    if (FReplacementMode == TZCReplaceMode::trOriginalFile && Streams())
      out = std::make_unique<TReplacedFile>(file, WriteEncoding(encoding), bom || FWriteBOM);
    const bool replaced = Search(text, true, out.get());
    text = String();
    if (GetTerminated()) throw EFindReplaceException(u"Terminated.");
    // Counts the files before this one: with 4 files the values are 0, 25, 50 and 75. The product
    // is taken in 64 bits so that a long list cannot overflow it.
    const Integer percent = static_cast<Integer>(Int64(i) * 100 / n);
    if (FFileSetCountAllMatches) {
      SendProgress(u"Found " + IntToStr(FMatchCount) + u" matches in " + IntToStr(i) + u" files", percent);
    } else {
      SendProgress(u"Searched in " + IntToStr(i) + u" files", percent);
      CountMessage();
      // Judged before this file is written, so a failing count leaves this file as it was. With
      // tfPutIntoVar each file overwrites the variable, and the last file's count remains.
      CountRule();
      // Each file is counted on its own in this mode; without the reset the next file would be
      // judged on the sum.
      FMatchCount = 0;
    }
    if (FReplacementMode == TZCReplaceMode::trOriginalFile && replaced)
      WriteFile(file, encoding, bom || FWriteBOM, u"File " + file + u" could not be overwritten.", out.get());
    if (GetTerminated()) throw EFindReplaceException(u"Terminated.");
  }
  if (FFileSetCountAllMatches) CountMessage();
}

// Expands variables first and escapes afterwards, so a reference that comes out of a variable's
// value is escaped too.
String TZCTextFindAction::ReplacementString() {
  String r = FReplacementText;
  if (FExpandVarsWhenReplacing) {
    try {
      r = ExpandExpression(FReplacementText, true);
    } catch (const Exception& e) {
      throw Exception(u"Could not expand replacement string: " + e.Message());
    }
  }
  // A literal search has no whole-match reference: these stay as written.
  if (!FMatchRegExpr && FSubstitute) {
    String out;
    for (size_t i = 0; i < r.size();) {
      size_t len = 0;
      // Puts a backslash before each whole-match reference, so that RegEx::Replace does not fill
      // it in: "a$0b" becomes "a\$0b". Other characters are copied one by one.
      for (StringView ref : {u"${&}", u"${0}", u"$&", u"$0"})
        if (StringView(r).substr(i, ref.size()) == ref) {
          len = ref.size();
          break;
        }
      if (len == 0) {
        out.push_back(r[i++]);
        continue;
      }
      out += u"\\" + r.substr(i, len);
      i += len;
    }
    r = out;
  }
  return r;
}

// Fills the script's parameters, runs it and, only if it succeeded, reads values back from the
// same parameters. The script is used without a null check, so callers test HasScriptText first.
bool TZCTextFindAction::RunScript(const String& name,
                                  const std::function<void(const Ref<IZCActionScriptParams>&)>& setParams,
                                  const std::function<void(const Ref<IZCActionScriptParams>&)>& readParams) {
  Ref<IZCActionScript> script = GetScriptByName(name);
  setParams(script->GetParams());
  Variant result;
  const bool ok = ExecuteScript(name, result);
  if (ok && readParams) readParams(script->GetParams());
  return ok;
}

// An OnMatchGroup script counts only for a regular expression, in step with onGroup in Search,
// which does not run it for a literal text.
bool TZCTextFindAction::Streams() {
  return !HasScriptText(*this, u"OnFindText") && !(FMatchRegExpr && HasScriptText(*this, u"OnMatchGroup"));
}

// Builds the pattern in a fixed order: expand, refuse blank, escape, then wrap. Escaping must come
// before wrapping, or the added \b, ^ and $ would be escaped as well. A literal "a.b" with whole
// words and no case sensitivity becomes "(?i)\ba\.b\b". A regular expression is passed on as
// written, so the word and line options do not affect it.
Ref<IRegularExpression> TZCTextFindAction::NewMatcher(String& expression) {
  try {
    expression = ExpandExpression(FSearchString, true);
  } catch (const Exception& e) {
    throw Exception(u"Could not expand search string : " + e.Message());
  }
  if (expression.empty()) throw Exception(u"Search string is blank");
  if (!FMatchRegExpr) {
    expression = RegEx::Escape(expression, FMatchWildcards);
    // Whole words win when both options are set. The ^ and $ of the other branch match at every
    // line because MultiLine is always passed below.
    if (FWholeWords)
      expression = u"\\b" + expression + u"\\b";
    else if (FWholeLinesOnly)
      expression = u"^" + expression + u"$";
    // Repeated inside the pattern because RegEx::Replace is later given only the expression,
    // without these options.
    if (!FCaseSensitive) expression = u"(?i)" + expression;
  }
  SendMessage(u"Expression to Match is : " + expression, TStatusTag::Information);
  return RegEx::NewRegularExpression(expression, FCaseSensitive ? RegExOptions{RegExOption::MultiLine}
                                                                : RegExOptions{RegExOption::IgnoreCase,
                                                                               RegExOption::MultiLine});
}

// Walks the matches of a text held whole in memory, running the scripts and copying the text with
// its replacements to out or FBuilder. FMatchCount is added to, not reset, so a file set can build
// up a total.
bool TZCTextFindAction::Search(const String& text, bool inFileSet, TReplacedFile* out) {
  FBuilder.clear();
  const uint64_t started = Clock().Ticks();
  String expression;
  Ref<IRegularExpression> regex = NewMatcher(expression);
  const bool replacing = FReplacementMode != TZCReplaceMode::trNone;
  // Lies outside the try below, so an error from compiling the expression or finding the first
  // match keeps its own message.
  Ref<IMatch> match = regex->Match(text);
  SendMessage(u"Match took :" + IntToStr(static_cast<Int64>(Clock().Ticks() - started)), TStatusTag::Debug);

  const bool onFind = HasScriptText(*this, u"OnFindText");
  const bool onGroup = FMatchRegExpr && HasScriptText(*this, u"OnMatchGroup");
  // Without scripts nothing can change the variables between matches, so the replacement is the same for all.
  const bool fixedReplacement = replacing && !onFind && !onGroup;
  String fixed;
  if (fixedReplacement) fixed = ReplacementString();
  if (replacing && !out) FBuilder.reserve(text.size());
  // The single place that chooses the target, so the code below writes the same way with or
  // without out.
  const auto emit = [&](StringView part) {
    if (out)
      out->Add(part);
    else
      FBuilder += part;
  };
  Integer lastSent = -1;
  size_t done = 0;  // UTF-16 units of text already in the builder
  bool result = false;
  try {
    while (match && match->Success()) {
      const Integer index = match->Index();
      // The test for empty text avoids a division by zero, since an empty text can still have an
      // empty match.
      if (!inFileSet && !text.empty()) {
        const Integer percent = static_cast<Integer>(Int64(index) * 100 / static_cast<Int64>(text.size()));
        // One message per whole percent, however many matches fall within it.
        if (percent != lastSent) {
          lastSent = percent;
          SendProgress(u"Found " + IntToStr(FMatchCount) + u" matches", percent);
        }
      }
      ++FMatchCount;
      // Fetched before this match is handled, because a missing successor is how mtLastOnly
      // recognises the last match. Earlier matches are still counted but not replaced or shown to
      // scripts.
      Ref<IMatch> next = match->NextMatch();
      const bool process = FMatchType != TMatchType::mtLastOnly || !next || !next->Success();
      if (process) {
        String replacement;
        if (replacing) {
          replacement = fixedReplacement ? fixed : ReplacementString();
          // Applies the expression again to the matched text alone, which fills the group
          // references in the replacement.
          if (FSubstitute) replacement = RegEx::Replace(match->Value(), expression, replacement);
        }
        if (onFind) {
          const Integer count = FMatchCount;
          const bool ok = RunScript(
              u"OnFindText",
              [&](const Ref<IZCActionScriptParams>& p) {
                SetOnFindTextValues(p, ScriptObject(this), count, match->Value(), replacement);
                // Index counts from 1, and the script receives an offset from 0: a match at the
                // very start gives 0.
                if (auto a = p->GetByName(u"Offset")) a->SetValue(Variant(index - 1));
              },
              [&](const Ref<IZCActionScriptParams>& p) {
                // The script may change the replacement. In a search without replacing, the value
                // read back is not used.
                if (auto a = p->GetByName(u"ReplaceText")) replacement = a->GetValue().AsString();
              });
          if (!ok) throw Exception(u"OnFindText failed.");
        }
        if (onGroup) {
          const Integer groups = match->Groups()->Count();
          for (Integer g = 0; g < groups; ++g) {
            const String groupText = match->Groups()->Item(g)->Value();
            const bool ok = RunScript(u"OnMatchGroup", [&](const Ref<IZCActionScriptParams>& p) {
              if (auto a = p->GetByName(u"Action")) a->SetValue(ScriptObject(this));
              if (auto a = p->GetByName(u"Text")) a->SetValue(Variant(groupText));
              if (auto a = p->GetByName(u"MatchIndex")) a->SetValue(Variant(FMatchCount));
              if (auto a = p->GetByName(u"GroupIndex")) a->SetValue(Variant(g));
            });
            if (!ok) throw Exception(u"OnMatchGroup failed.");
          }
        }
        // Writes the gap since the last match, then the replacement. Replacing "b" with "X" in
        // "abcabc": the first match has index 2, so "a" and "X" go out and done is 2; the second
        // has index 5, so "ca" and "X" go out and done is 5. The tail "c" follows after the loop,
        // giving "aXcaXc".
        if (replacing) {
          const size_t start = static_cast<size_t>(index - 1);
          emit(StringView(text).substr(done, start - done));
          emit(replacement);
          done = start + static_cast<size_t>(match->Length());
          result = true;
        }
        if (GetTerminated() || FMatchType == TMatchType::mtFirstOnly) break;
      } else if (GetTerminated()) {
        break;
      }
      match = next;
    }
  } catch (const Exception& e) {
    throw EFindReplaceException((FMatchRegExpr ? u"A syntax error occurred parsing the Regular Expression : "
                                               : u"An internal error occurred parsing the input string : ") +
                                e.Message());
  }
  // Thrown before the tail is added, so a terminated run never reaches the write.
  if (GetTerminated()) throw EFindReplaceException(u"Terminated.");
  // A file without a replacement is not written: its tail need not be encoded.
  if (replacing && (result || !out || FReplacementMode == TZCReplaceMode::trDestinationFile))
    emit(StringView(text).substr(std::min(done, text.size())));
  return result;
}

namespace {
// The text as the regular expression may read it: a lone surrogate (only a UTF-16 file has them) becomes
// U+FFFD in a copy, at the same place.
StringView Searchable(const String& text, String& copy) {
  // The top six bits tell the halves apart: D800 to DBFF is the first half of a pair, DC00 to DFFF
  // the second.
  const auto high = [](Char c) { return (c & 0xFC00) == 0xD800; };
  const auto low = [](Char c) { return (c & 0xFC00) == 0xDC00; };
  bool lone = false;
  for (size_t i = 0; i < text.size() && !lone; ++i) {
    if (high(text[i]) && i + 1 < text.size() && low(text[i + 1]))
      ++i;
    else
      lone = high(text[i]) || low(text[i]);
  }
  // Text without lone surrogates is returned without copying. The result is a view of text or
  // copy, so it is valid only while neither is changed.
  if (!lone) return text;
  copy = text;
  for (size_t i = 0; i < copy.size(); ++i) {
    if (high(copy[i]) && i + 1 < copy.size() && low(copy[i + 1]))
      ++i;
    else if (high(copy[i]) || low(copy[i]))
      copy[i] = 0xFFFD;
  }
  return copy;
}
}  // namespace

// The window holds the text from the first unit a later match may need (a partial match's start less the
// look-behind); everything before it has been written.
bool TZCTextFindAction::SearchPieces(TFilePieceReader& reader, TReplacedFile* out) {
  FBuilder.clear();
  const uint64_t started = Clock().Ticks();
  String expression;
  Ref<IRegularExpression> regex = NewMatcher(expression);
  const bool replacing = FReplacementMode != TZCReplaceMode::trNone;
  const size_t lookBehind = regex->LookBehind();  // compiles: a syntax error is raised as before
  const String fixed = replacing ? ReplacementString() : String();
  const bool wide = reader.Encoding() == TEncoding::Unicode() || reader.Encoding() == TEncoding::BigEndianUnicode();
  // Progress counts the text's units, known only at its end: the file's size stands in for them.
  const Int64 units = std::max<Int64>(1, wide ? reader.Size() / 2 : reader.Size());
  const auto emit = [&](StringView part) {
    if (out && !part.empty()) out->Add(part);
  };
  String window, copy;
  Int64 base = 0;          // units of the text in front of the window
  size_t pos = 0;          // where the next search starts
  size_t done = 0;         // units of the window already written
  bool more = true, first = true, stop = false, result = false;
  Integer lastSent = -1;
  try {
    while (!stop) {
      more = more && reader.ReadPiece(window);
      // Taken again after each read, because the read and the erase below change window and make
      // the earlier view stale.
      const StringView text = Searchable(window, copy);
      // Without a partial match nothing in this window can begin a later one, so all of it may go
      // except the look-behind.
      size_t keep = text.size();
      for (;;) {
        size_t start = 0, end = 0;
        const RegExPieceResult found = regex->SearchPiece(text, pos, more, start, end);
        if (first) {
          first = false;
          SendMessage(u"Match took :" + IntToStr(static_cast<Int64>(Clock().Ticks() - started)), TStatusTag::Debug);
        }
        if (found != RegExPieceResult::Found) {
          // A match may have begun here and run on into the next piece, so the window must be kept
          // from this point.
          if (found == RegExPieceResult::Partial) keep = start;
          break;
        }
        // The added 1 gives the same count from 1 as Index in Search. The cap is needed because
        // units is only an estimate.
        const Integer percent = static_cast<Integer>(std::min<Int64>(100, (base + Int64(start) + 1) * 100 / units));
        if (percent != lastSent) {
          lastSent = percent;
          SendProgress(u"Found " + IntToStr(FMatchCount) + u" matches", percent);
        }
        ++FMatchCount;
        if (replacing) {
          const String replacement =
              FSubstitute ? RegEx::Replace(text.substr(start, end - start), expression, fixed) : fixed;
          // Copies from window, not from text, so lone surrogates reach the output as they were
          // read. The positions agree because Searchable replaces unit for unit.
          emit(StringView(window).substr(done, start - done));
          emit(replacement);
          done = end;
          result = true;
        }
        pos = end;
        if (GetTerminated() || FMatchType == TMatchType::mtFirstOnly) {
          stop = true;
          break;
        }
      }
      if (!more) break;
      // Ends the loop through its condition, with window and done untouched for the tail below.
      if (stop) continue;
      // What no later match can reach is written and dropped; a look-behind's units stay, a pair whole.
      pos = std::max(pos, keep);
      // With a partial match at 990 and a look-behind of 5, drop is 985. If done was 400, units
      // 400 to 984 are written; then pos becomes 5, done 0, and base grows by 985.
      size_t drop = keep > lookBehind ? keep - lookBehind : 0;
      // If the cut would fall on the second half of a surrogate pair, it moves back one unit to
      // keep the first half with it.
      if (drop > 0 && drop < window.size() && (window[drop] & 0xFC00) == 0xDC00) --drop;
      // A match may end inside the part that stays. With done 998 and drop 995 nothing is written
      // now, and done becomes 3, so those units are not written twice.
      if (drop > done) {
        if (replacing) emit(StringView(window).substr(done, drop - done));
        done = drop;
      }
      // All the positions move together with the window: missing one would repeat or lose text.
      window.erase(0, drop);
      base += static_cast<Int64>(drop);
      pos -= drop;
      done -= drop;
    }
  } catch (const Exception& e) {
    // Until the first search has returned, an error passes unchanged, matching Search, where the
    // first match lies outside the try.
    if (first) throw;
    throw EFindReplaceException((FMatchRegExpr ? u"A syntax error occurred parsing the Regular Expression : "
                                               : u"An internal error occurred parsing the input string : ") +
                                e.Message());
  }
  if (GetTerminated()) throw EFindReplaceException(u"Terminated.");
  // A file without a replacement is not written: its tail need not be encoded.
  if (replacing && out && (result || FReplacementMode == TZCReplaceMode::trDestinationFile)) {
    emit(StringView(window).substr(std::min(done, window.size())));
    // After a stop at the first match the rest of the file is copied without being searched. If
    // the last piece has been read, more is false and the loop does nothing.
    for (window.clear(); more && reader.ReadPiece(window); window.clear()) emit(window);
  }
  return result;
}

void TZCTextFindAction::CountMessage() {
  SendMessage(FMatchCount == 0   ? String(u"No matches were found.")
              : FMatchCount == 1 ? String(u"Found 1 match.")
                                 : u"Found " + IntToStr(FMatchCount) + u" matches.",
              TStatusTag::Information);
}

// Both limits are exclusive. With the default of 1, tfFailOnLess fails on 0 matches and accepts 1,
// and tfFailOnMore accepts 1 and fails on 2. A blank variable name in tfPutIntoVar means the count
// is not stored.
void TZCTextFindAction::CountRule() {
  switch (FTextFindBehaviour) {
    case TTextFindBehaviour::tfDontFail:
      break;
    case TTextFindBehaviour::tfFailOnLess:
      if (FMatchCount < FFailMatchCount) throw EFindReplaceException(u"Failing due to insufficient matches.");
      break;
    case TTextFindBehaviour::tfFailOnMore:
      if (FMatchCount > FFailOnMoreMatchCount) throw EFindReplaceException(u"Failing due to too many matches.");
      break;
    case TTextFindBehaviour::tfPutIntoVar:
      if (!FPutCountIntoVar.empty()) SetVariable(FPutCountIntoVar, Variant(FMatchCount));
      break;
  }
}

// The defaults given here repeat the member initialisers in the class; change both together, or a
// new action and its declared defaults will disagree.
KX_REGISTER_CLASS(TZCTextFindAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.text.findreplace");
  c.Property(u"UseVariable", &T::FUseVariable).Default(false);
  c.Property(u"ZCVariable", &T::FZCVariable);
  c.Property(u"SourcePath", &T::FSourcePath);
  c.Property(u"SearchString", &T::FSearchString);
  c.Property(u"MatchRegExpr", &T::FMatchRegExpr).Default(false);
  c.Property(u"CaseSensitive", &T::FCaseSensitive).Default(true);
  c.Property(u"WholeWords", &T::FWholeWords).Default(false);
  c.Property(u"TextFindBehaviour", &T::FTextFindBehaviour).Default(TTextFindBehaviour::tfDontFail);
  c.Property(u"FailMatchCount", &T::FFailMatchCount).Default(1);
  c.Property(u"FailOnMoreMatchCount", &T::FFailOnMoreMatchCount).Default(1);
  c.Property(u"PutCountIntoVar", &T::FPutCountIntoVar);
  c.Property(u"MatchWildcards", &T::FMatchWildcards).Default(false);
  c.Property(u"ReplacementMode", &T::FReplacementMode).Default(TZCReplaceMode::trNone);
  c.Property(u"DestinationFile", &T::FDestinationFile);
  c.Property(u"DestinationVariable", &T::FDestinationVariable);
  c.Property(u"WholeLinesOnly", &T::FWholeLinesOnly).Default(false);
  c.Property(u"Substitute", &T::FSubstitute).Default(false);
  c.Property(u"ExpandVarsWhenReplacing", &T::FExpandVarsWhenReplacing).Default(true);
  c.Property(u"ReplacementText", &T::FReplacementText);
  c.Property(u"UseFileSet", &T::FUseFileSet).Default(false);
  c.Property(u"FileSetName", &T::FFileSetName);
  c.Property(u"FileSetCountAllMatches", &T::FFileSetCountAllMatches).Default(false);
  c.Property(u"MatchType", &T::FMatchType).Default(TMatchType::mtAll);
  c.Property(u"WriteBOM", &T::FWriteBOM).Default(false);
}
KX_ACTION_CLASS(TZCTextFindAction, {.ActionName = u"Text Find / Replace", .Keywords = u"String Regex"});

}  // namespace ZCFile
