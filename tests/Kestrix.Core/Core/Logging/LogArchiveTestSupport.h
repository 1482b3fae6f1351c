// A log archive on a fresh file, and the writer calls that make a run in it, for the archive, history and
// receiver tests.
#pragma once

#include <filesystem>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "RTL/DateUtils.h"
#include "TestSupport.h"

namespace Kestrix::LogTesting {

inline const String L = u"{AAAAAAAA-0000-0000-0000-000000000001}";
inline const String A = u"{BBBBBBBB-0000-0000-0000-000000000001}";
inline const String B = u"{BBBBBBBB-0000-0000-0000-000000000002}";
inline const String C = u"{BBBBBBBB-0000-0000-0000-000000000003}";
inline const String D = u"{BBBBBBBB-0000-0000-0000-000000000004}";
inline const String E = u"{BBBBBBBB-0000-0000-0000-000000000005}";
inline const TDateTime T0 = EncodeDateTime(2025, 1, 2, 3, 4, 5, 0);
inline const TDateTime T1 = EncodeDateTime(2025, 1, 2, 3, 4, 6, 250);

inline String Path(const std::filesystem::path& p) { return FromUTF8(p.string()); }

// The global error hook for a scope, collecting every report.
struct TReports {
  std::vector<String> Texts;
  void Report(const String& text) { Texts.push_back(text); }
  TReports() { AssignGlobalErrorReportingProcedure(TZCErrorHandlingProc::Bind<TReports, &TReports::Report>(this)); }
  ~TReports() { RemoveGlobalErrorReportingProcedure(TZCErrorHandlingProc::Bind<TReports, &TReports::Report>(this)); }
};

struct TLogFixture {
  Testing::TempDir Dir;
  std::filesystem::path File = Dir.Path() / "Project.log5";
  Ref<IZCLogArchive> Archive = NewLogArchive();

  TLogFixture() { EXPECT_TRUE(Archive->Open(Path(File), false, nullptr)); }

  // A run with the action list L; its id.
  String StartRun(TDateTime at) {
    Archive->Receiver_StartBuild(u"Run", at, false, u"", false, u"tester");
    Archive->Receiver_StartActionList(L, u"", u"Default", 1, 0, at);
    Ref<IZCBuildHistoryItem> latest = Archive->GetLatestBuildHistoryItem();
    return latest ? latest->GetBuildID() : String();
  }
  // One action of L, instance 1, started and ended.
  void Action(const String& id, const String& title, TZCActionStatus status, bool result, bool hidden = false) {
    Archive->Receiver_StartAction(id, id, u"", L, u"Run Program", u"TZCRunProgramAction", title, 1, 0, 1,
                                  TZCActionStatus::bsRunning, T0, hidden);
    Archive->Receiver_EndAction(id, L, 1, 1, result, status, T1, false);
  }
  void EndRun(bool result, TDateTime at) {
    Archive->Receiver_EndActionList(L, 1, at, result);
    Archive->Receiver_EndBuild(result, at, false, u"", 0);
  }
};

}  // namespace Kestrix::LogTesting
