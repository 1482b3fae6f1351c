/*
 * Checks the path helpers in three ways: as pure text functions fed from case tables, as questions
 * about real files in temporary folders, and as lookups of special folders steered by environment
 * variables. The tables pair an input with its expected result and print the input on failure. The
 * FolderMap fixture redirects the variables before its tests, which then change single ones to see
 * which takes precedence. Expansion of relative names also depends on the process's current
 * folder, which the tests read but never change.
 */
#include "Core/Utils/Kestrix.Core.Utils.Path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;

String Cwd() {
  char buf[4096];
  return FromUTF8(getcwd(buf, sizeof buf));
}

// Both delimiters come out as '/', a trailing one is kept, and ".." at a root is dropped. With a
// base, a path that would climb out of it is joined without being reduced: "/proj" and "a/../../x"
// give "/proj/a/../../x", although "a/.." alone could be cancelled. A rooted path outside the base
// is returned untouched, backslashes included.
TEST(PathUtils, CompressRelativePath) {
  struct Case {
    String base, path, expected;
  } cases[] = {
      {u"", u"", u""},
      {u"", u"C:\\a\\.\\b\\..\\c", u"C:/a/c"},
      {u"", u"/a/./b/../c", u"/a/c"},
      {u"", u"/a\\b/..\\c", u"/a/c"},
      {u"", u"C:\\a\\b", u"C:/a/b"},
      {u"", u"/a/b", u"/a/b"},
      {u"", u"C:\\..", u"C:/"},
      {u"", u"/..", u"/"},
      {u"", u"/", u"/"},
      {u"", u"C:\\a\\b\\", u"C:/a/b/"},
      {u"", u"/a/b/", u"/a/b/"},
      {u"", u"a/b/../c", u"a/c"},
      {u"", u"a//b", u"a/b"},
      {u"", u"\\\\srv\\share\\x\\..\\y", u"//srv/share/y"},
      // a path may not leave its base
      {u"C:\\proj", u"..\\..\\x", u"C:/proj/../../x"},
      {u"/proj", u"../../x", u"/proj/../../x"},
      {u"/proj", u"a/../../x", u"/proj/a/../../x"},
      // a rooted path elsewhere stays as it is
      {u"C:\\proj", u"D:\\x", u"D:\\x"},
      {u"/proj", u"/other/x", u"/other/x"},
      {u"/proj", u"/proj/a/../b", u"/proj/b"},
      {u"C:\\proj", u"C:/proj/a/./b", u"C:/proj/a/b"},
      {u"\\\\srv\\share", u"sub\\..\\f", u"//srv/share/f"},
      {u"//srv/share", u"sub/../f", u"//srv/share/f"},
      {u"C:\\proj", u"sub\\.\\f.txt", u"C:/proj/sub/f.txt"},
      {u"/proj/", u"sub/./f.txt", u"/proj/sub/f.txt"},
      {u"proj", u"sub/../f", u"proj/f"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, TPathUtils::CompressRelativePath(c.base, c.path))
        << StringToUTF8(c.base) << " + " << StringToUTF8(c.path);
  // The overload without a base behaves as if the base were empty.
  EXPECT_EQ(u"/a/c", TPathUtils::CompressRelativePath(u"/a/./c"));
}

// A relative name is joined to the folder and resolved, while a rooted one ignores the folder. A
// folder that is empty or does not exist is replaced by the current one, and an empty name stays
// empty. For a network path the share is the root, so "\\srv\share\..\..\f" gives "//srv/share/f".
TEST(PathUtils, ExpandRelativePathComputesWithoutChangingTheCurrentFolder) {
  Testing::TempDir tmp;
  // The case relative to "/sub" needs this folder to exist, or it would fall back to the current
  // folder.
  fs::create_directories(tmp.Path() / "sub");
  const String base = tmp.Text();
  const String before = Cwd();
  struct Case {
    String file, relativeTo, expected;
  } cases[] = {
      {u"a/b.txt", base, base + u"/a/b.txt"},
      {u"a\\b.txt", base, base + u"/a/b.txt"},
      {u"..\\x", base + u"/sub", base + u"/x"},
      {u"./sub/../y", base + u"/", base + u"/y"},
      {u"sub/", base, base + u"/sub/"},
      {u"/abs/./y/../z", base, u"/abs/z"},
      // A name already in its full form comes back as it is; any other is resolved.
      {u"/abs/y", base, u"/abs/y"},
      {u"/abs/y/", base, u"/abs/y/"},
      {u"/", base, u"/"},
      {u"/abs/..y/.z", base, u"/abs/..y/.z"},
      {u"/abs//y", base, u"/abs/y"},
      {u"/abs/y\\z", base, u"/abs/y/z"},
      {u"/abs/y/.", base, u"/abs/y"},
      {u"/..", base, u"/"},
      {u"C:\\a\\..\\b", base, u"C:/b"},
      {u"\\\\srv\\share\\..\\..\\f", base, u"//srv/share/f"},
      {u"x", u"/no/such/folder", before + u"/x"},
      {u"x", u"", before + u"/x"},
      {u"", base, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, TPathUtils::ExpandRelativePath(c.file, c.relativeTo))
        << StringToUTF8(c.file) << " in " << StringToUTF8(c.relativeTo);
    // Fresh for each case: a folder remembered from an earlier case would be used in place of
    // c.relativeTo.
    String folder;
    EXPECT_EQ(c.expected, TPathUtils::ExpandRelativePath(c.file, c.relativeTo, folder))
        << StringToUTF8(c.file) << " in " << StringToUTF8(c.relativeTo) << ", the first of a series";
  }
  EXPECT_EQ(before, Cwd());
}

// A series of names against one folder looks the folder up once, for the first name that needs it.
TEST(PathUtils, ExpandRelativePathOfASeriesLooksTheFolderUpOnce) {
  Testing::TempDir tmp;
  const fs::path sub = tmp.Path() / "sub";
  const String folder = FromUTF8(sub.string());
  // Empty means not looked up yet. The first call that needs the folder fills it in, and later
  // calls reuse it.
  String base;
  EXPECT_EQ(u"/abs/x", TPathUtils::ExpandRelativePath(u"/abs/x", folder, base));
  EXPECT_EQ(u"", TPathUtils::ExpandRelativePath(u"", folder, base));
  EXPECT_EQ(u"", base);  // neither needed it
  // The folder is created only now. Had one of the calls above looked it up, base would already
  // hold the current folder as fallback.
  fs::create_directories(sub);
  EXPECT_EQ(folder + u"/a.cs", TPathUtils::ExpandRelativePath(u"a.cs", folder, base));
  EXPECT_EQ(folder, base);
  // Gone meanwhile, it still serves the series; a single expansion falls back to the current folder.
  fs::remove(sub);
  // The folder no longer exists, so this result can only come from the remembered base.
  EXPECT_EQ(folder + u"/b/c.cs", TPathUtils::ExpandRelativePath(u"b\\c.cs", folder, base));
  EXPECT_EQ(Cwd() + u"/c.cs", TPathUtils::ExpandRelativePath(u"c.cs", folder));
  // A folder that is missing from the start gives the current folder, kept as well.
  String missing;
  EXPECT_EQ(Cwd() + u"/d.cs", TPathUtils::ExpandRelativePath(u"d.cs", folder, missing));
  // The fallback is remembered too, so the names of one series cannot end up in different folders.
  EXPECT_EQ(Cwd(), missing);
}

TEST(PathUtils, ExtractRelativePath) {
  // The base is compared without regard to case or kind of delimiter and then cut off the front.
  // When it does not match, the name comes back whole.
  EXPECT_EQ(u"a.txt", TPathUtils::ExtractRelativePath(u"C:\\Proj\\a.txt", u"c:\\proj\\"));
  EXPECT_EQ(u"C:\\Proj\\a.txt", TPathUtils::ExtractRelativePath(u"C:\\Proj\\a.txt", u"D:\\"));
  EXPECT_EQ(u"a.txt", TPathUtils::ExtractRelativePath(u"/Proj/a.txt", u"/proj/"));
  EXPECT_EQ(u"sub/a.txt", TPathUtils::ExtractRelativePath(u"C:/Proj/sub/a.txt", u"c:\\proj\\"));
  // The name is shorter than the base, so the comparison must not run past its end.
  EXPECT_EQ(u"/x", TPathUtils::ExtractRelativePath(u"/x", u"/longer/base/"));
}

TEST(PathUtils, GetParentDir) {
  struct Case {
    String dir, parent;
  } cases[] = {
      {u"C:\\a\\b\\", u"C:\\a\\"}, {u"C:\\a", u"C:\\"}, {u"/a/b/", u"/a/"}, {u"/a", u"/"},
      {u"/a\\b", u"/a\\"},         {u"a", u"a"},        {u"", u""},         {u"/", u"/"},
  };
  // One trailing delimiter is skipped before the last part is cut off, and the parent keeps its
  // own delimiter: "C:\a\b\" gives "C:\a\". A name without a delimiter and a bare root come back
  // unchanged.
  for (const auto& c : cases) EXPECT_EQ(c.parent, TPathUtils::GetParentDir(c.dir)) << StringToUTF8(c.dir);
}

// The two questions are not opposites, so one cannot replace the other. "C:x" and "\x" are neither
// rooted nor relative, while a name with a double backslash after its first letter is both.
TEST(PathUtils, RootedAndRelative) {
  struct Case {
    String path;
    bool rooted, relative;
  } cases[] = {
      {u"C:\\x", true, false},  {u"C:/x", true, false},       {u"/x", true, false},
      {u"C:x", false, false},   {u"a\\\\b", true, true},      {u"\\\\srv\\s", true, false},
      {u"//srv/s", true, false}, {u"a/b", false, true},       {u"x", false, true},
      {u".\\x", false, true},   {u"./x", false, true},        {u"\\x", false, false},
      {u"[:\\x", true, false},  // the letter range A-z also takes [ \ ] ^ _ `
      {u"", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rooted, TPathUtils::IsPathRooted(c.path)) << StringToUTF8(c.path);
    EXPECT_EQ(c.relative, TPathUtils::IsRelativePath(c.path)) << StringToUTF8(c.path);
  }
}

TEST(PathUtils, DirectoryExists) {
  Testing::TempDir tmp;
  // The path is grown past 300 characters to exceed the classic Windows limit of 260. The parts
  // have 40 characters because a single name on Linux may have at most 255 bytes.
  fs::path deep = tmp.Path();
  while (deep.string().size() <= 300) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  std::ofstream(tmp.Path() / "file.txt") << "x";
  fs::create_directory_symlink(tmp.Path(), tmp.Path() / "link");
  EXPECT_TRUE(TPathUtils::DirectoryExists(tmp.Text()));
  EXPECT_TRUE(TPathUtils::DirectoryExists(FromUTF8(deep.string())));
  // Two things at once: the backslash is taken as a delimiter, and the link is followed to its
  // folder.
  EXPECT_TRUE(TPathUtils::DirectoryExists(tmp.Text() + u"\\link"));
  EXPECT_FALSE(TPathUtils::DirectoryExists(tmp.Text() + u"/file.txt"));
  EXPECT_FALSE(TPathUtils::DirectoryExists(tmp.Text() + u"/missing"));
  EXPECT_FALSE(TPathUtils::DirectoryExists(u""));
}

// What stands under a name, for the three questions the engine asks (links followed).
TEST(PathUtils, FileExistsPathExistsAndRegularFileExists) {
  Testing::TempDir tmp;
  std::ofstream(tmp.Path() / "file.txt") << "x";
  fs::create_directory(tmp.Path() / "folder");
  fs::create_symlink(tmp.Path() / "file.txt", tmp.Path() / "to-file");
  fs::create_symlink(tmp.Path() / "folder", tmp.Path() / "to-folder");
  fs::create_symlink(tmp.Path() / "missing", tmp.Path() / "dangling");
  // A pipe exists and is no folder, yet is no regular file either. It is the one entry that
  // separates FileExists from RegularFileExists.
  ASSERT_EQ(0, ::mkfifo((tmp.Path() / "fifo").c_str(), 0600));
  // On Linux a backslash is an ordinary character, so this creates a single file called
  // "back\slash".
  std::ofstream(tmp.Path() / "back\\slash") << "x";
  const struct {
    const char16_t* name;
    bool file, regular, path;
  } cases[] = {
      {u"/file.txt", true, true, true},      {u"/folder", false, false, true},
      {u"/to-file", true, true, true},       {u"/to-folder", false, false, true},
      {u"/dangling", false, false, false},   {u"/fifo", true, false, true},
      {u"/missing", false, false, false},    {u"/back\\slash", true, true, true},
      {u"\\file.txt", false, false, false},  // a '\' is part of the name, never a delimiter here
  };
  // FileExists accepts whatever is not a folder, and PathExists accepts folders as well. Links are
  // judged by their target, so the dangling one fails all three.
  for (const auto& c : cases) {
    const String name = tmp.Text() + c.name;
    SCOPED_TRACE(StringToUTF8(name));
    EXPECT_EQ(c.file, TPathUtils::FileExists(name));
    EXPECT_EQ(c.regular, TPathUtils::RegularFileExists(name));
    EXPECT_EQ(c.path, TPathUtils::PathExists(name));
  }
  EXPECT_FALSE(TPathUtils::FileExists(u""));
  EXPECT_FALSE(TPathUtils::RegularFileExists(u""));
  EXPECT_FALSE(TPathUtils::PathExists(u""));
}

// A ':' ends a drive in the Windows form and belongs to the name in the Linux one.
TEST(PathUtils, FileNamePartsWithAndWithoutTheDriveColon) {
  using C = TPathUtils::TColon;
  // With EndsDrive the colon delimits like a slash, but it stays in the folder: "/p/a:b.c" splits
  // into "/p/a:" and "b.c". With InName the last slash decides, and an extension may then contain
  // a colon, as ".y:b" does.
  const struct {
    const char16_t* path;
    C colon;
    const char16_t *dir, *filePath, *name, *ext;
  } cases[] = {
      {u"/p/a.b/c.lmp5", C::EndsDrive, u"/p/a.b", u"/p/a.b/", u"c.lmp5", u".lmp5"},
      {u"/p/a.b/c.lmp5", C::InName, u"/p/a.b", u"/p/a.b/", u"c.lmp5", u".lmp5"},
      {u"p\\c.x.lmp5", C::InName, u"p", u"p\\", u"c.x.lmp5", u".lmp5"},
      {u"/p/a.b/c", C::InName, u"/p/a.b", u"/p/a.b/", u"c", u""},
      {u"/c.lmp5", C::InName, u"", u"/", u"c.lmp5", u".lmp5"},
      {u"c.lmp5", C::InName, u"", u"", u"c.lmp5", u".lmp5"},
      {u"/p/a:b.c", C::EndsDrive, u"/p/a:", u"/p/a:", u"b.c", u".c"},
      {u"/p/a:b.c", C::InName, u"/p", u"/p/", u"a:b.c", u".c"},
      {u"/p/x.y:b", C::EndsDrive, u"/p/x.y:", u"/p/x.y:", u"b", u""},
      {u"/p/x.y:b", C::InName, u"/p", u"/p/", u"x.y:b", u".y:b"},
      {u"C:x.txt", C::EndsDrive, u"C:", u"C:", u"x.txt", u".txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.path) + (c.colon == C::InName ? " (colon in name)" : ""));
    // The folder loses its final slash and the file path keeps it. For "/c.lmp5" that leaves an
    // empty folder but the file path "/". In each case file path and name together give the input
    // again.
    EXPECT_EQ(String(c.dir), TPathUtils::ExtractFileDir(c.path, c.colon));
    EXPECT_EQ(String(c.filePath), TPathUtils::ExtractFilePath(c.path, c.colon));
    EXPECT_EQ(String(c.name), TPathUtils::ExtractFileName(c.path, c.colon));
    EXPECT_EQ(String(c.ext), TPathUtils::ExtractFileExt(c.path, c.colon));
  }
}

TEST(PathUtils, ForceDirectoriesMakesTheWholeChain) {
  Testing::TempDir tmp;
  const String deep = tmp.Text() + u"/a/b/c";
  EXPECT_TRUE(TPathUtils::ForceDirectories(deep));
  EXPECT_TRUE(TPathUtils::DirectoryExists(deep));
  EXPECT_TRUE(TPathUtils::ForceDirectories(deep));  // already there
  std::ofstream(tmp.Path() / "file") << "x";
  // A regular file stands in the way here; the failure is reported by the result, not by an
  // exception.
  EXPECT_FALSE(TPathUtils::ForceDirectories(tmp.Text() + u"/file/below"));
}

TEST(PathUtils, SearchPath) {
  Testing::TempDir tmp;
  fs::create_directories(tmp.Path() / "bin");
  // The file is created without execute permission, so the search goes by existence alone.
  std::ofstream(tmp.Path() / "bin" / "tool") << "#!/bin/sh\n";
  const String bin = tmp.Text() + u"/bin";
  // Both outcomes must overwrite the result: a hit with the full name, a miss with an empty text.
  String full = u"stale";
  // The list passed in is separated by ';', and an entry that does not exist is skipped.
  EXPECT_TRUE(TPathUtils::SearchPath(u"/nowhere;" + bin, u"tool", full));
  EXPECT_EQ(bin + u"/tool", full);
  EXPECT_FALSE(TPathUtils::SearchPath(bin, u"missing", full));
  EXPECT_EQ(u"", full);
  // An empty list makes the search use PATH, which is separated by ':'.
  Testing::TScopedEnv env("PATH", "/nowhere:" + tmp.Str() + "/bin");
  EXPECT_TRUE(TPathUtils::SearchPath(u"", u"tool", full));
  EXPECT_EQ(bin + u"/tool", full);
  // A name that already contains its folder is found as well and comes back with forward slashes.
  EXPECT_TRUE(TPathUtils::SearchPath(u"", bin + u"\\tool", full));
  EXPECT_EQ(bin + u"/tool", full);
}

// Points every location at a temporary folder and removes what could leak in from the real environment.
class FolderMap : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"LUMACRON_APPDATA", "LUMACRON_COMMON_APPDATA", "LUMACRON_DOCUMENTS", "XDG_CONFIG_HOME",
                          "XDG_RUNTIME_DIR", "LUMACRON_SYSTEM_FOLDER"})
      env.Unset(v);
    env.Set("HOME", tmp.Str() + "/home").Set("TMPDIR", tmp.Str() + "/tmp");
  }
  Testing::TempDir tmp;
  // Declared after tmp and so destroyed before it: the variables stop pointing into the folder
  // before it goes.
  Testing::TScopedEnv env;
};

