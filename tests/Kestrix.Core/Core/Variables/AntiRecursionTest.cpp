/*
 * Checks two guards that refuse a name they already hold: one compares names exactly and pops a
 * name only if it is on top, the other ignores case and returns the name it pops.
 */
#include "Core/Kestrix.Core.AntiRecursionStack.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(VariableAntiRecursion, RefusesANameTwiceAndPopsOnlyTheTop) {
  Ref<IVariableAntiRecursion> guard(Make<TVariableAntiRecursion>());
  EXPECT_FALSE(guard->TryPopVariable(u"a"));
  EXPECT_TRUE(guard->TryPushVariable(u"ns.a"));
  EXPECT_TRUE(guard->TryPushVariable(u"ns.b"));
  EXPECT_FALSE(guard->TryPushVariable(u"ns.a"));
  EXPECT_TRUE(guard->TryPushVariable(u"NS.A")) << "names are compared exactly";
  // The top is "NS.A", so "ns.b" must wait; names leave in the reverse of the order they came in.
  EXPECT_FALSE(guard->TryPopVariable(u"ns.b"));
  EXPECT_TRUE(guard->TryPopVariable(u"NS.A"));
  EXPECT_TRUE(guard->TryPopVariable(u"ns.b"));
  EXPECT_TRUE(guard->TryPopVariable(u"ns.a"));
  EXPECT_FALSE(guard->TryPopVariable(u"ns.a"));
}

TEST(ZCAntiRecursionStack, RefusesANameItHoldsIgnoringCase) {
  Ref<IZCAntiRecursionStack> stack = TAntiRecursionStack::CreateStack();
  ASSERT_TRUE(stack);
  EXPECT_NE(stack, TAntiRecursionStack::CreateStack()) << "a new stack per call";
  // An empty stack gives an empty string rather than an error.
  EXPECT_EQ(u"", stack->Pop());
  EXPECT_TRUE(stack->TryPush(u"abc"));
  EXPECT_TRUE(stack->TryPush(u"def"));
  EXPECT_FALSE(stack->TryPush(u"ABC"));
  EXPECT_EQ(u"def", stack->Pop());
  EXPECT_EQ(u"abc", stack->Pop());
  // Accepted now, because popping "abc" freed the name in any case.
  EXPECT_TRUE(stack->TryPush(u"ABC"));
  stack->Clear();
  EXPECT_EQ(u"", stack->Pop());
}

}  // namespace
}  // namespace Kestrix
