/*
 * Checks the project object as a whole: its starting state, encryption setting, copying through
 * XML, id repair, validation, runtime variables, file set indexes and modified flag. Each test
 * takes a fresh project from the container and fills it through the project's interfaces. Small
 * helpers reach the private object list and write a project out as text, so that two projects can
 * be compared in one step. A small action class carries an action list id, so that the id repair
 * can be seen to update it.
 */
#include <gtest/gtest.h>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Versions.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "RTL/Classes.h"
#include "RTL/TypInfo.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

Ref<IZCProject> NewProject() { return TCoreIoC::Resolve<IZCProject>(); }

// The result of the interface query is used at once, so the project passed in must offer its
// private object list; there is no null check.
Ref<IZCProjectObjectListPrvIntf> ObjectsOf(const Ref<IZCProject>& project) {
  return Supports<IGetProjectObjListPriv>(project)->GetProjObjListPriv();
}

void AddFileSet(const Ref<IZCProjectObjectListPrvIntf>& list, const String& name) {
  auto fs = Make<TZCFileSetObject>();
  fs->SetName(name);
  list->AddObject(Ref<IProjectObject>(fs.get()));
}

// Gives tests an object that sits in the same list as the file sets but is not one itself.
void AddPropertySet(const Ref<IZCProjectObjectListPrvIntf>& list, const String& name) {
  auto ps = Make<TZCWin32VersionNumberPropertySetObject>();
  ps->Set_Name(name);
  list->AddObject(Ref<IProjectObject>(ps.get()));
}

// The EXPECT_TRUE doesn't stop the calling test: a failed write is reported and the text written
// so far is still returned.
String Written(const Ref<IZCProject>& project) {
  auto writer = Make<TKXXMLWriter>(false);
  EXPECT_TRUE(writer->WriteRootObject(Supports<ISerializable>(project)));
  return writer->SaveAsXMLString();
}

// The value goes in as the variable's default value, so tests read it back with GetDefaultValue.
void AddVariable(const Ref<IVariableNameSpace>& ns, const String& name, const String& value) {
  ns->AddVariable(name, String(), TVariableType::btString, String(), value, false, false, false, String(), String());
}

// A Run Action List and an Export Log action in one, to watch the id repair rename both references.
class TReferringAction : public TTestAction, public virtual IZCRunActionListAction, public virtual IZCExportLogFragment {
 public:
  void SetErrorsInfo(const String&, const String&) override {}
  String GetActionListID() override { return RunListID; }
  void SetActionListID(const String& value) override { RunListID = value; }
  TExportFragment GetExportFragment() override { return TExportFragment::expActionList; }
  // Public, so that a test can set the id directly and see afterwards what the repair put in its
  // place.
  String RunListID;
};

TEST(Project, ANewProjectHasOneDefaultListAGuidIdAndIsModified) {
  Ref<IZCProject> project = NewProject();
  ASSERT_EQ(project->GetActionLists()->GetCount(), 1);
  EXPECT_EQ(project->GetActionLists()->GetListByIndex(0)->GetListName(), u"Default");
  EXPECT_EQ(project->GetVariables()->GetCount(), 0);
  EXPECT_EQ(project->GetVariables()->GetName(), u"Project");
  EXPECT_EQ(project->GetVariables()->GetNameSpaceScope(), TVariableScope::vtProject);
  EXPECT_EQ(project->GetProjectGlobalScriptCount(), 0);
  const String id = project->GetProjectID();
  EXPECT_EQ(id, Supports<ISerializable>(project)->GetObjectID());
  // A GUID in text form has 32 hex digits and 4 hyphens, and the two braces make it 38 characters.
  ASSERT_EQ(id.size(), 38u);
  EXPECT_EQ(id.front(), u'{');
  EXPECT_TRUE(project->GetModified());
  EXPECT_EQ(project->GetCryptoAlgorithm(), TCryptoAlgorithm::Blowfish);
  // An empty id is ignored, so a project can't lose its id this way.
  project->SetProjectID(String());
  EXPECT_EQ(project->GetProjectID(), id);
}

