#include "RTL/AtomicFile.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/IniFiles.h"
#include "TestSupport.h"

namespace {

// What the program's fdatasync saw while a test watched it, and the error it is to fail with (0: none).
struct TDataSyncWatch {
  std::mutex Guard;
  std::condition_variable Called;
  bool Watching = false;
  int Calls = 0;
  std::vector<pid_t> Threads;
  int Failure = 0;
};

TDataSyncWatch& DataSyncWatch() {
  static TDataSyncWatch watch;
  return watch;
}

}  // namespace

// The test program's fdatasync, in front of the C library's: while a test watches, it notes the threads that
// flush and may fail as a disk that loses a write-back does, which no file system here can be made to do and
// made well again.
extern "C" int fdatasync(int fd) {
  using TDataSync = int (*)(int);
  static const auto real = reinterpret_cast<TDataSync>(::dlsym(RTLD_NEXT, "fdatasync"));
  TDataSyncWatch& watch = DataSyncWatch();
  int failure = 0;
  {
    std::lock_guard<std::mutex> lock(watch.Guard);
    if (watch.Watching) {
      ++watch.Calls;
      watch.Threads.push_back(::gettid());
      failure = watch.Failure;
    }
  }
  watch.Called.notify_all();
  if (failure != 0) {
    errno = failure;
    return -1;
  }
  return real(fd);
}

namespace Kestrix {
namespace {

using Testing::ReadFileBytes;
using Testing::TempDir;
using Testing::WriteFileBytes;

size_t LeftoverCount(const std::filesystem::path& folder) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().find(".lmtmp-") != std::string::npos) ++n;
  return n;
}

