// The registration of the core's actions: the table of types in its order, the editors, the flag, the retry
// after a failure, and what stays out of the palette.
#include <gtest/gtest.h>

#include <algorithm>

#include "Core/Actions/Kestrix.Core.Actions.ImageManager.h"
#include "Core/Actions/Kestrix.Core.Actions.ListActions.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.Internal.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.PluginAPI.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Utils/Kestrix.Core.Utils.Bitmap.h"
#include "RTL/Reflection.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// One expected registration. Name is the key for looking the type up in the service, ClassName
// identifies the class behind it, and StoredID is the name under which serialization knows that
// class. Pending is false unless a row says otherwise, so a plain row has to be registered.
struct TRow {
  const char16_t* Category;
  const char16_t* Name;
  const char16_t* ClassName;
  const char16_t* Icon;
  const char16_t* StoredID;
  bool Pending = false;  // the action's unit is not built yet: the row may be missing, never out of place
};

constexpr bool Pending = true;

// The core's types in registration order.
const TRow cRows[] = {
    {u"Misc", u"Comment", u"TCommentAction", u"HCOMMENT", u"action.comment"},
    {u"Flow Control", u"Action Group", u"TGroupAction", u"HACTION_GROUP", u"action.group"},
    {u"Flow Control", u"ASync Action Group", u"TZCParallelGroupAction", u"PARALLELACTIONGROUP", u"action.group.parallel"},
    {u"Flow Control", u"While Loop", u"TWhileAction", u"HWHILE", u"action.while"},
    {u"Flow Control", u"Exit Loop", u"TExitLoopAction", u"HEXITLOOP", u"action.loop.exit"},
    {u"Flow Control", u"Include Project", u"TIncludeProjectAction", u"INCLUDEPROJECT", u"action.project.include"},
    {u"Flow Control", u"Run Action List", u"TRunActionListAction", u"RUNACTIONLIST", u"action.target.execute"},
    {u"Flow Control", u"Exit Action List", u"TZCExitActionListAction", u"EXITACTIONLIST", u"action.actionlist.exit"},
    {u"Flow Control", u"Stop Run", u"TZCStopBuildAction", u"STOPBUILDACTION", u"action.build.stop"},
    {u"Lumacron IDE", u"Export Log to File", u"TExportLogAction", u"EXPORTLOG", u"action.log.export"},
    {u"Flow Control", u"Try", u"TZCTryAction", u"TRYACTION", u"action.try"},
    {u"Flow Control", u"Catch", u"TZCExceptAction", u"CATCHACTION", u"action.catch"},
    {u"Flow Control", u"Finally", u"TZCFinallyAction", u"FINALLYACTION", u"action.finally"},
    {u"Flow Control", u"End", u"TZCEndBlockAction", u"ENDACTION", u"action.end"},
    {u"Flow Control", u"Raise Exception", u"TZCRaiseExceptionAction", u"STOPBUILDACTION", u"action.raise"},
    {u"Flow Control", u"If .. Then", u"TZCIfThenAction", u"IFTHENACTION", u"action.ifthen"},
    {u"Flow Control", u"Else", u"TZCElseAction", u"ELSEACTION", u"action.else"},
    {u"Flow Control", u"If Prev Action Failed", u"TZCIfPrevFailedAction", u"PREVFAILEDACTION", u"action.if.prevfailed"},
    {u"Flow Control", u"Switch", u"TZCSwitchAction", u"SWITCHACTION", u"action.switch"},
    {u"Flow Control", u"Case", u"TZCCaseAction", u"CASEACTION", u"action.case"},
    {u"Flow Control", u"Delay", u"TZCDelayAction", u"DELAYACTION", u"action.delay"},
    {u"Variables", u"Append To Variable", u"TAppendToVariableAction", u"HSETVARIABLE", u"action.variable.append"},
    {u"Variables", u"Set Variable", u"TSetVariableAction", u"HSETVARIABLE", u"action.variable.set"},
    {u"Property Sets", u"PropertySet define", u"TZCPropertySetDefineAction", u"PROPSETDEFINE", u"action.propertyset.define"},
    {u"Property Sets", u"PropertySet load from INI file", u"TZCPropertySetLoadFromINIAction", u"PROPSETLOADINI", u"action.propertyset.loadfromini"},
    {u"Property Sets", u"PropertySet load from registry", u"TZCPropertySetLoadFromRegAction", u"PROPSETLOADREG", u"action.propertyset.loadfromreg"},
    {u"Property Sets", u"PropertySet load from proj info", u"TZCPropertySetLoadFromZCDAction", u"PROPSETLOADZCD", u"action.propertyset.loadfromzcd"},
    {u"Property Sets", u"PropertySet save to INI file", u"TZCPropertySetSaveToINIAction", u"PROPSETSAVEINI", u"action.propertyset.savetoini"},
    {u"Property Sets", u"PropertySet save to Registry", u"TZCPropertySetSaveToRegAction", u"PROPSETSAVEREG", u"action.propertyset.savetoregistry"},
    {u"Property Sets", u"PropertySet save to proj info", u"TZCPropertySetSaveToZCDAction", u"PROPSETSAVEZCD", u"action.propertyset.savetozcd"},
    {u"Property Sets", u"PropertySet increment value", u"TZCPropertySetIncAction", u"PROPSETINC", u"action.propertyset.incvalue"},
    {u"Property Sets", u"PropertySet log current values", u"TZCPropertySetLogAction", u"PROPSETLOG", u"action.propertyset.logvalues"},
    {u"Property Sets", u"PropertySet assign properties", u"TZCPropertySetSetValuesAction", u"PROPSETSETVALS", u"action.propertyset.setvalues"},
    {u"Property Sets", u"PropertySet to Variable", u"TZCPropertySetToVariableAction", u"PROPSETTOVAR", u"action.propertyset.tovariable"},
    {u"Flow Control", u"For Loop", u"TZCForLoop", u"FORLOOPACTION", u"action.forloop"},
    {u"Variables", u"If Variable Defined", u"TZCIfVariableDefined", u"IFVARDEFINED", u"action.variable.ifdefined"},
    {u"Variables", u"Reset Variable to Default", u"TZCResetVariableAction", u"RESETVARIABLE", u"action.variable.reset"},
    {u"Variables", u"Define Variable (Deprecated)", u"TZCDefineVariableAction", u"DEFINEVARIABLE", u"action.variable.define"},
    {u"Lumacron IDE", u"Save Lumacron Project", u"TZCSaveProjectAction", u"SAVEPROJECT", u"action.saveproject"},
    {u"File Sets", u"FileSet define", u"TZCFileSetDefineAction", u"FILESET", u"action.fileset.define"},
    {u"File Sets", u"FileSet to Variable", u"TZCFileSetToVariableAction", u"FILESETTOVAR", u"action.fileset.tovariable"},
    {u"File Sets", u"FileSet log files", u"TZCFileSetLogFilesAction", u"FILESETLOG", u"action.fileset.logfiles"},
    {u"File Sets", u"FileSet Refresh", u"TZCFileSetRefreshAction", u"FILESETREFRESH", u"action.fileset.refresh"},
    {u"File Sets", u"FileSet Delete Files", u"TZCFileSetDeleteAction", u"FILESETDELETE", u"action.fileset.deletefiles"},
    {u"Lumacron IDE", u"Set Estimated Progress Total (Deprecated)", u"TZCSetEstimatedProgressTotalAction", u"TOTALPROGRESSACTION", u"action.setprogress"},
    {u"Lumacron IDE", u"Set Run Status Message", u"TZCSetBuildStatusMessage", u"BUILDMESSAGEACTION", u"action.setstatus"},
    {u"Stacks & Queues", u"Stack/Queue define", u"TZCListDefineAction", u"QDEFINE", u"action.stack-queue.define"},
    {u"Stacks & Queues", u"Stack/Queue Log Items", u"TZCListLogItemsAction", u"QLOG", u"action.stack-queue.logitems"},
    {u"Stacks & Queues", u"Stack/Queue Push Item", u"TZCListPushAction", u"QPUSH", u"action.stack-queue.push"},
    {u"Stacks & Queues", u"Stack/Queue Pop", u"TZCListPopAction", u"QPOP", u"action.stack-queue.pop"},
    {u"Stacks & Queues", u"Stack/Queue Peek", u"TZCListPeekAction", u"QPEEK", u"action.stack-queue.peek"},
    {u"Stacks & Queues", u"Stack/Queue get Count", u"TZCListGetCountAction", u"QCOUNT", u"action.stack-queue.count"},
    {u"Stacks & Queues", u"Stack/Queue Insert item", u"TZCListInsertAction", u"QINSERT", u"action.stack-queue.insert"},
    {u"Stacks & Queues", u"Stack/Queue is Empty", u"TZCListIsEmptyAction", u"QISEMPTY", u"action.stack-queue.isempty"},
    {u"Stacks & Queues", u"Stack/Queue Clear", u"TZCListClearAction", u"QCLEAR", u"action.stack-queue.clear"},
    {u"Stacks & Queues", u"Stack/Queue Contains", u"TZCListContainsAction", u"QPEEK", u"action.stack-queue.contains"},
    {u"Stacks & Queues", u"Stack/Queue Iterator", u"TStackQueueIteratorAction", u"QITERATOR", u"action.stack-queue.iterator"},
    {u"Windows", u"Windows Cred Manager Read", u"TWindowsCredentialReadAction", u"HWINCREDREAD", u"action.windows.cred.read"},
    {u"Windows", u"Windows Cred Manager Write", u"TWindowsCredentialWriteAction", u"HWINCREDWRITE", u"action.windows.cred.write"},
    {u"Windows", u"Windows Cred Manager Delete", u"TWindowsCredentialDeleteAction", u"HWINCREDDELETE", u"action.windows.cred.delete"},
};

