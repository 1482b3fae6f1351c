/*
 * Exercises the environment block and the action message through IDispatch, by member number and
 * by name, and checks the outcome through their native interfaces. CallBlock sends the call and
 * Lines reads the block's text back. Both work on one object, so a change made by a script call
 * shows in the private interface at once. The altered flag is followed alongside the text, because
 * the ways of filling a block differ in whether they set it.
 */
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.EnvironmentBlock.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Message.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/ComObj.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

// Arguments stand in the order a script writes them: {ALPHA, 1} sent to member 202 ends up as
// ALPHA=1. Leave result null where the returned value is of no interest.
HRESULT CallBlock(const Ref<IInterface>& object, DISPID id, std::vector<Variant> args, Variant* result = nullptr) {
  return DispatchInvoke(Supports<IDispatch>(object).get(), id, DISPATCH_METHOD, std::move(args), result);
}

String Lines(const Ref<ICustomEnvironmentBlockPrivate>& block) { return block->PrivateGetEnvironmentVars()->Get_Text(); }

TEST(CustomEnvironmentBlock, StartsEmptyAndUnaltered) {
  // The probe variable is set before the block is created, so an empty text shows that creation
  // copies nothing from the process.
  Testing::TScopedEnv env("LUMACRON_ENVBLOCK_PROBE", "present");
  Ref<ICustomEnvironmentBlockPrivate> block = CreateComObject<ICustomEnvironmentBlockPrivate>(CLASS_CoEnvironmentBlock);
  ASSERT_TRUE(block);
  EXPECT_EQ(u"", Lines(block));
  EXPECT_FALSE(block->PrivateGetIsAltered());
}

// By number: AddOrSet takes the name first; by name: "Clear" clears. The text is name=value lines.
TEST(CustomEnvironmentBlock, ScriptCallsByNameAndNumber) {
  Ref<IInterface> block = CoEnvironmentBlock::Create();
  Ref<ICustomEnvironmentBlockPrivate> priv = Supports<ICustomEnvironmentBlockPrivate>(block);
  ASSERT_EQ(S_OK, CallBlock(block, 202, {Variant(u"ALPHA"), Variant(u"1")}));
  ASSERT_EQ(S_OK, CallBlock(block, 202, {Variant(u"BETA"), Variant(u"two words")}));
  // Setting ALPHA again replaces its value in place: the text below has one ALPHA line, still
  // ahead of BETA.
  ASSERT_EQ(S_OK, CallBlock(block, 202, {Variant(u"ALPHA"), Variant(u"3")}));
  EXPECT_EQ(u"ALPHA=3\r\nBETA=two words\r\n", Lines(priv));
  Variant altered;
  ASSERT_EQ(S_OK, CallBlock(block, 205, {}, &altered));
  EXPECT_TRUE(altered.AsBoolean());

  DISPID clear = 0;
  ASSERT_EQ(S_OK, DispatchGetIDOfName(Supports<IDispatch>(block).get(), u"Clear", clear));
  EXPECT_EQ(200, clear);
  ASSERT_EQ(S_OK, CallBlock(block, clear, {}));
  EXPECT_EQ(u"", Lines(priv));
}

// Removing alters the block only when the variable was there; names compare exactly.
TEST(CustomEnvironmentBlock, RemovingAltersOnlyWhenSomethingWasRemoved) {
  struct Case {
    const char* Name;
    const char16_t* Remove;
    bool Altered;
    const char16_t* Left;
  } cases[] = {
      {"present", u"PATHX", true, u""},
      {"absent", u"OTHER", false, u"PATHX=/bin\r\n"},
      {"other case", u"pathx", false, u"PATHX=/bin\r\n"},
  };
  for (const Case& c : cases) {
    auto* impl = New<TCustomEnvironmentBlock>();
    // priv holds the reference that keeps the object alive; impl is needed beside it for
    // RemoveVariable.
    Ref<ICustomEnvironmentBlockPrivate> priv(impl);
    priv->SetEnvironment([] {
      Ref<IStringsObject> values = CoStringsImpl::Create();
      values->Add(u"PATHX=/bin");
      // An entry without an equals sign is dropped on loading, so no expected text in the table
      // contains it.
      values->Add(u"no separator");
      return values;
    }());
    // SetEnvironment leaves the flag clear, so what is read after the removal was caused by the
    // removal alone.
    EXPECT_FALSE(priv->PrivateGetIsAltered()) << c.Name;
    impl->RemoveVariable(c.Remove);
    EXPECT_EQ(c.Altered, priv->PrivateGetIsAltered()) << c.Name;
    EXPECT_EQ(String(c.Left), Lines(priv)) << c.Name;
  }
}

TEST(CustomEnvironmentBlock, LoadsTheProcessEnvironment) {
  Testing::TScopedEnv env("LUMACRON_ENVBLOCK_PROBE", "present");
  Ref<IInterface> block = CoEnvironmentBlock::Create();
  ASSERT_EQ(S_OK, CallBlock(block, 201, {}));
  const String text = Lines(Supports<ICustomEnvironmentBlockPrivate>(block));
  // The rest of the environment differs between machines, so one known line is looked for and not
  // the whole text.
  EXPECT_NE(String::npos, text.find(u"LUMACRON_ENVBLOCK_PROBE=present\r\n"));
  // Loading through member 201 counts as an alteration, unlike SetEnvironment.
  EXPECT_TRUE(Supports<ICustomEnvironmentBlockPrivate>(block)->PrivateGetIsAltered());
}

TEST(CustomActionMessage, NamesAndParamsByNumber) {
  Ref<ICustomActionMessage> message = Make<TZCCustomActionMessageImpl>(u"Ping");
  EXPECT_EQ(u"Ping", message->Get_Name());
  EXPECT_EQ(u"", message->Get_Params());
  ASSERT_EQ(S_OK, CallBlock(message, 203, {Variant(u"a=1")}));
  ASSERT_EQ(S_OK, CallBlock(message, 201, {Variant(u"Pong")}));
  Variant name;
  ASSERT_EQ(S_OK, CallBlock(message, 200, {}, &name));
  EXPECT_EQ(u"Pong", name.AsString());
  EXPECT_EQ(u"a=1", message->Get_Params());
  DISPID id = 0;
  // The message answers to numbers only for this member: 200 reads the name, yet looking up "Name"
  // fails.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, DispatchGetIDOfName(Supports<IDispatch>(message).get(), u"Name", id));
}

}  // namespace
}  // namespace Kestrix
