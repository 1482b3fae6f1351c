// The generated project of the text format benchmarks: an action class with a published property of every kind
// the format stores, groups of actions nested in actions, variables, event scripts and values of several lines.
// One translation unit per benchmark includes it.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Serialization/Kestrix.Core.Serialization.DSL.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// Builds a synthetic project in memory and turns it into text and back. MakeTextProject fills a
// project with variables and a two-level tree of TBenchAction, whose registered properties give
// the format its different kinds of value. WriteText turns such a project into bytes, and ReadText
// builds a new project from such bytes. The actions' values come from a running counter, not
// random data, so equal arguments set equal values.
KX_ENUM(TBenchMode, Byte, bmFast, bmSafe, bmThorough)
KX_ENUM(TBenchOption, Byte, boRecurse, boHidden, boOverwrite)
using TBenchOptions = TSet<TBenchOption>;
KX_SET_TYPEINFO(TBenchOptions)

// An action with a published property of every kind the format stores.
class TBenchAction : public TZCAction {
  KX_REFLECT(TBenchAction)

 public:
  TBenchAction() : FFiles(std::make_unique<TStringList>()) {}
  TStrings* GetFiles() const { return FFiles.get(); }
  // Copies the lines into the list this action owns, so the caller keeps its own; null leaves the
  // present lines as they are.
  void SetFiles(TStrings* value) {
    if (value) FFiles->Assign(*value);
  }

  Integer Count = 0;
  Int64 Size = 0;
  Char Drive = u'C';
  TBenchMode Mode = TBenchMode::bmFast;
  bool Verify = false;
  double Ratio = 0;
  double Started = 0;
  String Source;
  String Notes;
  TScriptProperty Filter;
  TVariableName Result;
  TBenchOptions Options;

 private:
  std::unique_ptr<TStringList> FFiles;
};

KX_REGISTER_CLASS(TBenchAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.bench");
  // The defaults registered here repeat the member initialisers; change both together.
  c.Property(u"Count", &T::Count).Default(0);
  c.Property(u"Size", &T::Size);
  c.Property(u"Drive", &T::Drive).Default(u'C');
  c.Property(u"Mode", &T::Mode).Default(TBenchMode::bmFast);
  c.Property(u"Verify", &T::Verify).Default(false);
  c.Property(u"Ratio", &T::Ratio);
  // The member is a plain double like Ratio, so the date-time type has to be named explicitly.
  c.Property(u"Started", &T::Started).Type(TypeInfoDateTime());
  c.Property(u"Source", &T::Source);
  c.Property(u"Notes", &T::Notes);
  c.Property(u"Filter", &T::Filter);
  c.Property(u"Result", &T::Result);
  c.Property(u"Options", &T::Options);
  c.Property(u"Files", &T::GetFiles, &T::SetFiles);
}
KX_ACTION_CLASS(TBenchAction, {.ActionName = u"Bench"});

}  // namespace Kestrix

namespace Kestrix::Bench {

// groups actions in the list, each holding `children` actions.
inline Ref<IZCProject> MakeTextProject(int groups, int children) {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  project->SetName(u"Bench");
  project->SetProjectNotes(u"A generated project\r\nof ten thousand actions");
  for (int i = 0; i < 100; ++i)
    project->GetVariables()->AddVariable(u"VAR_" + IntToStr(i), String(), TVariableType::btString, String(),
                                         u"value " + IntToStr(i), false, false, false, String(), String());
  // Nothing here creates the list Default, so a newly resolved project must already hold it.
  Ref<IZCAction> root = project->GetActionLists()->GetListByName(u"Default")->GetRootAction();
  int n = 0;
  auto make = [&](const Ref<IZCAction>& parent) {
    auto a = Make<TBenchAction>();
    // The increment makes n one more than the number in the texts: the first action is Step 0 but
    // has Count 1 and Size 1000003. Step 59 has n = 60, which 3, 4, 5, 6 and 10 all divide, so it
    // gets every optional value below.
    const String i = IntToStr(n++);
    a->SetDescription(u"Step " + i + u" of the build");
    a->Count = n % 7;
    a->Size = Int64(n) * 1000003;
    a->Mode = static_cast<TBenchMode>(n % 3);
    a->Verify = n % 2 == 0;
    a->Ratio = n / 8.0;
    // A day count that moves on by one minute per action, as 1440 minutes make a day.
    a->Started = 45000 + n / 1440.0;
    a->Source = u"src/module" + i + u"/*.cpp";
    if (n % 4 == 0) a->Notes = u"first line of " + i + u"\r\nsecond line = \"quoted\"\r\n";
    if (n % 5 == 0) a->Filter = TScriptProperty(u"if (file.size > " + i + u")\r\n  skip();");
    a->Result = u"RESULT_" + i;
    if (n % 3 == 0) a->Options = TBenchOptions{TBenchOption::boRecurse, TBenchOption::boOverwrite};
    if (n % 6 == 0) a->GetFiles()->SetText(u"a" + i + u".txt\r\nb" + i + u".txt\r\n");
    if (n % 10 == 0) a->GetScriptByName(u"OnRetry")->SetScript(u"AllowRetry = CurrentRetry < " + i + u";");
    a->SetParent(parent);
    return a;
  };
  // Makes groups * (children + 1) actions, as each group is an action too: 1000 groups of 9
  // children give 10,000.
  for (int g = 0; g < groups; ++g) {
    auto group = make(root);
    for (int c = 0; c < children; ++c) make(group);
  }
  return project;
}

inline std::string WriteText(const Ref<IZCProject>& project) {
  TMemoryStream stream;
  TDSLWriterFactory::CreateWriter()->WriteToStream(project, stream, TEncoding::Unicode());
  // The string holds raw UTF-16 bytes, zeros included, so the size is passed; it is a copy because
  // the stream's memory ends with this function.
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

inline Ref<IZCProject> ReadText(const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  // Writing left the position at the end; loading has to start from the first byte.
  stream.SetPosition(0);
  Ref<IZCProject> project;
  TDSLReaderFactory::CreateReader()->LoadFromStream(stream, project);
  if (!project) std::abort();
  return project;
}

}  // namespace Kestrix::Bench
