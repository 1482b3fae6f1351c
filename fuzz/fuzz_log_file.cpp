// Opens arbitrary bytes, or a small valid log with bytes of the input written over it, through the log archive,
// then runs every query, the statistics and a short run of writes. Errors and a recovery of the file are
// allowed; a crash or a hang is not.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "Core/Logging/Kestrix.Core.Logging.Utils.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "FuzzTempFolder.h"

using namespace Kestrix;

namespace {

const String L = u"{AAAAAAAA-0000-0000-0000-000000000001}";
const String A = u"{BBBBBBBB-0000-0000-0000-000000000001}";

// Alone in its folder: every input starts with the folder empty. (scripts/fuzz.sh keeps the temporary
// folders in memory where the machine has it: every commit of the log waits for the disk otherwise.)
const std::string& Folder() {
  static const std::string folder = FuzzTempSubfolder("log");
  return folder;
}

// Recovery leaves numbered files behind; every input starts in an empty folder.
void EmptyFolder() {
  if (DIR* dir = opendir(Folder().c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") std::remove((Folder() + "/" + name).c_str());
    }
    closedir(dir);
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Every failure the archive reports is an engine error; anything else escapes and ends the run as a finding.
template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const Exception&) {
  }
}

void Run(IZCLogArchive& archive, TDateTime at) {
  archive.Receiver_StartBuild(u"Run", at, false, u"", false, u"fuzz");
  archive.Receiver_StartActionList(L, u"", u"Default", 1, 0, at);
  archive.Receiver_StartAction(A, A, u"", L, u"Run Program", u"TZCRunProgramAction", u"50% done", 1, 0, 1,
                               TZCActionStatus::bsRunning, at, false);
  archive.Receiver_StartMessageGroup(A, 1, u"group", TMessageGroupType::gtConsole, TStatusTag::Information);
  archive.Receiver_LogMessage(A, 1, u"Ärger\r\nline", TStatusTag::Error, at);
  archive.Receiver_EndMessageGroup(A, 1, TStatusTag::Error);
  archive.Receiver_EndAction(A, L, 1, 1, false, TZCActionStatus::bsError, at, false);
  archive.Receiver_EndActionList(L, 1, at, false);
  archive.Receiver_EndBuild(false, at, false, A, 1);
}

// A small valid log with two runs.
const std::string& ValidLog() {
  static const std::string bytes = [] {
    const std::string path = Folder() + "/seed.log5";
    {
      Ref<IZCLogArchive> archive = NewLogArchive();
      if (!archive->Open(FromUTF8(path), false, nullptr)) std::abort();
      Run(*archive, EncodeDateTime(2021, 1, 1, 10, 0, 0, 0));
      Run(*archive, EncodeDateTime(2021, 1, 3, 23, 30, 0, 0));
    }
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return content;
  }();
  return bytes;
}

void Reported(void*, const String&) {}

void QueryAll(IZCLogArchive& archive) {
  Try([&] { archive.GetLogCount(); });
  Try([&] { archive.GetActionCountOfLastGoodBuild(); });
  Try([&] { archive.GetLatestBuildHistoryItem(); });
  for (TBuildStatsType type : {TBuildStatsType::bsTimeOfDay, TBuildStatsType::bsDayOfWeek, TBuildStatsType::bsByDay,
                               TBuildStatsType::bsByWeek, TBuildStatsType::bsByMonth})
    Try([&] { archive.GetBuildHistoryStats(type, true, false, 0, EncodeDate(2030, 1, 1)); });
  Try([&] {
    Integer good = 0, bad = 0;
    archive.GetBuildSuccessRatio(good, bad, 1.5, 0);
  });
  TStringList ids;
  Try([&] { archive.GetBuildHistoryIDs(true, ids, true); });
  for (Integer i = 0; i < ids.Count() && i < 8; ++i) {
    const String id = ids.Strings(i);
    Integer logID = 1;
    Try([&] {
      if (Ref<IZCBuildHistoryItem> item = archive.GetBuildHistoryItemByID(id)) {
        item->GetRunTime();
        if (item->GetLogID() > 0) logID = item->GetLogID();
      }
    });
    Try([&] {
      if (Ref<IZCLogItemCollection> items = archive.GetLogItems(id, logID, false))
        for (Integer j = 0; j < items->GetCount() && j < 8; ++j) {
          Ref<IZCLogItem> item = items->GetLogItem(j);
          archive.GetLogItems(id, item->GetLogID() > 0 ? item->GetLogID() : 1, true);
          archive.GetMessagesForLogItem(id, item->GetLogID());
          archive.GetLogEntry(id, item->GetLogID());
        }
    });
    Try([&] { archive.GetActionsInError(id, 0); });
    Try([&] { archive.GetActionsInError(id, 1); });
    Try([&] { archive.GetActionsInError(id, 3); });
    Try([&] { archive.GetIgnoredActionsInError(id); });
    Try([&] { archive.GetLastErrorAction(id); });
    Try([&] { archive.GetLogsForAction(id, A); });
    for (const char16_t* search : {u"action:50%", u"message:ärger", u"line"})
      Try([&] { archive.FindActionsWithDescription(id, search); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  AssignGlobalErrorReportingProcedure(TZCErrorHandlingProc{nullptr, &Reported});
  ValidLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  EmptyFolder();
  std::string bytes;
  if (data[0] & 1) {
    bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    // Pairs of (position, byte) over the valid log, the position taken as two bytes scaled to its size.
    bytes = ValidLog();
    for (size_t i = 1; i + 2 < size; i += 3) {
      const size_t at = ((static_cast<size_t>(data[i]) << 8) | data[i + 1]) * bytes.size() / 65536;
      bytes[at] = static_cast<char>(data[i + 2]);
    }
  }
  const std::string path = Folder() + "/p.log5";
  WriteFile(path, bytes);
  {
    Ref<IZCLogArchive> archive = NewLogArchive();
    bool opened = false;
    Try([&] { opened = archive->Open(FromUTF8(path), false, nullptr); });
    if (opened) {
      QueryAll(*archive);
      Try([&] { Run(*archive, EncodeDateTime(2021, 1, 4, 9, 0, 0, 0)); });
      Try([&] { archive->DeleteBuildLog(u"{00000000-0000-0000-0000-000000000000}"); });
      QueryAll(*archive);
      Try([&] { archive->PackLogfile(nullptr); });
      Try([&] { archive->Clear(); });
      Try([&] { archive->GetLogCount(); });
    }
  }
  EmptyFolder();
  return 0;
}
