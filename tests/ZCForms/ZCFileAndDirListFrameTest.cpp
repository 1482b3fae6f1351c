/*
 * Exercises the list frame without a user interface: a fake chooser answers the dialogs from
 * queues the test fills, and the frame turns those answers into entries of Items. A test sets the
 * chooser, queues answers, calls an add or edit method and then compares Items with what should
 * remain. The chooser also keeps what it was asked in Prompts, so titles and starting values can
 * be checked by position.
 */
#include <gtest/gtest.h>

#include <deque>

#include "TestSupport.h"
#include "ZCFileAndDirListFrame.h"

namespace ZCForms {
namespace {

using namespace Kestrix;
using Kestrix::Testing::MessageOf;
using V = std::vector<String>;

// Answers from queues, as a user would; an empty queue cancels.
struct TListFrameChooser : IFilesAndDirChooser {
  std::deque<V> Files;
  std::deque<String> Folders, Inputs;
  V Prompts;
  bool ChooseFiles(const String&, bool, std::vector<String>& files) override {
    if (Files.empty()) return false;
    files = Files.front();
    Files.pop_front();
    return true;
  }
  bool ChooseFolder(IZCAction*, const String& title, String& folder) override {
    Prompts.push_back(title);
    if (Folders.empty()) return false;
    folder = Folders.front();
    Folders.pop_front();
    return true;
  }
  bool InputQuery(const String& caption, const String& prompt, String& value) override {
    // Records the starting value before it is overwritten with the answer, so a test can see what
    // the frame proposed.
    Prompts.push_back(caption + u"|" + prompt + u"|" + value);
    if (Inputs.empty()) return false;
    value = Inputs.front();
    Inputs.pop_front();
    return true;
  }
};

// Refuses names holding "*" without a folder before them, and upper-cases what it accepts.
class TCheckingFrame : public TFilesAndDirListFrame {
 public:
  bool CheckFileName(String& name) override {
    if (name.rfind(u"*", 0) == 0) return false;
    for (Char& c : name) c = (c >= u'a' && c <= u'z') ? Char(c - 32) : c;
    return true;
  }
};

TEST(ZCFileAndDirListFrameTest, MenuFollowsTheAllowFlags) {
  Ref<TFilesAndDirListFrame> frame = Make<TFilesAndDirListFrame>();
  EXPECT_EQ(frame->PageName(), u"Unknown");
  EXPECT_EQ(frame->AddMenu().FilesCaption, u"Files...");
  frame->FAllowFiles = false;
  frame->SetFileMultiSel(false);
  const TFilesAndDirMenu menu = frame->AddMenu();
  EXPECT_FALSE(menu.Files);
  EXPECT_TRUE(menu.Folder);
  EXPECT_TRUE(menu.Other);
  EXPECT_EQ(menu.FilesCaption, u"File...");
  frame->SetupDialog(u"Job Files", u"*.rcj", u"*.txt");
  EXPECT_EQ(frame->Heading(), u"Job Files");
  EXPECT_EQ(frame->FDefaultOtherWildCard, u"*.rcj");
}

TEST(ZCFileAndDirListFrameTest, AddsAreDeduplicatedAndChecked) {
  // Declared before the frame, which is given its address, so that it is destroyed after the
  // frame.
  TListFrameChooser chooser;
  Ref<TCheckingFrame> frame = Make<TCheckingFrame>();
  frame->SetChooser(&chooser);
  chooser.Files = {{u"/a.txt", u"/b.txt"}, {u"/a.txt", u"/c.txt"}};
  frame->AddFiles();
  frame->AddFiles();
  // The second answer's "/a.txt" becomes "/A.TXT", which is already listed, so only "/C.TXT" is
  // added.
  EXPECT_EQ(frame->Items, (V{u"/A.TXT", u"/B.TXT", u"/C.TXT"}));

  chooser.Folders = {u"/data", u"/data/"};
  frame->AddFolder();
  frame->AddFolder();
  EXPECT_EQ(frame->Items.size(), 4u);
  EXPECT_EQ(frame->Items[3], u"/DATA/*.*");
  EXPECT_EQ(chooser.Prompts[0], u"Select a folder");

  // The first answer is refused by CheckFileName and the empty one adds nothing, so only the third
  // reaches the list.
  chooser.Inputs = {u"*.bak", u"", u"x?.log"};
  frame->AddOther();
  frame->AddOther();
  frame->AddOther();
  EXPECT_EQ(frame->Items.back(), u"X?.LOG");
  EXPECT_EQ(frame->Items.size(), 5u);
  EXPECT_EQ(chooser.Prompts[2], u"Other Filespec|Filespec:|*.*");
}

TEST(ZCFileAndDirListFrameTest, EditAndDelete) {
  TListFrameChooser chooser;
  Ref<TFilesAndDirListFrame> frame = Make<TFilesAndDirListFrame>();
  frame->SetChooser(&chooser);
  frame->Items = {u"a", u"b", u"c", u"d"};
  frame->ItemIndex = 0;
  chooser.Inputs = {u"a2", u""};
  frame->Edit();
  // An edited entry moves to the end and stays selected: "a" at 0 comes back as "a2" at 3.
  EXPECT_EQ(frame->Items, (V{u"b", u"c", u"d", u"a2"}));
  EXPECT_EQ(frame->ItemIndex, 3);
  EXPECT_EQ(chooser.Prompts.back(), u"Edit value|New value:|a");
  frame->ItemIndex = 0;
  // An empty answer removes the entry, here "b", whereas a cancelled dialog leaves it.
  frame->Edit();
  EXPECT_EQ(frame->Items, (V{u"c", u"d", u"a2"}));
  frame->Edit();  // cancelled: nothing changes
  EXPECT_EQ(frame->Items.size(), 3u);

  // The flags run parallel to Items: positions 0 and 2 go, and "d" between them stays.
  frame->Selected = {true, false, true};
  frame->Delete();
  EXPECT_EQ(frame->Items, V{u"d"});
}

TEST(ZCFileAndDirListFrameTest, WithoutAChooserAddAndEditRaise) {
  Ref<TFilesAndDirListFrame> frame = Make<TFilesAndDirListFrame>();
  frame->Items = {u"a"};
  frame->ItemIndex = 0;
  EXPECT_EQ(MessageOf([&] { frame->AddFiles(); }),
            u"AddFiles: file and folder dialogs need an IDE host, and this host has none");
  EXPECT_NE(MessageOf([&] { frame->AddFolder(); }).find(u"AddFolder: "), String::npos);
  EXPECT_NE(MessageOf([&] { frame->AddOther(); }).find(u"AddOther: "), String::npos);
  EXPECT_NE(MessageOf([&] { frame->Edit(); }).find(u"Edit: "), String::npos);
  // The failed calls must leave the list as it was.
  EXPECT_EQ(frame->Items, V{u"a"});
}

}  // namespace
}  // namespace ZCForms
