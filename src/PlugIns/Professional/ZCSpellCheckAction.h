// Spelling Check: the words of a text file, of every file of a file set or of a typed text, checked against
// main and custom dictionaries; unknown words are logged, counted, can fail the action and can be merged into a
// word file.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "RTL/Classes.h"

namespace ZCProfessional {

using namespace Kestrix;

KX_ENUM(TSpellCheckSource, Byte, scFile, scFileSet, scText)

class TSpellChecker;
struct TSpellCheckRun;

class TZCSpellCheckAction : public TZCAction {
  KX_REFLECT(TZCSpellCheckAction)

 public:
  TZCSpellCheckAction();
  ~TZCSpellCheckAction() override;
  bool Execute() override;
  String GetQuickHelpFilename() override { return u"Plugins\\SpellCheck.html"; }
  Integer GetHelpTopicID() override { return 7940; }

  TStrings* GetDictionaries() const { return FDictionaries.get(); }
  void SetDictionaries(TStrings* value);

 private:
  bool DoChecks(TSpellCheckRun& run);
  bool LoadDictionaries(TSpellCheckRun& run);
  bool CheckFileSet(TSpellCheckRun& run);
  bool ProcessFile(TSpellCheckRun& run, const String& file);
  bool ProcessText(TSpellCheckRun& run, const String& text);
  void WriteWordFile(TSpellCheckRun& run);

  TSpellCheckSource FSource = TSpellCheckSource::scFile;
  String FSourceFile;
  String FSourceFileSet;
  String FSourceText;
  bool FFailIfUnknownWordsFound = true;
  bool FWriteUnknownWordsToFile = false;
  String FUnknownWordFile;
  bool FIgnoreWordsInFile = false;
  String FIgnoreWordsFile;
  bool FIgnoreWordsInText = false;
  String FIgnoreWordsText;
  bool FLogUnknownWords = false;
  bool FIgnoreHTML = true;
  bool FIgnoreURL = true;
  bool FIgnoreNumbers = true;
  bool FIgnoreUppercase = false;
  std::unique_ptr<TStringList> FDictionaries;
};

}  // namespace ZCProfessional
