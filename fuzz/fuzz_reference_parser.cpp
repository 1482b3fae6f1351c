// Feeds arbitrary text to the reference-language parser over a fixed table of names (variables in a namespace
// chain, a project, a file set, an object with members), with each reference form switched on and off, and
// walks the tree. A crash, hang, raised exception, unbalanced resolver state or a node or error outside the
// text is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Filters.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Variable.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "FuzzTexts.h"
#include "Kestrix.Core/VariableSense/TableResolver.h"
#include "RTL/Classes.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Dynamic.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.FileSet.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Project.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Root.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"
#include "Core/Kestrix.Core.Startup.h"
#include "VariableSense/Kestrix.VariableSense.Parser.h"

using namespace Kestrix;

namespace {

// Calls abort instead of using assert, so a failed check still ends the run in a build that
// defines NDEBUG.
void Check(bool ok) {
  if (!ok) std::abort();
}

// A null parent leaves the namespace at the head of its chain, as for Environment below.
Ref<IVariableNameSpace> Namespace(const String& name, TVariableScope scope, const Ref<IVariableNameSpace>& parent) {
  Ref<IVariableNameSpace> ns = TCoreIoC::Resolve<IVariableNameSpace>();
  ns->SetName(name);
  ns->SetNameSpaceScope(scope);
  if (parent) ns->SetParentNamespace(parent);
  return ns;
}

void Add(const Ref<IVariableNameSpace>& ns, const String& name, const String& value, TVariableType type) {
  ns->AddVariable(name, String(), type, String(), value, false, false, false, String(), String());
}

// The fixed names that every input is parsed against. The namespaces link Local to Project to
// Environment, and the resolver is given only the innermost one, so the outer two are reached
// through their parents.
struct TWorld {
  Ref<Testing::TTableResolver> Resolver;
  TWorld() {
    // Must come before the first Namespace call, because the namespaces and the project are
    // resolved from the container that start-up fills.
    InitCore();
    auto env = Namespace(u"Environment", TVariableScope::vtEnvironment, nullptr);
    auto project = Namespace(u"Project", TVariableScope::vtProject, env);
    auto local = Namespace(u"Local", TVariableScope::vtLocal, project);
    Add(env, u"Home", u"/home/u", TVariableType::btString);
    Add(project, u"Name", u"Sam", TVariableType::btString);
    Add(project, u"A", u"42", TVariableType::btInteger);
    Add(project, u"D", u"3/1/2024 10:20:30 AM", TVariableType::btDateTime);
    Add(project, u"B", u"True", TVariableType::btBoolean);
    Add(project, u"P", u"secret", TVariableType::btPassword);
    // This name and F(x) contain characters that also read as member access and as a call, so a
    // plain variable name competes with reference syntax.
    Add(project, u"My.Dotted", u"d", TVariableType::btString);
    Add(project, u"F(x)", u"f", TVariableType::btString);
    Add(local, u"X", u"abcdef", TVariableType::btString);
    auto root = Make<TRootDescriptor>(u"name");
    Ref<IZCProject> demo = TCoreIoC::Resolve<IZCProject>();
    demo->SetName(u"Demo");
    demo->SetFileName(u"/work/demo.lmp5");
    root->RegisterMember(u"LM", Make<TProjectDescriptor>(demo));
    auto files = Make<TZCFileSetObject>();
    files->SetName(u"S");
    for (const char16_t* f : {u"a.txt", u"b.txt", u"c.txt"}) files->GetFileList()->Add(f);
    root->RegisterMember(u"S", Make<TFileSetDescriptor>(files));
    auto object = Make<TDynamicDescriptor>(u"Value");
    object->RegisterMember(u"Value", Make<TTextDescriptor>(u"v"));
    object->RegisterMember(u"Count", Make<TIntegerDescriptor>(3));
    object->RegisterMember(u"Ratio", Make<TNumericDescriptor>(2.5));
    root->RegisterMember(u"Obj", object);
    // Registered under its full text beside the object Obj, so the same characters can be read as
    // one name or as Obj followed by an argument.
    root->RegisterMember(u"Obj(1)", Make<TTextDescriptor>(u"o"));
    Resolver = Make<Testing::TTableResolver>(local, root);
  }
};

// Built on first use and shared by all inputs, so any state a parse left in the resolver would
// carry over into the next one.
TWorld& World() {
  static TWorld* world = new TWorld();  // lives for the process
  return *world;
}

// Offsets count from 1, and length + 1 is the place just after the last unit; -1 stands for no
// position. For a text of 3 units, -1 and 1 to 4 pass, while 0 and 5 fail.
bool InText(const ITextPositionRef& p, Integer length) {
  const Integer offset = p->GetOffset();
  return offset == -1 || (offset >= 1 && offset <= length + 1);
}

void Walk(const IVariableSenseASTNodeRef& node, Integer length, Integer depth) {
  // Ties the tree's depth to the parser's own nesting limit, and stops this recursion before a
  // runaway tree could exhaust the stack.
  Check(depth < 4 * TVariableSenseParser::cMaxNesting + 8);
  const auto start = node->GetStartTextPosition(), end = node->GetEndTextPosition();
  Check(InText(start, length) && InText(end, length));
  if (start->GetOffset() != -1 && end->GetOffset() != -1) Check(start->GetOffset() <= end->GetOffset());
  // A node may have a start without an end, but not an end without a start.
  if (end->GetOffset() != -1) Check(start->GetOffset() != -1);
  (void)node->ToString();
  (void)node->GetDisplayText();
  for (Integer i = 0; i < node->GetChildNodeCount(); ++i) {
    auto child = node->GetChildNodes()->GetItem(i);
    Walk(child, length, depth + 1);
  }
}

// Each round gets its own options, parser and anti-recursion object; only the resolver is reused.
void ParseAll(const String& text) {
  TWorld& world = World();
  const Integer length = static_cast<Integer>(text.size());
  // The two low bits cover all four combinations: 0 parses both forms, 1 ignores percent, 2
  // ignores dollar and 3 ignores both.
  for (int forms = 0; forms < 4; ++forms) {
    auto options = Make<TVariableSenseParserOptions>();
    options->SetIgnorePercentExpressions(forms & 1);
    options->SetIgnoreDollarExpressions(forms & 2);
    auto parser = Make<TVariableSenseParser>(options, Ref<IVariableAntiRecursion>(Make<TVariableAntiRecursion>()),
                                             world.Resolver);
    Ref<IVariableSenseParseData> data;
    try {
      data = parser->Parse(text);
    } catch (const Exception& e) {
      std::fprintf(stderr, "raised: %s\n", StringToUTF8(e.Message()).c_str());
      std::abort();  // bad input is reported, never raised
    } catch (...) {
      std::abort();
    }
    // Checked after each parse, so an unbalanced push is caught in the round that caused it.
    Check(world.Resolver->StackDepth() == 0);
    auto ast = data->GetAST();
    // A Source root is required even when the text is empty or full of errors.
    Check(ast && ast->GetNodeType() == TVariableSenseASTNodeType::Source);
    Walk(ast, length, 0);
    auto errors = data->GetErrors();
    Integer lastEnd = 0;
    for (Integer i = 0; i < errors->GetCount(); ++i) {
      auto e = errors->GetError(i);
      const auto range = e->GetTextPositionRange();
      Check(InText(range->GetStartPosition(), length) && InText(range->GetEndPosition(), length));
      // Errors must come in text order without overlap: after one that ends at 5, the next may
      // start at 5 but not at 4. As lastEnd begins at 0, a first error without a start position
      // fails here, although InText lets -1 through.
      Check(range->GetStartPosition()->GetOffset() >= lastEnd);  // one error per stretch of text
      lastEnd = range->GetEndPosition()->GetOffset();
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test.
      Check(e->GetErrorDescription().rfind(u"[Expression Error]: ", 0) == 0);
      (void)StringToUTF8(e->GetErrorDescription());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const String& text : FuzzInputTexts(data, size)) ParseAll(text);
  return 0;
}