TEST(Project, CryptoLevelSelectsTheAlgorithmAndIsStoredOnlyForAES) {
  // The property is looked up by name in the class's type information, so the test can both set it
  // and ask whether it would be stored.
  const TClass cls = FindClassInfo(u"TZCProject");
  ASSERT_NE(cls, nullptr);
  const TPropInfo* level = cls->FindProperty(u"CryptoLevel");
  ASSERT_NE(level, nullptr);
  struct TCase {
    Int64 Level;
    TCryptoAlgorithm Expected;
  };
  // Only level 1 selects AES256. Any other number tried here, below or above it, falls back to
  // Blowfish without an error.
  for (const TCase& c : {TCase{1, TCryptoAlgorithm::AES256}, TCase{0, TCryptoAlgorithm::Blowfish},
                         TCase{2, TCryptoAlgorithm::Blowfish}, TCase{-1, TCryptoAlgorithm::Blowfish}}) {
    SCOPED_TRACE(c.Level);
    Ref<IZCProject> project = NewProject();
    TObject* self = Supports<ISerializable>(project)->GetImplementation();
    SetOrdProp(self, level, c.Level);
    EXPECT_EQ(project->GetCryptoAlgorithm(), c.Expected);
    EXPECT_EQ(level->IsStored(self), c.Expected == TCryptoAlgorithm::AES256);
    // The written text must agree with IsStored: the property's name appears for AES256 and is
    // left out for Blowfish, the algorithm of a new project.
    EXPECT_EQ(Written(project).find(u"CryptoLevel") != String::npos, c.Expected == TCryptoAlgorithm::AES256);
  }
}

TEST(Project, SwitchingTheAlgorithmKeepsTheEditPasswordReadable) {
  Ref<IZCProject> project = NewProject();
  project->SetEditPassword(u"s3cret");
  EXPECT_EQ(project->GetEditPassword(), u"s3cret");
  // The getter must return the same clear text after a switch in either direction, without the
  // password being set again.
  project->SetCryptoAlgorithm(TCryptoAlgorithm::AES256);
  EXPECT_EQ(project->GetEditPassword(), u"s3cret");
  project->SetCryptoAlgorithm(TCryptoAlgorithm::Blowfish);
  EXPECT_EQ(project->GetEditPassword(), u"s3cret");
  // An empty password must come back as empty text, not as the encrypted form of nothing.
  project->SetEditPassword(String());
  EXPECT_EQ(project->GetEditPassword(), String());
}

TEST(Project, ACopyThroughKXXMLKeepsListsParametersDependenciesVariablesAndScripts) {
  Ref<IZCProject> project = NewProject();
  project->SetName(u"Demo");
  project->SetProjectAuthor(u"Sam");
  project->SetProjectNotes(u"Line 1\r\nLine 2");
  Ref<ITarget> build = project->GetActionLists()->AddNewActionList(u"Build");
  build->GetParameters()->AddNewParameter(u"Configuration")->SetDefaultValue(u"Release");
  build->GetRootAction()->AddChildAction(MakeAction(u"Compile"));
  // Place 0 is the default list every new project has, so together with Build the project holds
  // two lists.
  Ref<ITarget> main = project->GetActionLists()->GetListByIndex(0);
  // The dependency names its target by id, so it still points to Build in the copy only because
  // the copy keeps the ids.
  main->GetDependencies()->Add(build->GetTargetID(), nullptr, false, true);
  AddVariable(project->GetVariables(), u"Version", u"1.2");
  project->GetProjectGlobalScript(u"JScript")->SetScript(u"function f() {}");

  Ref<ISerializable> copied;
  CopyKXXMLObject(Supports<ISerializable>(project), nullptr, copied);
  Ref<IZCProject> copy = Supports<IZCProject>(copied);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetName(), u"Demo");
  EXPECT_EQ(copy->GetProjectAuthor(), u"Sam");
  EXPECT_EQ(copy->GetProjectNotes(), u"Line 1\r\nLine 2");
  EXPECT_EQ(copy->GetProjectID(), project->GetProjectID());
  ASSERT_EQ(copy->GetActionLists()->GetCount(), 2);
  Ref<ITarget> copiedBuild = copy->GetActionLists()->GetListByName(u"Build");
  ASSERT_TRUE(copiedBuild);
  EXPECT_EQ(copiedBuild->GetTargetID(), build->GetTargetID());
  EXPECT_EQ(copiedBuild->GetParameters()->GetVariable(u"Configuration")->GetDefaultValue(), u"Release");
  EXPECT_EQ(copiedBuild->GetRootAction()->GetChildActionCount(), 1);
  Ref<ITarget> copiedMain = copy->GetActionLists()->GetListByIndex(0);
  ASSERT_EQ(copiedMain->GetDependencies()->GetCount(), 1);
  EXPECT_EQ(copiedMain->GetDependencies()->GetItem(0)->GetTargetID(), build->GetTargetID());
  ASSERT_TRUE(copy->GetVariables()->GetVariable(u"Version"));
  EXPECT_EQ(copy->GetVariables()->GetVariable(u"Version")->GetDefaultValue(), u"1.2");
  ASSERT_EQ(copy->GetProjectGlobalScriptCount(), 1);
  EXPECT_EQ(copy->GetProjectGlobalScript(0)->GetScriptLanguage(), u"JScript");
  EXPECT_EQ(copy->GetProjectGlobalScript(0)->GetScript(), u"function f() {}");
  // Comparing the complete written text catches differences in whatever the single checks above
  // leave out.
  EXPECT_EQ(Written(copy), Written(project));
}

