/*
 * Checks that a file name alone decides which project reader or writer is built, and that what the
 * writers save can be read back. Tables pair extensions with the expected class, version and
 * modified flag. The ZipProject tests then write real archives into a temporary directory and look
 * at them from three sides: through libzip, through the unzip program and through the project
 * readers. Most round trips end by expanding a variable that refers to another one, so both must
 * have survived. The container password and the text format hook are shared by the whole process,
 * so a change to either must not outlast its test.
 */
#include "Core/Project/Kestrix.Core.Project.Utils.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Core/Kestrix.Core.ExpressionExpander.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.ZipStreams.h"
#include "Core/Serialization/Kestrix.Core.Serialization.XML.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// The stream state is not checked: a file that cannot be opened comes back as an empty string.
// Binary mode keeps line ends and zip bytes unaltered.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that dies at the end of the statement, so the bytes are flushed and
// the file is closed before the function returns. Existing content is replaced.
void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// What a reader is made of, outside in: "zip(legacy 3)", "text 5", "xml 5".
std::string Shape(const Ref<IProjectReader>& reader) {
  const std::string version = std::to_string(static_cast<int>(reader->GetProjectVersion()));
  IProjectReader* r = reader.get();
  // The version shown for an archive is that of the wrapped reader, since the recursion computes
  // it afresh: "a.lmz3" gives "zip(legacy 3)", and the outer reader's own version is dropped.
  if (auto* zip = dynamic_cast<TZipProjectReader*>(r)) return "zip(" + Shape(zip->Reader()) + ")";
  if (dynamic_cast<TDSLProjectReader*>(r)) return "text " + version;
  if (dynamic_cast<TXMLProjectReader*>(r)) return "xml " + version;
  if (dynamic_cast<TKXXMLProjectReader*>(r)) return "legacy " + version;
  return "?";
}

// Names of version 5 open unmodified, while older or unrecognised ones get a legacy reader and
// count as modified at once. The digit is checked too: "a.lmp4" gives legacy 4, but "a.lmp1",
// "a.lmp6" and "a.lmz7" are refused. In "/x.d/project" the dot belongs to the directory, so the
// name has no extension and falls to legacy 1.
TEST(ProjectFileSelection, TheExtensionPicksTheReader) {
  struct Case {
    const char16_t* FileName;
    const char* Reader;  // nullptr: CreateReader raises "Invalid project file format"
    bool Modified;
  } cases[] = {
      {u"a.lmp5", "text 5", false},         {u"a.lmx5", "xml 5", false},
      {u"a.lmz5", "zip(text 5)", false},    {u"/x/A.LMZ5", "zip(text 5)", false},
      {u"a.lmp0", "legacy 1", true},        {u"a.lmpx", "legacy 1", true},
      {u"a.lmz", "zip(legacy 1)", true},    {u"a.lmz3", "zip(legacy 3)", true},
      {u"a.lmpz", "zip(legacy 1)", true},   {u"a.lmp", "legacy 1", true},
      {u"/x.d/project", "legacy 1", true},  {u"a.xml", "legacy 1", true},
      {u"a.kxxml", "legacy 1", true},       {u"a.xyz", "zip(legacy 1)", true},
      {u"a.lmp4", "legacy 4", true},        {u"a.lmz2", "zip(legacy 2)", true},
      {u"a.lmx2", "legacy 2", true},        {u"a.lmp1", nullptr, false},
      {u"a.lmp6", nullptr, false},          {u"a.lmz7", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.FileName));
    // The refusal comes from the factory itself, before a load is attempted, so the names need no
    // file behind them.
    if (!c.Reader) {
      EXPECT_EQ(MessageOf([&] { TProjectReaderFactory::CreateReader(c.FileName); }), u"Invalid project file format");
      continue;
    }
    Ref<IProjectReader> reader = TProjectReaderFactory::CreateReader(c.FileName);
    EXPECT_EQ(Shape(reader), c.Reader);
    // Nothing has been loaded yet: the flag already holds its value when the factory returns the
    // reader.
    EXPECT_EQ(reader->GetIsModified(), c.Modified);
  }
}