// The editors, "class.property=editor"; those of pending actions come with them.
struct TEditorRow {
  // Must match the text that RecordingEditorHook puts together, character for character, since the
  // two are compared as strings.
  const char16_t* Text;
  bool Pending = false;
};
const TEditorRow cEditors[] = {
    {u"TIncludeProjectAction.ProjectFile=TZCFileNameEdit"},
    {u"TRunActionListAction.ActionListID=TActionListPropertyEditor"},
    {u"TExportLogAction.OutputFile=TZCLogFileEdit"},
};

// What the design host saw: the icons asked for, in order, and the editors registered.
std::vector<String> IconsAsked;
// The two hooks below are free functions with no fixture to write to, so they leave their findings
// in these globals. The fixture's constructor empties them, which keeps one test's entries out of
// the next.
std::vector<String> EditorsSeen;
// Makes the next editor registration fail, once. A test sets it after the fixture has been built,
// because the constructor clears it.
bool EditorHookRaises = false;

TBytes Picture16() { return {'B', 'M', 26, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 16, 0, 16, 0, 1, 0, 24, 0}; }
// Answers every request with the same picture and reports success, so that no registration fails
// for want of an icon. The name is noted first, and its position in the list is later matched with
// the position of the type.
bool RecordingImages(const String&, const String& name, TBitmap& image) {
  IconsAsked.push_back(name);
  image.LoadFromBytes(Picture16());
  return true;
}
void RecordingEditorHook(const TTypeInfo* type, TClass cls, const String& name, TPropertyEditorClass editor) {
  // The flag is cleared before the exception is raised, so the following start-up gets through.
  // The exception also comes before the entry is noted, so a failed editor leaves no trace in
  // EditorsSeen.
  if (EditorHookRaises) {
    EditorHookRaises = false;
    throw Exception(u"design host not ready");
  }
  // The editors in the table belong to string properties. A mismatch is reported but does not stop
  // the hook, so the editor is still noted and the list comparison stays meaningful.
  EXPECT_EQ(type->Name, u"string");
  EditorsSeen.push_back(cls->ClassName() + u"." + name + u"=" + editor->ClassName);
}

