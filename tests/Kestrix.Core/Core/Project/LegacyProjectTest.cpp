// Projects of format versions 1 to 4: the repairs of the stored layout and the upgrade of the action lists,
// read from files of our own made from a project written out and given the older stored names.
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "Core/Actions/Kestrix.Core.Actions.TryExceptFinallyActions.h"
#include "Core/Actions/Kestrix.Core.Actions.VariableActions.h"
#include "Core/Stepping/Kestrix.Core.Stepping.ProjectRunner.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "Kestrix.Core/Core/Stepping/RunnerTestSupport.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/TypInfo.h"

namespace Kestrix::Testing {
namespace {

// A project of the older layout: "Main" with one action, "OnFailure" with one when asked, and, from the
// given text on, a project-wide JavaScript stored as a project property.
// A fill, when given, puts the actions into both lists instead of the test actions.
using TFillLists = std::function<void(const Ref<IZCProject>&, const Ref<ITarget>& main, const Ref<ITarget>& failure)>;

// Builds a project with today's classes, writes it as XML and then edits the text back to the
// older layout. The result is UTF-8 text that Read can store plain or zipped under any of the four
// versions.
std::string LegacyProjectText(bool failureActions, const String& globalScript, bool ownDefault = false,
                              const TFillLists& fill = {}) {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  Ref<ITargetCollection> lists = project->GetActionLists();
  // A new project brings a list called "Default" along. It is removed unless the caller wants an
  // older project that has a list of that name itself.
  if (!ownDefault)
    if (Ref<ITarget> d = lists->GetListByName(u"Default")) lists->RemoveActionList(d);
  Ref<ITarget> main = lists->AddNewActionList(u"Main");
  Ref<ITarget> failure = lists->AddNewActionList(u"OnFailure");
  if (fill) {
    fill(project, main, failure);
  } else {
    // Setting the parent is what puts an action into a list: it becomes a child of the list's root
    // action.
    MakeAction(u"Build")->SetParent(main->GetRootAction());
    if (failureActions) MakeAction(u"Mail")->SetParent(failure->GetRootAction());
  }
  project->GetVariables()->AddVariable(u"OLD", u"", TVariableType::btString, u"", u"x", false, false, false, u"", u"");
  // Deliberately not the project scope, so that a reader that trusted the stored value would be
  // caught.
  project->GetVariables()->GetVariable(u"OLD")->SetVariableScope(TVariableScope::vtSystem);
  TMemoryStream stream;
  EXPECT_TRUE(Make<TKXXMLProjectWriter>()->WriteToStream(project, &stream, TEncoding::UTF8(), true));
  // Written as UTF-16; the older files were read the same way, so the fixture is kept as UTF-8 text.
  TEncoding* encoding = nullptr;
  const Byte* data = stream.Memory();
  const size_t size = static_cast<size_t>(stream.Size());
  // Detects the encoding from the byte order mark and returns the length of the mark, which is
  // skipped when decoding.
  const Integer bom = TEncoding::GetBufferEncoding(data, size, encoding);
  std::string text = StringToUTF8(encoding->GetString(data + bom, size - static_cast<size_t>(bom)));
  // The declaration must agree with the bytes. Left at UTF-16, it would contradict the UTF-8 text
  // that is written to the file.
  if (const size_t at = text.find("encoding=\"UTF-16\""); at != std::string::npos) text.replace(at, std::strlen("encoding=\"UTF-16\""), "encoding=\"UTF-8\"");
  // Variable scopes were stored under the name "VariableType", and there was no value type.
  const std::string valueType = "<Property name=\"VariableType\" type=\"TVariableType\">btString</Property>";
  // The search covers the whole element with its btString value, so it fits string variables, the
  // type used by these tests. After an erase it resumes at the same place, where the following
  // text has moved up.
  for (size_t at = text.find(valueType); at != std::string::npos; at = text.find(valueType, at))
    text.erase(at, valueType.size());
  // The replacement does not contain the text searched for, so resuming at the same place cannot
  // loop forever.
  for (size_t at = text.find("name=\"VariableScope\""); at != std::string::npos; at = text.find("name=\"VariableScope\"", at))
    text.replace(at, std::strlen("name=\"VariableScope\""), "name=\"VariableType\"");
  if (!globalScript.empty()) {
    // The inner search finds the project's class attribute and the outer one the end of that
    // opening tag, so the properties become the project's first children.
    const size_t at = text.find('>', text.find("Class=\"TZCProject\""));
    // The script stands in a CDATA section and so needs no escaping, but it must not contain
    // "]]>". The VBScript property is left empty on purpose, to check that it yields no script.
    text.insert(at + 1, "<Property MultiValue=\"1\" name=\"GlobalJScript\" type=\"string\"><![CDATA[" +
                            StringToUTF8(globalScript) + "]]></Property><Property name=\"GlobalVBScript\" "
                                                         "type=\"string\"></Property>");
  }
  return text;
}

// Gives the names in the order of the collection, which the tests compare as well.
std::vector<String> ListNames(const Ref<IZCProject>& project) {
  std::vector<String> names;
  Ref<ITargetCollection> lists = project->GetActionLists();
  for (Integer i = 0; i < lists->GetCount(); ++i) names.push_back(lists->GetListByIndex(i)->GetListName());
  return names;
}

// The start list's tree as "class(description) [child, ...]".
String Tree(const Ref<IZCAction>& action) {
  String out = ClassNameOf(action->GetObjectImplmentation());
  // Only an action that runs another list shows details: the ID of that list and whether the
  // action is disabled. Others appear with their class name alone.
  if (Ref<IZCRunActionListAction> run = Supports<IZCRunActionListAction>(action))
    out += u"(" + run->GetActionListID() + (action->GetEnabled() ? u"" : u", disabled") + u")";
  if (action->GetChildActionCount() > 0) {
    out += u" [";
    // Children are written the same way, recursively and in order, so the text fixes both nesting
    // and sequence.
    for (Integer i = 0; i < action->GetChildActionCount(); ++i)
      out += (i ? u", " : u"") + Tree(action->GetChildAction(i));
    out += u"]";
  }
  return out;
}

// Stores the text as a project file of the given version and loads it through the reader the
// factory picks for that name. version must be 1 to 4, as it indexes the entry names, and the
// extension in file has to fit it.
Ref<IZCProject> Read(const std::filesystem::path& file, const std::string& text, Integer version, bool zipped) {
  if (zipped) {
    int error = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The numbers in the archive do not follow the version: version 3 is stored as project.zcp6
    // and version 4 as project.zcp7. The first element just fills index 0.
    const char* entries[] = {"", "project.zcp", "project.zcp2", "project.zcp6", "project.zcp7"};
    // libzip does not copy the buffer and reads it when the archive is closed, so text must stay
    // alive until zip_close. The final 0 leaves the memory with its owner.
    zip_file_add(z, entries[version], zip_source_buffer(z, text.data(), text.size(), 0), 0);
    EXPECT_EQ(0, zip_close(z));
  } else {
    std::ofstream(file, std::ios::binary) << text;
  }
  const String name = FromUTF8(file.string());
  Ref<IProjectReader> reader = TProjectReaderFactory::CreateReader(name);
  // The reader of an older format reports a change even before loading, because the upgraded
  // project differs from its file.
  EXPECT_TRUE(reader->GetIsModified());
  return reader->LoadFromFile(name);
}

TEST(LegacyProject, VersionsOneToFourPlainAndZipped) {
  TempDir dir;
  // The upgrade needs the try and except action classes only when OnFailure has actions. Whether
  // they are registered decides which result is expected below.
  const bool flowClasses = FindClassInfo(u"TZCTryAction") != nullptr;
  for (Integer version = 1; version <= 4; ++version)
    for (bool zipped : {false, true})
      for (bool failureActions : {false, true}) {
        SCOPED_TRACE(std::to_string(version) + (zipped ? " zipped" : " plain") +
                     (failureActions ? ", OnFailure with actions" : ", empty OnFailure"));
        // The scripts stored as project properties are tried with versions 1 and 2 only.
        const std::string text = LegacyProjectText(failureActions, version <= 2 ? u"var x = 1;" : u"");
        // Version 1 has no digit in its extension: old.lmp and old.lmz, but old.lmp3 and old.lmz3
        // for version 3.
        const std::string digit = version == 1 ? "" : std::to_string(version);
        const std::string ext = (zipped ? ".lmz" : ".lmp") + digit;
        const auto file = dir.Path() / ("old" + ext);
        if (failureActions && !flowClasses) {
          // Without the class the project is refused with a clear message, instead of being loaded
          // without its failure handling.
          EXPECT_EQ(u"Cannot upgrade the project's action lists: the action class TZCTryAction is not available",
                    MessageOf([&] { Read(file, text, version, zipped); }));
          continue;
        }
        Ref<IZCProject> project = Read(file, text, version, zipped);
        ASSERT_TRUE(project);
        if (version <= 2) {
          Ref<IZCProjectGlobalScript> script = project->GetProjectGlobalScript(u"JavaScript");
          ASSERT_TRUE(script);
          EXPECT_EQ(u"var x = 1;", script->GetScript());
          // An empty script property leaves no script behind.
          EXPECT_FALSE(project->GetProjectGlobalScript(u"VBScript") &&
                       !project->GetProjectGlobalScript(u"VBScript")->GetScript().empty());
        }
        Ref<IVariable> old = project->GetVariables()->GetVariable(u"OLD");
        ASSERT_TRUE(old);
        // The project's namespace gives its variables their scope, whatever the file stored.
        EXPECT_EQ(TVariableScope::vtProject, old->GetVariableScope());
        EXPECT_EQ(u"x", old->GetDefaultValue());
        Ref<ITargetCollection> lists = project->GetActionLists();
        if (!failureActions) {
          // An empty OnFailure is dropped and Main becomes "Default". The single action checked
          // below is the one Main held.
          EXPECT_EQ(std::vector<String>{u"Default"}, ListNames(project));
          EXPECT_FALSE(lists->GetListByName(u"Default")->GetIsMain());
          EXPECT_EQ(1, lists->GetListByName(u"Default")->GetRootAction()->GetChildActionCount());
          continue;
        }
        // With failure actions both lists stay, and a new start list called "Default" is put in
        // front of them and marked as the main one.
        EXPECT_EQ((std::vector<String>{u"Default", u"Main", u"OnFailure"}), ListNames(project));
        EXPECT_TRUE(lists->GetListByIndex(0)->GetIsMain());
        EXPECT_FALSE(lists->GetListByName(u"Main")->GetIsMain());
        // The start list refers to the others by ID and not by name, so the expected tree needs
        // the IDs of this very project.
        const String main = lists->GetListByName(u"Main")->GetTargetID();
        const String failure = lists->GetListByName(u"OnFailure")->GetTargetID();
        // Main runs inside the try block. When it fails, the except block runs OnFailure and then
        // stops the build, so a handled failure still counts as one.
        EXPECT_EQ(u"TRootAction [TZCTryAction [TRunActionListAction(" + main + u")], TZCExceptAction [TRunActionListAction(" +
                      failure + u"), TZCStopBuildAction], TZCEndBlockAction]",
                  Tree(lists->GetListByIndex(0)->GetRootAction()));
      }
}

TEST(LegacyProject, AnUpgradedProjectSavesInTheCurrentFormatAndReadsBack) {
  TempDir dir;
  Ref<IZCProject> project = Read(dir.Path() / "old.lmp3", LegacyProjectText(false, u""), 3, false);
  const String saved = FromUTF8((dir.Path() / "new.lmp5").string());
  ASSERT_TRUE(TProjectWriterFactory::CreateWriter(saved)->WriteToFile(project, saved, nullptr));
  Ref<IProjectReader> reader = TProjectReaderFactory::CreateReader(saved);
  // A file in the current format needs no upgrade, so the reader reports no change, unlike the
  // older ones in Read.
  EXPECT_FALSE(reader->GetIsModified());
  Ref<IZCProject> again = reader->LoadFromFile(saved);
  EXPECT_EQ(std::vector<String>{u"Default"}, ListNames(again));
  // Still one action directly below the root, so reading the saved file has not wrapped or
  // converted the list a second time.
  EXPECT_EQ(1, again->GetActionLists()->GetListByName(u"Default")->GetRootAction()->GetChildActionCount());
  EXPECT_TRUE(again->GetVariables()->GetVariable(u"OLD"));
}

TEST(LegacyProject, AListOfTheOlderLayoutCalledDefaultKeepsItUnderAnotherName) {
  TempDir dir;
  Ref<IZCProject> project = Read(dir.Path() / "old.lmp4", LegacyProjectText(false, u"", true), 4, false);
  // The project's own "Default" moves aside to "Default_" and keeps its first place. Main then
  // takes the free name, and the empty OnFailure is gone.
  EXPECT_EQ((std::vector<String>{u"Default_", u"Default"}), ListNames(project));
}

// The upgraded start list calls Main and, when Main fails, OnFailure, through the real runner.
TEST(LegacyProject, AConvertedProjectRunsItsMainListAndOnFailureWhenMainFails) {
  for (bool mainFails : {false, true}) {
    SCOPED_TRACE(mainFails ? "Main fails" : "Main succeeds");
    TempDir dir;
    // Used while the project text is being built, so the actions pass through writing, the older
    // layout and the upgrade before they run.
    const TFillLists fill = [&](const Ref<IZCProject>& project, const Ref<ITarget>& main, const Ref<ITarget>& failure) {
      // Both variables start empty, so a value found after the run can only come from the action
      // that sets it.
      for (const char16_t* name : {u"SEEN", u"FAILED"})
        project->GetVariables()->AddVariable(name, u"", TVariableType::btString, u"", u"", false, false, false, u"", u"");
      // Adds an action to the end of the list that gives the variable a value, setting its
      // properties by name.
      auto set = [](const Ref<ITarget>& list, const char16_t* variable, const char16_t* value) {
        Ref<IZCAction> action = Make<TSetVariableAction>();
        SetPropAsString(action->GetObjectImplmentation(), u"VariableName", variable);
        SetPropAsString(action->GetObjectImplmentation(), u"NewValue", value);
        action->SetParent(list->GetRootAction());
      };
      set(main, u"SEEN", u"main");
      // The exception comes after SEEN has been set, so SEEN must read "main" in both runs and
      // shows that Main was entered before it failed.
      if (mainFails) {
        Ref<IZCAction> raise = Make<TZCRaiseExceptionAction>();
        SetPropAsString(raise->GetObjectImplmentation(), u"ExceptionMessage", u"broken");
        raise->SetParent(main->GetRootAction());
      }
      set(failure, u"FAILED", u"yes");
    };
    // The fill replaces the test actions, so OnFailure gets its action from there and not from the
    // true passed here.
    Ref<IZCProject> project = Read(dir.Path() / "old.lmp4", LegacyProjectText(true, u"", false, fill), 4, false);
    ASSERT_TRUE(project);

    auto app = Make<TProjectApplication>();
    app->Project = project;
    TProjectRunner runner;
    int completed = 0;
    // Counts instead of setting a flag, so that a second completion would fail the check for
    // exactly 1 below.
    runner.OnCompleted = [&](TProjectRunner&) { ++completed; };
    runner.Init(Make<TStepper>());
    runner.SetProject(app, project);
    runner.Run();
    // The run makes progress while it is being pumped. The limit of 100 rounds turns a run that
    // never completes into a failed check instead of a hang.
    for (int i = 0; i < 100 && completed == 0; ++i) runner.Pump(100);
    ASSERT_EQ(1, completed);
    // When Main fails the result is false although OnFailure ran without an error, because the
    // except block ends by stopping the build.
    EXPECT_EQ(!mainFails, runner.GetRunResult());
    EXPECT_EQ(u"main", VarToStr(project->GetVariables()->GetVariableValue(u"SEEN")));
    // FAILED stays empty when Main succeeds, so OnFailure is not run as an ordinary step after
    // Main.
    EXPECT_EQ(mainFails ? u"yes" : u"", VarToStr(project->GetVariables()->GetVariableValue(u"FAILED")));
    runner.Shutdown();
  }
}

TEST(LegacyProject, BadFiles) {
  TempDir dir;
  const auto file = dir.Path() / "old.lmp3";
  // Well-formed XML whose only object is a list and not a project, so the error comes from the
  // content and not from parsing.
  std::ofstream(file) << "<KXXML><Object Class=\"TTarget\"/></KXXML>";
  const String name = FromUTF8(file.string());
  EXPECT_EQ(u"Invalid project file: the file holds no project",
            MessageOf([&] { TProjectReaderFactory::CreateReader(name)->LoadFromFile(name); }));
  TStringStream stream(u"<KXXML/>");
  // This reader serves the older formats. Told to read version 5, it raises an error that names
  // the version and the reader.
  EXPECT_EQ(u"Cannot load LM5 project using TKXXMLProjectReader",
            MessageOf([&] { Make<TKXXMLProjectReader>(TProjectFileVersion::lm5)->LoadFromStream(&stream); }));
}

}  // namespace
}  // namespace Kestrix::Testing