// Unlike CreateReader, this function does not raise for an unknown digit: ".lmx9" is reported as
// lm5, and its type falls back to dsl in spite of the "x". The empty extension counts as lm1, not
// zipped.
TEST(ProjectFileSelection, GetProjectVersionReportsZippedAndTheFileType) {
  struct Case {
    const char16_t* Extension;
    TProjectFileVersion Version;
    bool Zipped;
    TProjectFileType Type;
  } cases[] = {
      {u".lmp5", TProjectFileVersion::lm5, false, TProjectFileType::dsl},
      {u".lmx5", TProjectFileVersion::lm5, false, TProjectFileType::xml},
      {u".lmz5", TProjectFileVersion::lm5, true, TProjectFileType::dsl},
      {u".lmx9", TProjectFileVersion::lm5, false, TProjectFileType::dsl},
      {u".lmpz", TProjectFileVersion::lm1, true, TProjectFileType::dsl},
      {u".lmz4", TProjectFileVersion::lm4, true, TProjectFileType::dsl},
      {u"", TProjectFileVersion::lm1, false, TProjectFileType::dsl},
  };
  for (const Case& c : cases) {
    // Both output arguments start with values the case does not expect, the opposite flag and a
    // type absent from the table, so a function that forgot to set one of them would fail here.
    bool zipped = !c.Zipped;
    TProjectFileType type = TProjectFileType::kxxml;
    EXPECT_EQ(GetProjectVersion(c.Extension, zipped, type), c.Version) << StringToUTF8(c.Extension);
    EXPECT_EQ(zipped, c.Zipped) << StringToUTF8(c.Extension);
    EXPECT_EQ(type, c.Type) << StringToUTF8(c.Extension);
  }
}

// Reading accepts more names than writing: "a.lmp4", "a.lmz" and "a.xml" have a reader but no
// writer. Case does not matter, as "a.LMX5" shows.
TEST(ProjectFileSelection, TheWriterTakesOnlyTheFourSavedExtensionsAndWritesNothingElse) {
  struct Case {
    const char16_t* FileName;
    const char* Writer;  // nullptr: refused
  } cases[] = {
      {u"a.lmp5", "text"}, {u"a.LMX5", "xml"}, {u"a.lmz5", "zip(text)"}, {u"a.kxxml", "kxxml"},
      {u"a.lmp4", nullptr}, {u"a.lmz", nullptr}, {u"a.lmp", nullptr}, {u"a.xml", nullptr},
      {u"a", nullptr},      {u"a.lmp6", nullptr},
  };
  // For an archive the wrapped writer is examined as well. Anything but the text writer inside
  // yields "zip(?)", which matches no row of the table.
  auto shape = [](const Ref<IProjectWriter>& w) -> std::string {
    if (auto* zip = dynamic_cast<TCompressedProjectWriter*>(w.get()))
      return dynamic_cast<TDSLProjectWriter*>(zip->Writer().get()) ? "zip(text)" : "zip(?)";
    if (dynamic_cast<TDSLProjectWriter*>(w.get())) return "text";
    if (dynamic_cast<TXMLProjectWriter*>(w.get())) return "xml";
    if (dynamic_cast<TKXXMLProjectWriter*>(w.get())) return "kxxml";
    return "?";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.FileName));
    if (c.Writer) {
      EXPECT_EQ(shape(TProjectWriterFactory::CreateWriter(c.FileName)), c.Writer);
    } else {
      // The message quotes the name exactly as it was passed in, and it is raised on creating the
      // writer, before a project or a target file is involved.
      EXPECT_EQ(MessageOf([&] { TProjectWriterFactory::CreateWriter(c.FileName); }),
                u"Cannot save the project as \"" + String(c.FileName) +
                    u"\": projects are saved with the extension .lmp5, .lmx5, .lmz5 or .kxxml");
    }
  }
}

// Reader and writer are built directly because the factories would not do for "copy.xml": one
// refuses to write that extension and the other would pick the legacy reader. The writer has to
// leave the name alone, so no "copy.lmx5" may appear beside it.
TEST(ProjectFileSelection, TheXMLWriterWritesTheNameItIsGiven) {
  TempDir dir;
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  project->SetName(u"Named");
  const String file = FromUTF8((dir.Path() / "copy.xml").string());
  ASSERT_TRUE(Make<TXMLProjectWriter>()->WriteToFile(project, file, GetDefaultFileEncoding()));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "copy.xml"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "copy.lmx5"));
  EXPECT_EQ(Make<TXMLProjectReader>(TProjectFileVersion::lm5)->LoadFromFile(file)->GetName(), u"Named");
}

