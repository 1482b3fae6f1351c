// Path and file helpers the plug-in's actions share: both delimiters are read, "/" is written. Whether a
// file exists or is read-only the engine's TPathUtils::FileExists and TFileInfo::IsReadOnly say.
#pragma once

#include <functional>
#include <vector>

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/SysUtils.h"
#include "RTL/TypInfo.h"

namespace Kestrix {
class TAtomicLeftoverSweep;
class TStrings;
class TZCAction;
struct IZCActionScript;
struct IZCActionScriptParams;
class Variant;
struct IZCActionValidationError;
enum class TScriptParamType : Byte;
}  // namespace Kestrix

namespace ZCFile {

using Kestrix::Byte;
using Kestrix::Int64;

using Kestrix::String;
using Kestrix::StringView;
using Kestrix::TFileInfo;
using Kestrix::TPathUtils;

// The folder part without its trailing delimiter ("" for a bare name, "/" for the root).
String FolderPart(StringView path);
// What follows the last delimiter.
String FileNamePart(StringView path);
bool HasWildcards(StringView path);
// folder + "/" + name ("/" + name in the root, name alone for an empty folder).
String JoinPath(const String& folder, const String& name);
// Whether the path leads to the root of the file system ("/", also through links or "..").
bool IsFileSystemRoot(StringView path);
bool DirectoryExists(StringView path);
// Gives the owner the write bit back; the error number or 0.
int ClearReadOnly(StringView path);
// Creates every missing folder of the chain; raises EInOutError with the system's text. An empty path is an
// error, as an empty folder part cannot be created.
void ForceDirectories(StringView dir);

// Whether the path has no write bit at all: the read-only attribute here, checked by us because root's
// writes ignore the bits.
bool HasNoWriteBits(StringView path);

// ---- Attributes -------------------------------------------------------------------------------------------------
//
// Read-only is "no write bits": clearing it gives the owner the write bit, setting it removes every write bit.
// Hidden is a name beginning with "."; system and archive are never set here. So clearing system or archive,
// or hidden on a name without the dot, does nothing; setting hidden on a name with the dot does nothing.

KX_ENUM(TAttributeSetting, Byte, asNone, asSet, asClear)

struct TAttributeChange {
  TAttributeSetting ReadOnly = TAttributeSetting::asNone;
  TAttributeSetting Hidden = TAttributeSetting::asNone;
  TAttributeSetting SystemFile = TAttributeSetting::asNone;
  TAttributeSetting Archive = TAttributeSetting::asNone;
};

struct TAttributeResult {
  bool Ok = true;
  String Error;    // why the change failed (no file name in it)
  String Warning;  // a change that could not be made but fails nothing
};

TAttributeResult ChangeAttributes(const String& path, const TAttributeChange& change);

// ---- Random numbers ---------------------------------------------------------------------------------------------

// The plug-in's one generator, seeded once from the system's entropy and shared under a lock by every thread.
// An integer from low up to, not including, high (low itself when high <= low + 1).
Int64 RandomInRange(Int64 low, Int64 high);
// Uniform in [0, 1).
double RandomReal();

// ---- Variable lists -------------------------------------------------------------------------------------------

// Entries of list equal (ignoring case) to a pair's old name take its new name; pairs are "old=new" lines.
void RenameListedVariables(Kestrix::TStrings& list, Kestrix::TStrings& pairs);

// ---- File sets ------------------------------------------------------------------------------------------------

// The validation of an action that takes its files from a file pattern or from a file set: the one it uses must be
// named, else the error of the property left empty, with the action's own text, and false.
bool ValidateFilesOrFileSet(const Kestrix::Ref<Kestrix::IZCActionValidationError>& error, bool useFileSet,
                            const String& pattern, const String& fileSetName, const char16_t* patternNotSet,
                            const char16_t* setNotSet);

// The files the project's file set of that name lists, one full name each; the set is held only while they
// are read. False when the project has no such set. With refresh the set is refreshed for the action first
// (after the message "Refreshing fileset..."); baseFolder, when given, receives its expanded base folder.
bool ReadFileSetList(Kestrix::TZCAction& action, const String& name, std::vector<String>& files, bool refresh = false,
                     String* baseFolder = nullptr);

// ---- Action scripts ---------------------------------------------------------------------------------------------

using TScriptParamList = std::vector<std::pair<const char16_t*, Kestrix::TScriptParamType>>;

// Whether the action has a script of that name holding more than blanks.
bool HasScriptText(Kestrix::TZCAction& action, const String& name);
// Adds, in order, the parameters the script does not have yet.
void AddMissingScriptParams(const Kestrix::Ref<Kestrix::IZCActionScript>& script, const TScriptParamList& params);

// The OnFindText script of Text Find and Text Replace: the parameters both give it, then the action's own last
// one (Offset, DoReplace); and the values of those four for one find.
void AddOnFindTextParams(const Kestrix::Ref<Kestrix::IZCActionScript>& script,
                         std::pair<const char16_t*, Kestrix::TScriptParamType> last);
void SetOnFindTextValues(const Kestrix::Ref<Kestrix::IZCActionScriptParams>& params, const Kestrix::Variant& action,
                         Kestrix::Integer count, const String& found, const String& replacement);

// ---- The copy loop ------------------------------------------------------------------------------------------------

using TCopyProgress = std::function<void(Int64 done, Int64 total)>;

// The chunked copy into a temporary file beside the destination, committed over it once whole: mode bits and
// times go with it. The action's terminate flag abandons the copy (ECANCELED; the destination stays whole);
// without an action nothing cuts the copy short.
// Without replace a file that appeared under the name meanwhile is never replaced (EEXIST). durable syncs the
// copy before the commit (a move removes its source next). absent: the caller has just found nothing under the
// destination's name (see TAtomicFileWriter). False with errno set.
bool CopyFileLoop(Kestrix::TZCAction* action, const String& source, const String& destination,
                  const TCopyProgress& progress, bool replace, bool durable, Kestrix::TAtomicLeftoverSweep* sweep,
                  bool absent = false);

}  // namespace ZCFile
