// File-set actions: defining and listing a set, its files as a variable, refresh, and deletion with purged
// folders, read-only files and links that must never be followed.
#include "Core/Actions/Kestrix.Core.Actions.FileSetActions.h"

#include <sys/stat.h>

#include <filesystem>

#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "DataActionsTestSupport.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {
namespace {

using Lines = std::vector<String>;
using Props = std::initializer_list<std::pair<const char16_t*, const char16_t*>>;
namespace fs = std::filesystem;

// Every test works on a set named FS that covers *.txt below a temporary folder, subfolders
// included. Define carries the set as its child, and the other actions find it by name through
// Project. Tests either let a define or refresh fill the set's list, or put entries in it
// themselves with List.
class FileSetActions : public ::testing::Test {
 public:
  FileSetActions() {
    AddVariable(Project->GetVariables(), u"OUT", TVariableType::btVariant, u"");
    Set = Make<TZCFileSetObject>();
    Set->SetBaseDirectory(Dir.Text());
    Ref<IZCFileSetPattern> pattern = Set->GetPatternList()->AddFileSetPattern();
    pattern->SetItem(u"*.txt");
    pattern->SetRecurse(true);
    Define = Make<TZCFileSetDefineAction>();
    Define->SetRootObject(Supports<ISerializable>(Project));
    Define->SetFileSetName(u"FS");
    Define->AddChildObject(Ref<ISerializable>(Set.get()));
    // Dates and sizes are switched off so that the logged list is made of paths alone and can be
    // compared exactly.
    SetPropAsString(Define.get(), u"IncludeDateSizeInLog", u"False");
  }
  ~FileSetActions() override {
    Define->BeforeDeletion();
    // Read-only folders or files left by a failing test must not stop the clean-up.
    std::error_code ec;
    // A default-constructed iterator marks the end, and with the error code a folder that can't be
    // opened gives an empty walk instead of an exception. Links are skipped because
    // fs::permissions follows them and would change the target. The owner's rights are added to
    // the existing mode, not put in its place.
    for (auto it = fs::recursive_directory_iterator(Dir.Path(), ec); it != fs::recursive_directory_iterator(); ++it)
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  template <class T>
  Ref<T> Action(Props props) {
    Ref<T> a = Make<T>();
    a->SetRootObject(Supports<ISerializable>(Project));
    // Set before the given properties, so a test can replace it with a FileSetName of its own, as
    // the NOPE case does.
    SetPropAsString(a.get(), u"FileSetName", u"FS");
    for (const auto& [name, value] : props) SetPropAsString(a.get(), name, value);
    return a;
  }
  // Creates missing parent folders first. The content is one byte, which is where the "Size:1" in
  // the detailed list comes from.
  void Write(const fs::path& relative, bool readOnly = false) {
    fs::create_directories((Dir.Path() / relative).parent_path());
    WriteFileBytes(Dir.Path() / relative, "x");
    if (readOnly) ::chmod((Dir.Path() / relative).c_str(), 0444);
  }
  // The set's list, as the test gives it.
  void List(std::initializer_list<fs::path> entries) {
    TStringList* list = Set->GetFileList();
    list->Clear();
    for (const fs::path& e : entries) list->Add(FromUTF8((Dir.Path() / e).string()));
  }
  // What the set's refresh reports first.
  String Base() { return u"I:Fileset Base directory is : " + Dir.Text(); }
  String Path(const fs::path& relative) { return FromUTF8((Dir.Path() / relative).string()); }
  TActionRun Run(TZCAction* a) { return RunAction(a, Project); }

  TempDir Dir;
  Ref<IZCProject> Project = TCoreIoC::Resolve<IZCProject>();
  Ref<TZCFileSetObject> Set;
  Ref<TZCFileSetDefineAction> Define;
};

// c.log is left out by the pattern and sub/b.txt is reached by recursion. The whole list is one
// message, its paths joined with CR LF.
TEST_F(FileSetActions, DefineResolvesAndListsTheSet) {
  Write("a.txt");
  Write("sub/b.txt");
  Write("c.log");
  const TActionRun run = Run(Define.get());
  EXPECT_TRUE(run.Result);
  EXPECT_EQ(Lines({Base(), u"I:" + Path("a.txt") + u"\r\n" + Path("sub/b.txt"), u"S:FileSet FS defined."}), run.Messages);
  EXPECT_EQ(u"FileSet define [ FS ]", Define->GetFormattedDescription());

  SetPropAsString(Define.get(), u"IncludeDateSizeInLog", u"True");
  Set->SetSortBy(TFileSetSorting::fsSize);
  const TActionRun detailed = Run(Define.get());
  // Base folder, list, sort order and closing line make four. This has to be an assertion because
  // the next lines index into the messages.
  ASSERT_EQ(4u, detailed.Messages.size());
  // Searched for rather than compared, since the date after it differs from run to run.
  EXPECT_NE(String::npos, detailed.Messages[1].find(Path("a.txt") + u", Size:1, Date:")) << StringToUTF8(detailed.Messages[1]);
  EXPECT_EQ(u"I:Files sorted by size (Descending)", detailed.Messages[2]);
}

TEST_F(FileSetActions, DefineFailures) {
  // The folder is still empty at this point, so the set resolves to nothing.
  SetPropAsString(Define.get(), u"FailIfNoFiles", u"True");
  EXPECT_EQ(Lines({Base(), u"I:No files found", u"E:Unable to define fileset, no files found."}), Run(Define.get()).Messages);

  // A stop seen after resolving fails the action.
  Write("a.txt");
  // Started by hand because the stop must fall between StartAction and Execute, which RunAction
  // does not allow.
  auto context = Make<TRecordingActionContext>();
  context->Project = Project;
  Define->StartAction(Ref<IZCActionContext>(context.get()));
  Define->StopSignalled();
  EXPECT_FALSE(Define->Execute());
  Define->EndAction(false);
  // The stop's own message comes first, as it is sent before Execute begins. The base folder
  // follows, so the set was still resolved before the stop was noticed.
  EXPECT_EQ(Lines({u"E:Stop signalled.", Base(), u"E:Stop Requested"}), MessageLines(*context));

  // The test on *name picks the text: the empty name starts with the terminating zero and is
  // blank, "A B" has a space.
  for (const char16_t* name : {u"", u"A B"}) {
    auto bad = Make<TZCFileSetDefineAction>();
    bad->SetFileSetName(name);
    bad->AddChildObject(Ref<ISerializable>(Make<TZCFileSetObject>().get()));
    EXPECT_EQ(Lines({*name ? u"E:File Set names cannot contain spaces." : u"E:File set name is blank"}),
              RunAction(bad.get()).Messages);
  }
}

TEST_F(FileSetActions, ToVariableChoosesQuotingAndSeparator) {
  // These are the set's own choices, which an action takes over when its UseDefault properties are
  // True.
  Set->SetOutputQuoting(TFileSetQuoteType::qtNone);
  Set->SetOutputSeparator(TFileSetSepType::spSemiColon);
  struct Case {
    Props props;
    const char16_t* text;
  };
  // In the first row the default flag wins over the tab, so x and y give "x;y". Without the flag
  // the action's own separator applies, as in "x|y". Quoting and separator are chosen
  // independently: the fourth row takes single quotes from the action and the semicolon from the
  // set.
  const Case cases[] = {
      {{{u"UseDefaultQuote", u"True"}, {u"UseDefaultSeparator", u"True"}, {u"SeparatorType", u"spTab"}}, u"x;y"},
      {{{u"UseDefaultQuote", u"True"}, {u"SeparatorType", u"spOther"}, {u"SeparatorChar", u"|"}}, u"x|y"},
      {{{u"UseDefaultQuote", u"True"}, {u"SeparatorType", u"spTab"}}, u"x\ty"},
      {{{u"QuoteType", u"qtSingle"}, {u"UseDefaultSeparator", u"True"}}, u"'x';'y'"},
      {{{u"QuoteType", u"qtDouble"}, {u"SeparatorType", u"spOther"}, {u"SeparatorChar", u"|"}}, u"\"x\"|\"y\""},
      {{{u"QuoteType", u"qtDouble"}, {u"SeparatorType", u"spComma"}}, u"\"x\",\"y\""},
  };
  for (const Case& c : cases) {
    Set->GetFileList()->Clear();
    Set->GetFileList()->Add(u"x");
    Set->GetFileList()->Add(u"y");
    auto a = Action<TZCFileSetToVariableAction>({{u"ZCVariable", u"OUT"}});
    for (const auto& [name, value] : c.props) SetPropAsString(a.get(), name, value);
    const TActionRun run = Run(a.get());
    EXPECT_EQ(Lines({u"I:Using FileSet: FS", u"I:Setting variable: OUT", u"S:Success"}), run.Messages);
    EXPECT_EQ(String(c.text), VarToStr(Project->GetVariables()->GetVariableValue(u"OUT")));
  }
  // spOther takes its separator from SeparatorChar, which is not set here, so the action fails
  // before it touches the variable.
  auto empty = Action<TZCFileSetToVariableAction>({{u"ZCVariable", u"OUT"}, {u"SeparatorType", u"spOther"}});
  EXPECT_EQ(Lines({u"I:Using FileSet: FS", u"E:Separator is empty"}), Run(empty.get()).Messages);
  EXPECT_EQ(u"FileSet to Variable [ FS ] -> [ OUT ]", empty->GetFormattedDescription());
  auto unknown = Action<TZCFileSetLogFilesAction>({{u"FileSetName", u"NOPE"}});
  EXPECT_EQ(Lines({u"E:File set object not found: NOPE"}), Run(unknown.get()).Messages);
}

// The order matters: the refresh fills the set's list, and the log action then reports that list.
// Its messages have no base folder line, so it does not resolve the set again.
TEST_F(FileSetActions, LogAndRefresh) {
  Write("a.txt");
  Write("b.txt");
  auto refresh = Action<TZCFileSetRefreshAction>({});
  EXPECT_EQ(Lines({u"I:Using FileSet: FS", Base(), u"I:Files found: 2", u"S:FileSet FS refreshed"}),
            Run(refresh.get()).Messages);
  auto log = Action<TZCFileSetLogFilesAction>({});
  EXPECT_EQ(Lines({u"I:Using FileSet: FS", u"I:" + Path("a.txt") + u"\r\n" + Path("b.txt"), u"S:Logged 2 files"}),
            Run(log.get()).Messages);
}

TEST_F(FileSetActions, PurgingDeletesTheFolderWithItsReadOnlyFilesAndNeverFollowsALink) {
  Write("d/ro.txt", true);
  Write("d/sub/f.txt");
  Write("keep/k.txt");
  Write("top.txt");
  // One link lies inside the folder to be purged and one is listed itself. Both point to keep, so
  // following either would reach k.txt.
  fs::create_directory_symlink(Dir.Path() / "keep", Dir.Path() / "d" / "link");
  fs::create_directory_symlink(Dir.Path() / "keep", Dir.Path() / "direct");
  List({"d", "top.txt", "direct"});
  auto del = Action<TZCFileSetDeleteAction>({{u"PurgeFolders", u"True"}, {u"LogEachFileDelete", u"True"}});
  const TActionRun run = Run(del.get());
  EXPECT_TRUE(run.Result);
  // Five entries count as files: the two links, ro.txt, f.txt and top.txt. Folders are logged but
  // not counted.
  EXPECT_EQ(Lines({u"I:Using FileSet: FS", u"I:Deleted: " + Path("d/link"), u"I:Deleted: " + Path("d/ro.txt"),
                   u"I:Recursing directory [" + Path("d/sub") + u"]", u"I:Deleted: " + Path("d/sub/f.txt"),
                   u"I:Removing directory [" + Path("d/sub") + u"]", u"I:Deleted: " + Path("top.txt"),
                   u"I:Deleted: " + Path("direct"), u"S:Deleted 5 files."}),
            run.Messages);
  EXPECT_FALSE(fs::exists(Dir.Path() / "d"));
  // symlink_status looks at the link itself. A plain exists would follow it, and would also answer
  // false for a link left behind whose target had gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Dir.Path() / "direct")));
  EXPECT_TRUE(fs::exists(Dir.Path() / "keep" / "k.txt"));
}

// Without PurgeFolders a read-only file is refused. The refusal comes from the action, as POSIX
// lets a file be unlinked from a writable folder whatever its own mode. By default the first
// failure ends the run and w.txt stays; with IgnoreDeleteFailures the failure is reported as
// information, w.txt goes, and the count is 1.
TEST_F(FileSetActions, AReadOnlyFileListedDirectly) {
  struct Case {
    const char16_t* ignore;
    bool result;
    const char16_t* tag;
    const char16_t* summary;
  };
  for (const Case& c : {Case{u"False", false, u"E:", nullptr}, Case{u"True", true, u"I:", u"S:Deleted 1 files."}}) {
    Write("ro.txt", true);
    Write("w.txt");
    List({"ro.txt", "w.txt"});
    auto del = Action<TZCFileSetDeleteAction>({{u"IgnoreDeleteFailures", c.ignore}});
    const TActionRun run = Run(del.get());
    EXPECT_EQ(c.result, run.Result);
    // The brackets make the inner part a String first; without them two character pointers would
    // be added, which does not compile.
    Lines expected = {u"I:Using FileSet: FS", c.tag + (u"Delete failed (" + SysErrorMessage(EACCES) + u") : ") + Path("ro.txt")};
    if (c.summary) expected.push_back(c.summary);
    EXPECT_EQ(expected, run.Messages);
    EXPECT_TRUE(fs::exists(Dir.Path() / "ro.txt"));
    EXPECT_EQ(c.result, !fs::exists(Dir.Path() / "w.txt"));
  }
}

TEST(FileSetActionsRegistration, TheRowsRegisterInOrder) {
  using namespace Kestrix::FileSetActions;
  // The expected order is that of the routines passed in, one row each.
  EXPECT_EQ(Lines({u"File Sets|FileSet define", u"File Sets|FileSet to Variable", u"File Sets|FileSet log files",
                   u"File Sets|FileSet Refresh", u"File Sets|FileSet Delete Files"}),
            RegisteredTypes({RegisterDefineAction, RegisterToVariableAction, RegisterLogFilesAction,
                             RegisterRefreshAction, RegisterDeleteAction}));
}

}  // namespace
}  // namespace Kestrix::Testing