// A writer that did not commit leaves no copy, and the file as it was: "old" where there was one, else none.
void ExpectNothingCommitted(const std::filesystem::path& folder, const std::filesystem::path& file, bool existing) {
  EXPECT_EQ(LeftoverCount(folder), 0u);
  if (existing) {
    EXPECT_EQ(ReadFileBytes(file), "old");
  } else {
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST(AtomicFile, ReplacesKeepsModeAndLeavesNoCopy) {
  TempDir dir;
  const auto file = dir.Path() / "a.txt";
  WriteFileBytes(file, "old content");
  ::chmod(file.c_str(), 0640);
  AtomicWriteFile(FromUTF8(file.string()), std::string("new"));
  EXPECT_EQ(ReadFileBytes(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(LeftoverCount(dir.Path()), 0u);
}

TEST(AtomicFile, WithoutCommitTheOriginalStays) {
  TempDir dir;
  const auto file = dir.Path() / "a.txt";
  WriteFileBytes(file, "old");
  {
    TAtomicFileWriter w(FromUTF8(file.string()));
    w.Write(std::string("half"));
    w.Stream().WriteBuffer("more", 4);
  }
  EXPECT_EQ(ReadFileBytes(file), "old");
  EXPECT_EQ(LeftoverCount(dir.Path()), 0u);
}

// What a copy asks of the writer: the source's mode and times, no replacing of a file that appeared meanwhile.
TEST(AtomicFile, ACopyTakesTheGivenModeAndTimesAndCanRefuseToReplace) {
  TempDir dir;
  const auto file = dir.Path() / "a.txt";
  {
    TAtomicFileWriter w(FromUTF8(file.string()));
    w.SetMode(0751);
    const timespec when{1'600'000'000, 5};
    w.SetTimes(when, when);
    w.SetDurable(false);
    w.Write(std::string("copy"));
    WriteFileBytes(file, "appeared");  // under the name before the commit
    EXPECT_NE(Testing::MessageOf([&] { w.Commit(false); }).find(u"File exists"), String::npos);
    EXPECT_EQ(w.LastError(), EEXIST);
  }
  EXPECT_EQ(ReadFileBytes(file), "appeared");
  EXPECT_EQ(LeftoverCount(dir.Path()), 0u);

  std::filesystem::remove(file);
  TAtomicFileWriter w(FromUTF8(file.string()));
  w.SetMode(0751);
  const timespec when{1'600'000'000, 5};
  w.SetTimes(when, when);
  w.Write(std::string("copy"));
  w.Commit(false);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(ReadFileBytes(file), "copy");
}

// A new file has no name in the folder until its commit links it; a file that appeared under the name
// meanwhile is replaced whole when replacing is allowed, kept when not, and nothing is left behind either
// way. A writer told that the name was free behaves the same.
TEST(AtomicFile, ANewFileHasNoNameUntilItsCommit) {
  TempDir dir;
  const int probe = ::open(dir.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "the file system of the temporary folder has no unnamed files";
  ::close(probe);
  struct Case {
    const char* name;
    bool appears, told, replace;
  };
  const Case cases[] = {
      {"the name stays free", false, false, true},
      {"a file appears meanwhile", true, false, true},
      {"told free, the name stays free", false, true, true},
      {"told free, a file appears meanwhile", true, true, true},
      {"told free, a file appears and is not to be replaced", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.Path() / "new.txt";
    std::filesystem::remove(file);
    TAtomicFileWriter w(FromUTF8(file.string()), c.told);
    w.SetMode(0640);
    w.Write(std::string("whole"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    if (c.appears) WriteFileBytes(file, "appeared");
    if (!c.replace) {
      EXPECT_NE(Testing::MessageOf([&] { w.Commit(false); }).find(u"File exists"), String::npos);
      EXPECT_EQ(w.LastError(), EEXIST);
      EXPECT_EQ(ReadFileBytes(file), "appeared");
      EXPECT_EQ(LeftoverCount(dir.Path()), 0u);
      continue;
    }
    w.Commit();
    EXPECT_EQ(ReadFileBytes(file), "whole");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(LeftoverCount(dir.Path()), 0u);
  }
}

// Writers of one file while it comes and goes: a writer that began while the name was free and finds it taken
// on commit links its unnamed copy under a temporary name first; another writer's sweep of dead writers' copies
// must not take that copy before it replaces the file.
TEST(AtomicFileConcurrency, WritersOfAFileThatComesAndGoesAllCommit) {
  TempDir dir;
  const int probe = ::open(dir.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "the file system of the temporary folder has no unnamed files";
  ::close(probe);
  const auto file = dir.Path() / "shared.txt";
  const String name = FromUTF8(file.string());
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 400; ++i) {
        try {
          TAtomicFileWriter w(name);
          w.Write(std::string("whole"));
          w.Commit();
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  std::thread remover([&] {
    while (!done.load()) {
      std::error_code ec;
      std::filesystem::remove(file, ec);
      std::this_thread::yield();
    }
  });
  for (std::thread& t : threads) t.join();
  done = true;
  remover.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(LeftoverCount(dir.Path()), 0u);
}

// Watches the program's fdatasync for the scope, failing it with failure when that is not 0; then it is the
// C library's again.
class TWatchedDataSync {
 public:
  explicit TWatchedDataSync(int failure = 0) {
    std::lock_guard<std::mutex> lock(W.Guard);
    W.Watching = true;
    W.Calls = 0;
    W.Threads.clear();
    W.Failure = failure;
  }
  ~TWatchedDataSync() {
    std::lock_guard<std::mutex> lock(W.Guard);
    W.Watching = false;
    W.Failure = 0;
  }
  TWatchedDataSync(const TWatchedDataSync&) = delete;
  TWatchedDataSync& operator=(const TWatchedDataSync&) = delete;

  int Calls() {
    std::lock_guard<std::mutex> lock(W.Guard);
    return W.Calls;
  }
  // Waits for the first call and answers the thread that made it.
  pid_t AwaitFirst() {
    std::unique_lock<std::mutex> lock(W.Guard);
    W.Called.wait(lock, [this] { return W.Calls > 0; });
    return W.Threads.front();
  }
  std::vector<pid_t> Threads() {
    std::lock_guard<std::mutex> lock(W.Guard);
    return W.Threads;
  }

 private:
  TDataSyncWatch& W = DataSyncWatch();
};

// Whether the thread tid of this process is still there. The kernel wakes a thread's joiner before it takes the
// thread off its list, so a joined thread may be listed a moment longer: a leaked one stays through all the turns.
bool ThreadStays(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid);
  for (int turn = 0; turn < 100000; ++turn) {
    if (::access(path.c_str(), F_OK) != 0) return false;
    std::this_thread::yield();
  }
  return true;
}

// Some MB of bytes that no two runs of the pattern repeat, written in pieces of uneven sizes.
std::string FlushBehindContent(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

void WriteInPieces(TAtomicFileWriter& w, const std::string& bytes) {
  static const size_t pieces[] = {1, 4095, 70000, 65536, 333, 200000};
  size_t at = 0;
  for (size_t i = 0; at < bytes.size(); ++i) {
    const size_t n = std::min(pieces[i % std::size(pieces)], bytes.size() - at);
    w.Write(bytes.data() + at, n);
    at += n;
  }
}

constexpr size_t cFlushEvery = 64 * 1024;

// A flush behind sends the copy to disk on a thread of its own while the writing goes on, and the file committed
// is the one a plain writer makes, through Write and CopyFrom alike; a writer that never reaches its first
// threshold, or whose copy is not to be durable, flushes nothing behind.
TEST(AtomicFileConcurrency, AFlushBehindCommitsWhatAPlainWriteDoes) {
  TempDir dir;
  struct Case {
    const char* name;
    bool existing;
    size_t size;
    bool durable;
    bool flushesBehind;
  };
  const Case cases[] = {
      {"a new file of many thresholds", false, 16 * cFlushEvery + 12345, true, true},
      {"a file replaced by many thresholds", true, 16 * cFlushEvery + 12345, true, true},
      {"short of the first threshold", false, cFlushEvery - 1, true, false},
      {"not durable", true, 16 * cFlushEvery, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = FlushBehindContent(c.size);
    const auto plain = dir.Path() / "plain.bin";
    const auto behind = dir.Path() / "behind.bin";
    const auto source = dir.Path() / "source.bin";
    std::filesystem::remove(behind);
    if (c.existing) {
      WriteFileBytes(behind, "old");
      ::chmod(behind.c_str(), 0640);
    }
    // The last third comes through CopyFrom.
    const size_t written = c.size - c.size / 3;
    WriteFileBytes(source, bytes.substr(written));
    {
      TAtomicFileWriter w(FromUTF8(plain.string()));
      w.Write(bytes);
      w.Commit();
    }
    TWatchedDataSync watch;
    TAtomicFileWriter w(FromUTF8(behind.string()));
    w.SetFlushBehind(cFlushEvery);
    w.SetDurable(c.durable);
    WriteInPieces(w, bytes.substr(0, written));
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    while (w.CopyFrom(fd, 100000) > 0) {
    }
    ::close(fd);
    if (c.flushesBehind) {
      EXPECT_NE(watch.AwaitFirst(), ::gettid());
    }
    w.Commit();
    EXPECT_EQ(watch.Calls() > 0, c.flushesBehind);
    for (pid_t tid : watch.Threads()) EXPECT_NE(tid, ::gettid());
    EXPECT_EQ(ReadFileBytes(behind), bytes);
    EXPECT_EQ(ReadFileBytes(plain), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(behind.c_str(), &st), 0);
    if (c.existing) {
      EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    EXPECT_EQ(LeftoverCount(dir.Path()), 0u);
  }
}

// A writer dropped while its flusher is at work stops the flusher before it removes the copy: no copy and no
// thread are left, and the original is as it was.
TEST(AtomicFileConcurrency, AWriterDroppedMidWayLeavesNoCopyAndNoThread) {
  TempDir dir;
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "a file to replace" : "a new file");
    const auto file = dir.Path() / "dropped.bin";
    std::filesystem::remove(file);
    if (existing) WriteFileBytes(file, "old");
    TWatchedDataSync watch;
    pid_t flusher = 0;
    {
      TAtomicFileWriter w(FromUTF8(file.string()));
      w.SetFlushBehind(cFlushEvery);
      WriteInPieces(w, FlushBehindContent(3 * cFlushEvery));
      flusher = watch.AwaitFirst();
      ASSERT_EQ(::access(("/proc/self/task/" + std::to_string(flusher)).c_str(), F_OK), 0);
      EXPECT_EQ(LeftoverCount(dir.Path()), existing ? 1u : 0u);
      WriteInPieces(w, FlushBehindContent(3 * cFlushEvery));
    }
    EXPECT_FALSE(ThreadStays(flusher));
    ExpectNothingCommitted(dir.Path(), file, existing);
  }
}

// A flush behind that fails fails the commit as its own flush would, though the commit's flush then succeeds:
// the kernel reports a lost write-back once.
TEST(AtomicFileConcurrency, AFailedFlushBehindFailsTheCommit) {
  TempDir dir;
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "a file to replace" : "a new file");
    const auto file = dir.Path() / "failed.bin";
    std::filesystem::remove(file);
    if (existing) WriteFileBytes(file, "old");
    const String name = FromUTF8(file.string());
    TWatchedDataSync watch(EIO);
    TAtomicFileWriter w(name);
    w.SetFlushBehind(cFlushEvery);
    WriteInPieces(w, FlushBehindContent(2 * cFlushEvery));
    watch.AwaitFirst();
    EXPECT_EQ(Testing::MessageOf<EWriteError>([&] { w.Commit(); }),
              u"Unable to write file \"" + name + u"\": " + SysErrorMessage(EIO));
    EXPECT_EQ(w.LastError(), EIO);
    ExpectNothingCommitted(dir.Path(), file, existing);
  }
}

TEST(AtomicFile, RemovesCopiesOfDeadWritersOnly) {
  TempDir dir;
  const auto file = dir.Path() / "p.lmp5";
  const auto dead = dir.Path() / ".p.lmp5.lmtmp-deadwriter";
  const auto alive = dir.Path() / ".p.lmp5.lmtmp-alivewrite";
  const auto other = dir.Path() / ".q.lmp5.lmtmp-otherfile0";
  WriteFileBytes(dead, "x");
  WriteFileBytes(alive, "y");
  WriteFileBytes(other, "z");
  const int fd = ::open(alive.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  AtomicWriteFile(FromUTF8(file.string()), std::string("new"));
  ::close(fd);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(alive));
  EXPECT_TRUE(std::filesystem::exists(other));
}

// Many commits into one folder: the folder is scanned once, when the sweep ends, for the dead writers' copies
// of any file; a live writer's copy and a name no writer gives stay.
TEST(AtomicFile, ASweepScansEachFolderOnceWhenItEnds) {
  TempDir dir;
  const auto dead = dir.Path() / ".q.txt.lmtmp-deadwriter";
  const auto alive = dir.Path() / ".r.txt.lmtmp-alivewrite";
  const auto notACopy = dir.Path() / ".notes.lmtmp-mine";
  for (const auto& path : {dead, alive, notACopy}) WriteFileBytes(path, "x");
  const int fd = ::open(alive.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  {
    TAtomicLeftoverSweep sweep;
    for (const char* name : {"a.txt", "b.txt", "q.txt"}) {
      TAtomicFileWriter w(FromUTF8((dir.Path() / name).string()));
      w.SetLeftoverSweep(&sweep);
      w.Write(std::string(name));
      w.Commit();
    }
    EXPECT_TRUE(std::filesystem::exists(dead));  // not at each commit
  }
  ::close(fd);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(alive));
  EXPECT_TRUE(std::filesystem::exists(notACopy));
  EXPECT_EQ(ReadFileBytes(dir.Path() / "q.txt"), "q.txt");
}

TEST(AtomicFile, ALinkStaysALink) {
  TempDir dir;
  const auto target = dir.Path() / "real.txt";
  const auto link = dir.Path() / "link.txt";
  WriteFileBytes(target, "old");
  std::filesystem::create_symlink(target, link);
  AtomicWriteFile(FromUTF8(link.string()), std::string("new"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(target), "new");
}

TEST(AtomicFile, MissingFolderRaisesNamingTheFile) {
  TempDir dir;
  const String name = FromUTF8((dir.Path() / "no" / "such.txt").string());
  try {
    AtomicWriteFile(name, std::string("x"));
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message().find(name), String::npos);
  }
}

TEST(AtomicFile, DevicesAndPipesAreWrittenNotReplaced) {
  AtomicWriteFile(u"/dev/null", std::string("discarded"));
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  TempDir dir;
  const auto fifo = dir.Path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadFileBytes(fifo); });
  AtomicWriteFile(FromUTF8(fifo.string()), std::string("through the pipe"));
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(AtomicFile, TheOwnerOfTheFileIsKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged process can save a file of another user";
  TempDir dir;
  const auto file = dir.Path() / "owned.txt";
  WriteFileBytes(file, "old");
  ASSERT_EQ(::chown(file.c_str(), 12345, 54321), 0);
  ::chmod(file.c_str(), 0640);
  AtomicWriteFile(FromUTF8(file.string()), std::string("new"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 54321u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Whole-file saves of the engine, killed at random moments while they write about 2 MB (seeded): the file is
// always the old one or the new one, and the copies the killed writers left are gone after the next save.
// Each kill forks the whole test program, slow under the sanitizers: the default run kills four times per
// saver, LUMACRON_STRESS=1 forty times.
TEST(AtomicFile, AKilledSaveLeavesTheOldOrTheNewFile) {
  const int cKills = std::getenv("LUMACRON_STRESS") != nullptr ? 40 : 4;
  constexpr unsigned cSeed = 15;
  TempDir dir;
  const String xmlFile = dir.Text() + u"/project.kxxml";
  const String iniFile = dir.Text() + u"/options.ini";
  const String listFile = dir.Text() + u"/list.txt";
  const String textFile = dir.Text() + u"/export.txt";

  // Two versions of each file's content, made before any fork: 2,000 entries of about 1,000 characters.
  auto line = [](int version, int i) {
    return u"entry " + IntToStr(i) + u" of version " + IntToStr(version) + u" " + String(1000, u'a' + version);
  };
  Ref<TXMLDocument> docs[2];
  std::unique_ptr<TMemIniFile> inis[2];
  TStringList lists[2];
  String texts[2];
  for (int v = 0; v < 2; ++v) {
    docs[v] = NewXMLDocument();
    docs[v]->AppendChild(docs[v]->CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\""));
    TXMLNode root = docs[v]->AppendChild(docs[v]->CreateElement(u"KXXML"));
    String ini;
    for (int i = 0; i < 2000; ++i) {
      TXMLNode e = root.AppendChild(docs[v]->CreateElement(u"Object"));
      e.SetAttribute(u"Name", line(v, i));
      if (i % 100 == 0) ini += u"[Section" + IntToStr(i / 100) + u"]\r\n";
      ini += u"Key" + IntToStr(i) + u"=" + line(v, i) + u"\r\n";
      lists[v].Add(line(v, i));
      texts[v] += line(v, i) + u"\r\n";
    }
    // An INI image read once from its own copy, then pointed at the file it saves.
    const String source = iniFile + u"." + IntToStr(v);
    AtomicWriteFile(source, ToUTF8(ini));
    inis[v] = std::make_unique<TMemIniFile>(source);
    inis[v]->Rename(iniFile, false);
    std::filesystem::remove(ToUTF8(source));
  }
  const struct {
    const char* what;
    String file;
    std::function<void(int)> save;
  } savers[] = {
      {"KXXML writer", xmlFile,
       [&](int v) {
         auto writer = Make<TKXXMLWriter>(docs[v], docs[v]->DocumentElement());
         if (!writer->SaveFile(xmlFile)) throw Exception(writer->GetErrorString());
       }},
      {"INI file", iniFile, [&](int v) { inis[v]->UpdateFile(); }},
      {"string list", listFile, [&](int v) { lists[v].SaveToFile(listFile); }},
      {"text file", textFile, [&](int v) { TFileWriter::SaveToFile(textFile, texts[v], TEncoding::UTF8(), true); }},
  };

  // The parent learns from the folder when a writer starts to touch files, and kills it at a random moment
  // of its writing: the moments before (building the content) could leave nothing torn.
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.Str().c_str(), IN_CREATE | IN_MODIFY), 0);
  auto drain = [&] {
    char events[4096];
    while (::read(watch, events, sizeof events) > 0) {
    }
  };
  using Clock = std::chrono::steady_clock;
  std::mt19937 random(cSeed);
  for (const auto& saver : savers) {
    SCOPED_TRACE(saver.what);
    const std::string path = ToUTF8(saver.file);
    std::string bytes[2];
    for (int v = 0; v < 2; ++v) {
      saver.save(v);
      bytes[v] = ReadFileBytes(path);
    }
    ASSERT_GT(bytes[0].size(), 1900000u);
    ASSERT_NE(bytes[0], bytes[1]);

    // A forked writer saves the other version; it is killed the given time after it started writing, or
    // left to finish without one. Returns how long it wrote.
    int current = 1;
    auto run = [&](std::optional<std::chrono::microseconds> kill) {
      drain();
      const pid_t child = ::fork();
      if (child == 0) {
        try {
          saver.save(1 - current);
        } catch (...) {
          ::_exit(1);
        }
        ::_exit(0);
      }
      pollfd p{watch, POLLIN, 0};
      const bool started = ::poll(&p, 1, 60000) == 1;
      const auto writing = Clock::now();
      if (started && kill) {
        std::this_thread::sleep_for(*kill);
        ::kill(child, SIGKILL);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(started);
      if (!kill) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - writing);
    };
    const auto window = run(std::nullopt);
    ASSERT_EQ(ReadFileBytes(path), bytes[0]);
    current = 0;

    int torn = 0, replaced = 0;
    std::uniform_int_distribution<long> delays(0, window.count());
    for (int k = 0; k < cKills; ++k) {
      run(std::chrono::microseconds(delays(random)));
      const std::string now = ReadFileBytes(path);
      if (now == bytes[1 - current]) {
        current = 1 - current;
        ++replaced;
      } else if (now != bytes[current]) {
        ++torn;
      }
    }
    EXPECT_EQ(torn, 0) << replaced << " of " << cKills << " writers finished before the kill";
    saver.save(1 - current);
    EXPECT_EQ(ReadFileBytes(path), bytes[1 - current]);
    EXPECT_EQ(LeftoverCount(dir.Path()), 0u);
  }
  ::close(watch);
}

}  // namespace
}  // namespace Kestrix