// KXXML stores class names, which an object kept for an unregistered class does not have: the export refuses
// with the stored name and writes nothing, to a file or a stream.
TEST(ProjectFileSelection, TheKXXMLExportRefusesAProjectHoldingAnObjectOfAnUnregisteredClass) {
  const std::filesystem::path fixture = std::filesystem::path(LUMACRON_FIXTURES) / "DSL" / "Unregistered.lmp5";
  const String source = FromUTF8(fixture.string());
  // Loading succeeds although one object's class is not registered. The object stays in the
  // project, and the refusal comes later, on export.
  Ref<IZCProject> project = TProjectReaderFactory::CreateReader(source)->LoadFromFile(source);
  ASSERT_TRUE(project);
  TempDir dir;
  const String file = FromUTF8((dir.Path() / "export.kxxml").string());
  const String refused = u"The project cannot be exported as KXXML: it holds an object of \"action.notinstalled\", "
                         u"whose class is not registered";
  // The same writer serves both refusals and the successful export at the end, so a refusal must
  // leave nothing behind in it that blocks the next project.
  Ref<IProjectWriter> writer = TProjectWriterFactory::CreateWriter(file);
  EXPECT_EQ(MessageOf([&] { writer->WriteToFile(project, file, nullptr); }), refused);
  // The check has to run before the target is opened; otherwise an empty file would be left here.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "export.kxxml"));
  TMemoryStream stream;
  EXPECT_EQ(MessageOf([&] { writer->WriteToStream(project, &stream, nullptr, true); }), refused);
  EXPECT_EQ(stream.Size(), 0);
  // Without it the export is written.
  Ref<IZCProject> plain = TCoreIoC::Resolve<IZCProject>();
  EXPECT_TRUE(writer->WriteToFile(plain, file, nullptr));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "export.kxxml"));
}

// Compressed projects hold the text format, registered at start-up, in their one entry.
class ZipProject : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so every test has its own directory and
  // can reuse names such as "greeting.lmz5".
  TempDir FDir;

  String Path(const char* name) const { return FromUTF8((FDir.Path() / name).string()); }

  // Greeting refers to Who, so "%Greeting%!" expands to "Hello %Who%!" and then to "Hello World!".
  // The result is right only if both variables and the reference between them are kept. A
  // non-empty edit password makes the archive writer encrypt the entry.
  static Ref<IZCProject> Greeting(const String& editPassword) {
    Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
    auto add = [&](const String& name, const String& value) {
      project->GetVariables()->AddVariable(name, String(), TVariableType::btString, String(), value, false, false,
                                           false, String(), String());
    };
    add(u"Who", u"World");
    add(u"Greeting", u"Hello %Who%");
    project->SetEditPassword(editPassword);
    return project;
  }

  // The entries of an archive: name and whether it is encrypted.
  static std::vector<std::pair<std::string, bool>> Entries(const String& file) {
    std::vector<std::pair<std::string, bool>> out;
    int error = 0;
    zip_t* z = zip_open(StringToUTF8(file).c_str(), ZIP_RDONLY, &error);
    // An archive that cannot be opened gives an empty list, which differs from the one entry the
    // caller expects, so the test still fails.
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
      zip_stat_t st;
      zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
      out.emplace_back(st.name, st.encryption_method != ZIP_EM_NONE);
      EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    }
    // Discarding closes the handle without writing anything back, which is all an archive opened
    // for reading needs.
    zip_discard(z);
    return out;
  }
};

TEST_F(ZipProject, OneDeflatedEntryEncryptedExactlyWhenThereIsAnEditPassword) {
  for (const char16_t* password : {u"", u"edit"}) {
    SCOPED_TRACE(StringToUTF8(password));
    // Both rounds use one file name, so the second save also has to replace the archive left by
    // the first.
    const String file = Path("greeting.lmz5");
    ASSERT_TRUE(TProjectWriterFactory::CreateWriter(file)->WriteToFile(Greeting(password), file, nullptr));
    // The flag is true when the password's first character is not the terminator: false for the
    // empty string, true for "edit".
    const std::vector<std::pair<std::string, bool>> expected{{"project.zcp8", *password != 0}};
    EXPECT_EQ(Entries(file), expected);
    Ref<IZCProject> read = TProjectReaderFactory::CreateReader(file)->LoadFromFile(file);
    ASSERT_TRUE(read);
    // The reader is given no password. It opens the encrypted entry by itself, and the edit
    // password comes back as part of the project.
    EXPECT_EQ(read->GetEditPassword(), password);
    EXPECT_EQ(TExpressionExpander::ExpandExpressionDefault(read, read->GetVariables(), u"%Greeting%!", true),
              u"Hello World!");
  }
}

