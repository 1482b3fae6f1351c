/*
 * Gives the plug-in's tests files of a chosen age, paths into their fixtures and the text of a
 * date-time as expected in messages.
 */
#include "ZCProfessionalTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "RTL/DateUtils.h"

namespace ZCProfessional::Testing {

TDateTime TProfessionalTest::WriteAged(const std::string& rel, double secondsAgo, const std::string& bytes) {
  Write(rel, bytes);
  // From the time the write gave the file: no clock of the test's own.
  struct stat st {};
  ::stat((tmp.Path() / rel).c_str(), &st);
  // Whole nanoseconds keep the part below a second exact: 1.5 seconds ago takes 1500000000 off the
  // file's own time, and the lines below split the rest into seconds and nanoseconds.
  const long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec -
                       static_cast<long long>(secondsAgo * 1e9);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1000000000LL);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1000000000LL);
  ::utimensat(AT_FDCWD, (tmp.Path() / rel).c_str(), times, 0);
  // Read back through the engine, so a test compares with the value the engine itself gets.
  return TFileInfo::GetFileDateTime(P(rel));
}

String TProfessionalTest::Fixture(const std::string& name) {
  return FromUTF8(std::string(LUMACRON_FIXTURES) + "/Professional/" + name);
}

String DateText(TDateTime value) { return DateTimeToStr(value); }

}  // namespace ZCProfessional::Testing
