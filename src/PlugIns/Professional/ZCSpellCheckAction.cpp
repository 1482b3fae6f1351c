/*
 * Checks text for words that neither the dictionaries nor the ignore lists accept. Execute makes
 * one TSpellCheckRun and passes it through the steps: DoChecks tests the settings and fills the
 * ignore words, LoadDictionaries fills the checker, and ProcessText collects the unknown words,
 * called directly for typed text and through ProcessFile for files. The unknown words are shared
 * by the whole run, so a word found in several files counts once. Only when all text has been read
 * does Execute decide the result and write the word file.
 */
#include "ZCSpellCheckAction.h"

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/AtomicFile.h"
#include "RTL/Reflection.h"
#include "ZCSpellCheckKit.h"

namespace ZCProfessional {

// What one Execute holds, freed when it returns whatever happens.
struct TSpellCheckRun {
  // Its size is the number of unknown words only until WriteWordFile runs, which adds the words
  // already in the file.
  TSpellWordSet Unknown;
  TSpellWordSet Ignore;
  TSpellFilters Filters;
  TSpellChecker Checker;
  // The expanded path, filled by DoChecks only when writing the word file is switched on.
  String UnknownWordFile;
};

namespace {

// Swaps the extension and keeps the rest of the path: "en_US.dic" gives "en_US.aff", and
// "en_US.aff" gives "en_US.dic". The new extension is lower case whatever the case of the old one.
String SpellPartner(const String& file) {
  const String ext = TPathUtils::ExtractFileExt(file);
  const String base = file.substr(0, file.size() - ext.size());
  return base + (LowerCase(ext) == u".dic" ? u".aff" : u".dic");
}

// A main dictionary is a hunspell pair, the ".aff" and ".dic" of one name, given by either file (an ".aff" always
// is one). Every other file, a ".dic" without its ".aff" included, is a custom word list.
bool SpellIsMainDictionary(const String& file) {
  const String ext = LowerCase(TPathUtils::ExtractFileExt(file));
  return ext == u".aff" || (ext == u".dic" && TPathUtils::FileExists(SpellPartner(file)));
}

// Reduces either file of a pair to its ".dic", which lets LoadDictionaries notice when both files
// of one pair are listed.
String SpellDicOf(const String& file) {
  return LowerCase(TPathUtils::ExtractFileExt(file)) == u".dic" ? file : SpellPartner(file);
}

}  // namespace

TZCSpellCheckAction::TZCSpellCheckAction() : FDictionaries(std::make_unique<TStringList>()) {}
TZCSpellCheckAction::~TZCSpellCheckAction() = default;

// The list object itself is kept, so a pointer taken from GetDictionaries stays valid; null
// empties the list.
void TZCSpellCheckAction::SetDictionaries(TStrings* value) {
  if (value)
    FDictionaries->Assign(*value);
  else
    FDictionaries->Clear();
}

bool TZCSpellCheckAction::Execute() {
  auto run = std::make_unique<TSpellCheckRun>();
  if (!DoChecks(*run)) return false;
  // The switches go in by position, so their order must match the fields of TSpellFilters.
  run->Filters = {FIgnoreHTML, FIgnoreURL, FIgnoreNumbers, FIgnoreUppercase};
  if (!LoadDictionaries(*run)) return false;
  bool result = true;
  String text;
  switch (FSource) {
    case TSpellCheckSource::scFile:
      // Expanded a second time, because DoChecks keeps its own expansion of the source in a local
      // variable.
      if (!TryExpandExpression(u"Source File", FSourceFile, text, true)) return false;
      result = ProcessFile(*run, text);
      break;
    case TSpellCheckSource::scFileSet:
      result = CheckFileSet(*run);
      break;
    case TSpellCheckSource::scText:
      if (!TryExpandExpression(u"Source Text", FSourceText, text, false)) return false;
      result = ProcessText(*run, text);
      break;
  }
  // When a file could not be checked the run ends here, and words already found in other files are
  // neither counted nor written to the word file.
  if (!result) return false;
  const Integer n = static_cast<Integer>(run->Unknown.size());
  if (n == 0) {
    SendMessage(u"Spell check complete - no unknown words found", TStatusTag::Success);
  } else if (FFailIfUnknownWordsFound) {
    SendMessage(u"Failing action because " + IntToStr(n) + u" unknown words found", TStatusTag::Error);
    result = false;
  } else {
    SendMessage(IntToStr(n) + u" unknown words found", TStatusTag::Warning);
  }
  // Reached also when the action is about to fail because of unknown words, so the word file still
  // receives them.
  if (FWriteUnknownWordsToFile) {
    if (n == 0)
      SendMessage(u"No unknown words found - file not updated", TStatusTag::Information);
    else
      WriteWordFile(*run);
  }
  return result;
}

// Besides testing the settings, this leaves two things in the run for later steps: the path of the
// word file, and the ignore words, where those typed in and those from the ignore file share one
// set.
bool TZCSpellCheckAction::DoChecks(TSpellCheckRun& run) {
  String text;
  switch (FSource) {
    case TSpellCheckSource::scFile:
      if (!TryExpandExpression(u"Source File", FSourceFile, text, true)) return false;
      if (!TPathUtils::FileExists(text)) {
        SendMessage(u"Source file not found: " + text, TStatusTag::Error);
        return false;
      }
      break;
    case TSpellCheckSource::scFileSet: {
      if (FSourceFileSet.empty()) {
        SendMessage(u"FileSet name not set", TStatusTag::Error);
        return false;
      }
      Ref<IProjectObjectService> service = GetProjectObjectService();
      // Only a lookup, with nothing to release afterwards; CheckFileSet acquires the set when its
      // files are needed.
      Ref<IProjectObject> object = service ? service->GetRegisteredObject(FSourceFileSet, u"FileSetObject") : nullptr;
      if (!Supports<IZCFileSet>(object)) {
        SendMessage(u"File set object not found: " + FSourceFileSet, TStatusTag::Error);
        return false;
      }
      break;
    }
    case TSpellCheckSource::scText:
      if (!TryExpandExpression(u"Source Text", FSourceText, text, false)) return false;
      break;
  }
  if (FWriteUnknownWordsToFile && !TryExpandExpression(u"Unknown word file", FUnknownWordFile, run.UnknownWordFile, true))
    return false;
  // Every dictionary is there before any text is read.
  for (Integer i = 0; i < FDictionaries->Count(); ++i) {
    String file;
    if (!TryExpandExpression(u"Ignore Words Dictionary", (*FDictionaries)[i], file, false)) return false;
    if (file.empty() || !TPathUtils::FileExists(file)) {
      SendMessage(u"Unable to find Dictionary file: " + file, TStatusTag::Error);
      return false;
    }
    // Must be refused by name here: SpellIsMainDictionary is true only for ".aff" and ".dic", so
    // LoadDictionaries would otherwise read this file as a custom word list.
    if (LowerCase(TPathUtils::ExtractFileExt(file)) == u".adm") {
      SendMessage(u"Unsupported dictionary format: " + file, TStatusTag::Error);
      return false;
    }
    // This catches an ".aff" whose ".dic" is absent. A ".dic" without its ".aff" passes, since it
    // already counts as a custom word list.
    if (SpellIsMainDictionary(file) && !TPathUtils::FileExists(SpellPartner(file))) {
      SendMessage(u"Unable to find Dictionary file: " + SpellPartner(file), TStatusTag::Error);
      return false;
    }
  }
  if (FIgnoreWordsInText) {
    if (!TryExpandExpression(u"Ignore Words In Text", FIgnoreWordsText, text, false)) return false;
    for (const String& word : SpellWordListLines(text, false)) run.Ignore.insert(word);
  }
  if (FIgnoreWordsInFile) {
    if (!TryExpandExpression(u"Ignore Words File", FIgnoreWordsFile, text, true)) return false;
    if (!TPathUtils::FileExists(text)) {
      SendMessage(u"Unable to find Ignore Words file: " + text, TStatusTag::Error);
      return false;
    }
    for (const String& word : SpellWordListLines(TFileReader::LoadFromFile(text), false)) run.Ignore.insert(word);
  }
  return true;
}

bool TZCSpellCheckAction::LoadDictionaries(TSpellCheckRun& run) {
  // Custom words go to the checker at once, but main dictionaries are gathered first, so that
  // duplicates drop out and the fallback below can tell whether there are none.
  std::vector<String> mains;
  try {
    for (Integer i = 0; i < FDictionaries->Count(); ++i) {
      String file;
      if (!TryExpandExpression(u"Custom Dictionary", (*FDictionaries)[i], file, false)) return false;
      if (SpellIsMainDictionary(file)) {
        const String dic = SpellDicOf(file);
        bool seen = false;
        // Listing both "en_US.aff" and "en_US.dic" from one folder gives the same ".dic" path
        // twice, and the pair is loaded once. The paths are compared as exact text.
        for (const String& m : mains) seen = seen || m == dic;
        if (!seen) mains.push_back(dic);
      } else {
        run.Checker.AddCustomWords(TFileReader::LoadFromFile(file));
      }
    }
    // Custom word lists do not count here: with only those listed, the default dictionary is still
    // looked for and is required.
    if (mains.empty()) {
      // en_US beside the user options, then the system's.
      for (const String& folder : {TPathUtils::ExtractFilePath(GetProductUserIniFileName()), String(u"/usr/share/hunspell/")}) {
        const String dic = TPathUtils::IncludeTrailingDelimiter(folder) + u"en_US.dic";
        // Both files of the pair must exist, and the first folder that has them wins.
        if (!folder.empty() && TPathUtils::FileExists(dic) && TPathUtils::FileExists(SpellPartner(dic))) {
          mains.push_back(dic);
          break;
        }
      }
    }
    if (mains.empty()) {
      SendMessage(u"No spelling dictionary found", TStatusTag::Error);
      return false;
    }
    // Each entry is the ".dic" of its pair, so SpellPartner gives the ".aff" that goes first.
    for (const String& dic : mains) run.Checker.AddMainDictionary(SpellPartner(dic), dic);
  } catch (const Exception& e) {
    SendMessage(u"Error loading dictionaries : " + e.Message(), TStatusTag::Error);
    return false;
  }
  return true;
}

bool TZCSpellCheckAction::CheckFileSet(TSpellCheckRun& run) {
  Ref<IProjectObjectService> service = GetProjectObjectService();
  Ref<IProjectObject> object = service ? service->AquireProjectObject(FSourceFileSet, u"FileSetObject") : nullptr;
  if (!object) return true;
  // The set's lock goes back on every path.
  struct TRelease {
    // A plain pointer is enough: the local service is declared before this guard and so outlives
    // it, and it cannot be null here because an object was obtained from it.
    IProjectObjectService* Service;
    Ref<IProjectObject> Object;
    ~TRelease() { Service->ReleaseObject(Object); }
  } release{service.get(), object};
  Ref<IZCFileSet> set = Supports<IZCFileSet>(object);
  if (!set) return true;
  TStringList* list = set->GetFileList();
  // A file that cannot be checked fails the action; the others are still checked.
  bool result = true;
  for (Integer i = 0; list && i < list->Count(); ++i)
    if (!ProcessFile(run, (*list)[i])) result = false;
  return result;
}

bool TZCSpellCheckAction::ProcessFile(TSpellCheckRun& run, const String& file) {
  SendMessage(u"Spell checking file: " + file, TStatusTag::Information);
  // ProcessText turns its own exceptions into a false result, so this handler is there for a
  // failure to load the file.
  try {
    return ProcessText(run, TFileReader::LoadFromFile(file));
  } catch (const Exception& e) {
    SendMessage(u"Error in ProcessFile : " + e.Message(), TStatusTag::Error);
    return false;
  }
}

bool TZCSpellCheckAction::ProcessText(TSpellCheckRun& run, const String& text) {
  try {
    SpellWords(text, run.Filters, [&](size_t start, size_t length) {
      String word = text.substr(start, length);
      // A word already in Unknown is skipped too, so it is logged once in a run and not at each
      // occurrence.
      if (run.Checker.WordAcceptable(word) || run.Ignore.count(word) || run.Unknown.count(word)) return;
      if (FLogUnknownWords) SendMessage(u"Unknown word found: \"" + word + u"\"", TStatusTag::Error);
      // The move comes last because the message above still needs the word.
      run.Unknown.insert(std::move(word));
    });
    return true;
  } catch (const Exception& e) {
    SendMessage(u"Error in ProcessText : " + e.Message(), TStatusTag::Error);
    return false;
  }
}

// Merges with an existing file instead of dropping its words: with 2 words in the file and 3
// others found, the set holds 5 when it is written. The old words have to be read before the new
// content replaces them.
void TZCSpellCheckAction::WriteWordFile(TSpellCheckRun& run) {
  const String& file = run.UnknownWordFile;
  if (TPathUtils::FileExists(file))
    for (const String& word : SpellWordListLines(TFileReader::LoadFromFile(file), false)) run.Unknown.insert(word);
  TAtomicFileWriter writer(file);
  writer.Write(SpellWordFileBytes(run.Unknown));
  writer.Commit();
  SendMessage(u"Added unknown words to file " + file, TStatusTag::Success);
}

// Each Default repeats the initial value of its field in the header, so the two must be changed
// together.
KX_REGISTER_CLASS(TZCSpellCheckAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.spellcheck");
  c.Property(u"Source", &T::FSource).Default(TSpellCheckSource::scFile);
  c.Property(u"SourceFile", &T::FSourceFile);
  c.Property(u"SourceFileSet", &T::FSourceFileSet);
  c.Property(u"SourceText", &T::FSourceText);
  c.Property(u"FailIfUnknownWordsFound", &T::FFailIfUnknownWordsFound).Default(true);
  c.Property(u"WriteUnknownWordsToFile", &T::FWriteUnknownWordsToFile).Default(false);
  c.Property(u"UnknownWordFile", &T::FUnknownWordFile);
  c.Property(u"IgnoreWordsInFile", &T::FIgnoreWordsInFile).Default(false);
  c.Property(u"IgnoreWordsFile", &T::FIgnoreWordsFile);
  c.Property(u"IgnoreWordsInText", &T::FIgnoreWordsInText).Default(false);
  c.Property(u"IgnoreWordsText", &T::FIgnoreWordsText);
  c.Property(u"LogUnknownWords", &T::FLogUnknownWords).Default(false);
  c.Property(u"IgnoreHTML", &T::FIgnoreHTML).Default(true);
  c.Property(u"IgnoreURL", &T::FIgnoreURL).Default(true);
  c.Property(u"IgnoreNumbers", &T::FIgnoreNumbers).Default(true);
  c.Property(u"IgnoreUppercase", &T::FIgnoreUppercase).Default(false);
  // Uses the accessors because the field is an owning pointer, not a plain value like the others.
  c.Property(u"Dictionaries", &T::GetDictionaries, &T::SetDictionaries);
}
KX_ACTION_CLASS(TZCSpellCheckAction, {.ActionName = u"Spelling Check", .Keywords = u"spell spelling dictionary words"});

}  // namespace ZCProfessional
