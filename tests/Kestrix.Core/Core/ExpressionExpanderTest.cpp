#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Core/Kestrix.Core.ExpressionExpander.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Kestrix.Core/Core/ExpansionWorld.h"
#include "TestSupport.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Root.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"
#include "VariableSense/Kestrix.VariableSense.ExpressionEngine.h"
#include "VariableSense/Kestrix.VariableSense.Resolver.h"

namespace Kestrix {
namespace {

using Testing::MessageOf;
using Testing::TExpansionWorld;

using VT = TVariableType;

// Name "Sam", X "abcdef", Y "y", A 42 (integer), Pass a password, User "u1", file set Sources (a.txt, b.txt),
// property set Version (1.2.0.0), project "Sample".
struct TWorld : TExpansionWorld {
  TWorld() {
    Add(u"Name", u"Sam");
    Add(u"X", u"abcdef");
    Add(u"Y", u"y");
    Add(u"A", u"42", VT::btInteger);
    Add(u"Pass", u"sec1", VT::btPassword);
    Add(u"User", u"u1");
    Owner->AddFileSet(u"Sources", {u"a.txt", u"b.txt"});
    Owner->AddVersionNumbers(u"Version", u"1", u"2");
  }
  String Raised(const String& text) const {
    return MessageOf<EInvalidExpressionException>([&] { Expand(text, true); });
  }
};

struct TCase {
  const char16_t* Text;
  const char16_t* Expanded;
};

TEST(ExpressionExpander, ReferencesEscapesAndPlainText) {
  TWorld w;
  const TCase cases[] = {
      {u"100%%", u"100%"},
      {u"%%%%", u"%%"},
      {u"x%A%", u"x42"},
      {u"%Name%%Y%", u"Samy"},
      {u"$(Name) and $$(Name)", u"Sam and $(Name)"},
      {u"cost: $5, $$x", u"cost: $5, $$x"},
      {u"%Project.Name%", u"Sam"},
      {u"%LM%|%LM.Name%|%LM.Path%", u"Sample|Sample|/work/"},
      {u"%LM.Name.ToUpper().SubString(1, 3)%", u"SAM"},
      {u"%X.SubString(2, 3)% %X.Length% %X.ToUpper()%", u"bcd 6 ABCDEF"},
      {u"%Sources.Count% %Sources.AllFiles(single, comma)%", u"2 'a.txt','b.txt'"},
      {u"%Sources%", u"a.txt\r\nb.txt\r\n"},
      {u"%Version%", u"1.2.0.0"},
      // An argument's value is its last part's.
      {u"%X.Dummy(a%Y%)%", u"abcdefy"},
      {u"%X.Dummy(50%%)%", u"abcdef%"},
      {u"%X.Dummy('%Y%, )')%", u"abcdef%Y%, )"},
      // A reference that fails writes its name; the parse stops there and the rest is copied.
      {u"a %Nope% b %X%", u"a Nope%X%"},
      {u"%Nope%", u"Nope"},
  };
  for (const TCase& c : cases) EXPECT_EQ(String(c.Expanded), w.Expand(c.Text)) << StringToUTF8(c.Text);
}

// A text of plain references reads each variable once; a text that holds anything else at any place, even
// after many plain references, is expanded as a whole the general way.
TEST(ExpressionExpander, RepeatedPlainReferencesAndTextsThatLeaveThem) {
  TWorld w;
  w.Add(u"R", u"%Y%!");
  w.Add(u"M", u"%Name%", VT::btString, true);
  const TCase cases[] = {
      {u"%Y%-%Y%-%Y%", u"y-y-y"},
      {u"%A%%A% %Y%\r\n%Y%", u"4242 y\r\ny"},
      {u"%R%|%R%", u"y!|y!"},
      {u"%M%%M%", u"SamSam"},
      {u"%Y% %!R%", u"y %Y%!"},
      {u"%Y%%%%Y%", u"y%y"},
      {u"%Y%$(Y)%Y% cost $5", u"yyy cost $5"},
      {u"%Y% %Name.Length%", u"y 3"},
      {u"%Y% %Pass%", u"y sec1"},
      {u"%Y% %Y% %Nope% b %Y%", u"y y Nope%Y%"},
      {u"%Y% 50%", u"y 50%"},
  };
  for (const TCase& c : cases) EXPECT_EQ(String(c.Expanded), w.Expand(c.Text)) << StringToUTF8(c.Text);
  // Asked for the plain way alone, a text is taken only when it holds plain references or none, and then
  // expands as the general way expands it; anything else is left, with nothing done.
  const struct {
    const char16_t* Text;
    bool Percent;  // the percent form on
    bool Taken;
  } plain[] = {
      {u"%Y%-%Y%-%Y%", true, true},       {u"%A%%A% %Y%\r\n%Y%", true, true}, {u"%A%", true, true},
      {u"cost $5, sure", true, true},    {u"", true, true},                 {u"%R%|%R%", true, false},
      {u"%M%%M%", true, false},           {u"%Y% %!R%", true, false},          {u"%Y%%%%Y%", true, false},
      {u"%Y%$(Y)", true, false},          {u"%Y% %Name.Length%", true, false}, {u"%Y% %Pass%", true, false},
      {u"%Y% %Nope%", true, false},       {u"%Y% 50%", true, false},           {u"%Y%", false, false},
  };
  for (const auto& c : plain) {
    auto options = TExpressionExpander::CreateOptions();
    options->SetIgnorePercentExpressions(!c.Percent);
    String expanded = u"unchanged";
    EXPECT_EQ(c.Taken, TExpressionExpander::TryExpandPlainWithOptions(options, w.ProjectRef(), w.Local, c.Text,
                                                                      expanded))
        << StringToUTF8(c.Text);
    if (c.Taken)
      EXPECT_EQ(TExpressionExpander::ExpandExpressionWithOptions(options, w.ProjectRef(), w.Local, c.Text, true),
                expanded);
    else
      EXPECT_EQ(u"unchanged", expanded);
  }
  EXPECT_EQ(u"y *****", TExpressionExpander::SafeExpandExpression(w.ProjectRef(), w.Local, u"%Y% %Pass%", false));
  EXPECT_EQ(u"[Expression Error]: Variable\\Object \"Nope\" does not exist! [%Y% %Nope\u2038%]", w.Raised(u"%Y% %Nope%"));
}

TEST(ExpressionExpander, ErrorsRaiseOnlyWhenAsked) {
  TWorld w;
  EXPECT_EQ(u"[Expression Error]: Variable\\Object \"Nope\" does not exist! [%Nope\u2038%]", w.Raised(u"%Nope%"));
  // Errors are joined in the order they were found.
  EXPECT_EQ(u"[Expression Error]: Expected . or % but got \"EOF\". [%Name\u2038]|"
            u"[Expression Error]: Expected % or . or ( but got \"EOF\". [%Name\u2038]",
            w.Raised(u"%Name"));
  // A descriptor's error: raised as the expansion's error, or an empty result.
  const String wrongIndex = u"Invalid FileSet index. The fileset contains [2] items, the requested index [5] is invalid.";
  EXPECT_EQ(wrongIndex, w.Raised(u"%Sources.File(5)%"));
  EXPECT_EQ(wrongIndex, w.Raised(u"files: %Sources.File(5)%"));
  EXPECT_EQ(u"", w.Expand(u"%Sources.File(5)%"));
  EXPECT_EQ(u"", w.Expand(u"files: %Sources.File(5)%"));
}

TEST(ExpressionExpander, VariablesReferringToEachOther) {
  TWorld w;
  w.Add(u"Full", u"%Name% %Last%");
  w.Add(u"Last", u"Smith");
  w.Add(u"C1", u"<%C2%>");
  w.Add(u"C2", u"%C1%");
  w.Add(u"Half", u"50%");
  EXPECT_EQ(u"Sam Smith!", w.Expand(u"%Full%!"));
  // The marker reads the text as it is.
  EXPECT_EQ(u"%Name% %Last%", w.Expand(u"%!Full%"));
  EXPECT_EQ(u"50%", w.Expand(u"%!Half%"));
  EXPECT_EQ(u"[Expression Error]: Empty Variable Reference. [50\u2038%]", w.Raised(u"%Half%"));
  // A cycle is reported by the variable met again, outward through every enclosing expansion.
  EXPECT_EQ(u"Recursive Variable reference found : C1", w.Raised(u"%C1%"));
  EXPECT_EQ(u"Recursive Variable reference found : C2", w.Raised(u"x %C2% y"));
  EXPECT_EQ(u"", w.Expand(u"x %C2% y"));
}

TEST(ExpressionExpander, ARecursionGuardHandedInIsShared) {
  TWorld w;
  w.Add(u"Plain", u"p");
  w.Add(u"Macro", u"m", VT::btString, true);
  Ref<IVariableAntiRecursion> guard(Make<TVariableAntiRecursion>());
  ASSERT_TRUE(guard->TryPushVariable(u"project.plain"));
  ASSERT_TRUE(guard->TryPushVariable(u"project.macro"));
  EXPECT_EQ(u"Recursive Variable reference found : Plain",
            MessageOf([&] { TExpressionExpander::ExpandExpression(w.ProjectRef(), w.Local, u"%Plain%", guard, true); }));
  // A macro is not pushed by the engine (its reset guards itself), so only the reset sees the name.
  EXPECT_EQ(u"Reset variable caught recursive variable reference Macro",
            MessageOf([&] { TExpressionExpander::ExpandExpression(w.ProjectRef(), w.Local, u"%Macro%", guard, true); }));
  EXPECT_TRUE(guard->TryPopVariable(u"project.macro"));
  EXPECT_EQ(u"m", TExpressionExpander::ExpandExpression(w.ProjectRef(), w.Local, u"%Macro%", guard, true));
}

TEST(ExpressionExpander, PasswordsAreMaskedInTheSafeFormOnly) {
  TWorld w;
  w.Add(u"Macro", u"[%Pass%]", VT::btString, true);
  w.Add(u"Holder", u"pw=%Pass%");
  const TCase safe[] = {
      {u"user=%User% pass=%Pass%", u"user=u1 pass=*****"},
      {u"%Pass.Length%", u"4"},
      {u"%!Pass%", u"*****"},
      {u"%Project.Pass%", u"*****"},
      {u"%Macro%", u"[*****]"},
      {u"%Holder%", u"pw=*****"},
      {u"%X.Dummy(%Pass%)%", u"abcdef*****"},
      {u"%Macro.Length%", u"7"},
  };
  for (const TCase& c : safe) EXPECT_EQ(String(c.Expanded), w.Safe(c.Text)) << StringToUTF8(c.Text);
  EXPECT_EQ(u"user=u1 pass=sec1", w.Expand(u"user=%User% pass=%Pass%"));
  EXPECT_EQ(u"[sec1]", w.Expand(u"%Macro%"));
  EXPECT_EQ(u"4", w.Expand(u"%Pass.Length%"));
  bool masked = false;
  TExpressionExpander::SafeExpandExpression(w.ProjectRef(), w.Local, u"%Name%", nullptr, false, masked);
  EXPECT_FALSE(masked);
  TExpressionExpander::SafeExpandExpression(w.ProjectRef(), w.Local, u"%Holder%", nullptr, false, masked);
  EXPECT_TRUE(masked);
}

TEST(ExpressionExpander, APasswordThatCannotBeExpandedIsNotQuoted) {
  TWorld w;
  w.Add(u"Odd", u"p%ss", VT::btPassword);
  EXPECT_EQ(u"The value of password variable Odd could not be expanded (the error is not shown: it may quote the "
            u"password)",
            w.Raised(u"%Odd%"));
  EXPECT_EQ(u"p%ss", w.Expand(u"%!Odd%"));
}

TEST(ExpressionExpander, DefaultsMode) {
  TWorld w;
  Ref<IVariable> t = w.Add(u"T", u"%Name%!");
  t->SetAsString(u"changed");
  Ref<IVariable> i = w.Add(u"I", u"1", VT::btInteger);
  i->SetAsVariant(Variant(5));
  EXPECT_EQ(u"changed 5", w.Expand(u"%T% %I%"));
  EXPECT_EQ(u"Sam! 5", w.Defaults(u"%T% %I%"));
  // An empty text comes back without anything being built, even without a namespace.
  EXPECT_EQ(u"", TExpressionExpander::ExpandExpressionDefault(nullptr, nullptr, u"", true));
  EXPECT_EQ(u"Need a variable namespace",
            MessageOf([] { TExpressionExpander::ExpandExpression(nullptr, nullptr, u"x", true); }));
}

TEST(ExpressionExpander, OptionsSwitchAFormOffForTheTextAndTheValuesReadThroughIt) {
  TWorld w;
  w.Add(u"Inner", u"%Name%$(Name)");
  w.Add(u"M", u"%Name%", VT::btString, true);
  auto options = TExpressionExpander::CreateOptions();
  EXPECT_FALSE(options->GetIgnorePercentExpressions());
  EXPECT_FALSE(options->GetIgnoreDollarExpressions());
  options->SetIgnorePercentExpressions(true);
  auto expand = [&](const String& text) {
    return TExpressionExpander::ExpandExpressionWithOptions(options, w.ProjectRef(), w.Local, text, true);
  };
  EXPECT_EQ(u"%Name% Sam %%", expand(u"%Name% $(Name) %%"));
  EXPECT_EQ(u"%Name%Sam", expand(u"$(Inner)"));
  // A macro's default is recomputed with both forms on.
  EXPECT_EQ(u"Sam", expand(u"$(M)"));
  // A reference nested in an argument is read whatever the options say.
  EXPECT_EQ(u"abcdefy", expand(u"$(X.Dummy(%Y%))"));
  options->SetIgnorePercentExpressions(false);
  options->SetIgnoreDollarExpressions(true);
  EXPECT_EQ(u"Sam $(Name) $$(", expand(u"%Name% $(Name) $$("));
}

TEST(ExpressionExpander, WithoutAProjectThereAreNoRootObjects) {
  TWorld w;
  w.Add(u"LM.Name", u"variable");
  EXPECT_EQ(u"Sample", w.Expand(u"%LM.Name%"));
  EXPECT_EQ(u"variable", TExpressionExpander::ExpandExpression(nullptr, w.Local, u"%LM.Name%", true));
  EXPECT_EQ(u"ZCTriggerFiles", TExpressionExpander::ExpandExpression(nullptr, w.Local, u"%ZCTriggerFiles%", false));
}

// A name that several things answer to: followed by a period it is a namespace first, then a root object, then a
// variable; followed by the closer a variable first, then a root object, then a namespace; followed by anything
// else a root object first.
TEST(ExpressionExpander, WhatANameIsDependsOnWhatFollowsIt) {
  TWorld w;
  w.Add(w.Application, u"Shared", u"app");
  w.Owner->AddFileSet(u"Application", {u"x.txt"});
  w.Add(u"Sources", u"variable");
  const TCase cases[] = {
      {u"%Application.Shared%", u"app"},
      {u"%Sources.Count%", u"2"},
      {u"%Sources%", u"variable"},
      {u"%Application%", u"x.txt\r\n"},
      {u"%Application (x)%", u"x.txt\r\n"},
      {u"%Sources (x)%", u"a.txt\r\nb.txt\r\n"},
  };
  for (const TCase& c : cases) EXPECT_EQ(String(c.Expanded), w.Expand(c.Text)) << StringToUTF8(c.Text);
}

// What the engine hands back for a text that is exactly one reference keeps that reference's kind.
TEST(ExpressionEngine, ALoneReferenceKeepsItsKind) {
  TWorld w;
  Ref<IVariableAntiRecursion> guard(Make<TVariableAntiRecursion>());
  auto root = TRootDescriptorFactory::For_Runtime(w.ProjectRef());
  auto engine = Make<TExpressionEngine>(nullptr, Ref<IObjectTypeResolver>(Make<TVariableSenseResolver>(w.Local, root, false)),
                                        w.Local, root, guard, false);
  const struct {
    const char16_t* Text;
    const char16_t* Type;
  } kinds[] = {{u"%A%", u"integer"}, {u"x%A%", u"string"}, {u"%Name%", u"string"},
               {u"%LM%", u"project"}, {u"%Sources.Count%", u"integer"}, {u"%X.ToUpper()%", u"string"}};
  for (const auto& k : kinds)
    EXPECT_EQ(String(k.Type), engine->ExpandExpression(k.Text, guard, true)->GetObjectTypeName())
        << StringToUTF8(k.Text);
  Ref<IDescriptor> result;
  String error;
  EXPECT_FALSE(engine->TryExpand(u"%Nope% tail", guard, result, error));
  EXPECT_EQ(u"Nope", result->ToString());
  EXPECT_NE(String::npos, error.find(u"Nope"));
  EXPECT_TRUE(engine->TryExpand(u"", guard, result, error));
  EXPECT_EQ(u"", result->ToString());
}

TEST(ExpressionEngine, AVariableAloneAndTheExpanderHandedToMacros) {
  TWorld w;
  w.Add(w.Application, u"Shared", u"outer");
  Ref<IVariable> inner = w.Add(w.Local, u"Shared", u"inner");
  Ref<IVariableAntiRecursion> guard(Make<TVariableAntiRecursion>());
  auto root = TRootDescriptorFactory::For_Runtime(nullptr);
  auto engine = Make<TExpressionEngine>(nullptr, Ref<IObjectTypeResolver>(Make<TVariableSenseResolver>(w.Local, root, false)),
                                        w.Local, root, guard, false);
  EXPECT_EQ(u"inner", engine->ExpandVariable(inner, guard)->ToString());
  // The engine's expander (handed to macros) reads against the engine's namespace.
  EXPECT_EQ(u"inner!", engine->Expand(false, nullptr, guard, u"%Shared%!", true));
}

}  // namespace
}  // namespace Kestrix

