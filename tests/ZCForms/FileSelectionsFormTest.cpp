/*
 * Tests the state behind the file selections form without showing a form. The tests set the
 * editor's edit fields, call the methods that stand for its buttons, and then read the rows, the
 * editor's selection list and the returned message. The Can methods tell whether a button would be
 * enabled for the present edits and rows. Initialise gives the editor a copy of the caller's list,
 * and Show returns the last path that Ok stored. Files live in temporary folders, and the
 * last-path test also moves the settings there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "FileSelections.h"
#include "FileSelectionsForm.h"
#include "TestSupport.h"

namespace ZCForms {
namespace {

using namespace Kestrix;
using Kestrix::Testing::MessageOf;
using Kestrix::Testing::TempDir;
namespace fs = std::filesystem;

// A drive or a server with its share comes off, and slashes turn into backslashes. A path without
// a root has nothing to keep: "rel/dir" gives an empty text.
TEST(FileSelectionsFormTest, PathWithoutDrive) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"C:\\Data\\x", u"\\Data\\x"}, {u"\\\\server\\share\\dir", u"\\dir"}, {u"\\\\server\\share", u""},
      {u"/home/u/docs", u"\\home\\u\\docs"}, {u"rel/dir", u""},          {u"", u""}};
  for (const auto& [path, expected] : cases) EXPECT_EQ(PathWithoutDrive(path), expected) << StringToUTF8(path);
}

// An empty reason means the destination is accepted, and an empty destination is. The leading
// backslash is required; after it the listed characters are refused, the forward slash among them.
TEST(FileSelectionsFormTest, DestinationCheck) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"", u""},
      {u"\\Docs", u""},
      {u"Docs", u"The destination must start with a \"\\\""},
      {u"\\a/b", u"The destination directory can't contain the following characters:  / : * ? \" < > |"},
      {u"\\a|b", u"The destination directory can't contain the following characters:  / : * ? \" < > |"}};
  for (const auto& [destination, reason] : cases) {
    String d = destination;
    EXPECT_EQ(CheckSelectionDestination(d), reason) << StringToUTF8(destination);
  }
}

TEST(FileSelectionsFormTest, AddFromTheEdits) {
  TFileSelectionsEditor editor;
  editor.ChooseTreeFolder(u"/data");
  EXPECT_TRUE(editor.CanAdd({}));
  EXPECT_EQ(editor.AddFromEdits().Text, u"");
  // The same folder, mask and destination are already in the list, so Add is off, and calling it
  // all the same leaves the count at 1.
  EXPECT_FALSE(editor.CanAdd({}));
  editor.AddFromEdits();
  EXPECT_EQ(editor.Selections().GetSelectionCount(), 1);
  // The destination is part of what makes a selection distinct, so the same folder can be added
  // again under another one.
  editor.Destination = u"\\Other";
  editor.AddFromEdits();
  ASSERT_EQ(editor.Rows.size(), 2u);
  EXPECT_EQ(editor.Rows[1].Selection, u"/data <*.*>");
  // Only the row just added stays selected; adding clears the earlier selection.
  EXPECT_TRUE(editor.Rows[1].Selected);
  EXPECT_FALSE(editor.Rows[0].Selected);

  editor.Destination = u"Docs";
  const TFormsMessage refused = editor.AddFromEdits();
  EXPECT_TRUE(refused.IsError);
  EXPECT_EQ(refused.Text, u"Unable to add/modify selection: \r\n\r\nThe destination must start with a \"\\\"");
  // A refused destination leaves the list as it was, with the two selections from before.
  EXPECT_EQ(editor.Selections().GetSelectionCount(), 2);
  EXPECT_FALSE(editor.CanAdd({false, true}));
}

TEST(FileSelectionsFormTest, ShellItemsWithAndWithoutCtrl) {
  TempDir dir;
  fs::create_directories(dir.Path() / "tree" / "sub");
  std::ofstream(dir.Path() / "tree" / "big.bin") << std::string(3000, 'x');
  std::ofstream(dir.Path() / "tree" / "sub" / "small.txt") << "x";
  const String tree = dir.Text() + u"/tree";
  String treeDestination = PathWithoutDrive(tree) + u"\\";

  TFileSelectionsEditor all;
  // The first flag replaces a folder by the files below it, here two. With the second flag as
  // well, only the files directly in the folder are taken.
  all.AddShellItems({{tree, true, u""}}, true, false);
  ASSERT_EQ(all.Selections().GetSelectionCount(), 2);
  TFileSelection* big = all.Selections().GetSelectionAtIndex(0);
  EXPECT_EQ(big->FPath, tree + u"/big.bin");
  EXPECT_FALSE(big->FIsFolder);
  // Sizes are whole kilobytes rounded down: 3000 / 1024 is 2.9 and gives 2KB, while the single
  // byte of small.txt gives 0KB.
  EXPECT_EQ(big->FSize, u"2KB");
  EXPECT_EQ(big->FDestination, treeDestination);
  EXPECT_EQ(all.Selections().GetSelectionAtIndex(1)->FSize, u"0KB");
  // A file found in a subfolder keeps that subfolder in its destination, so the tree is rebuilt
  // there.
  EXPECT_EQ(all.Selections().GetSelectionAtIndex(1)->FDestination, treeDestination + u"sub\\");

  TFileSelectionsEditor flat;
  flat.AddShellItems({{tree, true, u""}}, true, true);
  // big.bin alone; small.txt lies one level down.
  EXPECT_EQ(flat.Selections().GetSelectionCount(), 1);

  TFileSelectionsEditor plain;
  // Without the first flag a folder stays one recursive selection. The archive is passed in as a
  // folder too but is taken as a file, whatever the case of its extension, and it keeps the size
  // text it came with.
  plain.AddShellItems({{tree, true, u""}, {dir.Text() + u"/a.ZIP", true, u"4 KB"}}, false, false);
  ASSERT_EQ(plain.Selections().GetSelectionCount(), 2);
  TFileSelection* folder = plain.Selections().GetSelectionAtIndex(0);
  EXPECT_TRUE(folder->FIsFolder);
  EXPECT_TRUE(folder->FRecurse);
  EXPECT_EQ(folder->FDestination, PathWithoutDrive(tree));
  TFileSelection* zip = plain.Selections().GetSelectionAtIndex(1);
  EXPECT_FALSE(zip->FIsFolder);
  EXPECT_EQ(zip->FDestination, u"\\");
  EXPECT_EQ(zip->FSize, u"4 KB");
}

TEST(FileSelectionsFormTest, RowsUpdateAndRemove) {
  TFileSelectionList list;
  // The fields are kind, size, path, pattern, recurse, destination and whether the pattern is a
  // regular expression.
  list.AddSelection(uR"("FOLDER","","/d","*.txt","YES","\A","NO")");
  list.AddSelection(uR"("FILE","1KB","/f","","NO","\","NO")");
  TFileSelectionsEditor editor;
  editor.Initialise(&list);
  EXPECT_EQ(editor.Show(), u"");
  ASSERT_EQ(editor.Rows.size(), 2u);
  EXPECT_TRUE(editor.Rows[0].Selected);
  EXPECT_EQ(editor.Rows[0].Recurse, u"Yes");
  // Recursion means nothing for a file, so its row shows no word at all, not "No".
  EXPECT_EQ(editor.Rows[1].Recurse, u"");

  editor.ClickRow(0);
  EXPECT_EQ(editor.FileSpec, u"*.txt");
  EXPECT_TRUE(editor.FileSpecEnabled);
  // Clicking copies the row into the edits, so there is nothing to update until an edit differs
  // from it. After Update the two are equal again.
  EXPECT_FALSE(editor.CanUpdate({}));
  EXPECT_TRUE(editor.CanRemove({}));
  EXPECT_FALSE(editor.CanRemove({true, false}));
  editor.Recurse = false;
  EXPECT_TRUE(editor.CanUpdate({}));
  editor.Update();
  EXPECT_EQ(editor.Rows[0].Recurse, u"No");
  EXPECT_FALSE(editor.Selections().GetSelectionAtIndex(0)->FRecurse);
  EXPECT_FALSE(editor.CanUpdate({}));

  // Row 0 is still selected from the click, so Remove takes both rows and leaves nothing to save.
  editor.Rows[1].Selected = true;
  editor.Remove();
  EXPECT_EQ(editor.Selections().GetSelectionCount(), 0);
  EXPECT_TRUE(editor.Rows.empty());
  EXPECT_FALSE(editor.CanSave());
  // The caller's list is untouched.
  EXPECT_EQ(list.GetSelectionCount(), 2);
  // Still true although Update set the editor's selection to false: the editor works on copies of
  // the selections, not on the caller's objects.
  EXPECT_TRUE(list.GetSelectionAtIndex(0)->FRecurse);
}

TEST(FileSelectionsFormTest, LoadAndSave) {
  TempDir dir;
  const String good = FromUTF8((dir.Path() / "good.txt").string());
  const String bad = FromUTF8((dir.Path() / "bad.txt").string());
  TFileSelectionsEditor editor;
  editor.ChooseTreeFolder(u"/data");
  editor.AddFromEdits();
  EXPECT_TRUE(editor.CanSave());
  EXPECT_EQ(editor.Save(good).Text, u"Selections Saved.");
  std::ofstream(dir.Path() / "bad.txt") << "nonsense\n";

  TFileSelectionsEditor other;
  // A bad line comes back as an error message, not as an exception, and the same editor can load a
  // good file afterwards.
  const TFormsMessage failed = other.Load(bad);
  EXPECT_TRUE(failed.IsError);
  EXPECT_EQ(failed.Text, u"Error loading selections: Invalid data, expecting 7 strings: \"nonsense\"");
  const TFormsMessage loaded = other.Load(good);
  EXPECT_FALSE(loaded.IsError);
  EXPECT_EQ(loaded.Text, u"Selections Loaded.");
  ASSERT_EQ(other.Rows.size(), 1u);
  EXPECT_EQ(other.Rows[0].Selection, u"/data <*.*>");
}

TEST(FileSelectionsFormTest, LastPathRoundTrips) {
  TempDir home;
  // Moves the settings into the temporary folder, so the real user's last path is neither read nor
  // overwritten. Declared after home, it is undone before that folder is removed.
  Testing::TScopedEnv env("LUMACRON_APPDATA", home.Str());
  TFileSelectionsEditor editor;
  EXPECT_EQ(editor.Show(), u"");
  editor.Ok(u"/data/last");
  // A second editor shares no state with the first, so it can know the path only from the stored
  // settings.
  TFileSelectionsEditor again;
  EXPECT_EQ(again.Show(), u"/data/last");
  String stored;
  EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, u"Software\\Kestrix\\Zelcor\\8.0\\Options\\CDBurner\\LastPath", stored));
}

TEST(FileSelectionsFormTest, TheDialogRaises) {
  std::unique_ptr<TFileSelectionList> list = std::make_unique<TFileSelectionList>();
  TFileSelectionList* before = list.get();
  EXPECT_EQ(MessageOf([&] { EditFileSelections(list); }),
            u"EditFileSelections: file and folder dialogs need an IDE host, and this host has none");
  // The same pointer shows that the call raised before it replaced the caller's list.
  EXPECT_EQ(list.get(), before);
}

}  // namespace
}  // namespace ZCForms