// Listens to the registry and keeps the data of each registered type in the order it arrives. The
// registry can be asked for a type by name, but the order, and a type announced twice, show up
// only here. The other notifications carry nothing the tests need.
class TOrderNotifier : public TInterfacedObject, public virtual IActionRegistrationNotifier {
 public:
  void BeginUpdate() override {}
  void BeginChange() override {}
  void ActionRegistered(const TZCActionTypeData& actionType) override { Types.push_back(actionType); }
  void ActionUnregistered(const String&) override {}
  void EndChange() override {}
  void EndUpdate() override {}
  std::vector<TZCActionTypeData> Types;
};

// The CoreActions step as on a first start-up, into a fresh registry, in design mode with a recording host.
class CoreActionsFirstCall : public ::testing::Test {
 protected:
  // The factory captures its own reference to the service, so it does not depend on the fixture to
  // keep it alive. The design mode and the two hooks belong to the whole process and are read
  // here, before the body replaces them, so that the destructor can put them back.
  CoreActionsFirstCall()
      : Installed(true, [s = Service] { return s; }),
        Mode(IsDesignMode()),
        Provider(GetActionImageProvider()),
        EditorHook(GetRegisterPropertyEditorHook()) {
    IconsAsked.clear();
    EditorsSeen.clear();
    EditorHookRaises = false;
    // Without design mode a registered type has no image index, as the last test checks, so the
    // icons could not be compared.
    SetDesignMode(true);
    SetActionImageProvider(&RecordingImages);
    SetRegisterPropertyEditorHook(&RecordingEditorHook);
    // The notifier has to be listening before a test calls InitCore, or the first types would be
    // missing from its list and each row would be compared with the wrong entry.
    Supports<IActionServiceInternal>(Service)->AddNotifier(Ref<IActionRegistrationNotifier>(Notifier.get()), false);
  }
  ~CoreActionsFirstCall() override {
    // Later tests share this process, so they must not find the recording host still installed.
    // The body runs before the members are destroyed, and those go in reverse order of
    // declaration, so the override ends while Service still exists.
    SetRegisterPropertyEditorHook(EditorHook);
    SetActionImageProvider(Provider);
    SetDesignMode(Mode);
  }
  // Checks the registered types against the table, row by row.
  void ExpectTheTable() {
    // Index of the next registered type that no row has claimed. It moves on only when a row
    // matches, so an absent row does not upset the ones after it: with rows A, B, C and only A and
    // C registered, B is compared with C and passed over, and C then matches at the same index 1.
    size_t next = 0;
    for (const TRow& row : cRows) {
      SCOPED_TRACE(StringToUTF8(row.Name));
      const bool present =
          next < Notifier->Types.size() && Notifier->Types[next].ActionClass->ClassName() == row.ClassName;
      if (!present) {
        EXPECT_TRUE(row.Pending) << "missing or out of place";
        // Tells a type that is absent from one that was registered at another position. Even a
        // pending row may only be absent, so finding its name in the service here is an error.
        EXPECT_EQ(Service->FindActionClass(row.Name), nullptr) << "registered out of place";
        continue;
      }
      const TZCActionTypeData& type = Notifier->Types[next];
      EXPECT_EQ(type.Category, row.Category);
      EXPECT_EQ(type.Name, row.Name);
      EXPECT_EQ(type.Package, u"Core");
      // Guards the index access below. A failed ASSERT leaves only this function, and the test
      // that called it carries on.
      ASSERT_LT(next, IconsAsked.size());
      // Icons and types share an index because each type asks for one icon. A type that asked
      // twice, for instance when a start-up is repeated after a failure, would shift the icons
      // that follow.
      EXPECT_EQ(IconsAsked[next], row.Icon);
      // Looks the stored name up in both directions. The class must give this ID for saving and
      // the ID must give this class for loading, so two classes sharing an ID would be noticed.
      EXPECT_EQ(TSerializationRegistry::FindSerializeName(type.ActionClass->Info()), row.StoredID);
      EXPECT_EQ(TSerializationRegistry::FindClass(row.StoredID), type.ActionClass->Info());
      ++next;
    }
    // Each matching row claimed one type, so anything left over is either not in the table or was
    // registered a second time.
    EXPECT_EQ(next, Notifier->Types.size()) << "types registered that the table does not list";
    // Builds the expected list from the table: rows that are not pending always, pending ones only
    // if they were seen. The comparison then covers order and repeats as well.
    std::vector<String> editors;
    for (const TEditorRow& e : cEditors)
      if (!e.Pending || std::find(EditorsSeen.begin(), EditorsSeen.end(), e.Text) != EditorsSeen.end())
        editors.push_back(e.Text);
    EXPECT_EQ(EditorsSeen, editors);
  }

