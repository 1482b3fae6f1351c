/*
 * Empties a folder and keeps the folder itself. Execute vets the path and calls Clean, which runs
 * DeleteTree with a callback that paces, retries and records failures. Clean reports a failure by
 * exception, which Execute turns into messages and a false result.
 */
#include "ZCCleanDirectoryAction.h"

#include <sys/stat.h>

#include <cerrno>

#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

bool TCleanDirectoryAction::Execute() {
  String path;
  if (!TryExpandExpression(u"Directory", FDirectory, path, true)) return false;
  if (!DirectoryExists(path)) {
    SendMessage(u"Directory not found : " + path, FFailIfNoDirectory ? TStatusTag::Error : TStatusTag::Information);
    return !FFailIfNoDirectory;
  }
  // Has to come before Clean, since nothing deleted there is brought back.
  if (IsFileSystemRoot(path)) {
    SendMessage(u"Unable to clean directory : " + path, TStatusTag::Error);
    SendMessage(u"The root of the file system is never cleaned", TStatusTag::Error);
    return false;
  }
  SendMessage(u"Cleaning directory : " + path, TStatusTag::Information);
  try {
    Clean(path);
  } catch (const Exception& e) {
    SendMessage(u"Unable to clean directory : " + path, TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  SendMessage(u"Directory Cleaned", TStatusTag::Success);
  return true;
}

void TCleanDirectoryAction::Clean(const String& path) {
  // Set from inside the callback and read after DeleteTree returns; a later failure replaces an
  // earlier one.
  int failure = 0;
  TDeleteTreeOptions options;
  options.KeepTop = true;
  options.MakeWritable = true;
  options.Visit = [&](const TDeleteTreeEntry& e) -> Integer {
    switch (e.Step) {
      case TDeleteStep::FileNotRemoved: return failure = e.Error;
      case TDeleteStep::RemoveFolder:
        if (FEnableDelay) Sleep(100);
        return 0;
      // The first failure waits a second and asks for another attempt through EAGAIN. After that,
      // an error is recorded only if the path still exists and the code is ENOENT or ENOTDIR; with
      // another code, such as ENOTEMPTY, the run goes on.
      case TDeleteStep::FolderNotRemoved: {
        if (e.Attempt == 1) {
          SendMessage(SysErrorMessage(e.Error) + u" : Retrying..", TStatusTag::Warning);
          Sleep(1000);
          return EAGAIN;
        }
        Sleep(100);
        struct stat st {};
        if (::lstat(e.Path.c_str(), &st) == 0 && (e.Error == ENOENT || e.Error == ENOTDIR)) return failure = e.Error;
        return 0;
      }
      default: return 0;
    }
  };
  const Integer err = DeleteTree(path, options);
  // Failures recorded by the callback take precedence over DeleteTree's own result.
  if (failure) throw Exception(SysErrorMessage(failure));
  // The folder itself turned into something that cannot be emptied.
  if (err == ENOTDIR) throw Exception(SysErrorMessage(err));
}

String TCleanDirectoryAction::GetFormattedDescription() { return u"Clean Directory [ " + FDirectory + u" ]"; }

KX_REGISTER_CLASS(TCleanDirectoryAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.directory.clean");
  c.Property(u"Directory", &T::FDirectory);
  c.Property(u"FailIfNoDirectory", &T::FFailIfNoDirectory).Default(true);
  c.Property(u"EnableDelay", &T::FEnableDelay).Default(false);
}
KX_ACTION_CLASS(TCleanDirectoryAction, {.ActionName = u"Clean Directory", .Keywords = u"Folder Directory Clean"});

}  // namespace ZCFile
