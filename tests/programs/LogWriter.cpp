// A log writer for the kill test: opens the log named on the command line (upgrading it when older) and writes
// runs into it without end, until it is killed. It tells its parent on standard output where it is: "U<percent>"
// as an upgrade goes on, "O" once the log is open, "S<run id>" once a run's start is written, "E" before a run's end is written.
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Logging/Kestrix.Core.Logging.ArchiveDB.h"
#include "RTL/DateUtils.h"

using namespace Kestrix;

namespace {

void Mark(const std::string& line) {
  const std::string text = line + "\n";
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(1, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

String ActionID(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "{00000000-0000-0000-0000-%012d}", i);
  return FromUTF8(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LOGFILE SEED\n", argv[0]);
    return 2;
  }
  try {
    std::mt19937 random(static_cast<unsigned>(std::stoul(argv[2])));
    TZCLogArchiveDBImpl db(FromUTF8(argv[1]),
                           [](const String&, Integer percent, bool) { Mark("U" + std::to_string(percent)); }, false);
    Mark("O");
    const String list = u"{AAAAAAAA-0000-0000-0000-000000000001}";
    for (int run = 1;; ++run) {
      db.Receiver_StartBuild(u"Run " + IntToStr(run), Now(), false, u"", false, u"writer");
      Mark("S" + ToUTF8(db.CurrentBuildID()));
      db.Receiver_StartActionList(list, u"", u"Default", 1, 0, Now());
      const int actions = static_cast<int>(random() % 400) + 1;
      for (int i = 1; i <= actions; ++i) {
        const String id = ActionID(i);
        db.Receiver_StartAction(id, id, u"", list, u"Run Program", u"TZCRunProgramAction", u"Step", 1, 0, 1,
                                TZCActionStatus::bsRunning, Now(), false);
        for (unsigned m = random() % 4; m > 0; --m)
          db.Receiver_LogMessage(id, 1, u"output line", TStatusTag::Information, Now());
        const bool ok = random() % 10 != 0;
        db.Receiver_EndAction(id, list, 1, 1, ok, ok ? TZCActionStatus::bsCompleted : TZCActionStatus::bsError,
                              Now(), false);
        // Commits in the middle of a run, as the two-second rule makes them on a slower run.
        if (random() % 40 == 0) db.ForceCommit(0);
      }
      db.Receiver_EndActionList(list, 1, Now(), true);
      Mark("E");
      // A small maximum, so that most run ends remove an old run.
      db.Receiver_EndBuild(true, Now(), 3, false, u"", 0);
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", ToUTF8(e.Message()).c_str());
    return 1;
  }
}