  // The order of these members matters. They are initialised from top to bottom, and Installed
  // needs a finished Service for its factory.
  Ref<ICoreActionService> Service = NewCoreActionService();
  TCoreIoC::TScopedOverride<ICoreActionService> Installed;
  TSerializationRegistry::TScopedRegistrations Serialization;
  // The process has been through its start-up already, and a repeated InitCore registers nothing.
  // The step has to be pending again for InitCore to fill the fresh registry.
  TScopedPendingSteps FirstCall{TStartupStep::CoreActions};
  Ref<TOrderNotifier> Notifier = Make<TOrderNotifier>();
  bool Mode;
  TActionImageProvider Provider;
  TRegisterPropertyEditorProc EditorHook;
};

// The second check is as strict as the first: a type announced again would lengthen the notifier's
// list beyond the 60 rows, and an editor registered again would lengthen EditorsSeen.
TEST_F(CoreActionsFirstCall, TheTableInOrderAndASecondStartUpAddsNothing) {
  InitCore();
  ExpectTheTable();
  InitCore();
  ExpectTheTable();
  // Pins the length of the table itself, so that a row cannot be lost from it unnoticed. Adding an
  // action means changing this number too.
  EXPECT_EQ(std::size(cRows), 60u);

  // Stop Run and Raise Exception share a picture under indexes of their own.
  auto images = Supports<ICoreActionImageManager>(Service);
  const Integer stop = images->GetImageIndexByClassName(u"TZCStopBuildAction");
  const Integer raise = images->GetImageIndexByClassName(u"TZCRaiseExceptionAction");
  // An index of -1 means no picture, so both are checked before they are used to pick a slot.
  EXPECT_GE(stop, 0);
  EXPECT_GE(raise, 0);
  EXPECT_NE(stop, raise);
  // Different slots with the same resource name show that an index belongs to the class and not to
  // the picture, so equal pictures are not merged.
  EXPECT_EQ(images->GetImageList().Slot(stop).ResourceName, images->GetImageList().Slot(raise).ResourceName);
}