// The text format the engine registers at start-up, not the stand-in: ".lmp5" and ".lmz5" both come back.
TEST(TextProjectFiles, TheRegisteredTextFormatSavesAndReadsBothExtensions) {
  // Stops at once if no text format is registered, because the saves and loads below all go
  // through this hook.
  ASSERT_TRUE(TextProjectFormat.Get().Read);
  TempDir dir;
  for (const char* name : {"greeting.lmp5", "greeting.lmz5"}) {
    SCOPED_TRACE(name);
    const String file = FromUTF8((dir.Path() / name).string());
    Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
    project->GetVariables()->AddVariable(u"Who", String(), TVariableType::btString, String(), u"World", false,
                                         false, false, String(), String());
    project->GetVariables()->AddVariable(u"Greeting", String(), TVariableType::btString, String(), u"Hello %Who%",
                                         false, false, false, String(), String());
    project->SetEditPassword(u"edit");
    ASSERT_TRUE(TProjectWriterFactory::CreateWriter(file)->WriteToFile(project, file, nullptr));
    Ref<IZCProject> read = TProjectReaderFactory::CreateReader(file)->LoadFromFile(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetEditPassword(), u"edit");
    EXPECT_EQ(TExpressionExpander::ExpandExpressionDefault(read, read->GetVariables(), u"%Greeting%!", true),
              u"Hello World!");
  }
  // The plain file is the text format, not XML.
  EXPECT_EQ(ReadFile((dir.Path() / "greeting.lmp5").string()).find("<?xml"), std::string::npos);
}

TEST_F(ZipProject, UnzipListsTheEntryAndExtractsItWithTheContainerPassword) {
  // The check runs through the shell and skips the test where the tool is absent, so a machine
  // without unzip does not report a failure.
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
  const String file = Path("greeting.lmz5");
  ASSERT_TRUE(TProjectWriterFactory::CreateWriter(file)->WriteToFile(Greeting(u"edit"), file, nullptr));
  const std::string zip = StringToUTF8(file);
  const std::string out = (FDir.Path() / "listing.txt").string();
  // The -Z1 option prints bare entry names, one per line. Comparing the whole listing therefore
  // also proves that there is a single entry.
  ASSERT_EQ(std::system(("unzip -Z1 '" + zip + "' >'" + out + "'").c_str()), 0);
  EXPECT_EQ(ReadFile(out), "project.zcp8\n");
  const std::string text = (FDir.Path() / "entry.txt").string();
  // The project's edit password is "edit", yet the entry opens with the container password. The
  // edit password decides whether the entry is encrypted, not which key is used. The -p option
  // sends just the entry's bytes to standard output.
  ASSERT_EQ(std::system(("unzip -p -P 'qk7vbnhrtyxp;' '" + zip + "' project.zcp8 >'" + text + "'").c_str()), 0);
  // The entry is the text format: it opens as a ".lmp5" file.
  const std::string extracted = ReadFile(text);
  EXPECT_EQ(extracted.find("<?xml"), std::string::npos);
  // The extension matters: it makes the factory choose the plain text reader for the extracted
  // bytes.
  const std::filesystem::path plain = FDir.Path() / "entry.lmp5";
  WriteFile(plain, extracted);
  const String plainName = FromUTF8(plain.string());
  Ref<IZCProject> read = TProjectReaderFactory::CreateReader(plainName)->LoadFromFile(plainName);
  ASSERT_TRUE(read);
  EXPECT_EQ(TExpressionExpander::ExpandExpressionDefault(read, read->GetVariables(), u"%Greeting%!", true),
            u"Hello World!");
  // A wrong password gets nothing out.
  EXPECT_NE(std::system(("unzip -p -P 'wrong' '" + zip + "' >/dev/null 2>&1").c_str()), 0);
}