TEST(Project, AScriptOfOnlySpacesIsNotWritten) {
  Ref<IZCProject> project = NewProject();
  // Asking for a script by language creates it if the project has none yet, which is how this test
  // ends up with two.
  project->GetProjectGlobalScript(u"VBScript")->SetScript(u"   ");
  project->GetProjectGlobalScript(u"JScript")->SetScript(u"x = 1;");
  // JScript was asked for second, so its index is 1. The language is compared ignoring case, so
  // the lower-case name finds the same script instead of making a third.
  EXPECT_EQ(project->GetProjectGlobalScript(u"jscript"), project->GetProjectGlobalScript(1));
  EXPECT_EQ(project->GetProjectGlobalScriptCount(), 2);
  std::vector<String> scripts;
  // The script of spaces still counts in the project but is not among the children handed out
  // here, while JScript is.
  Supports<ISerializable>(project)->GetChildren([&](const Ref<ISerializable>& child) {
    if (auto s = Supports<IZCProjectGlobalScript>(child)) scripts.push_back(s->GetScriptLanguage());
  });
  EXPECT_EQ(scripts, std::vector<String>{u"JScript"});
  // The valid indexes are 0 and 1. Unlike the lookup by language, a lookup by index raises when
  // there is nothing there.
  EXPECT_EQ(MessageOf<EListError>([&] { project->GetProjectGlobalScript(2); }), u"List index out of bounds (2)");
}

TEST(Project, DuplicateIdsAreRepairedAndEveryReferenceFollowsTheList) {
  Ref<IZCProject> project = NewProject();
  Ref<ITargetCollection> lists = project->GetActionLists();
  Ref<ITarget> first = lists->AddNewActionList(u"First");
  Ref<ITarget> second = lists->AddNewActionList(u"Second");
  Ref<ITarget> caller = lists->AddNewActionList(u"Caller");
  // Taken before the repair, as the references below and the expected messages are built from it.
  const String oldId = first->GetTargetID();
  // The collection compares ids ignoring case, so a duplicate in another case is one too.
  second->SetTargetID(LowerCase(oldId));
  caller->GetDependencies()->Add(oldId, nullptr, false, true);
  auto refer = Make<TReferringAction>();
  // The second kind of reference: an action that names the list by id, next to the dependency that
  // does the same.
  refer->RunListID = oldId;
  caller->GetRootAction()->AddChildAction(Ref<IZCAction>(refer.get()));
  Ref<IZCAction> a = MakeAction(u"A");
  Ref<IZCAction> b = MakeAction(u"B");
  caller->GetRootAction()->AddChildAction(a);
  caller->GetRootAction()->AddChildAction(b);
  const String actionId = Supports<ISerializable>(a)->GetObjectID();
  // A and B now share one id, which gives the repair an action to correct as well as a list.
  Supports<ISerializable>(b)->SetObjectID(actionId);

  std::unique_ptr<TStringList> messages = project->ValidateProjectIDs();
  const String newId = second->GetTargetID();
  const String newActionId = Supports<ISerializable>(b)->GetObjectID();
  EXPECT_NE(newId, LowerCase(oldId));
  EXPECT_NE(newActionId, actionId);
  // One message for each duplicate, with the lists reported before the actions.
  ASSERT_EQ(messages->Count(), 2);
  // The message quotes the id as Second held it, in lower case, and not as First spells it.
  EXPECT_EQ((*messages)[0], u"Duplicate target id [" + LowerCase(oldId) + u"] found. Updated to [" + newId +
                                u"] so that it is unique.");
  EXPECT_EQ((*messages)[1],
            u"Duplicate action id [" + actionId + u"] found. Updated to [" + newActionId + u"] so that it is unique.");
  // Both references were stored with the old id in its first spelling and still follow to the new
  // one, so they too are matched ignoring case.
  EXPECT_EQ(caller->GetDependencies()->GetItem(0)->GetTargetID(), newId);
  EXPECT_EQ(refer->RunListID, newId);
  // Finding the list by its new id shows that the collection's lookup knows about the change.
  EXPECT_EQ(lists->GetListByTargetID(newId), second);
  // A second run must find nothing left to repair.
  EXPECT_EQ(project->ValidateProjectIDs()->Count(), 0);
}