TEST_F(FolderMap, SpecialFoldersFollowTheOverrides) {
  const String t = tmp.Text();
  // Without overrides the folders derive from HOME or are fixed. Callers must mind the ending: the
  // application data folder has no trailing slash, the documents and common folders have one.
  EXPECT_EQ(t + u"/home/.config", TPathUtils::GetUserAppDataFolder());
  EXPECT_EQ(t + u"/home/Documents/", TPathUtils::GetMyDocumentsFolder());
  EXPECT_EQ(u"/etc/", TPathUtils::GetCommonAppDataFolder());
  EXPECT_EQ(u"/usr/bin", TPathUtils::GetSysDirectory());
  env.Set("XDG_CONFIG_HOME", tmp.Str() + "/xdg/");
  EXPECT_EQ(t + u"/xdg", TPathUtils::GetUserAppDataFolder());
  // XDG_CONFIG_HOME is still set at this point, so the result shows that LUMACRON_APPDATA takes
  // precedence. The documents folder is given with a slash and the common one without, yet both
  // come back with exactly one.
  env.Set("LUMACRON_APPDATA", tmp.Str() + "/appdata")
      .Set("LUMACRON_DOCUMENTS", tmp.Str() + "/docs/")
      .Set("LUMACRON_COMMON_APPDATA", tmp.Str() + "/common");
  EXPECT_EQ(t + u"/appdata", TPathUtils::GetUserAppDataFolder());
  EXPECT_EQ(t + u"/docs/", TPathUtils::GetMyDocumentsFolder());
  EXPECT_EQ(t + u"/common/", TPathUtils::GetCommonAppDataFolder());
  env.Set("LUMACRON_SYSTEM_FOLDER", tmp.Str() + "/tools");
  EXPECT_EQ(t + u"/tools", TPathUtils::GetSysDirectory());
  EXPECT_EQ(u"/usr/share/", TPathUtils::GetCommonFilesFolder());
  EXPECT_EQ(u"/srv/", TPathUtils::GetCommonDocumentsFolder());
}

