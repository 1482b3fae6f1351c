#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Serialization/Kestrix.Core.Serialization.DSL.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Opaque.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "Kestrix.Core/Core/Serialization/ExampleObject.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"

namespace Kestrix::Testing {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(LUMACRON_FIXTURES) / "DSL";

std::string Bytes(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

std::string WriteProject(const Ref<IZCProject>& project, TEncoding* encoding) {
  TMemoryStream stream;
  TDSLWriterFactory::CreateWriter()->WriteToStream(project, stream, encoding);
  return Bytes(stream);
}

Ref<IZCProject> ReadProject(const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  stream.SetPosition(0);
  Ref<IZCProject> project;
  TDSLReaderFactory::CreateReader()->LoadFromStream(stream, project);
  return project;
}

// The bytes of UTF-8 text without a byte-order mark, so tests write the text format as they read it.
Ref<IZCProject> ReadText(const String& text) { return ReadProject(StringToUTF8(text)); }

[[maybe_unused]] String ReadError(const String& text) {
  return MessageOf([&] { ReadText(text); });
}

String Id(int n) {
  const String s = IntToStr(n);
  return u"{00000000-0000-0000-0000-" + String(12 - s.size(), u'0') + s + u"}";
}

void NumberIds(const Ref<ISerializable>& object, int& next) {
  object->SetObjectID(Id(next++));
  object->GetChildren([&](const Ref<ISerializable>& child) { NumberIds(child, next); });
}

// A project of every kind of line the writer makes: plain and quoted values, values that need escapes or
// quotes, a value of two lines and one ending in a line break, Booleans, an action tree and a variable.
Ref<IZCProject> SampleProject() {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  project->SetName(u"Sample");
  project->SetProjectAuthor(u"Build team");
  project->SetProjectNotes(u"first line\r\nsecond line");
  project->GetVariables()->AddVariable(u"Version", String(), TVariableType::btString, String(), u"1.2", false, false,
                                       false, String(), String());
  Ref<ITarget> list = project->GetActionLists()->GetListByName(u"Default");
  Ref<IZCAction> root = list->GetRootAction();
  auto compile = MakeAction(u"END");
  compile->Note = u"a=b";
  compile->SetIgnoreFailure(true);
  compile->SetParent(root);
  auto link = MakeAction(u"Link \"all\"");
  link->Note = u"ends in a break\r\n";
  link->SetEnabled(false);
  link->SetParent(compile);
  auto package = MakeAction(u"Package");
  package->Note = u"one\ntwo\rthree";
  package->GetScriptByName(u"OnRetry")->SetScript(u"\r\n  if (a)\r\n    b();\r\n\r\n");
  package->SetParent(root);
  int next = 1;
  NumberIds(Supports<ISerializable>(project), next);
  project->SetProjectID(Id(100));
  list->SetTargetID(Id(101));
  return project;
}

class DSLGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(DSLGolden, SampleIsWrittenByteForByteAndReadsBackToEqualValues) {
  const bool utf8 = std::string(GetParam()) == "UTF-8";
  TEncoding* encoding = utf8 ? TEncoding::UTF8() : TEncoding::Unicode();
  const std::filesystem::path golden = kFixtures / (utf8 ? "Sample.utf8.lmp5" : "Sample.utf16.lmp5");
  const std::string written = WriteProject(SampleProject(), encoding);
  if (std::getenv("LUMACRON_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << written;
  const std::string expected = ReadFileBytes(golden);
  ASSERT_FALSE(expected.empty()) << "missing " << golden;
  EXPECT_EQ(written, expected);

  Ref<IZCProject> read = ReadProject(expected);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetName(), u"Sample");
  EXPECT_EQ(read->GetProjectAuthor(), u"Build team");
  EXPECT_EQ(read->GetProjectNotes(), u"first line\r\nsecond line");
  EXPECT_EQ(read->GetProjectID(), Id(100));
  EXPECT_EQ(read->GetVariables()->GetVariable(u"Version")->GetDefaultValue(), u"1.2");
  Ref<ITarget> list = read->GetActionLists()->GetListByName(u"Default");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetTargetID(), Id(101));
  Ref<IZCAction> root = list->GetRootAction();
  ASSERT_EQ(root->GetChildActionCount(), 2);
  Ref<IZCAction> compile = root->GetChildAction(0);
  EXPECT_EQ(compile->GetDescription(), u"END");
  EXPECT_EQ(GetPropAsString(compile->GetObjectImplmentation(), u"Note"), u"a=b");
  EXPECT_TRUE(compile->GetIgnoreFailure());
  ASSERT_EQ(compile->GetChildActionCount(), 1);
  Ref<IZCAction> link = compile->GetChildAction(0);
  EXPECT_EQ(link->GetDescription(), u"Link \"all\"");
  EXPECT_EQ(GetPropAsString(link->GetObjectImplmentation(), u"Note"), u"ends in a break\r\n");
  EXPECT_FALSE(link->GetEnabled());
  Ref<IZCAction> package = root->GetChildAction(1);
  EXPECT_EQ(GetPropAsString(package->GetObjectImplmentation(), u"Note"), u"one\r\ntwo\r\nthree");
  EXPECT_EQ(package->GetScriptByName(u"OnRetry")->GetScript(), u"if (a)\r\n    b();");
  EXPECT_EQ(compile->GetObjectID(), Id(4));

  // Written again, the project read gives the same bytes.
  EXPECT_EQ(WriteProject(read, encoding), expected);
}

INSTANTIATE_TEST_SUITE_P(Encodings, DSLGolden, ::testing::Values("UTF-8", "UTF-16LE"));

}  // namespace
}  // namespace Kestrix::Testing