namespace Kestrix {
namespace {

// Two threads expand over one chain while a third changes the values they read.
TEST(ExpressionExpanderConcurrency, ExpansionsWhileValuesChange) {
  TWorld w;
  w.Add(u"Word", u"one");
  w.Add(u"Pair", u"%Word%+%Word%");
  w.Add(u"Count", u"1", VT::btInteger);
  w.Add(u"Now", u"[%Word%]", VT::btString, true);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  // Each read sees one of the values written; two reads in one text may see different ones.
  auto word = [](StringView s) { return s == u"one" || s == u"two"; };
  auto reader = [&] {
    for (int i = 0; i < 300; ++i) {
      const String a = w.Expand(u"%Pair%", true);
      const size_t plus = a.find(u'+');
      if (plus == String::npos || !word(StringView(a).substr(0, plus)) || !word(StringView(a).substr(plus + 1)))
        ++wrong;
      const String b = w.Safe(u"%Count%|%Now%|%Word.ToUpper()%", true);
      const bool ok = (StartsStr(u"1|[", b) || StartsStr(u"2|[", b)) &&
                      (EndsStr(u"]|ONE", b) || EndsStr(u"]|TWO", b)) && word(StringView(b).substr(3, 3));
      if (!ok) ++wrong;
    }
  };
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      w.Project->SetVariableValue(u"Word", Variant(String(i % 2 ? u"two" : u"one")));
      w.Project->SetVariableValue(u"Count", Variant(i % 2 ? 2 : 1));
    }
  });
  std::thread r1(reader), r2(reader);
  r1.join();
  r2.join();
  stop = true;
  writer.join();
  EXPECT_EQ(0, wrong.load());
}

}  // namespace
}  // namespace Kestrix