// Builds an archive by hand whose entry lacks the usual name. The reader must not insist on
// "project.zcp8" but take the entry at index 0.
TEST_F(ZipProject, AnEntryOfAnotherNameIsReadFromEntryZero) {
  TMemoryStream memory;
  ASSERT_TRUE(Make<TDSLProjectWriter>()->WriteToStream(Greeting(u""), &memory, nullptr, true));
  const String file = Path("renamed.lmz5");
  int error = 0;
  zip_t* z = zip_open(StringToUTF8(file).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  // With a last argument of 0 libzip neither copies nor frees the buffer. It is read during
  // zip_close, so the memory stream must stay alive and unchanged until then.
  zip_source_t* s = zip_source_buffer(z, memory.Memory(), static_cast<zip_uint64_t>(memory.Size()), 0);
  ASSERT_GE(zip_file_add(z, "folder/other.txt", s, 0), 0);
  ASSERT_EQ(zip_close(z), 0);
  Ref<IZCProject> read = TProjectReaderFactory::CreateReader(file)->LoadFromFile(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetVariables()->GetVariable(u"Who")->GetDefaultValue(), u"World");
}

TEST_F(ZipProject, TheVersionPicksTheEntryAndAMissingOneFallsBackToEntryZero) {
  const String file = Path("many.lmz3");
  int error = 0;
  zip_t* z = zip_open(StringToUTF8(file).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  // Each entry holds its own name as content, so the text read back tells which entry was picked.
  // "first" is added first and so gets index 0.
  for (const char* name : {"first", "project.zcp6", "project.zcp8"})
    ASSERT_GE(zip_file_add(z, name, zip_source_buffer(z, name, std::strlen(name), 0), 0), 0);
  ASSERT_EQ(zip_close(z), 0);
  struct Case {
    TProjectFileVersion Version;
    const char* Content;
  } cases[] = {{TProjectFileVersion::lm3, "project.zcp6"},
               {TProjectFileVersion::lm5, "project.zcp8"},
               {TProjectFileVersion::lm1, "first"},
               {TProjectFileVersion::pfInvalid, "first"}};
  // lm3 finds "project.zcp6" and lm5 finds "project.zcp8". For lm1 and pfInvalid the archive has
  // no matching entry, so index 0 supplies "first". A new memory stream per case keeps one result
  // from running into the next.
  for (const Case& c : cases) {
    TMemoryStream memory;
    EXPECT_TRUE(NewProjectZipStream()->LoadFromZipFile(file, c.Version, &memory));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.Memory()), static_cast<size_t>(memory.Size())),
              c.Content);
  }
}

// Compression and encryption belong to the file methods. On a stream, the writer for ".lmz5" emits
// plain text even with an edit password set, and the matching reader accepts that text.
TEST_F(ZipProject, StreamsPassPlainTextThrough) {
  TMemoryStream written;
  Ref<IProjectWriter> writer = TProjectWriterFactory::CreateWriter(u"x.lmz5");
  ASSERT_TRUE(writer->WriteToStream(Greeting(u"edit"), &written, nullptr, true));
  ASSERT_GT(written.Size(), 2);
  // Zip data starts with the letters "PK". The size check before this line makes sure there are
  // two bytes to look at.
  EXPECT_NE(std::string(reinterpret_cast<const char*>(written.Memory()), 2), "PK");
  written.SetPosition(0);  // the text reader reads from where the stream stands
  Ref<IZCProject> read = TProjectReaderFactory::CreateReader(u"x.lmz5")->LoadFromStream(&written);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetVariables()->GetVariable(u"Who")->GetDefaultValue(), u"World");
}

