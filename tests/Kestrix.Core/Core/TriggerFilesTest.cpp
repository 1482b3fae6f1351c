/*
 * Checks the list of changed files that a build trigger supplies. It is filled from a trigger file
 * in XML or from the change sets of a build context, and both ways produce the same kind of entry,
 * which the tests compare mostly through ToString: name, action, user and comment joined by bars.
 * Further tests reach the list through script dispatch, check that the process-wide list is a
 * single object, and read it while it is being loaded again.
 */
#include "Core/Kestrix.Core.TriggerFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Core/Kestrix.Core.AmbrelContextImpl.h"
#include "Kestrix.Core/Libraries/ScriptDispatch/DispatchTestSupport.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::Call;

// The first entry has escaped characters and two Version values, the second has no values at all,
// so the tests see decoding, the choice among repeated values and empty fields.
const char* const kTriggerFile = R"(<?xml version="1.0" encoding="utf-8"?>
<TriggerOutput TriggerName="Nightly">
  <ArrayOfModifications>
    <FileModificationItem name="src/a&amp;b.cpp">
      <values>
        <value type="Comment">fix &lt;it&gt;</value>
        <value type="Version">42</value>
        <value type="User">carol</value>
        <value type="Action">Modified</value>
        <value type="Version">43</value>
      </values>
    </FileModificationItem>
    <FileModificationItem name="docs/readme.txt"><values/></FileModificationItem>
  </ArrayOfModifications>
</TriggerOutput>
)";

class TriggerFilesTest : public ::testing::Test {
 protected:
  // Stores the text in the temporary directory and returns the full path as the String that the
  // loaders take.
  String Write(const std::string& name, const std::string& text) {
    const auto file = FDir.Path() / name;
    Testing::WriteFileBytes(file, text);
    return FromUTF8(file.string());
  }
  Testing::TempDir FDir;
  Ref<TZCTriggerFiles> FList = Make<TZCTriggerFiles>();
};

TEST_F(TriggerFilesTest, LoadsTheTriggerFile) {
  const String file = Write("trigger.xml", kTriggerFile);
  ASSERT_TRUE(FList->LoadFromFile(file));
  EXPECT_EQ(FList->GetCount(), 2);
  EXPECT_EQ(FList->GetFileName(), file);
  EXPECT_EQ(FList->GetTriggerName(), u"Nightly");
  Ref<IZCTriggerFileInfo> first = FList->GetItem(0);
  EXPECT_EQ(first->GetFileName(), u"src/a&b.cpp");
  EXPECT_EQ(first->GetVersion(), u"42");  // the first value of its type
  EXPECT_EQ(first->ToString(), u"src/a&b.cpp|Modified|carol|fix <it>");
  // An entry without values keeps its three bars, and every entry ends with CR LF, the last one
  // included.
  EXPECT_EQ(FList->ToString(), u"src/a&b.cpp|Modified|carol|fix <it>\r\ndocs/readme.txt|||\r\n");
  EXPECT_FALSE(FList->GetItem(-1));
  EXPECT_FALSE(FList->GetItem(2));

  // Golden entry texts: a full entry, and one with only a file name.
  EXPECT_EQ(first->ToXMLString(),
            u"<FileModificationItem name=\"src/a&amp;b.cpp\"><values><value type=\"Version\">42</value>"
            u"<value type=\"Action\">Modified</value><value type=\"User\">carol</value>"
            u"<value type=\"Comment\">fix &lt;it&gt;</value></values></FileModificationItem>");
  EXPECT_EQ(FList->GetItem(1)->ToXMLString(),
            u"<FileModificationItem name=\"docs/readme.txt\"><values></values></FileModificationItem>");

  // Without a TriggerName the former one stays; a missing file changes nothing; no XML empties the list.
  ASSERT_TRUE(FList->LoadFromFile(Write("plain.xml", "<TriggerOutput><ArrayOfModifications/></TriggerOutput>")));
  EXPECT_EQ(FList->GetTriggerName(), u"Nightly");
  // This entry gives the two failures something to act on: after the missing file the count is
  // still 1, after the unreadable one it is 0.
  FList->Add(u"x", u"1", u"u", u"Added", u"c");
  EXPECT_FALSE(FList->LoadFromFile(FDir.Text() + u"/missing.xml"));
  EXPECT_EQ(FList->GetCount(), 1);
  EXPECT_FALSE(FList->LoadFromFile(Write("bad.xml", "not <xml")));
  EXPECT_EQ(FList->GetCount(), 0);
}

