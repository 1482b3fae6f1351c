/*
 * Checks the path editor's logic apart from its form: splitting and joining a separated list, the
 * model that edits its entries, and the hints that show an entry expanded. The model test is one
 * running sequence, in which each step starts from the entries, selection and edit text the step
 * before left behind. A small fake expander stands in for real variables, and the form itself is
 * only expected to raise.
 */
#include <gtest/gtest.h>

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/SysUtils.h"
#include "TestSupport.h"
#include "ZCPathEditor.h"

namespace ZCForms {
namespace {

using namespace Kestrix;
using Kestrix::Testing::MessageOf;
using V = std::vector<String>;

// "%X%" expands to "x1"; a text holding "bad" raises.
class TPathEditExpand : public TInterfacedObject, public virtual IStringExpand {
 public:
  String ExpandString(const String& text, bool) override {
    if (text.find(u"bad") != String::npos) throw Exception(u"cannot expand");
    String s = text;
    // Ends because each replacement removes a "%X%" and "x1" cannot form a new one.
    for (size_t p = s.find(u"%X%"); p != String::npos; p = s.find(u"%X%")) s.replace(p, 3, u"x1");
    return s;
  }
  String ExpandStringWithDefaultValues(const String& text, bool raise) override { return ExpandString(text, raise); }
  void GetVariablesList(TStrings*, bool, TSet<TVariableType>, bool, TVariableScopes) override {}
  void GetVariablesNameDefaultValuePairs(TStrings*) override {}
};

TEST(ZCPathEditorTest, SplitAndJoin) {
  // Empty entries inside the list are kept, but a final separator adds none, so joining again
  // gives "a;;b" without it.
  EXPECT_EQ(SplitPathList(u"a;;b;", u';'), (V{u"a", u"", u"b"}));
  EXPECT_EQ(JoinPathList(SplitPathList(u"a;;b;", u';'), u';'), u"a;;b");
  EXPECT_EQ(SplitPathList(u"", u';'), V{});
  EXPECT_EQ(SplitPathList(u";", u';'), V{u""});
  EXPECT_EQ(JoinPathList({}, u';'), u"");
}

TEST(ZCPathEditorTest, AddReplaceDeleteAndMove) {
  TZCPathEditModel model(u"c:\\lib;/usr/lib;/opt", u';');
  EXPECT_FALSE(model.CanAdd());
  // Differs from the first entry only in case, which still counts as a duplicate.
  model.EditText = u"C:\\Lib";
  const TFormsMessage refused = model.Add();
  EXPECT_TRUE(refused.IsError);
  EXPECT_EQ(refused.Text, u"You can't add duplicate items");
  EXPECT_EQ(model.Entries.size(), 3u);
  model.EditText = u"/new";
  EXPECT_EQ(model.Add().Text, u"");
  EXPECT_EQ(model.EditText, u"");
  EXPECT_EQ(model.Path(), u"c:\\lib;/usr/lib;/opt;/new");

  EXPECT_FALSE(model.CanDelete());
  model.ClickEntry(0);
  EXPECT_EQ(model.EditText, u"c:\\lib");
  EXPECT_FALSE(model.CanMoveUp());
  EXPECT_TRUE(model.CanMoveDown());
  model.MoveDown();
  // The selection follows the moved entry from 0 to 1, so Replace below acts on "c:\lib".
  EXPECT_EQ(model.Selected, 1);
  EXPECT_EQ(model.Path(), u"/usr/lib;c:\\lib;/opt;/new");
  model.EditText = u"/usr/lib";  // no duplicate check on Replace
  model.Replace();
  EXPECT_EQ(model.Path(), u"/usr/lib;/usr/lib;/opt;/new");
  model.Delete();
  // The index stays at 1, which now holds "/opt", the entry after the deleted one.
  EXPECT_EQ(model.Selected, 1);
  EXPECT_EQ(model.Path(), u"/usr/lib;/opt;/new");
  model.ClickEntry(2);
  EXPECT_FALSE(model.CanMoveDown());
  model.Delete();
  // Deleting the last entry leaves nothing at 2, so the selection steps back to 1, and MoveUp then
  // swaps the two that remain.
  EXPECT_EQ(model.Selected, 1);
  model.MoveUp();
  EXPECT_EQ(model.Path(), u"/opt;/usr/lib");
}

TEST(ZCPathEditorTest, HintsExpandOrFlagTheError) {
  TPathEditExpand expander;
  EXPECT_EQ(ExpansionHint(&expander, u"%X%/lib").Text, u"x1/lib");
  // The expander's exception does not escape; its message becomes the hint's text.
  const TFormsHint failed = ExpansionHint(&expander, u"bad");
  EXPECT_TRUE(failed.IsError);
  EXPECT_EQ(failed.Text, u"cannot expand");
  EXPECT_EQ(FormsErrorHintColour, 0x8080FFu);
  // Without an expander the text is shown unexpanded.
  EXPECT_EQ(ExpansionHint(nullptr, u"%X%").Text, u"%X%");
  EXPECT_EQ(ExpansionHint(&expander, u"").Text, u"");
  TZCPathEditModel withoutAction(u"", u';');
  EXPECT_EQ(withoutAction.Hint(u"%X%").Text, u"%X%");
}

TEST(ZCPathEditorTest, TheFormRaises) {
  String path = u"a;b";
  EXPECT_EQ(MessageOf([&] {
              EditPath(nullptr, path, u"", u"", u"", 0, u';', TZCPathEditOption::poSelectDir, false);
            }),
            u"EditPath: file and folder dialogs need an IDE host, and this host has none");
  // The path is passed by reference, so it must be unchanged after the raise.
  EXPECT_EQ(path, u"a;b");
}

}  // namespace
}  // namespace ZCForms