TEST_F(FolderMap, FolderFailuresCarryTheirTexts) {
  // HOME was the last source left after SetUp, so neither folder can be derived any more.
  env.Unset("HOME");
  try {
    TPathUtils::GetUserAppDataFolder();
    // FAIL returns from the test, so the second half runs only if the first call raised.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Unable to get Application Data folder path for user : Specified folder does not exist", e.Message());
  }
  try {
    TPathUtils::GetMyDocumentsFolder();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Error getting My Documents folder : Specified folder does not exist", e.Message());
  }
  // A folder number that has no mapping raises instead of giving an empty path.
  EXPECT_THROW(TPathUtils::SHGetFolder(0x7777), Exception);
}

TEST_F(FolderMap, TemporaryPathIsCreatedOrRaises) {
  // SetUp only named this folder; the call itself creates it.
  EXPECT_EQ(tmp.Text() + u"/tmp", TPathUtils::GetTemporaryPath());
  EXPECT_TRUE(fs::is_directory(tmp.Path() / "tmp"));
  std::ofstream(tmp.Path() / "plain") << "x";
  // "plain" is a file, so no folder can be made below it. The message shows the path without its
  // trailing slash.
  env.Set("TMPDIR", tmp.Str() + "/plain/sub/");
  try {
    TPathUtils::GetTemporaryPath();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Unable to find/create temporary path: " + tmp.Text() + u"/plain/sub", e.Message());
  }
}

