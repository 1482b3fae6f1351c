// What the tests of the file actions share: a fixture with a temporary tree and actions made with their
// properties, and a real project holding one file set "FS" whose list the test gives.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Core/Actions/Kestrix.Core.Actions.FileSetActions.h"
#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Classes.h"
#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {

class TFileTreeTest : public ::testing::Test {
 protected:
  ~TFileTreeTest() override {
    // Folders left without write bits must not stop the clean-up.
    std::error_code ec;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(tmp.Path(), ec); it != fs::recursive_directory_iterator(); ++it)
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  Ref<IZCAction> Action(const String& name, std::initializer_list<std::pair<const char16_t*, String>> props) {
    Ref<IZCAction> a = NewAction(name);
    for (const auto& [property, value] : props) Set(a, property, value);
    return a;
  }
  String P(const std::string& rel) { return FromUTF8((tmp.Path() / rel).string()); }
  void Write(const std::string& rel, const std::string& bytes = "x", mode_t mode = 0644) {
    std::filesystem::create_directories((tmp.Path() / rel).parent_path());
    WriteFileBytes(tmp.Path() / rel, bytes);
    ::chmod((tmp.Path() / rel).c_str(), mode);
  }
  std::string Read(const std::string& rel) { return ReadFileBytes(tmp.Path() / rel); }
  bool Exists(const std::string& rel) { return std::filesystem::exists(std::filesystem::symlink_status(tmp.Path() / rel)); }
  mode_t Mode(const std::string& rel) {
    struct stat st {};
    ::stat((tmp.Path() / rel).c_str(), &st);
    return st.st_mode & 07777;
  }
  TempDir tmp;
  TActionRun run;
};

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
  std::vector<String> Messages() const { return Recorded().Messages(); }
  std::vector<String> Texts(TStatusTag tag) const { return Recorded().Texts(tag); }

  Ref<IZCProject> Project = TCoreIoC::Resolve<IZCProject>();
  Ref<TZCFileSetObject> Set;
  Ref<TZCFileSetDefineAction> Define;
  Ref<TRecordingActionContext> Context;

 private:
  // The last run's calls, read as a plain run reads them.
  TActionRun Recorded() const {
    TActionRun view;
    view.Context = Context;
    return view;
  }
};

}  // namespace ZCFile::Testing
