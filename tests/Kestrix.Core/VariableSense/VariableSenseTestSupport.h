// The world the parser and descriptor tests share: a namespace chain with a few variables, a root table with
// a project, a file set and a property set, the table resolver over both, and a one-line form of a tree.
#pragma once

#include "Kestrix.Core/Core/StandInProject.h"
#include <mutex>

#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/Kestrix.Core.Variable.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "Kestrix.Core/Core/FileSets/FileSetTestSupport.h"
#include "Kestrix.Core/Core/Variables/VariablesTestSupport.h"
#include "Kestrix.Core/VariableSense/TableResolver.h"
#include "RTL/Classes.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.FileSet.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Project.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Root.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"
#include "VariableSense/Kestrix.VariableSense.Parser.h"

namespace Kestrix::Testing {

// Only what the root table asks of a project.
class TStubProject : public TStandInProject {
 public:
  // The name and the file name are the only data this project carries.
  TStubProject(String name, String fileName) : FName(std::move(name)), FFileName(std::move(fileName)) {}
  // The three services are answered with null, so a test that goes through this project for its
  // objects, property sets or file sets finds none and has to supply them in another way.
  Ref<IProjectObjectService> GetProjectObjectService() override { return nullptr; }
  Ref<IPropertySetService> GetPropertySetService() override { return nullptr; }
  String GetName() override { return FName; }
  String GetFileName() override { return FFileName; }
  Ref<IZCFileSetService> GetFileSetAPI() override { return nullptr; }

 private:
  String FName, FFileName;
};

// Fills the file list in the order given, so tests can rely on positions: S in the world below
// holds a.txt first and c.txt last.
inline Ref<TZCFileSetObject> NewFileSet(const String& name, std::initializer_list<const char16_t*> files) {
  auto fs = Make<TZCFileSetObject>();
  fs->SetName(name);
  for (const char16_t* f : files) fs->GetFileList()->Add(f);
  return fs;
}

// Local <- Project <- Environment; the resolver starts in Local. Variables: Name "Sam", X "abcdef", Y "y",
// A 42 (integer), P a password, My.Dotted.Name, ProgramFiles(x86), Foo(bar), Home in Environment. Root
// objects: LM (project "Demo" in /work/demo.lmp5), S (a file set of a.txt, b.txt, c.txt), Obj(1) and R.S.
struct TVariableSenseWorld {
  // Each namespace is linked to its parent when it is made, so the parents have to be built first:
  // Environment, then Project, then Local.
  Ref<IVariableNameSpace> Environment, Project, Local;
  Ref<IDynamicDescriptor> Root;
  // Shared by all parses of one world, so what a parse leaves on its stack outlives that parse.
  // Tests read StackDepth to make sure nothing stays.
  Ref<TTableResolver> Resolver;

  // Masking is passed on to the resolver alone; the variable P itself holds "secret" either way.
  explicit TVariableSenseWorld(bool maskPasswords = false) {
    Environment = MakeNamespace(u"Environment", TVariableScope::vtEnvironment, nullptr);
    Project = MakeNamespace(u"Project", TVariableScope::vtProject, Environment);
    Local = MakeNamespace(u"Local", TVariableScope::vtLocal, Project);
    // Most variables live in Project while the resolver starts in Local, so finding them takes a
    // step up the chain; Home, in Environment, takes two.
    Add(Project, u"Name", u"Sam", TVariableType::btString);
    Add(Project, u"X", u"abcdef", TVariableType::btString);
    Add(Project, u"Y", u"y", TVariableType::btString);
    Add(Project, u"A", u"42", TVariableType::btInteger);
    Add(Project, u"P", u"secret", TVariableType::btPassword);
    // One variable whose name contains periods, not a chain of members. It makes the parser try
    // longer names before it takes a period as the start of a member; the two names with
    // parentheses below do the same for "(".
    Add(Project, u"My.Dotted.Name", u"dotted", TVariableType::btString);
    Add(Project, u"ProgramFiles(x86)", u"/opt", TVariableType::btString);
    Add(Project, u"Foo(bar)", u"fb", TVariableType::btString);
    Add(Environment, u"Home", u"/home/u", TVariableType::btString);
    Root = Make<TRootDescriptor>(u"name");
    Root->RegisterMember(u"LM", Make<TProjectDescriptor>(Make<TStubProject>(u"Demo", u"/work/demo.lmp5")));
    Root->RegisterMember(u"S", Make<TFileSetDescriptor>(NewFileSet(u"S", {u"a.txt", u"b.txt", u"c.txt"})));
    // Names that only a grown or dotted name reaches.
    Root->RegisterMember(u"Obj(1)", Make<TTextDescriptor>(u"obj"));
    // Registered under the dotted key as a whole; there is no root object R. "%R.S%" therefore
    // reaches it only by growing the name, and the parser then reports UnknownVariableOrObject for
    // 2-5.
    Root->RegisterMember(u"R.S", Make<TTextDescriptor>(u"rs"));
    // Comes last because it is given the finished Local and Root.
    Resolver = Make<TTableResolver>(Local, Root, maskPasswords);
  }

  static Ref<IVariableNameSpace> MakeNamespace(const String& name, TVariableScope scope,
                                               const Ref<IVariableNameSpace>& parent) {
    // Taken from the container, so the tests run on the implementation registered there and not on
    // a class chosen here.
    Ref<IVariableNameSpace> ns = TCoreIoC::Resolve<IVariableNameSpace>();
    ns->SetName(name);
    ns->SetNameSpaceScope(scope);
    // Environment passes null and so becomes the top of the chain.
    if (parent) ns->SetParentNamespace(parent);
    return ns;
  }
  // Shortens the long AddVariable call to the four things tests care about. The value is handed
  // over as text whatever the type, so the integer 42 is given as "42".
  static Ref<IVariable> Add(const Ref<IVariableNameSpace>& ns, const String& name, const String& value,
                            TVariableType type) {
    return ns->AddVariable(name, String(), type, String(), value, false, false, false, String(), String());
  }