TEST_F(FolderMap, PrivateFoldersBelongToTheUser) {
  const String folder = TPathUtils::GetUserTempFolder();
  // The effective user id is part of the name, which keeps users who share one temporary folder
  // apart.
  EXPECT_EQ(tmp.Text() + u"/tmp/lumacron-" + IntToStr(geteuid()), folder);
  struct stat st{};
  ASSERT_EQ(0, stat(ToUTF8(folder).c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // Opens the existing folder to everybody; the next call must narrow it to its owner again and
  // not just accept it as found.
  chmod(ToUTF8(folder).c_str(), 0777);
  TPathUtils::GetUserTempFolder();
  ASSERT_EQ(0, stat(ToUTF8(folder).c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // Without XDG_RUNTIME_DIR the runtime folder is the private temporary one. With it, the name
  // needs no user id.
  EXPECT_EQ(folder, TPathUtils::GetUserRuntimeFolder());
  env.Set("XDG_RUNTIME_DIR", tmp.Str() + "/run");
  fs::create_directories(tmp.Path() / "run");
  EXPECT_EQ(tmp.Text() + u"/run/lumacron", TPathUtils::GetUserRuntimeFolder());

  // A name planted in advance (here a link to someone else's folder) is refused.
  fs::remove_all(fs::path(ToUTF8(folder)));
  fs::create_directories(tmp.Path() / "elsewhere");
  // The link's target belongs to the same user here, so it is the link itself that leads to the
  // refusal.
  fs::create_directory_symlink(tmp.Path() / "elsewhere", fs::path(ToUTF8(folder)));
  EXPECT_THROW(TPathUtils::GetUserTempFolder(), EInOutError);
}

TEST(PathUtils, ProgramFolderHoldsTheEngineLibrary) {
  const String app = TPathUtils::GetAppPath();
  ASSERT_FALSE(app.empty());
  // Callers append file names directly, as the next check does, so the trailing slash is part of
  // the result.
  EXPECT_EQ(u'/', app.back());
  EXPECT_TRUE(fs::exists(fs::path(ToUTF8(app)) / "libKestrix.Core.so"));
  EXPECT_EQ(u"/x/y", TPathUtils::GetShortPath(u"/x/y"));
}

TEST_F(FolderMap, RegisteredApplicationPath) {
  // The registration is read from the HKEY_LOCAL_MACHINE store, which lies below this folder.
  // Without the override it would be sought under /etc.
  env.Set("LUMACRON_COMMON_APPDATA", tmp.Str() + "/common");
  EXPECT_EQ(u"", TPathUtils::GetAppPathForApplication(u"tool.exe"));
  // The path ends in a backslash, so the value name is empty: the program's location is the
  // unnamed value of the key "tool.exe".
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE,
                           u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tool.exe\\", u"/opt/tool/tool"));
  EXPECT_EQ(u"/opt/tool/tool", TPathUtils::GetAppPathForApplication(u"TOOL.EXE"));
}

}  // namespace
}  // namespace Kestrix