TEST_F(ZipProject, BrokenArchivesAndWrongPasswordsNameTheFileAndTheReason) {
  const String plain = Path("plain.lmz5");
  WriteFile(FDir.Path() / "plain.lmz5", "project begin end");
  const String locked = Path("locked.lmz5");
  ASSERT_TRUE(TProjectWriterFactory::CreateWriter(locked)->WriteToFile(Greeting(u"edit"), locked, nullptr));
  const String empty = Path("empty.lmz5");
  // This is the smallest valid archive: the 4-byte signature of the end record plus 18 zero bytes,
  // 22 in all, stating no entries and no comment.
  WriteFile(FDir.Path() / "empty.lmz5", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // A deflated entry whose headers name a compression method nobody knows.
  const String odd = Path("odd.lmz5");
  // Saved without an edit password, so the entry is not encrypted and the compression method is
  // the one thing that can fail.
  ASSERT_TRUE(TProjectWriterFactory::CreateWriter(odd)->WriteToFile(Greeting(u""), odd, nullptr));
  std::string bytes = ReadFile(FDir.Path() / "odd.lmz5");
  // The method is stored twice: at offset 8 of the local header, which opens the file, and at
  // offset 10 of the central directory record, found by its signature. Both are changed so that
  // the two headers still agree.
  bytes[8] = 'T';
  bytes[bytes.find(std::string("PK\x01\x02", 4)) + 10] = 'T';
  WriteFile(FDir.Path() / "odd.lmz5", bytes);
  const String password = TZCProjectZipToStream::GetContainerPassword();
  struct Case {
    const char* Name;
    String File;
    String Raised;
  } cases[] = {
      {"no archive", plain, u"Cannot read the compressed project \"" + plain + u"\": Not a zip archive"},
      {"wrong password", locked, u"Cannot read the compressed project \"" + locked + u"\": Wrong password provided"},
      {"no entry: the empty text reaches the reader", empty, u"*"},
      {"unknown compression", odd, u"Cannot read the compressed project \"" + odd + u"\": Compression method not supported"},
  };
  // Set after the archives are written, because the writer encrypts with the password in force at
  // that moment. The locked file keeps the original one, and reading it now fails.
  TZCProjectZipToStream::SetContainerPassword(u"another one;");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const String raised = MessageOf([&] { TProjectReaderFactory::CreateReader(c.File)->LoadFromFile(c.File); });
    // An empty archive is not an error of the container. The text reader gets empty input and
    // raises its own message, so the test asks merely that something is raised.
    if (c.Raised == u"*") {
      EXPECT_NE(raised, u"<nothing raised>");
    } else if (c.File == locked && raised != c.Raised) {
      // The container's encryption checks a password against one byte of a random header, so about one wrong
      // password in 256 passes that check and fails later, in the inflater or the checksum.
      const String prefix = u"Cannot read the compressed project \"" + locked + u"\": ";
      EXPECT_EQ(raised.substr(0, prefix.size()), prefix);
      EXPECT_TRUE(raised.find(u"Zlib error") != String::npos || raised.find(u"CRC error") != String::npos);
    } else {
      EXPECT_EQ(raised, c.Raised);
    }
  }
  // The password is shared by the process and must be put back for later tests. The loop uses
  // EXPECT checks, which do not end the test, so a failing case still gets here.
  TZCProjectZipToStream::SetContainerPassword(password);
  EXPECT_EQ(TZCProjectZipToStream::GetContainerPassword(), u"qk7vbnhrtyxp;");
}

TEST_F(ZipProject, AFailedWriteLeavesTheExistingFile) {
  const String file = Path("keep.lmz5");
  WriteFile(FDir.Path() / "keep.lmz5", "old");
  // Copies the current format and replaces just its Write function, so reading stays as it was.
  TScopedHook<TTextProjectFormat> failing(TextProjectFormat, [] {
    TTextProjectFormat f = TextProjectFormat.Get();
    f.Write = [](const Ref<IZCProject>&, TStream* stream, TEncoding*) {
      // Seven bytes reach the stream before the exception. Had the writer opened the target
      // directly, "old" would be gone by now.
      stream->WriteBuffer("partial", 7);
      throw Exception(u"cut off");
    };
    return f;
  }());
  // The exception arrives with its own text, without the file name being added as it is for read
  // errors.
  EXPECT_EQ(MessageOf([&] { TProjectWriterFactory::CreateWriter(file)->WriteToFile(Greeting(u""), file, nullptr); }),
            u"cut off");
  EXPECT_EQ(ReadFile(FDir.Path() / "keep.lmz5"), "old");
}

TEST(ProjectFileSelection, WithoutTheTextFormatTextProjectsAreRefused) {
  // A default-constructed format has no functions in it. The reader has to notice this and raise a
  // message instead of calling an empty function.
  TScopedHook<TTextProjectFormat> none(TextProjectFormat, TTextProjectFormat{});
  TMemoryStream stream;
  EXPECT_EQ(MessageOf([&] { Make<TDSLProjectReader>(TProjectFileVersion::lm5)->LoadFromStream(&stream); }),
            u"The text project format is not available");
}

}  // namespace
}  // namespace Kestrix::Testing
