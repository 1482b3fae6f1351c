// The file, folder, text-file, INI and list iterators, each run pass by pass as the runner runs them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"
#include "FileSetTestSupport.h"

namespace ZCFile::Testing {
namespace {

using Lines = std::vector<String>;

// What Iterate() hands back for one complete run. Ok belongs to the last pass, so a failure after
// some items leaves those items in Values beside Ok == false.
struct TIteration {
  bool Ok = true;
  Lines Values;    // the watched variables after each pass that set an item, joined by "|"
  Lines Messages;  // of every pass
};

// Executes the iterator until it has no more items; between runs after each item (0-based).
template <class Runner>
TIteration Iterate(Runner& run, const Ref<IZCAction>& action, const Lines& watched,
                   const std::function<void(int)>& between = {}) {
  auto* iterator = dynamic_cast<TZCBaseIterator*>(action->GetObjectImplmentation());
  TIteration result;
  if (!iterator) {
    // ASSERT macros need a void function, so the failure is recorded here and an empty result
    // returned.
    ADD_FAILURE() << "not an iterator";
    return result;
  }
  iterator->Reset();  // as the runner does before each run
  // The cap ends the test if an iterator never reports its end. The longest list expected below
  // has 8 items, which takes 9 passes: one per item and one that finds nothing left.
  for (int pass = 0; pass < 50; ++pass) {
    result.Ok = run.Run(action);
    // Messages are gathered before the exit check, so the error of a failing pass and the count
    // from a run without items are kept.
    for (const String& m : run.Messages()) result.Messages.push_back(m);
    // The pass that runs out of items sets none, so leaving here keeps the previous item from
    // being recorded twice.
    if (!result.Ok || iterator->NoMoreIterations()) break;
    String values;
    // With N = "One" and W = "-" this gives "One|-".
    for (const String& name : watched) values += (values.empty() ? u"" : u"|") + run.Variable(name);
    result.Values.push_back(values);
    // The callback comes after the values are stored, so what it changes on disk can affect later
    // passes but not the item just recorded.
    if (between) between(pass);
  }
  return result;
}

// Compares the full text, including the "Information: " or "Error: " prefix; a partial text does
// not match.
bool HasMessage(const TIteration& it, const String& message) {
  return std::find(it.Messages.begin(), it.Messages.end(), message) != it.Messages.end();
}

// Registers V before a test body runs, because the iterators in these tests deliver their item
// through a named variable. Tests that need other variables or a different runner add their own.
class Iterators : public TFileTreeTest {
 protected:
  Iterators() { run.AddVariable(u"V", u""); }
};

// ---- File iterator ------------------------------------------------------------------------------------------

TEST_F(Iterators, FileSearchAdmitsByKindAndMaskAndListsFoldersBeforeTheirSubfolders) {
  Write("a.txt");
  Write("b.htm");
  Write("c.html");
  Write(".hidden.txt");
  Write("sub/d.txt");
  Write("sub/deeper/e.txt");
  Write("sub2/f.txt");
  Write(".cache/g.txt");
  // The link leads from sub back to the root, so a recursive search that followed it without a
  // check would meet a.txt again and again.
  ASSERT_EQ(0, ::symlink(tmp.Path().c_str(), (tmp.Path() / "sub" / "loop").c_str()));
  struct Case {
    const char* name;
    String pattern;
    std::vector<std::pair<const char16_t*, String>> props;
    Lines items;
  };
  // The rows differ from the plain search just by their properties. Hidden means a leading dot,
  // for folders too: with FilesOnly the recursive row loses .hidden.txt and also .cache/g.txt.
  // Files of a folder come before those of its subfolders, so sub/d.txt precedes sub/deeper/e.txt.
  const Case cases[] = {
      {"files and folders admit hidden ones", P("*.txt"), {}, {P(".hidden.txt"), P("a.txt")}},
      {"files only leave hidden ones out", P("*.txt"), {{u"IncludedAttributes", u"FilesOnly"}}, {P("a.txt")}},
      {"find any file takes them", P("*.txt"),
       {{u"IncludedAttributes", u"FilesOnly"}, {u"FindAnyFile", u"True"}}, {P(".hidden.txt"), P("a.txt")}},
      {"names without the path", P("*.txt"), {{u"IncludedAttributes", u"FilesOnly"}, {u"IncludeFilePath", u"False"}},
       {u"a.txt"}},
      {"recursion, depth first, the link loop ends", P("*.txt"),
       {{u"IncludedAttributes", u"FilesOnly"}, {u"Recurse", u"True"}},
       {P("a.txt"), P("sub/d.txt"), P("sub/deeper/e.txt"), P("sub2/f.txt")}},
      {"recursion with hidden entries", P("*.txt"), {{u"Recurse", u"True"}},
       {P(".hidden.txt"), P("a.txt"), P(".cache/g.txt"), P("sub/d.txt"), P("sub/deeper/e.txt"), P("sub2/f.txt")}},
      {"no short names", P("*.htm"), {}, {P("b.htm")}},
      {"strict extension", P("*.htm?"), {{u"StrictExtensionMatch", u"True"}}, {}},
      {"directories only", P("*"), {{u"IncludedAttributes", u"DirectoriesOnly"}}, {P("sub"), P("sub2")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IZCAction> a = Action(u"File/Fileset Iterator", {{u"FileSpec", c.pattern}, {u"ZCVariable", u"V"}});
    // Applied in the order listed, after the base properties; the order counts because some of
    // these settings clear one another.
    for (const auto& [property, value] : c.props) Set(a, property, value);
    const TIteration it = Iterate(run, a, {u"V"});
    ASSERT_TRUE(it.Ok);
    EXPECT_EQ(c.items, it.Values);
    // The reported count must agree with the items delivered, for example 6 for the recursive
    // search with hidden entries and 0 for the strict one.
    EXPECT_TRUE(HasMessage(it, u"Information: Found " + IntToStr(static_cast<Integer>(c.items.size())) + u" Files."));
  }
}

// Extensions match without regard to case, so "*.htm" takes c.HTM, but it does not take b.html as
// a longer form of .htm.
TEST_F(Iterators, StrictExtensionSkipsWhatTheSearchReturns) {
  for (const char* name : {"a.htm", "b.html", "c.HTM", "d.htmx"}) Write(name);
  struct Case {
    const char* pattern;
    const char16_t* strict;
    Lines items;
  };
  // "?" stands for one character, and the extension must then be ".htm?" itself.
  const Case cases[] = {{"*.htm", u"False", {u"a.htm", u"c.HTM"}},
                        {"*.htm", u"True", {u"a.htm", u"c.HTM"}},
                        {"*.htm?", u"False", {u"b.html", u"d.htmx"}},
                        {"*.htm?", u"True", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + StringToUTF8(c.strict));
    Ref<IZCAction> a = Action(u"File/Fileset Iterator", {{u"FileSpec", P(c.pattern)}, {u"ZCVariable", u"V"},
                                                          {u"IncludeFilePath", u"False"}, {u"StrictExtensionMatch", c.strict}});
    EXPECT_EQ(c.items, Iterate(run, a, {u"V"}).Values);
  }
}

// An empty result is a success by default: Ok stays true, no value is recorded and the count
// message reads 0. FailIfNoIterations turns the same search into a failure.
TEST_F(Iterators, AnEmptySearchSucceedsWithoutItemsUnlessAskedToFail) {
  Ref<IZCAction> a = Action(u"File/Fileset Iterator", {{u"FileSpec", P("*.none")}, {u"ZCVariable", u"V"}});
  TIteration it = Iterate(run, a, {u"V"});
  EXPECT_TRUE(it.Ok);
  EXPECT_TRUE(it.Values.empty());
  EXPECT_TRUE(HasMessage(it, u"Information: Found 0 Files."));
  Set(a, u"FailIfNoIterations", u"True");
  dynamic_cast<TZCBaseIterator*>(a->GetObjectImplmentation())->Reset();
  it = Iterate(run, a, {u"V"});
  EXPECT_FALSE(it.Ok);
  EXPECT_TRUE(HasMessage(it, u"Error: Failing because there are no iterations to perform."));
  EXPECT_EQ(u"File/Fileset Iterator [ " + P("*.none") + u" ]", a->GetDescription());
}

TEST_F(Iterators, PathSettingsClearEachOther) {
  Ref<IZCAction> a = NewAction(u"File/Fileset Iterator");
  struct Step {
    const char16_t* property;
    const char16_t* value;
    const char16_t* recurse;
    const char16_t* path;
    const char16_t* relative;
  };
  // The steps act on one action and build on each other. Asking for relative paths drops the full
  // path but keeps Recurse; turning the full path off then drops Recurse and leaves the relative
  // flag; turning it on again clears the relative flag and does not bring Recurse back.
  const Step steps[] = {{u"Recurse", u"True", u"True", u"True", u"False"},
                        {u"IncludeRelativePath", u"True", u"True", u"False", u"True"},
                        {u"IncludeFilePath", u"False", u"False", u"False", u"True"},
                        {u"IncludeFilePath", u"True", u"False", u"True", u"False"}};
  for (const Step& s : steps) {
    Set(a, s.property, s.value);
    EXPECT_EQ(s.recurse, Get(a, u"Recurse"));
    EXPECT_EQ(s.path, Get(a, u"IncludeFilePath"));
    EXPECT_EQ(s.relative, Get(a, u"IncludeRelativePath"));
  }
  // DirectoriesOnly acts as a switch over IncludedAttributes: True selects DirectoriesOnly, and
  // False selects FilesOnly rather than restoring an earlier choice.
  Set(a, u"DirectoriesOnly", u"True");
  EXPECT_EQ(u"DirectoriesOnly", Get(a, u"IncludedAttributes"));
  Set(a, u"DirectoriesOnly", u"False");
  EXPECT_EQ(u"FilesOnly", Get(a, u"IncludedAttributes"));
}

TEST_F(Iterators, AFileSetGivesItsFilesAndMergesTheChangesAfterEachItem) {
  Write("a.txt");
  Write("b.txt");
  Write("sub/c.txt");
  // The project is a runner of its own, so V has to be added here again; the one registered by the
  // fixture belongs to run.
  TFileSetProject project(tmp.Text());
  project.AddVariable(u"V", u"");
  Ref<IZCAction> a = Action(u"File/Fileset Iterator",
                            {{u"UseFileSet", u"True"}, {u"FileSetName", u"FS"}, {u"ZCVariable", u"V"},
                             {u"FileSetRefreshAfterEach", u"True"}});
  EXPECT_EQ(u"Iterate FileSet [ FS ]", a->GetDescription());
  // After the first item b.txt goes and d.txt comes.
  const TIteration it = Iterate(project, a, {u"V"}, [&](int pass) {
    if (pass != 0) return;
    ::unlink((tmp.Path() / "b.txt").c_str());
    Write("d.txt");
  });
  ASSERT_TRUE(it.Ok);
  // Merged entries go to the end, so d.txt follows sub/c.txt. The total stays at four: one entry
  // went and one came.
  EXPECT_EQ((Lines{P("a.txt"), P("sub"), P("sub/c.txt"), P("d.txt")}), it.Values);
  EXPECT_TRUE(HasMessage(it, u"Information: 1 file(s) no longer appear in the fileset."));
  EXPECT_TRUE(HasMessage(it, u"Information: 1 new file(s) found in the fileset."));
  EXPECT_TRUE(HasMessage(it, u"Information: (4 files.)"));

  // A new run searches afresh, so d.txt now takes its sorted place before sub. Folders are entries
  // of the set as well, and relative items start with "./".
  Ref<IZCAction> relative = Action(u"File/Fileset Iterator", {{u"UseFileSet", u"True"}, {u"FileSetName", u"FS"},
                                                               {u"ZCVariable", u"V"}, {u"IncludeRelativePath", u"True"}});
  EXPECT_EQ((Lines{u"./a.txt", u"./d.txt", u"./sub", u"./sub/c.txt"}), Iterate(project, relative, {u"V"}).Values);
  // With both path settings off just the last name remains, so sub/c.txt is delivered as c.txt.
  Set(relative, u"IncludeRelativePath", u"False");
  Set(relative, u"IncludeFilePath", u"False");
  EXPECT_EQ((Lines{u"a.txt", u"d.txt", u"sub", u"c.txt"}), Iterate(project, relative, {u"V"}).Values);

  Set(relative, u"FileSetName", u"Other");
  const TIteration missing = Iterate(project, relative, {u"V"});
  EXPECT_FALSE(missing.Ok);
  EXPECT_TRUE(HasMessage(missing, u"Error: FileSet \"Other\" not found."));
}

// ---- Folder iterator ----------------------------------------------------------------------------------------

TEST_F(Iterators, FoldersComeInPreOrderAndLinkLoopsEnd) {
  for (const char* dir : {"b/y", "a/x/deep", ".hid/z"}) std::filesystem::create_directories(tmp.Path() / dir);
  // A plain file inside a walked folder must not turn up among the items.
  Write("a/file.txt");
  ASSERT_EQ(0, ::symlink(tmp.Path().c_str(), (tmp.Path() / "a" / "x" / "up").c_str()));
  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, String>> props;
    Lines items;
  };
  const Case cases[] = {
      {"top level", {}, {P("a"), P("b")}},
      {"names", {{u"IncludeFolderPath", u"False"}}, {u"a", u"b"}},
      // The link up is an entry of its folder; what it leads to was walked already.
      {"recursive", {{u"Recurse", u"True"}}, {P("a"), P("a/x"), P("a/x/deep"), P("a/x/up"), P("b"), P("b/y")}},
      {"hidden too", {{u"Recurse", u"True"}, {u"IncludeHiddenSystem", u"True"}},
       {P(".hid"), P(".hid/z"), P("a"), P("a/x"), P("a/x/deep"), P("a/x/up"), P("b"), P("b/y")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start folder carries a trailing slash, and the items must still equal the paths built by
    // P().
    Ref<IZCAction> a = Action(u"Folder Iterator", {{u"StartingFolder", tmp.Text() + u"/"}, {u"VariableName", u"V"}});
    for (const auto& [property, value] : c.props) Set(a, property, value);
    const TIteration it = Iterate(run, a, {u"V"});
    ASSERT_TRUE(it.Ok);
    EXPECT_EQ(c.items, it.Values);
  }
  // StartingFolder is left unset, which has to fail the run instead of giving an empty list.
  Ref<IZCAction> missing = Action(u"Folder Iterator", {{u"VariableName", u"V"}});
  const TIteration it = Iterate(run, missing, {u"V"});
  EXPECT_FALSE(it.Ok);
  EXPECT_TRUE(HasMessage(it, u"Error: Starting Folder is empty"));
}

// ---- Text file and INI iterators --------------------------------------------------------------------------------

TEST_F(Iterators, TextFileLinesAndTheMissingFile) {
  // Mixes both line endings and leaves the last line without one; all three still count as lines.
  Write("lines.txt", "one\r\ntwo\nthree");
  Ref<IZCAction> a = Action(u"File Contents Iterator", {{u"TextFileName", P("lines.txt")}, {u"VariableName", u"V"}});
  TIteration it = Iterate(run, a, {u"V"});
  EXPECT_EQ((Lines{u"one", u"two", u"three"}), it.Values);
  EXPECT_TRUE(HasMessage(it, u"Information: File contains 3 lines"));
  // The same action is pointed at another file. The Reset() in Iterate() makes it start over, so
  // the missing file is noticed rather than the old lines reused.
  Set(a, u"TextFileName", P("none.txt"));
  it = Iterate(run, a, {u"V"});
  EXPECT_FALSE(it.Ok);
  EXPECT_TRUE(HasMessage(it, u"Error: File doesn't exist"));
  EXPECT_TRUE(HasMessage(it, u"Error: The iterator could not be initialised."));
}

// A variable that is not named must keep its "-", which shows as the unchanged half of the pair.
TEST_F(Iterators, IniSectionsAndValuesAssignOnlyTheNamedVariables) {
  Write("set.ini", "[One]\r\na=1\r\nb=2\r\n[Two]\r\nc=3\r\n");
  run.AddVariable(u"N", u"-");
  run.AddVariable(u"W", u"-");
  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, String>> props;
    Lines values;  // N|W after each item
  };
  const Case cases[] = {
      {"sections", {{u"SectionsVar", u"N"}}, {u"One|-", u"Two|-"}},
      {"values", {{u"IteratorMode", u"iiValues"}, {u"SectionName", u"One"}, {u"NameVariable", u"N"},
                  {u"ValueVariable", u"W"}}, {u"a|1", u"b|2"}},
      {"value only", {{u"IteratorMode", u"iiValues"}, {u"SectionName", u"One"}, {u"ValueVariable", u"W"}},
       {u"-|1", u"-|2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts both variables back to "-", since the row before may have changed them; otherwise
    // "value only" would show b from the "values" row in place of "-".
    run.AddVariable(u"N", u"-");
    run.AddVariable(u"W", u"-");
    Ref<IZCAction> a = Action(u"Ini File Iterator", {{u"IniFilename", P("set.ini")}});
    for (const auto& [property, value] : c.props) Set(a, property, value);
    const TIteration it = Iterate(run, a, {u"N", u"W"});
    ASSERT_TRUE(it.Ok);
    EXPECT_EQ(c.values, it.Values);
    EXPECT_TRUE(HasMessage(it, u"Information: Found 2 Items"));
  }
  // Values mode with neither variable named has nowhere to deliver an item, so it must fail with
  // this one message and no count.
  Ref<IZCAction> bare = Action(u"Ini File Iterator", {{u"IniFilename", P("set.ini")}, {u"IteratorMode", u"iiValues"}});
  const TIteration it = Iterate(run, bare, {u"N"});
  EXPECT_FALSE(it.Ok);
  EXPECT_EQ((Lines{u"Error: Name and Value variables not set"}), it.Messages);
}

// ---- List iterator ----------------------------------------------------------------------------------------------

TEST_F(Iterators, ListItemsBySeparator) {
  struct Case {
    const char* name;
    String text;
    const char16_t* separator;
    const char16_t* skipBlank;
    Lines items;
  };
  // Two separators in a row enclose a blank item: "a;b;;c" gives four items when blanks are kept
  // and three when they are skipped. With lsTab a line break is ordinary text, so "one\r\nline"
  // stays one item.
  const Case cases[] = {
      {"custom, blanks skipped", u"a;b;;c", u"lsCharacter", u"True", {u"a", u"b", u"c"}},
      {"custom, blanks kept", u"a;b;;c", u"lsCharacter", u"False", {u"a", u"b", u"", u"c"}},
      {"tab keeps line breaks inside items", u"one\r\nline\ttwo", u"lsTab", u"True", {u"one\r\nline", u"two"}},
      {"lines", u"x\r\n\r\ny\r\n", u"lsCRLF", u"True", {u"x", u"y"}},
      {"lines with blanks", u"x\r\n\r\ny", u"lsCRLF", u"False", {u"x", u"", u"y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IZCAction> a = Action(u"List Iterator", {{u"ZCVariable", u"V"}, {u"ListSeparator", c.separator},
                                                  {u"SeparatorChar", u";"}, {u"SkipBlankLines", c.skipBlank}});
    SetPropAsString(a->GetObjectImplmentation(), u"ListOfItems", c.text);
    const TIteration it = Iterate(run, a, {u"V"});
    ASSERT_TRUE(it.Ok);
    EXPECT_EQ(c.items, it.Values);
    // The count is taken after blanks are skipped, so the first row reports 3 Items and the second
    // 4.
    EXPECT_TRUE(HasMessage(it, u"Information: Found " + IntToStr(static_cast<Integer>(c.items.size())) + u" Items"));
  }
}

}  // namespace
}  // namespace ZCFile::Testing
