// The project information side file (".lmpInf" beside the project file): one user's work with the project
// rather than the project itself. Watches and collapsed nodes of the editor, values that actions and property
// sets persist between runs, the values of persistent project variables, and copies of the author, notes and
// last run.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Core/Project/Kestrix.Core.Project.SideFiles.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"

namespace Kestrix {

class TStrings;
struct IVariableNameSpace;

// Parallel branches persist and read values while the host may save: every operation takes the data lock.
class TZCProjectInfo : public TObject {
 public:
  TZCProjectInfo();
  explicit TZCProjectInfo(const String& AProjectFilename);
  ~TZCProjectInfo() override;

  // The side-file path follows the project path; an empty name gives an empty path. Nothing is read.
  void SetProjectFilename(const String& AFilename);
  String GetProjectInfoFilename();

  void GetWatchesList(TStrings* AList);
  void SetWatchesList(TStrings* AList);
  void GetCollapsedNodeStates(TStrings* AList);
  void SetCollapsedNodeStates(TStrings* AList);

  // Keys and value names compare ignoring case; a value set twice keeps one entry with the last value.
  void ActionPersistValue(const String& AActionID, const String& AValueName, const String& AValue);
  String ActionRetrieveValue(const String& AActionID, const String& AValueName);
  void ActionClearPersistValues(const String& AActionID);
  void PropertySetPersistValue(const String& APropSetName, const String& AValueName, const String& AValue);
  String PropertySetRetrieveValue(const String& APropSetName, const String& AValueName);
  void PropertySetClearValues(const String& APropSetName);
  bool PropertySetSectionExists(const String& APropSetName);
  void PropertySetGetNames(const String& APropSetName, TStrings* ANamesSL);

  void SetPersistentVariableValue(const String& AVarName, const String& AVarValue);
  String GetPersistentVariableValue(const String& AVarName);
  bool PersistentVariableExists(const String& AVarName);
  // Does not mark the file modified.
  void ClearPersistentVariables();
  // Passwords are stored encrypted with cryptoAlgorithm and come back in clear.
  void SavePersistentVariables(TCryptoAlgorithm cryptoAlgorithm, const Ref<IVariableNameSpace>& variableNameSpace);
  void LoadPersistentVariables(TCryptoAlgorithm cryptoAlgorithm, const Ref<IVariableNameSpace>& variableNameSpace);
  void UpdatePersistentVariables(TCryptoAlgorithm cryptoAlgorithm, const Ref<IVariableNameSpace>& variableNameSpace);

  // The build id is not kept.
  void ApplyProjectProperties(const String& AProjectAuthor, const String& AProjectNotes, TDateTime ALastBuildStart,
                              TDateTime ALastBuildRun, bool ALastBuildState, const String& ALastBuildID);
  TDateTime GetLastBuildRun();
  TDateTime GetLastBuildStart();
  bool GetLastBuildState();
  String GetProjectAuthor();
  String GetProjectNotes();
  bool GetModified() const { return FModified.load(); }

  // A malformed file raises before anything in memory changes; a missing file is no error (and, when asked,
  // the older ".zcv" and ".zcd" files are imported once instead).
  void Load(bool AttemptToUpgrade);
  // Nothing happens without a path; a failure keeps the old file and the modified flag.
  void Save();

  // The run duration as the file keeps it ("hh:mm:ss"; hours go on past 23) and back; false for a text that
  // is no duration.
  static String FormatRunDuration(TDateTime value);
  static bool TryParseRunDuration(const String& text, TDateTime& value);

 private:
  struct TData;
  void ImportOlderFiles();
  std::unique_ptr<TData> F;
  std::mutex FLock;
  std::atomic<bool> FModified{false};
  TSideFileLock FFileLock;
};

}  // namespace Kestrix
