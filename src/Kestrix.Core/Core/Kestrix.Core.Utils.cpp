/*
 * Gathers process-wide helpers: the paths of settings files, the test whether the product INI file
 * can be written, the error and stack-trace hooks, the bug report file and three mode flags. The
 * hooks are guarded by gHookLock, the remembered INI answers by gIniWritableLock, and the flags
 * are atomics. An error handler has to be assigned before ReportGlobalError is called, or it
 * raises; GetStackTrace merely returns an empty string without its hook.
 */
#include "Core/Kestrix.Core.Utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

constexpr const char16_t* cProductName = u"Lumacron";
constexpr const char16_t* cCompanyFolder = u"Kestrix";
constexpr const char16_t* cProductFolder = u"Lumacron5";

std::mutex gHookLock;
TZCErrorHandlingProc gErrorProc;
TZCGetStackTraceProc gStackTraceProc = nullptr;

constexpr size_t cBugReportLimit = 524288;

// Asked once per file: the answer holds for the life of the process, per product location.
std::mutex gIniWritableLock;
std::map<String, bool> gIniWritable;

String UserProductFolder() { return TPathUtils::GetUserAppDataFolder() + u"/" + cProductFolder + u"/"; }

}  // namespace

String GetProductIniFileName() {
  return TPathUtils::GetCommonAppDataFolder() + cCompanyFolder + u"/" + cProductFolder + u"/" + cProductFolder +
         u".ini";
}

String GetProductUserIniFileName() { return UserProductFolder() + cProductFolder + u".ini"; }

String GetZCUserVariablesIniFileName() { return UserProductFolder() + u"UserVariables.ini"; }

String GetUserPersistentVarFile() { return UserProductFolder() + u"PersistentVars.xml"; }

String GetDefaultProjectDir() {
  try {
    const String documents = TPathUtils::GetMyDocumentsFolder();
    String dir = documents.empty() ? TPathUtils::GetAppPath() + u"Projects/"
                                   : documents + cProductName + u" Projects/";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(ToUTF8(dir)), ec);
    // The error code is not consulted: whether the folder exists now decides, and an empty string
    // tells the caller there is none.
    return TPathUtils::DirectoryExists(dir) ? dir : String();
  } catch (...) {
    return String();
  }
}

namespace {

// A file without write permission bits is read-only for everyone, root included; a missing file is
// writable when the nearest folder that exists lets this user create it.
bool CanWriteIni(const std::string& name) {
  struct stat st{};
  if (stat(name.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    // Opening without O_CREAT or O_TRUNC tests this user's rights and leaves the content alone.
    const int fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  if (errno != ENOENT) return false;
  std::filesystem::path folder = std::filesystem::path(name).parent_path();
  // Climbs to the nearest existing folder: for /a/b/c.ini with only /a present, /a/b gives ENOENT
  // and /a decides. Creating an entry needs both write and search permission there. The climb ends
  // at the root, which has no relative part left.
  for (;;) {
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && access(folder.c_str(), W_OK | X_OK) == 0;
    if (errno != ENOENT || !folder.has_relative_path()) return false;
    folder = folder.parent_path();
  }
}

}  // namespace

bool IsZelcorINIWritable() {
  try {
    const String fileName = GetProductIniFileName();
    std::lock_guard<std::mutex> g(gIniWritableLock);
    auto it = gIniWritable.find(fileName);
    // The test runs under the lock, so a second caller waits for the first answer instead of
    // testing again.
    if (it == gIniWritable.end()) it = gIniWritable.emplace(fileName, CanWriteIni(ToUTF8(fileName))).first;
    return it->second;
  } catch (...) {
    return false;
  }
}

void AssignGlobalErrorReportingProcedure(TZCErrorHandlingProc Proc) {
  std::lock_guard<std::mutex> g(gHookLock);
  gErrorProc = Proc;
}

void RemoveGlobalErrorReportingProcedure(TZCErrorHandlingProc Proc) {
  std::lock_guard<std::mutex> g(gHookLock);
  // Only a handler with the same code is cleared, so a late removal leaves a different handler
  // assigned since in place. Data is not compared.
  if (gErrorProc && gErrorProc.Code == Proc.Code) gErrorProc = {};
}

void ReportGlobalError(const String& Text) {
  TZCErrorHandlingProc proc;
  {
    std::lock_guard<std::mutex> g(gHookLock);
    // Copied under the lock and called after it is released: the mutex is not recursive, so a
    // handler that assigns or removes a hook would otherwise deadlock.
    proc = gErrorProc;
  }
  if (!proc) throw Exception(u"Unable to report global error : " + Text);
  proc.Code(proc.Data, Text);
}

void AssignStackTraceProc(TZCGetStackTraceProc Proc) {
  std::lock_guard<std::mutex> g(gHookLock);
  gStackTraceProc = Proc;
}

String GetStackTrace(bool hideUglyItems, bool showRelativeAddrs, bool showRelativeLines) {
  TZCGetStackTraceProc proc;
  {
    std::lock_guard<std::mutex> g(gHookLock);
    proc = gStackTraceProc;
  }
  return proc ? proc(hideUglyItems, showRelativeAddrs, showRelativeLines) : String();
}

String GetBugReportFileName() {
  return TPathUtils::GetUserTempFolder() + u"/" + AnsiLowerCase(cProductName) + u" BugReport.txt";
}

void WriteBugReportFile(const String& Text) {
  try {
    const String name = GetBugReportFileName();
    TStringList lines;
    if (std::filesystem::exists(std::filesystem::path(ToUTF8(name)))) {
      lines.SetText(TFileReader::LoadFromFile(name));
      const String whole = lines.Text();
      // The limit counts UTF-16 units and applies to the old content before the new report goes
      // in. New reports are inserted at the top, so the cut at the end drops the oldest text: of
      // 600000 units the first 524288 stay, followed by the note.
      if (whole.size() > cBugReportLimit) {
        lines.SetText(StringView(whole).substr(0, cBugReportLimit));
        lines.Add(u"(Excess information trimmed.)");
      }
    }
    lines.Insert(0, Text);
    TFileWriter::SaveToFile(name, lines.Text(), TEncoding::Unicode(), true);
  } catch (...) {
    // a bug report must never become a failure of its own
  }
}

String NewGUIDString() { return GUIDToString(CreateGUID()); }

namespace {
// Independent flags, false until set; being atomic, they can be read on one thread while another
// sets them.
std::atomic<bool> gDesignMode{false};
std::atomic<bool> gConsoleHost{false};
std::atomic<bool> gConsoleShowsProgress{false};
}  // namespace

void SetDesignMode(bool value) noexcept { gDesignMode.store(value); }
bool IsDesignMode() noexcept { return gDesignMode.load(); }
void SetConsoleHost(bool value) noexcept { gConsoleHost.store(value); }
bool IsConsoleHost() noexcept { return gConsoleHost.load(); }
void SetConsoleShowsProgress(bool value) noexcept { gConsoleShowsProgress.store(value); }
bool ConsoleShowsProgress() noexcept { return gConsoleShowsProgress.load(); }

}  // namespace Kestrix
