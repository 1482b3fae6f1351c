/*
 * Tests the small editors behind the option check list, the file list, the file or folder choice
 * and the variable editor. They run without an IDE host, so the state objects are used directly,
 * while the functions that would open a dialog must raise one shared text. The variable editor
 * differs: it calls a global hook and does nothing when none is set.
 */
#include <gtest/gtest.h>

#include "RTL/Classes.h"
#include "TestSupport.h"
#include "ZCCheckListForm.h"
#include "ZCFileListEdit.h"
#include "ZCSelectDirOrFile.h"
#include "ZCVariableEditor.h"

namespace ZCForms {
namespace {

using namespace Kestrix;
using Kestrix::Testing::MessageOf;
using Kestrix::Testing::TScopedHook;
using V = std::vector<String>;

V CheckListLines(const TStrings& list) {
  V out;
  for (Integer i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

class ZCCheckListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each line is a name, a caption and the default state: "a=Option A|1" is a checked box with
    // the text "Option A".
    FList.Add(u"a=Option A|1");
    FList.Add(u"b=Option B|0");
    FList.Add(u"c=Option C|0");
  }
  TStringList FList;
};

TEST_F(ZCCheckListTest, UnchangedBoxesReportNothing) {
  TZCCheckListDialog dialog(u"Options", 12, nullptr, FList);
  ASSERT_EQ(dialog.Boxes.size(), 3u);
  EXPECT_EQ(dialog.Boxes[0].Text, u"Option A");
  EXPECT_TRUE(dialog.Boxes[0].Checked);
  EXPECT_FALSE(dialog.Boxes[1].Checked);
  TStringList changes;
  // GetChanges must clear the list it is given; this line would otherwise survive as a change.
  changes.Add(u"stale=1");
  dialog.GetChanges(&changes);
  EXPECT_EQ(changes.Count(), 0);
  EXPECT_EQ(dialog.Caption(), u"Options");
  EXPECT_EQ(dialog.HelpContext(), 12);
}

TEST_F(ZCCheckListTest, ChangesApplyInvertAndReportInTheDefaultsOrder) {
  TStringList changes;
  // A name that is not in the list is ignored. Box a starts checked, so its inversion gives "a=0",
  // and it is reported before c because the order is that of the list, not of these changes.
  changes.Add(u"c=1");
  changes.Add(u"unknown=1");
  changes.Add(u"a=maybe");  // no Boolean: inverts
  TZCCheckListDialog dialog(u"", 0, &changes, FList);
  TStringList result;
  dialog.GetChanges(&result);
  EXPECT_EQ(CheckListLines(result), (V{u"a=0", u"c=1"}));
  TStringList list;
  dialog.GetList(&list);
  EXPECT_EQ(CheckListLines(list), (V{u"a=Option A|0", u"b=Option B|0", u"c=Option C|1"}));
  // Puts the boxes back to the states in FList, not to those after the changes, so nothing differs
  // any more.
  dialog.Defaults();
  dialog.GetChanges(&result);
  EXPECT_EQ(result.Count(), 0);
}

TEST(ZCFileListEditTest, ChosenFilesAndAccept) {
  TFileListEditor editor;
  EXPECT_EQ(editor.Title, u"File List");
  editor.SetChosenFiles({u"/a b.txt"});
  EXPECT_EQ(editor.EditText, u"/a b.txt");
  editor.Accept();
  editor.SetChosenFiles({u"/x.txt", u"/a b.txt"});
  // A name with a space is quoted only when several are joined by commas; a single name goes in as
  // it is.
  EXPECT_EQ(editor.EditText, u"/x.txt,\"/a b.txt\"");
  editor.Accept();
  editor.EditText = u"/l1\r\n/l2";
  editor.Accept();
  // Accept splits the edit text at commas and line breaks and appends: one, two and two names make
  // five. The repeated "/a b.txt" is kept.
  EXPECT_EQ(editor.Lines, (V{u"/a b.txt", u"/x.txt", u"/a b.txt", u"/l1", u"/l2"}));
  EXPECT_EQ(editor.Hint(u"%X%").Text, u"%X%");
}

TEST(ZCSmallEditorsTest, DialogsRaiseTheSharedText) {
  String selection = u"/keep";
  EXPECT_EQ(MessageOf([&] { SelectFileOrDirectory(u"Pick", selection, u""); }),
            u"SelectFileOrDirectory: file and folder dialogs need an IDE host, and this host has none");
  // The caller's selection must survive the failed call.
  EXPECT_EQ(selection, u"/keep");
  TStringList list, changes;
  EXPECT_EQ(MessageOf([&] { DisplayCheckListForm(nullptr, u"", 0, &changes, list); }),
            u"DisplayCheckListForm: file and folder dialogs need an IDE host, and this host has none");
  TFileListEditor editor;
  EXPECT_EQ(MessageOf([&] { editor.Browse(); }),
            u"Browse: file and folder dialogs need an IDE host, and this host has none");
}

TEST(ZCVariableEditorTest, CallsTheHostHookOnce) {
  ShowVariableEditor();  // no host: nothing happens
  int calls = 0;
  {
    // The hook is set only within this block. Its end puts the empty one back, so the call after
    // it leaves the count at 1.
    TScopedHook<std::function<void()>> hook(VariableEditorHook, [&] { ++calls; });
    ShowVariableEditor();
  }
  EXPECT_EQ(calls, 1);
  ShowVariableEditor();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ZCForms
