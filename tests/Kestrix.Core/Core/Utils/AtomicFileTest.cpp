/*
 * Checks that a file is replaced as a whole or not at all. The tests seed files in a TempDir of
 * their own, write through AtomicWriteFile or TAtomicFileWriter, and then look at the target's
 * bytes and at the working copies beside it. Those copies carry ".lmtmp-" in their names, which is
 * how LeftoverCount finds them.
 */
#include "Core/Utils/Kestrix.Core.Utils.AtomicFile.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include "RTL/Classes.h"
#include "TestSupport.h"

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

TEST(AtomicFile, ReplacesKeepsModeAndLeavesNoCopy) {
  TempDir dir;
  const auto file = dir.Path() / "a.txt";
  WriteFileBytes(file, "old content");
  ::chmod(file.c_str(), 0640);
  AtomicWriteFile(FromUTF8(file.string()), std::string("new"));
  EXPECT_EQ(ReadFileBytes(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Under the common umask of 022 a new file would get 0644, so 0640 shows that the mode came from
  // the replaced file.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(LeftoverCount(dir.Path()), 0u);
}

TEST(AtomicFile, WithoutCommitTheOriginalStays) {
  TempDir dir;
  const auto file = dir.Path() / "a.txt";
  WriteFileBytes(file, "old");
  {
    // The inner block ends the writer's life without a commit, so its destructor has run before
    // the checks below.
    TAtomicFileWriter w(FromUTF8(file.string()));
    w.Write(std::string("half"));
    w.Stream().WriteBuffer("more", 4);
  }
  EXPECT_EQ(ReadFileBytes(file), "old");
  EXPECT_EQ(LeftoverCount(dir.Path()), 0u);
}

TEST(AtomicFile, RemovesCopiesOfDeadWritersOnly) {
  TempDir dir;
  const auto file = dir.Path() / "p.lmp5";
  const auto dead = dir.Path() / ".p.lmp5.lmtmp-deadwriter";
  const auto alive = dir.Path() / ".p.lmp5.lmtmp-alivewrite";
  // Nobody locks this one either, yet it must stay, because it belongs to another target, q.lmp5.
  const auto other = dir.Path() / ".q.lmp5.lmtmp-otherfile0";
  WriteFileBytes(dead, "x");
  WriteFileBytes(alive, "y");
  WriteFileBytes(other, "z");
  const int fd = ::open(alive.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The lock marks the copy as in use. flock ties it to this open file, so it also holds against
  // another open of the same file within this process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  AtomicWriteFile(FromUTF8(file.string()), std::string("new"));
  ::close(fd);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(alive));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST(AtomicFile, ALinkStaysALink) {
  TempDir dir;
  const auto target = dir.Path() / "real.txt";
  const auto link = dir.Path() / "link.txt";
  WriteFileBytes(target, "old");
  std::filesystem::create_symlink(target, link);
  AtomicWriteFile(FromUTF8(link.string()), std::string("new"));
  // Renaming a new file over the link itself would leave a regular file here and the old text in
  // the target.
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

}  // namespace
}  // namespace Kestrix