TEST(Project, AProjectObjectNamedLikeAVariableIsAValidationError) {
  Ref<IZCProject> project = NewProject();
  AddVariable(project->GetVariables(), u"Files", u"x");
  AddFileSet(ObjectsOf(project), u"Files");
  // This name clashes with nothing, so the single error expected below must come from Files.
  AddFileSet(ObjectsOf(project), u"Other");
  Ref<IZCActionValidateErrorList> errors = project->ValidateProject(nullptr);
  ASSERT_EQ(errors->GetErrorCount(), 1);
  Ref<IZCActionValidationError> entry = errors->GetValidationErrors(0);
  ASSERT_EQ(entry->GetErrors()->Count(), 1);
  EXPECT_EQ(entry->GetErrors()->Strings(0),
            u"\"Files\"=FileSetObject \"Files\"  has the same name as a Lumacron variable.");
}

TEST(Project, RuntimeVariablesAreForIncludedProjectsOnly) {
  Ref<IZCProject> project = NewProject();
  EXPECT_EQ(MessageOf([&] {
              project->AddRuntimeDefinedVariable(u"X", TVariableType::btString, String(), u"1", false, false, false);
            }),
            u"AddRuntimeDefinedVariable should not be called on a project which is not include another project.");
  // The refused call must leave no variable behind.
  EXPECT_EQ(project->GetRuntimeDefinedVariables()->GetCount(), 0);
  // The flag has to be set first; the same call that raised above then adds the variable.
  project->SetIsIncluded(true);
  project->AddRuntimeDefinedVariable(u"X", TVariableType::btString, String(), u"1", false, false, false);
  ASSERT_TRUE(project->GetRuntimeDefinedVariables()->GetVariable(u"X"));
  // The caller passes no group name; the project fills it in.
  EXPECT_EQ(project->GetRuntimeDefinedVariables()->GetVariable(u"X")->GetGroupName(), u"Runtime Defined");
}

TEST(Project, FileSetIndexesCountInTheWholeObjectList) {
  Ref<IZCProject> project = NewProject();
  // The property set takes place 0, so the file set added after it has index 1 although it is the
  // only file set.
  AddPropertySet(ObjectsOf(project), u"Version");
  AddFileSet(ObjectsOf(project), u"Sources");
  Ref<IZCFileSetService> files = project->GetFileSetAPI();
  EXPECT_FALSE(files->GetFileSetByIndex(0));
  EXPECT_EQ(files->GetFileSetIndex(u"sources"), 1);
  ASSERT_TRUE(files->GetFileSetByIndex(1));
  EXPECT_EQ(files->GetFileSetByIndex(1), files->GetFileSetByName(u"SOURCES"));
  // The name exists, but it belongs to a property set, so there is no file set index for it.
  EXPECT_EQ(files->GetFileSetIndex(u"Version"), -1);
  // Indexes past either end give null instead of raising.
  EXPECT_FALSE(files->GetFileSetByIndex(2));
  EXPECT_FALSE(files->GetFileSetByIndex(-1));
  // This list holds file sets alone, so its places don't match the indexes used above, which count
  // every object.
  EXPECT_EQ(files->GetFileSetList()->GetCount(), 1);
}

TEST(Project, ASideFileChangeMakesTheProjectModified) {
  Ref<IZCProject> project = NewProject();
  // A new project is already modified, so the flag has to be cleared before a change can be seen.
  project->SetModified(false);
  EXPECT_FALSE(project->GetModified());
  project->ProjectInfoActionPersistValue(u"{1}", u"Count", u"1");
  EXPECT_TRUE(project->GetModified());

  Ref<IZCProject> other = NewProject();
  other->SetModified(false);
  // The same object comes back on the second call, and just asking for it doesn't make the project
  // modified.
  Ref<IProjectDebuggingInfo> debugging = other->ProjectDebuggingInfo();
  EXPECT_EQ(other->ProjectDebuggingInfo(), debugging);
  EXPECT_FALSE(other->GetModified());
  // Setting the list the object already has still counts as a change, and it reaches the project's
  // flag.
  debugging->SetBreakpoints(debugging->GetBreakpoints());
  EXPECT_TRUE(other->GetModified());
}

TEST(Project, TheFileNamePlacesTheInformationSideFile) {
  Ref<IZCProject> project = NewProject();
  EXPECT_EQ(project->GetProjectInfoFilename(), String());
  // Until a file name is set the side file has no place, and its name is empty. After that it sits
  // beside the project, with the extension .lmp5 replaced by .lmpInf.
  project->SetFileName(u"/p/build.lmp5");
  EXPECT_EQ(project->GetProjectInfoFilename(), u"/p/build.lmpInf");
  EXPECT_EQ(project->ProjectDebuggingInfo()->GetBreakpoints()->GetCount(), 0);
}

}  // namespace
}  // namespace Kestrix::Testing
