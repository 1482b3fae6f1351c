// Path arithmetic and the well-known folders. '/' is the delimiter we write; '\' is accepted wherever a path
// is cut into components, so paths written on Windows keep working. A drive prefix ("C:") is plain syntax.
#pragma once

#include "RTL/SyncObjs.h"
#include "RTL/System.h"

namespace Kestrix {

// Folder ids for TPathUtils::SHGetFolder (the shell's own numbers).
constexpr Integer CSIDL_PERSONAL = 0x0005;
constexpr Integer CSIDL_APPDATA = 0x001A;
constexpr Integer CSIDL_COMMON_APPDATA = 0x0023;
constexpr Integer CSIDL_PROGRAM_FILES_COMMON = 0x002B;
constexpr Integer CSIDL_COMMON_DOCUMENTS = 0x002E;

// Tests point the program folder at a folder of their own (with a trailing '/'); no host sets it.
extern KX_API TLockedValue<String> AppPathOverride;

class KX_API TPathUtils {
 public:
  TPathUtils() = delete;

  // Whether a ':' ends a drive prefix when a file name is cut into folder and name (the Windows form), or
  // belongs to the name, as it may in a Linux file name.
  enum class TColon { EndsDrive, InName };

  // "." and ".." resolved; a path never climbs out of BasePath through "..".
  static String CompressRelativePath(StringView Path);
  static String CompressRelativePath(StringView BasePath, StringView Path);
  // The full path of FileName as if RelativeTo were the current folder (the current folder itself when
  // RelativeTo is empty or no folder). Computed; the process's current folder is never changed.
  static String ExpandRelativePath(StringView FileName, StringView RelativeTo, bool AllowUNC = false);
  // The same for readers that expand many names against one RelativeTo: BaseFolder starts empty and keeps the
  // folder relative names are taken against once the first of them needed it, so that folder is looked up
  // once for all of them.
  static String ExpandRelativePath(StringView FileName, StringView RelativeTo, String& BaseFolder);
  static String ExtractRelativePath(StringView FilePath, StringView BasePath);
  static bool IsPathRooted(StringView Path);
  static bool IsRelativePath(StringView Path);
  static bool DirectoryExists(StringView Dir);
  // The name is taken as it is ('\' included) and links are followed. FileExists: something other than a
  // folder has it (a file, a device, a pipe); RegularFileExists: a plain file has it; PathExists: anything
  // has it, a folder too.
  static bool FileExists(StringView Name);
  static bool RegularFileExists(StringView Name);
  static bool PathExists(StringView Name);
  // Creates every missing folder of the chain; true when the folder is there afterwards.
  static bool ForceDirectories(StringView Dir);
  // Looks for Executable in the folders of Path (separated by ';' or ':') or, when Path is empty, in the
  // program folder and then $PATH.
  static bool SearchPath(StringView Path, StringView Executable, String& FullPath);
  // $LUMACRON_SYSTEM_FOLDER, else /usr/bin.
  static String GetSysDirectory();
  static String GetWinDirectory();
  static String GetTemporaryPath();
  static String GetParentDir(StringView Dir);
  static String GetUserAppDataFolder();
  static String GetMyDocumentsFolder();
  static String GetCommonFilesFolder();
  static String GetCommonAppDataFolder();
  static String GetCommonDocumentsFolder();
  // The folder of the engine library with a trailing '/', or AppPathOverride when that is set.
  static String GetAppPath();
  static String GetAppPathForApplication(StringView Executable);
  static String GetShortPath(StringView Path);
  // The parts of a file name, cut at the last '/', '\' or ':' (with TColon::InName only '/' and '\'): the name
  // after it, the path up to and including it, the folder without that delimiter ("" for a bare name and for
  // a name in the root), the drive ("C:") or share ("//server/share") in front, the extension from the last
  // '.' of the name.
  static String ExtractFileName(StringView Path, TColon Colon = TColon::EndsDrive);
  // The path with one '/' after it ('/' or '\' already there is kept); an empty path stays empty.
  static String IncludeTrailingDelimiter(StringView Path);
  // The path without its trailing '/' or '\' ("/" for the root stays).
  static String ExcludeTrailingDelimiter(StringView Path);
  static String ExtractFilePath(StringView Path, TColon Colon = TColon::EndsDrive);
  static String ExtractFileDir(StringView Path, TColon Colon = TColon::EndsDrive);
  static String ExtractFileDrive(StringView Path);
  static String ExtractFileExt(StringView Path, TColon Colon = TColon::EndsDrive);
  static String SHGetFolder(Integer FolderId);

  // Private per-user folders (mode 0700, owned by the user, never a link), created on first use and checked
  // on every call: the temporary one holds the bug report, the runtime one lock files and sockets.
  static String GetUserTempFolder();
  static String GetUserRuntimeFolder();
};

}  // namespace Kestrix
