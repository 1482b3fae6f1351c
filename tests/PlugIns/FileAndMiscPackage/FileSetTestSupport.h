// A real project holding one file set "FS" whose list the test gives, for the actions that read file sets.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.FileSetActions.h"
#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Classes.h"
#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {

class TFileSetProject {
 public:
  explicit TFileSetProject(const String& base) {
    Set = Make<TZCFileSetObject>();
    Set->SetBaseDirectory(base);
    Ref<IZCFileSetPattern> all = Set->GetPatternList()->AddFileSetPattern();
    all->SetItem(u"*");
    all->SetRecurse(true);
    Define = Make<TZCFileSetDefineAction>();
    Define->SetRootObject(Supports<ISerializable>(Project));
    Define->SetFileSetName(u"FS");
    Define->AddChildObject(Ref<ISerializable>(Set.get()));
    SetPropAsString(Define.get(), u"IncludeDateSizeInLog", u"False");
    Refresh();
  }
  // Lists what the base folder holds now; the sizes are read at once, so a list the test gives later keeps
  // that total.
  void Refresh() {
    Run(Ref<IZCAction>(Define.get()));
    Set->GetTotalSize();
  }
  ~TFileSetProject() { Define->BeforeDeletion(); }

  // The set lists exactly these names.
  void List(const std::vector<String>& files) {
    TStringList* list = Set->GetFileList();
    list->Clear();
    for (const String& f : files) list->Add(f);
  }
  void AddVariable(const String& name, const String& value) {
    Project->GetVariables()->AddVariable(name, u"", TVariableType::btString, u"", value, false, false, false, u"", u"");
  }
  String Variable(const String& name) { return VarToStr(Project->GetVariables()->GetVariableValue(name)); }

  bool Run(const Ref<IZCAction>& action, Ref<TRecordingActionContext> context = nullptr) {
    Context = context ? context : Make<TRecordingActionContext>();
    Context->Project = Project;
    Supports<ISerializable>(action)->SetRootObject(Supports<ISerializable>(Project));
    action->StartAction(Ref<IZCActionContext>(Context.get()));
    bool result = false;
    try {
      result = action->DoExecute();
    } catch (...) {
      action->EndAction(false);
      throw;
    }
    action->EndAction(result);
    return result;
  }
  std::vector<String> Messages() const {
    std::vector<String> out;
    for (const auto& c : Context->Calls())
      if (c.Operation == u"SendMessage") out.push_back(TagName(c.Tag) + u": " + c.Text);
    return out;
  }
  std::vector<String> Texts(TStatusTag tag) const {
    std::vector<String> out;
    for (const auto& c : Context->Calls())
      if (c.Operation == u"SendMessage" && c.Tag == tag) out.push_back(c.Text);
    return out;
  }

  Ref<IZCProject> Project = TCoreIoC::Resolve<IZCProject>();
  Ref<TZCFileSetObject> Set;
  Ref<TZCFileSetDefineAction> Define;
  Ref<TRecordingActionContext> Context;
};

}  // namespace ZCFile::Testing