TEST_F(CoreActionsFirstCall, ACallAfterAFailureRegistersOnlyWhatIsMissing) {
  EditorHookRaises = true;
  // The exception leaves InitCore instead of being swallowed, so the caller learns that the
  // start-up is incomplete.
  EXPECT_EQ(MessageOf([] { InitCore(); }), u"design host not ready");
  // Up to the Include Project, whose editor, the first of the table, failed.
  ASSERT_FALSE(Notifier->Types.empty());
  // A type is registered before its editors, so the type whose editor failed is already in the
  // list. It is the sixth row, which leaves 54 types for the next call.
  EXPECT_EQ(Notifier->Types.back().ActionClass->ClassName(), u"TIncludeProjectAction");
  EXPECT_EQ(EditorsSeen, std::vector<String>{});
  // The second call has to supply the missing editor of a type that is already registered, then
  // the remaining types. Starting over would announce the first six twice and fail the table
  // check.
  InitCore();
  ExpectTheTable();
}

// The process's registry, as the start-up filled it.
TEST(CoreActionRegistration, TheStartUpRegisteredTheTableAndNothingElseOfTheCore) {
  // Uses the shared service rather than the fixture's fresh one, so this test sees what the
  // process's own start-up did, outside design mode and without the recording host.
  Ref<ICoreActionService> service = ActionService();
  // Counts the rows whose name the service knows. A row that is not found is accepted only if it
  // is pending.
  Integer built = 0;
  for (const TRow& row : cRows)
    if (TZCActionClass cls = service->FindActionClass(row.Name)) {
      EXPECT_EQ(cls->ClassName(), row.ClassName);
      ++built;
    } else {
      EXPECT_TRUE(row.Pending) << StringToUTF8(row.Name);
    }
  // Counts from the other side, by walking the categories and picking the actions whose package is
  // Core, whether the table lists them or not.
  Integer core = 0;
  for (const auto& category : Supports<ICoreActionServiceEx>(service)->GetCategories())
    for (const auto& info : category->GetActions())
      if (info->GetPackage() == u"Core") {
        ++core;
        EXPECT_EQ(info->GetImageIndex(), -1) << "outside design mode: " << StringToUTF8(info->GetName());
      }
  // The rows were looked up by name, so an action missing from the table could not show up there.
  // It would make this count larger than built.
  EXPECT_EQ(core, built);
  // Only a host's call registers Set Metrics; the trigger-files iterator never is.
  EXPECT_EQ(service->FindActionClass(u"Set Metrics"), nullptr);
  EXPECT_EQ(service->FindActionClass(u"Trigger Files Iterator"), nullptr);
  // Projects that stored the iterator's old class name still load it.
  EXPECT_EQ(TSerializationRegistry::FindClassByClassName(u"TListIteratorAction"),
            ClassInfo<TStackQueueIteratorAction>());
}

}  // namespace
}  // namespace Kestrix::Testing
