#include "Core/Classes/Kestrix.Core.Classes.FileMutex.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

class FileMutex : public ::testing::Test {
 protected:
  void SetUp() override { env.Set("XDG_RUNTIME_DIR", tmp.Str()).Set("TMPDIR", tmp.Str()); }
  // Tries the lock from another thread; returns the error text, or empty when it was had.
  static String TryFromOtherThread(const String& path, Cardinal timeout) {
    String error;
    std::thread t([&] {
      TFileMutex m;
      m.SetTimeOut(timeout);
      try {
        m.Acquire(path);
      } catch (const Exception& e) {
        error = e.Message();
      }
    });
    t.join();
    return error;
  }
  Testing::TempDir tmp;
  Testing::TScopedEnv env;
};

TEST_F(FileMutex, SecondProcessTimesOutWithItsText) {
  const String path = tmp.Text() + u"/project.lmp5";
  int ready[2], done[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(done));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TFileMutex m;
    char c = m.Acquire(path) ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(done[0], &c, 1) != 1) _exit(3);
    m.Release();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  ASSERT_EQ('y', c);

  TFileMutex m;
  EXPECT_EQ(40000u, m.TimeOut());
  m.SetTimeOut(300);
  try {
    m.Acquire(path);
    ADD_FAILURE() << "acquired a lock held by another process";
  } catch (const Exception& e) {
    EXPECT_EQ(u"Timed out waiting 300ms for lock on file " + path, e.Message());
  }
  ASSERT_EQ(1, write(done[1], "x", 1));
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(m.Acquire(path));  // the other process let go
  m.Release();
  m.Release();  // harmless
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(FileMutex, ThreadsOfOneProcessAreKeptApartAndTheHolderMayReenter) {
  const String path = tmp.Text() + u"/options.ini";
  auto held = New<TFileMutex>();
  ASSERT_TRUE(held->Acquire(path));
  EXPECT_EQ(u"Timed out waiting 100ms for lock on file " + path, TryFromOtherThread(path, 100));

  {
    TFileMutex again;  // the holding thread takes it again at once
    again.SetTimeOut(0);
    EXPECT_TRUE(again.Acquire(path));
  }
  EXPECT_NE(u"", TryFromOtherThread(path, 50));  // still held by the first object
  held->Free();                                  // destroying releases
  EXPECT_EQ(u"", TryFromOtherThread(path, 100));
}

TEST_F(FileMutex, NameTakesTheLast253CharactersWithoutDelimiters) {
  const String tail = u"/" + String(300, u'x') + u"/file.txt";
  TFileMutex m;
  ASSERT_TRUE(m.Acquire(u"/first" + tail));
  EXPECT_NE(u"", TryFromOtherThread(u"/second" + tail, 50));  // same last 253 characters
  EXPECT_EQ(TFileMutex::LockFileName(u"/first" + tail), TFileMutex::LockFileName(u"/second" + tail));
  m.Release();

  ASSERT_TRUE(m.Acquire(u"C:\\dir\\File.txt"));
  EXPECT_NE(u"", TryFromOtherThread(u"C:/dir/File.txt", 50));  // delimiters are dropped from the name
  EXPECT_EQ(u"", TryFromOtherThread(u"C:/dir/file.txt", 50));  // the name keeps its case
  m.Release();
  EXPECT_EQ(0u, TFileMutex::LockFileName(u"x").find(tmp.Text() + u"/lumacron/filemutex-"));
}

// The single attempts that callers with a wait of their own use, on a lock file named after a path and on a
// file itself, and the notice of a holder that ended without letting go.
TEST_F(FileMutex, SingleAttemptsSayWhyAndAnEndedHolderLeavesItAbandoned) {
  auto fromOtherThread = [](const std::function<int()>& attempt) {
    int err = -1;
    std::thread t([&] { err = attempt(); });
    t.join();
    return err;
  };
  TFileMutex m;
  EXPECT_EQ(ENOENT, m.TryAcquire(u"Name", false));
  ASSERT_EQ(0, m.TryAcquire(u"Name"));
  EXPECT_FALSE(m.Abandoned());
  EXPECT_EQ(EWOULDBLOCK, fromOtherThread([] { return TFileMutex().TryAcquire(u"Name"); }));
  {
    TFileMutex again;
    EXPECT_EQ(0, again.TryAcquire(u"Name", false));  // the holding thread takes it again
  }
  m.Release();
  EXPECT_EQ(0, fromOtherThread([] { return TFileMutex().TryAcquire(u"Name", false); }));

  // A process that ends holding the lock: the next holder hears of it, the one after does not.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TFileMutex held;
    _exit(held.TryAcquire(u"Name") == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(m.Acquire(u"Name"));
  EXPECT_TRUE(m.Abandoned());
  m.Release();
  ASSERT_EQ(0, m.TryAcquire(u"Name"));
  EXPECT_FALSE(m.Abandoned());
  m.Release();

  // A file locked itself keeps its content, and goes with the release when asked.
  const String file = tmp.Text() + u"/lock";
  EXPECT_EQ(ENOENT, m.TryAcquireFile(file, false, false));
  Testing::WriteFileBytes(tmp.Path() / "lock", "mine");
  ASSERT_EQ(0, m.TryAcquireFile(file, false, true));
  EXPECT_EQ(EWOULDBLOCK, TFileMutex().TryAcquireFile(file, false, false));  // not even by the holding thread
  EXPECT_EQ(EWOULDBLOCK, fromOtherThread([&] { return TFileMutex().TryAcquireFile(file, true, false); }));
  EXPECT_EQ(0, fromOtherThread([&] { return TFileMutex().TryAcquire(file); }));  // a lock of its own
  EXPECT_EQ("mine", Testing::ReadFileBytes(tmp.Path() / "lock"));
  m.Release();
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "lock"));
}

}  // namespace
}  // namespace Kestrix