TEST_F(TriggerFilesTest, ScriptMembers) {
  ASSERT_TRUE(FList->LoadFromFile(Write("trigger.xml", kTriggerFile)));
  IDispatch* d = FList.get();
  // Script names are matched without regard to case, here and for USERNAME below.
  EXPECT_EQ(Call(d, u"count", {}), Variant(2));
  EXPECT_EQ(Call(d, u"TriggerName", {}), Variant(u"Nightly"));
  Variant item = Call(d, u"Item", {Variant(0)});
  Ref<IDispatch> entry = Supports<IDispatch>(item.AsInterface());
  ASSERT_TRUE(entry);
  EXPECT_EQ(Call(entry.get(), u"USERNAME", {}), Variant(u"carol"));
  // To a script, an index out of range gives an empty Variant where GetItem gives a null
  // reference.
  EXPECT_TRUE(VarIsEmpty(Call(d, u"Item", {Variant(-1)})));
  EXPECT_TRUE(VarIsEmpty(Call(d, u"Item", {Variant(2)})));
  EXPECT_TRUE(FList->IsMethod(100));
  EXPECT_FALSE(FList->IsMethod(101));
}

// Each file of a change set becomes an entry of its own, while comment, user and version come from
// the change set around it. So src/a.cpp and src/b.cpp both carry carol and first.
TEST_F(TriggerFilesTest, LoadsTheBuildServersChangeSets) {
  const std::string context = R"(<context context-major-version="2"><build><id>1</id><build-number>1</build-number><version>1.2.3.4</version><started-at>2026-03-04 05:06:07</started-at>
    <project><id>p1</id><name>E</name><slug>e</slug></project><changesets>
    <changeset><repo-changeset-id>abc</repo-changeset-id><comment><![CDATA[first]]></comment><created>2026-03-03 10:00:00</created>
      <files><file><relative-path-to-file>src/a.cpp</relative-path-to-file><changeset-id>abc</changeset-id><action-name>Modified</action-name><date>2026-03-03 09:59:58</date></file>
             <file><relative-path-to-file>src/b.cpp</relative-path-to-file><action-name>Added</action-name><date>2026-03-03 09:59:58</date></file></files>
      <issues></issues><branch><name>main</name><display-name>Main</display-name></branch><repository><name>r</name></repository><changeset-user><name>carol</name><fullname></fullname></changeset-user></changeset>
    <changeset><repo-changeset-id>def</repo-changeset-id><comment><![CDATA[second]]></comment><created>2026-03-03 11:00:00</created>
      <files><file><relative-path-to-file>c.txt</relative-path-to-file><action-name>Deleted</action-name><date>2026-03-03 09:59:58</date></file></files>
      <issues></issues><branch><name>main</name><display-name>Main</display-name></branch><repository><name>r</name></repository><changeset-user><name>dan</name><fullname>Dan D</fullname></changeset-user></changeset>
  </changesets></build></context>)";
  Ref<TZCAmbrelContext> c = Make<TZCAmbrelContext>();
  ASSERT_TRUE(c->LoadFromFile(Write("context.xml", context)));
  EXPECT_FALSE(FList->LoadFromAmbrelContext(nullptr));
  ASSERT_TRUE(FList->LoadFromAmbrelContext(c.get()));
  // The full name is preferred when there is one, as with Dan D. The first change set has an empty
  // one, so its entries fall back to the plain name carol.
  EXPECT_EQ(FList->ToString(), u"src/a.cpp|Modified|carol|first\r\nsrc/b.cpp|Added|carol|first\r\nc.txt|Deleted|Dan D|second\r\n");
  // This file has no changeset-id of its own, so the version is the repo-changeset-id of its
  // change set.
  EXPECT_EQ(FList->GetItem(2)->GetVersion(), u"def");
}

TEST_F(TriggerFilesTest, TheProcessWideListIsOne) {
  EXPECT_EQ(Core::TriggerFiles::TriggerFiles().get(), Core::TriggerFiles::TriggerFiles().get());
}

TEST(TriggerFilesConcurrency, ReadersDuringLoads) {
  Testing::TempDir dir;
  Testing::WriteFileBytes(dir.Path() / "t.xml", kTriggerFile);
  const String file = FromUTF8((dir.Path() / "t.xml").string());
  Ref<TZCTriggerFiles> list = Make<TZCTriggerFiles>();
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      // A load can shorten the list between GetCount and GetItem. The index may then be out of
      // range, which is why the item is tested for null before it is used.
      for (Integer i = 0; i < list->GetCount(); ++i)
        if (Ref<IZCTriggerFileInfo> item = list->GetItem(i)) (void)item->ToString();
      (void)list->ToString();
    }
  });
  // Each load replaces the two entries and drops the extra one, so the count ends at 2 + 1 = 3
  // however often the loop runs.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(list->LoadFromFile(file));
    list->Add(u"extra", u"", u"", u"", u"");
  }
  // Must be set before the join, as the reader loops until it sees the flag.
  done = true;
  reader.join();
  EXPECT_EQ(list->GetCount(), 3);
}

}  // namespace
}  // namespace Kestrix