  // Options, recursion guard and parser are new for each call, so only the resolver and the
  // world's variables and objects carry over from one parse to the next.
  Ref<IVariableSenseParseData> Parse(const String& text, bool ignorePercent = false, bool ignoreDollar = false) {
    auto options = Make<TVariableSenseParserOptions>();
    options->SetIgnorePercentExpressions(ignorePercent);
    options->SetIgnoreDollarExpressions(ignoreDollar);
    auto parser = Make<TVariableSenseParser>(options, Ref<IVariableAntiRecursion>(Make<TVariableAntiRecursion>()),
                                             Resolver);
    return parser->Parse(text);
  }
};

// Kind[start:end]{details}(children...): the details are a node's name or literal, the bound variable and
// marks of a variable expression, the descriptor's type of a bound node.
inline String DumpNode(const IVariableSenseASTNodeRef& node) {
  const auto range = node->GetTextRange();
  String out = VariableSenseNodeTypeName(node->GetNodeType()) + u"[" + IntToStr(range->GetStartOffset()) + u":" +
               IntToStr(range->GetEndOffset()) + u"]";
  String details;
  // A node without a descriptor prints "-", so a failed binding shows in the dump and does not end
  // in a null access.
  auto typeOf = [](const IDescriptorRef& d) { return d ? d->GetObjectTypeName() : String(u"-"); };
  // The first interface that matches decides the details, so the order matters: the object name is
  // tried before the plain name, whose branch would leave out the descriptor's type.
  if (auto v = Supports<IASTVariableExpressionNode>(node)) {
    // The name is empty when nothing was bound. "$(Program Files)" then has no details at all, and
    // its VariableExpression prints without braces.
    details = v->GetVariableName();
    if (!v->GetExpandExpression()) details += u",noexpand";
    // The mark comes from the bound descriptor and not from the node; "%Environment.Home%" gets
    // it, a Home found without the namespace would have to be checked separately.
    if (auto d = Supports<IVariableDescriptor>(v->GetDescriptor()); d && d->GetUseDefault()) details += u",default";
  } else if (auto f = Supports<IASTFunctionExpressionNode>(node)) {
    details = f->GetName() + u":" + typeOf(f->GetDescriptor());
  } else if (auto o = Supports<IASTObjectNameNode>(node)) {
    details = o->GetName() + u":" + typeOf(o->GetDescriptor());
  } else if (auto n = Supports<IASTNameNode>(node)) {
    details = n->GetName();
  } else if (auto p = Supports<IASTObjectPropertyNode>(node)) {
    details = typeOf(p->GetDescriptor());
  } else if (auto l = Supports<IASTLiteralNode>(node)) {
    details = l->GetStringLiteral();
  } else if (auto e = Supports<IASTEscapedNode>(node)) {
    details = e->GetUnEscapedValue();
  }
  // Added after the name whatever the kind of node, with its comma in front. A node without a name
  // therefore prints "{,invalid}", as "%Project%" does.
  if (auto vs = Supports<IASTVariableSenseNode>(node); vs && vs->GetIsInvalid()) details += u",invalid";
  if (!details.empty()) out += u"{" + details + u"}";
  if (node->GetChildNodeCount() > 0) {
    out += u"(";
    auto children = node->GetChildNodes();
    for (Integer i = 0; i < children->GetCount(); ++i) {
      if (i) out += u" ";
      // Children are dumped by the same function, so the whole tree ends up on one line and a
      // single string comparison covers it.
      out += DumpNode(children->GetItem(i));
    }
    out += u")";
  }
  return out;
}

// Each error as Kind@start-end.
inline String DumpErrors(const Ref<IVariableSenseParseData>& data) {
  // Indexed by the numeric value of the error type, so the order must be that of
  // TVariableSenseParserErrorType. A new kind needs its name at the matching place before a test
  // dumps it.
  static const char16_t* const kKinds[] = {
      u"ExpectedPercent", u"ExpectedCommaOrOpenParen", u"ExpectedCommaOrCloseParen",
      u"ExpectedPeriodOrClosingToken", u"ExpectedOpenParenthesis", u"ExpectedCloseParenthesis",
      u"ExpectedClosingToken", u"ExpectedPeriodOrPercentOrOpenBracket", u"ExpectedText", u"ExpectedPeriod",
      u"EmptyVariableReference", u"Unclosed", u"WhitespaceNotAllowed", u"InvalidChar", u"UnexpectedLineEnding",
      u"UnexpectedEscape", u"UnknownNameSpaceOrObject", u"UnknownVariableOrObject", u"UnknownVariable",
      u"UnknownObject", u"UnknownProperty", u"NestingTooDeep"};
  String out;
  auto errors = data->GetErrors();
  for (Integer i = 0; i < errors->GetCount(); ++i) {
    auto e = errors->GetError(i);
    if (i) out += u" ";
    // The offsets are read from the error's position range, counted as in the tree dump: the
    // unknown member in "%LM.Nope%" prints as UnknownProperty@5-9.
    out += String(kKinds[static_cast<size_t>(e->GetErrorType())]) + u"@" +
           IntToStr(e->GetTextPositionRange()->GetStartPosition()->GetOffset()) + u"-" +
           IntToStr(e->GetTextPositionRange()->GetEndPosition()->GetOffset());
  }
  return out;
}

}  // namespace Kestrix::Testing
