// The world the expander's tests, its fuzz target and its benchmark share: a project with a file set and a
// property set, and a run's chain Local <- Project <- Application <- Environment. Free of the test framework.
#pragma once

#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/Kestrix.Core.ExpressionExpander.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Variable.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.List.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Base.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Registry.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Service.h"
#include "Kestrix.Core/Core/StandInProject.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/Classes.h"

namespace Kestrix::Testing {

// What the root table asks of a project: its name and its file and property sets.
class TExpansionProject : public TStandInProject, public virtual IZCFileSetService {
 public:
  explicit TExpansionProject(String name) : FName(std::move(name)), FObjects(Make<TZCProjectObjectList>()) {
    FPropertySets = Make<TZCPropertySetServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(FObjects), nullptr);
  }
  Ref<IPropertySetService> GetPropertySetService() override { return FPropertySets; }
  String GetName() override { return FName; }
  String GetFileName() override { return u"/work/" + FName + u".lmp5"; }
  Ref<IZCFileSetService> GetFileSetAPI() override { return Ref<IZCFileSetService>(this); }

  Ref<IZCFileSetList> GetFileSetList() override {
    auto list = Make<TZCFileSetList>();
    for (const Ref<IZCFileSet>& fs : FFileSets) list->Add(fs);
    return list;
  }
  Ref<IZCFileSet> GetFileSetByName(const String& name) override { return GetFileSetList()->GetFileSetByName(name); }
  Integer GetFileSetIndex(const String&) override { return -1; }
  Ref<IZCFileSet> GetFileSetByIndex(Integer index) override { return GetFileSetList()->GetFileSet(index); }

  Ref<TZCFileSetObject> AddFileSet(const String& name, std::initializer_list<const char16_t*> files) {
    auto fs = Make<TZCFileSetObject>();
    fs->SetName(name);
    for (const char16_t* f : files) fs->GetFileList()->Add(f);
    FFileSets.push_back(Ref<IZCFileSet>(fs.get()));
    return fs;
  }
  // A "Win32 Version Numbers" set holding the four numbers.
  Ref<IPropertySet> AddVersionNumbers(const String& name, const String& major, const String& minor) {
    Ref<IPropertySet> set = TPropertySetServices::TypeRegistry()->CreatePropertySet(cWin32VersionNumbersTypeName);
    set->Set_Name(name);
    set->SetPropertyAsString(u"MajorVersion", major, true);
    set->SetPropertyAsString(u"MinorVersion", minor, true);
    FObjects->AddObject(Ref<IProjectObject>(set.get()));
    return set;
  }

 private:
  String FName;
  Ref<TZCProjectObjectList> FObjects;
  Ref<IPropertySetService> FPropertySets;
  std::vector<Ref<IZCFileSet>> FFileSets;
};

// Local <- Project <- Application <- Environment; the project's namespace knows the project. Nothing is added
// to Environment here: its variables are the process environment's.
struct TExpansionWorld {
  Ref<TExpansionProject> Owner;
  Ref<IVariableNameSpace> Environment, Application, Project, Local;

  explicit TExpansionWorld(const String& projectName = u"Sample") : Owner(Make<TExpansionProject>(projectName)) {
    Environment = Namespace(u"Environment", TVariableScope::vtEnvironment, nullptr);
    Application = Namespace(u"Application", TVariableScope::vtSystem, Environment);
    Project = Namespace(u"Project", TVariableScope::vtProject, Application);
    Project->SetProject(Ref<IInterface>(static_cast<IZCProject*>(Owner.get())));
    Local = Namespace(u"Local", TVariableScope::vtLocal, Project);
  }

  static Ref<IVariableNameSpace> Namespace(const String& name, TVariableScope scope,
                                           const Ref<IVariableNameSpace>& parent) {
    Ref<IVariableNameSpace> ns = TCoreIoC::Resolve<IVariableNameSpace>();
    ns->SetName(name);
    ns->SetNameSpaceScope(scope);
    if (parent) ns->SetParentNamespace(parent);
    return ns;
  }
  // A variable whose value is the text as given (not expanded, not typed by CreateDefaultValue for strings).
  static Ref<IVariable> Add(const Ref<IVariableNameSpace>& ns, const String& name, const String& value,
                            TVariableType type = TVariableType::btString, bool isMacro = false) {
    return ns->AddVariable(name, String(), type, String(), value, false, isMacro, false, String(), String());
  }
  Ref<IVariable> Add(const String& name, const String& value, TVariableType type = TVariableType::btString,
                     bool isMacro = false) {
    return Add(Project, name, value, type, isMacro);
  }

  Ref<IZCProject> ProjectRef() const { return Ref<IZCProject>(Owner.get()); }
  String Expand(const String& text, bool raise = false) const {
    return TExpressionExpander::ExpandExpression(ProjectRef(), Local, text, raise);
  }
  String Safe(const String& text, bool raise = false) const {
    return TExpressionExpander::SafeExpandExpression(ProjectRef(), Local, text, raise);
  }
  String Defaults(const String& text, bool raise = false) const {
    return TExpressionExpander::ExpandExpressionDefault(ProjectRef(), Local, text, raise);
  }
};

}  // namespace Kestrix::Testing
