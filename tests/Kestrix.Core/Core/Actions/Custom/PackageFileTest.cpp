/*
 * Covers whole packages: reading and writing the plain and the encrypted file, the errors a load
 * reports, and the package, action, page and options objects behind them. Packages come from the
 * container or from small XML texts, pass through a stream or a temporary file, and are compared
 * by bytes, by fragments of the saved text or by fields. A load fails in two ways: document-level
 * problems return false with an error text, while a refused value inside an element raises with
 * its path. Saving can change the package in memory, so the order of saves and checks matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.OptionsDefs.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PageDefs.h"
#include "Core/Actions/Kestrix.Core.Actions.DefaultActionScripts.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// Binary mode keeps CR LF as it is, which byte comparisons of saved packages depend on.
std::string PackageFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void PackageFileWrite(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file when
  // the function returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

// LUMACRON_FIXTURES is a path supplied by the build.
std::filesystem::path PackageFixture(const char* name) {
  return std::filesystem::path(LUMACRON_FIXTURES) / "packages" / name;
}

Ref<IZCUserActionPackageDef> NewPackage() { return TCoreIoC::Resolve<IZCUserActionPackageDef>(); }

// A package read from xml through the stream reader; error receives the reader's text.
Ref<IZCUserActionPackageDef> PackageFromXML(const String& xml, String& error, bool* ok = nullptr,
                                            const String& password = String()) {
  // The package is returned after a failed load as well. A caller that passes no ok has to look at
  // error to learn the result.
  Ref<IZCUserActionPackageDef> package = NewPackage();
  TStringStream stream(xml, TEncoding::UTF8());
  const bool loaded = package->LoadFromStream(&stream, password, error);
  if (ok) *ok = loaded;
  return package;
}

String PackageText(IZCUserActionPackageDef* package, const String& password = String()) {
  TMemoryStream stream;
  EXPECT_TRUE(package->SaveToStream(&stream, password));
  // The memory is raw bytes without a terminator, so the stream's size has to bound the text.
  return UTF8ToString(std::string_view(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.Size())));
}

String PackageLines(const std::function<void(TStrings*)>& validate) {
  TStringList lines;
  validate(&lines);
  return lines.Text();
}

// ---- The file ---------------------------------------------------------------------------------------------

TEST(PackageFile, GoldenFilesSaveToTheirExpectedBytes) {
  TempDir dir;
  struct Case {
    const char* input;
    // The first file is already in the form the writer produces and must come out unchanged. The
    // second is in a freer form and is compared with a separate file that holds its normalised
    // text.
    const char* expected;
  } cases[] = {{"full.pkg", "full.pkg"}, {"handwritten.pkg", "handwritten.expected.pkg"}};
  for (const auto& c : cases) {
    Ref<IZCUserActionPackageDef> package = NewPackage();
    String error;
    // Loading with these flags keeps disabled actions, which LoadFromFile leaves out. Without them
    // the saved file would lack an action and could not match.
    ASSERT_TRUE(package->LoadFromPlainFile(FromUTF8(PackageFixture(c.input).string()), error, true, true))
        << StringToUTF8(error);
    const auto saved = dir.Path() / c.input;
    // False keeps the action IDs. With true each save would give out new ones, and the bytes would
    // differ on each run.
    ASSERT_TRUE(package->SaveToFile(FromUTF8(saved.string()), false));
    EXPECT_EQ(PackageFileBytes(PackageFixture(c.expected)), PackageFileBytes(saved)) << c.input;
  }

  // The encrypted form holds the plain bytes under the package key, and reads back as the same package.
  TFileStream cipher(FromUTF8(PackageFixture("full.pkgx").string()), fmOpenRead);
  TMemoryStream plain;
  // GetPackageKey follows LUMACRON_PACKAGE_KEY, so this fixture needs the variable to be unset or
  // empty.
  TCryptoUtils::DecryptStream(&cipher, &plain, GetPackageKey());
  EXPECT_EQ(PackageFileBytes(PackageFixture("full.pkg")),
            std::string(reinterpret_cast<const char*>(plain.Memory()), size_t(plain.Size())));
  Ref<IZCUserActionPackageDef> encrypted = NewPackage();
  String error;
  ASSERT_TRUE(encrypted->LoadFromFile(FromUTF8(PackageFixture("full.pkgx").string()), error)) << StringToUTF8(error);
  EXPECT_EQ(u"Full & <Complete>", encrypted->GetName());
  EXPECT_EQ(3, encrypted->GetActionCount());  // the disabled one is left out
}

TEST(PackageFile, ReadsWhatTheGoldenFilesHold) {
  Ref<IZCUserActionPackageDef> package = NewPackage();
  String error;
  ASSERT_TRUE(package->LoadFromPlainFile(FromUTF8(PackageFixture("full.pkg").string()), error, true, true));
  EXPECT_EQ(u"A \"Author\"", package->GetAuthor());
  EXPECT_EQ(u"(c) 2026 <Co>", package->GetCopyright());
  EXPECT_EQ(u"Line one < two & three\r\nLine \"two\"", package->GetDescription());
  EXPECT_EQ(u"var shared = 1 < 2;", package->GetCommonScript(u"JavaScript"));
  EXPECT_EQ(u"Full.bpl", package->GetAssociatedBPL());
  ASSERT_EQ(1, package->GetPropertyPageCount());
  // A page held by the package itself is a shared one, which actions refer to by name through
  // proxies.
  EXPECT_TRUE(Supports<IZCUserSharedPropertyPage>(package->GetPropertyPage(0).get()));
  EXPECT_EQ(u"VBScript", package->GetPropertyPage(0)->GetScriptLanguage());
  EXPECT_EQ(2, package->GetPropertyPage(0)->GetControlEventCount());

  Ref<IZCUserActionDef> copy = package->FindAction(u"copy <files>");
  ASSERT_TRUE(copy);
  EXPECT_EQ(u"File & Folder", copy->GetCategory());
  EXPECT_EQ(u"Copies <files>\r\nand folders", copy->GetActionDescription());
  EXPECT_EQ(8, copy->GetPropertyCount());
  EXPECT_EQ(TZCStringPropertySubtype::stZCVariable, copy->FindProperty(u"Var")->GetStringPropertySubtype());
  EXPECT_EQ(TZCEventParamType::ptInOut, copy->GetEvent(0)->GetParameter(1)->GetParamType());
  ASSERT_EQ(2, copy->GetPropertyPageCount());
  EXPECT_TRUE(copy->GetPropertyPage(1)->GetIsProxy());
  // Up to here page 1 is only a placeholder with a name. Resolving puts the package's own page
  // object in its place, not a copy, so both then lead to the same page. The comparison goes
  // through one interface on both sides to make the pointers comparable.
  copy->ResolveSharedPageProxies(package.get());
  EXPECT_EQ(package->GetPropertyPage(0).get(), Supports<IZCUserPropPageWithScriptDef>(copy->GetPropertyPage(1).get()).get());
  // The stored texts replace the standard scripts'; a script of another name comes after them.
  EXPECT_EQ(u"if (a < b && c > d) { return true; }\r\nreturn false;", copy->FindScript(u"OnExecute", false)->GetScript());
  EXPECT_EQ(u"Helper", copy->GetScript(copy->GetScriptCount() - 1)->GetName());
  EXPECT_EQ(u"Copy <Files>: a to ", copy->GetFormattedDescription());

  Ref<IZCUserActionDef> net = package->FindAction(u"Net Iter");
  // 65001 is the code page number of UTF-8.
  EXPECT_EQ(65001u, net->GetCodePage());
  EXPECT_EQ(TZCUserActionBaseType::IteratorAction, net->GetBaseType());
  ASSERT_EQ(1, net->GetScriptCount());  // a COM or .NET kind keeps only the common script
  EXPECT_EQ(u"// net", net->GetCommonScriptText());
  // Present, though disabled, because of the flags this file was loaded with.
  EXPECT_FALSE(package->FindAction(u"PS Decide")->GetEnabled());

  Ref<IZCUserOptionsDef> options = package->GetOptions();
  EXPECT_EQ(u"full,<opts>", options->GetSearchKeyWords());
  ASSERT_EQ(1, options->GetOptionPageCount());
  EXPECT_EQ(u"Page.ServerEdit.Text = Properties.Server;", options->GetOptionPage(0)->GetReadDataScript()->GetScript());
  EXPECT_EQ(u"Build & Info", package->GetPropertySet(0)->GetTypeName());
}

// The file's scripts give the standard scripts their texts, an empty one too; those it leaves out keep the
// default texts, and a script of another name comes after them with its parameters.
TEST(PackageFile, StandardScriptsTheFileLeavesOutKeepTheirDefaultTexts) {
  String error;
  bool ok = false;
  Ref<IZCUserActionPackageDef> package = PackageFromXML(
      u"<zcactionpackage name=\"P\"><action name=\"A\" type=\"Script\" base=\"Execute Program Action\"><scripts>"
      u"<script name=\"GetStartDir\" scripttype=\"0\"><scriptcode><![CDATA[return \"/tmp\";]]></scriptcode></script>"
      u"<script name=\"OnSuccess\" scripttype=\"0\"/>"
      u"<script name=\"OnStdOut\" scripttype=\"1\"><scriptcode><![CDATA[a &amp; b]]></scriptcode></script>"
      u"<script name=\"OnItem\" scripttype=\"1\"><scriptcode><![CDATA[x]]></scriptcode></script>"
      u"</scripts></action></zcactionpackage>",
      error, &ok);
  ASSERT_TRUE(ok) << StringToUTF8(error);
  Ref<IZCUserActionDef> action = package->GetAction(0);
  // 14 standard scripts for this kind at 0 to 13, the common script at 14, and OnItem, which is no
  // standard name, at 15.
  ASSERT_EQ(16, action->GetScriptCount());
  const Ref<IZCDefaultActionScriptProvider> defaults = ZCDefaultActionScriptProvider();
  for (Integer i = 0; i < 14; ++i) {
    const String name = action->GetScript(i)->GetName();
    // The default text is expected first and then overruled for the three names the file supplies,
    // so the other eleven are checked against the provider.
    String expected = defaults->GetDefaultScript(u"JavaScript", u"ExecuteProgramAction", name);
    if (name == u"GetStartDir") expected = u"return \"/tmp\";";
    // The element is there but has no code: that means an empty text, not a return to the default.
    if (name == u"OnSuccess") expected = String();
    // The text inside CDATA was escaped when written, so &amp; has to come back as a plain
    // ampersand.
    if (name == u"OnStdOut") expected = u"a & b";
    EXPECT_EQ(expected, action->GetScript(i)->GetScript()) << StringToUTF8(name);
  }
  EXPECT_EQ(u"return true;", action->FindScript(u"OnFailure", false)->GetScript());
  EXPECT_EQ(u"CommonScript", action->GetScript(14)->GetName());
  EXPECT_EQ(u"x", action->GetScript(15)->GetScript());
  // The file lists no parameters for OnStdOut. They come from the standard definition, which
  // survives the loaded text.
  EXPECT_EQ(2, action->FindScript(u"OnStdOut", false)->GetParams()->GetCount());

  // A kind without standard scripts asks for no default texts.
  package = PackageFromXML(u"<zcactionpackage name=\"P\"><action name=\"N\" type=\"DotNet\"/></zcactionpackage>",
                           error, &ok);
  ASSERT_TRUE(ok) << StringToUTF8(error);
  // The one script left is the common script.
  EXPECT_EQ(1, package->GetAction(0)->GetScriptCount());
}

TEST(PackageFile, DocumentLevelResults) {
  struct Case {
    const char16_t* xml;
    bool ok;
    const char16_t* error;
  } cases[] = {
      {u"<zcactionpackage name=\"P\"/>", true, u""},  // no zcversion reads as 3
      {u"<zcactionpackage name=\"P\" zcversion=\"80\"/>", true, u""},
      {u"<zcactionpackage name=\"P\" zcversion=\"81\"/>", false, u"Invalid Action Package Version: 81"},
      {u"<zcactionpackage name=\"P\" zcversion=\"x\"/>", true, u""},
      {u"<zcactionpackage zcversion=\"3\"/>", false, u"Missing action package name attribute"},
      {u"<other name=\"P\"/>", true, u""},  // the root's name is not looked at
  };
  for (const auto& c : cases) {
    String error;
    // Starts as the opposite of a success, so a result that was never set cannot pass for one.
    bool ok = false;
    PackageFromXML(c.xml, error, &ok);
    EXPECT_EQ(c.ok, ok) << StringToUTF8(c.xml);
    EXPECT_EQ(c.error, error) << StringToUTF8(c.xml);
  }
  // A parse failure gives the parser's reason and where it stopped.
  String error;
  bool ok = true;
  PackageFromXML(u"<zcactionpackage name=\"P\">\n<action>", error, &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(String::npos, error.find(u"(line 2, position")) << StringToUTF8(error);
}

TEST(PackageFile, RefusedValuesRaiseWithThePathOfTheirElement) {
  // Body is placed inside a package element, and the expected path starts below it. A named
  // element is given by its name and an unnamed one by its position, as in action[1]; a parameter
  // goes by position even when it has a name. A null message means that the text is not compared:
  // these are the values that are no number at all, while 7 is a number outside the known script
  // types.
  struct Case {
    const char16_t* body;
    const char16_t* message;
    const char16_t* path;
  } cases[] = {
      {u"<action name=\"Copy\"><events><event name=\"OnX\"><parameter name=\"A\" type=\"in\"/>"
       u"<parameter name=\"B\" type=\"out\"/></event></events></action>",
       u"Unknown ZCEventParamType : out", u"action[@name='Copy']/events/event[@name='OnX']/parameter[2]/@type"},
      {u"<action name=\"Copy\"><events><event name=\"OnX\"><parameter name=\"Context\" type=\"in\"/>"
       u"<parameter name=\"context\" type=\"in\"/></event></events></action>",
       u"Parameter : context - already exists!",
       u"action[@name='Copy']/events/event[@name='OnX']/parameter[2]/@name"},
      {u"<action name=\"Copy\" type=\"Java\"/>", u"Unknown ZCUserActionType : Java", u"action[@name='Copy']/@type"},
      {u"<action name=\"Copy\" base=\"Simple\"/>", u"Unknown ZCUserActionBaseType : Simple",
       u"action[@name='Copy']/@base"},
      {u"<action name=\"Copy\"><properties><property name=\"P\" type=\"int\"/></properties></action>",
       u"Unknown ZCUserActionPropertyType : int", u"action[@name='Copy']/properties/property[@name='P']/@type"},
      {u"<action><scripts><script name=\"OnX\" scripttype=\"one\"/></scripts></action>", nullptr,
       u"action[1]/scripts/script[@name='OnX']/@scripttype"},
      {u"<action name=\"A\" type=\"Script\"><scripts><script name=\"OnX\" scripttype=\"7\"/></scripts></action>",
       u"Unknown script type : 7", u"action[@name='A']/scripts/script[@name='OnX']/@scripttype"},
      // A script the action has already (a standard one, the common one) is checked alike.
      {u"<action name=\"A\" type=\"Script\"><scripts><script name=\"OnExecute\" scripttype=\"7\"/></scripts></action>",
       u"Unknown script type : 7", u"action[@name='A']/scripts/script[@name='OnExecute']/@scripttype"},
      {u"<action><scripts><script name=\"CommonScript\" scripttype=\"x\"/></scripts></action>", nullptr,
       u"action[1]/scripts/script[@name='CommonScript']/@scripttype"},
      {u"<options framehelptopic=\"ten\"/>", nullptr, u"options/@framehelptopic"},
  };
  for (const auto& c : cases) {
    // A new package per case, so nothing a refused load left behind can reach the next one.
    Ref<IZCUserActionPackageDef> package = NewPackage();
    TStringStream stream(u"<zcactionpackage name=\"P\">" + String(c.body) + u"</zcactionpackage>", TEncoding::UTF8());
    String error;
    try {
      package->LoadFromStream(&stream, String(), error);
      ADD_FAILURE() << StringToUTF8(c.body);
    } catch (const EPackageFormatError& e) {
      if (c.message) {
        EXPECT_EQ(c.message, e.Message());
      }
      // The path must be complete here, since each loader on the way out adds its own step in
      // front of the one below it.
      EXPECT_EQ(c.path, e.Path());
    }
  }
}

TEST(PackageFile, DisabledActionsAndTheirWrittenFlag) {
  TempDir dir;
  const auto file = dir.Path() / "flags.pkg";
  // Three spellings of the flag: "0" disables, "True" enables, and a word that is neither counts
  // as enabled.
  PackageFileWrite(file, "<zcactionpackage name=\"P\"><action name=\"Off\" typeenabled=\"0\"/>"
                         "<action name=\"On\" typeenabled=\"True\"/><action name=\"Odd\" typeenabled=\"maybe\"/>"
                         "</zcactionpackage>");
  Ref<IZCUserActionPackageDef> loaded = NewPackage();
  String error;
  ASSERT_TRUE(loaded->LoadFromFile(FromUTF8(file.string()), error));
  // On and Odd remain. The disabled action is gone from the list altogether, so saving a package
  // loaded this way would lose it.
  EXPECT_EQ(2, loaded->GetActionCount());
  EXPECT_FALSE(loaded->FindAction(u"Off"));
  EXPECT_EQ(FromUTF8(file.string()), loaded->GetFileName());

  Ref<IZCUserActionPackageDef> all = NewPackage();
  ASSERT_TRUE(all->LoadFromPlainFile(FromUTF8(file.string()), error, true, true));
  ASSERT_EQ(3, all->GetActionCount());
  const String xml = PackageText(all.get());
  // Whatever spelling was read, the flag is written as 0 or -1. The category was not in the file
  // and goes out as "Custom".
  EXPECT_NE(String::npos, xml.find(u"name=\"Off\" category=\"Custom\" id=\"\" serialize-as=\"\" progid=\"\" "
                                   u"typeenabled=\"0\""));
  EXPECT_NE(String::npos, xml.find(u"name=\"On\" category=\"Custom\" id=\"\" serialize-as=\"\" progid=\"\" "
                                   u"typeenabled=\"-1\""));
}

TEST(PackageFile, KindKeywordsAndSaveSideEffects) {
  String error;
  Ref<IZCUserActionPackageDef> package = PackageFromXML(
      u"<zcactionpackage name=\"P\"><action name=\"Net\"/><action name=\"Ps\" type=\"powershell\"/>"
      u"<action name=\"Com\" type=\"comobject\" uilanguage=\"VBScript\"/>"
      u"<action name=\"Auto\" type=\"DOTNET\" version=\"4\" autoincver=\"true\"/></zcactionpackage>",
      error);
  ASSERT_EQ(u"", error);
  // An action without a type is read as a .NET one.
  EXPECT_EQ(TZCUserActionImplType::atDotNet, package->FindAction(u"Net")->GetActionImplType());
  EXPECT_EQ(TZCUserActionImplType::atRuntimeScript, package->FindAction(u"Ps")->GetActionImplType());
  // Taken before the first save, to tell which kind of save replaces the ID.
  const String id = package->FindAction(u"Com")->GetActionID();
  // This save has side effects that the checks below rely on: version 4 becomes 5 in memory as
  // well as in the text. A second call would raise it again.
  const String xml = PackageText(package.get());
  EXPECT_NE(String::npos, xml.find(u"type=\"PowerShell\" base=\"Standard Action\""));
  // Saving raises an auto-incremented version and gives COM and .NET actions their UI language.
  EXPECT_EQ(5, package->FindAction(u"Auto")->GetActionVersion());
  EXPECT_NE(String::npos, xml.find(u"version=\"5\" author=\"\" copyright=\"\" autoincver=\"True\""));
  EXPECT_EQ(u"VBScript", package->FindAction(u"Com")->GetScriptLanguage());
  // Saving to a stream leaves the action IDs as they were.
  EXPECT_EQ(id, package->FindAction(u"Com")->GetActionID());

  TempDir dir;
  // True asks for new action IDs, so the saved file holds actions that are distinct from the
  // earlier ones. The version goes up once more, from 5 to 6.
  ASSERT_TRUE(package->SaveToFile(FromUTF8((dir.Path() / "p.pkg").string()), true));
  EXPECT_NE(id, package->FindAction(u"Com")->GetActionID());
  EXPECT_EQ(38u, package->FindAction(u"Com")->GetActionID().size());
  EXPECT_EQ(6, package->FindAction(u"Auto")->GetActionVersion());
}

TEST(PackageFile, NumbersOutsideTheSignedRangeReadBackAsWritten) {
  String error;
  Ref<IZCUserActionPackageDef> package = PackageFromXML(
      u"<zcactionpackage name=\"P\"><action name=\"A\" codepage=\"-2\"/><options framehelptopic=\"-5\"/>"
      u"</zcactionpackage>",
      error);
  ASSERT_EQ(u"", error);
  Ref<IZCUserActionPackageDef> back = PackageFromXML(PackageText(package.get()), error);
  ASSERT_EQ(u"", error);
  EXPECT_EQ(package->GetAction(0)->GetCodePage(), back->GetAction(0)->GetCodePage());
  EXPECT_EQ(package->GetOptions()->GetOptionsFrameHelpTopic(), back->GetOptions()->GetOptionsFrameHelpTopic());
  // Comparing the full texts shows that a save after a load adds no further change. Neither action
  // counts its version up, so saving repeatedly is harmless to the comparison.
  EXPECT_EQ(PackageText(package.get()), PackageText(back.get()));
}

TEST(PackageFile, CommonScriptsStopAtTheFirstNodeThatIsNoElement) {
  String error;
  Ref<IZCUserActionPackageDef> package = PackageFromXML(
      u"<zcactionpackage name=\"P\"><CommonVBScript><![CDATA[vb]]></CommonVBScript>"
      u"<CommonScript><Any Language=\"Python\"><![CDATA[py]]></Any><!-- note -->"
      u"<Script Language=\"Perl\"><![CDATA[pl]]></Script></CommonScript></zcactionpackage>",
      error);
  EXPECT_EQ(u"vb", package->GetCommonScript(u"vbscript"));
  EXPECT_EQ(u"py", package->GetCommonScript(u"PYTHON"));
  EXPECT_EQ(u"", package->GetCommonScript(u"Perl"));
  // One text from the CommonVBScript element and the Python one.
  EXPECT_EQ(2, package->GetCommonScriptCount());
  // Written under the lower-cased language, read back the same.
  const String xml = PackageText(package.get());
  EXPECT_NE(String::npos, xml.find(u"<Script Language=\"python\">")) << StringToUTF8(xml);
  // The older element is not written again; its text moves into the common list with the others.
  EXPECT_EQ(String::npos, xml.find(u"CommonVBScript"));
}

TEST(PackageFile, ThePasswordIsComparedBeforeAnythingIsRead) {
  Ref<IZCUserActionPackageDef> source = NewPackage();
  source->SetName(u"Secret");
  source->NewAction(u"Copy");
  TMemoryStream stream;
  ASSERT_TRUE(source->SaveToStream(&stream, u"pw"));
  const String xml = UTF8ToString(std::string_view(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.Size())));
  // The password becomes an attribute of the root element. Without a password the attribute is
  // left out altogether, not written empty.
  EXPECT_NE(String::npos, xml.find(u"zcversion=\"80\" Password=\"pw\">"));
  EXPECT_EQ(String::npos, PackageText(source.get()).find(u"Password"));

  struct Case {
    const char16_t* password;
    bool ok;
    const char16_t* error;
    Integer actions;
  } cases[] = {{u"", false, u"Incorrect password", 0}, {u"PW", false, u"Incorrect password", 0},
               {u"pw", true, u"", 1}};
  for (const auto& c : cases) {
    Ref<IZCUserActionPackageDef> target = NewPackage();
    String error;
    // The stream is not rewound between the cases or after the save, so the load itself has to
    // read from the beginning. The name passed first becomes the package's file name, but only on
    // success.
    EXPECT_EQ(c.ok, target->LoadFromStreamAs(u"named.pkg", &stream, c.password, error)) << StringToUTF8(c.password);
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(c.actions, target->GetActionCount());
    EXPECT_EQ(c.ok ? u"Secret" : u"", target->GetName());
    EXPECT_EQ(c.ok ? u"named.pkg" : u"", target->GetFileName());
  }
}

TEST(PackageFile, MissingFiles) {
  TempDir dir;
  // Both extensions are tried, so the plain and the encrypted form must report a missing file
  // alike.
  for (const char* name : {"none.pkg", "none.pkgx"}) {
    const String file = FromUTF8((dir.Path() / name).string());
    Ref<IZCUserActionPackageDef> package = NewPackage();
    package->SetFileName(u"before.pkg");
    String error;
    EXPECT_FALSE(package->LoadFromFile(file, error)) << name;
    EXPECT_EQ(u"Package file not found : " + file, error);
    // The name set before the call is cleared, so a failed package does not go on pointing at an
    // earlier file.
    EXPECT_EQ(u"", package->GetFileName());
  }
  // A designer's new file: nothing to read yet.
  Ref<IZCUserActionPackageDef> package = NewPackage();
  package->SetFileName(u"before.pkg");
  // Starts with a text, to show that a successful call clears it.
  String error = u"old";
  // The last argument says whether the file must exist. With false a missing one counts as
  // success, and the package keeps its file name.
  EXPECT_TRUE(package->LoadFromPlainFile(FromUTF8((dir.Path() / "new.pkg").string()), error, true, false));
  EXPECT_EQ(u"", error);
  EXPECT_EQ(u"before.pkg", package->GetFileName());
}

TEST(PackageFile, ExportWritesTheEncryptedFormAndKeepsTheOldFileOnFailure) {
  TempDir dir;
  const auto file = dir.Path() / "out.pkgx";
  const String name = FromUTF8(file.string());
  Ref<IZCUserActionPackageDef> package = NewPackage();
  package->SetName(u"Exported");
  package->NewAction(u"Copy")->SetSerializeAs(u"x.copy");
  // Export reports trouble by raising and has no result to check. Reading the file back is what
  // proves the write.
  ExportActionPackage(package.get(), u"", name, false);
  Ref<IZCUserActionPackageDef> back = NewPackage();
  String error;
  ASSERT_TRUE(back->LoadFromFile(name, error)) << StringToUTF8(error);
  EXPECT_EQ(u"Exported", back->GetName());
  EXPECT_TRUE(back->GetIsEncrypted());
  // The bytes of the good export, which both failing exports below have to leave as they are.
  const std::string before = PackageFileBytes(file);

  // A document that cannot be built writes nothing.
  package->NewPropertyPage(u"Bad")->SetControlsXMLSource(u"<controls>");
  try {
    ExportActionPackage(package.get(), u"", name, false);
    ADD_FAILURE() << "a broken page was exported";
  } catch (const Exception& e) {
    // Only the start is compared, position 0, because the parser's own reason follows it.
    EXPECT_EQ(0u, e.Message().find(u"Property page Bad: controls XML does not parse: ")) << StringToUTF8(e.Message());
  }
  EXPECT_EQ(before, PackageFileBytes(file));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) left.push_back(entry.path().filename());
  // The listing holds the one old file, so the failed export left no partly written file beside
  // it.
  EXPECT_EQ(std::vector<std::string>{"out.pkgx"}, left);

  // No write bit: refused for whoever runs, root included.
  package->DeletePropertyPageAt(0);
  // The broken page has been deleted by now, so the file's mode is the only reason left for a
  // refusal. The mode bits must be looked at directly, since root could open the file for writing
  // in spite of them.
  ASSERT_EQ(0, ::chmod(file.c_str(), 0444));
  try {
    ExportActionPackage(package.get(), u"", name, false);
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const Exception& e) {
    EXPECT_EQ(u"Cannot overwrite read only file!", e.Message());
  }
  EXPECT_EQ(before, PackageFileBytes(file));
  ::chmod(file.c_str(), 0644);
}

// The key comes from LUMACRON_PACKAGE_KEY at each use; unset or empty, the built-in key reads existing packages.
TEST(PackageFile, TheKeyInTheEnvironmentReadsWhatItWroteAndNothingElse) {
  TempDir dir;
  TScopedEnv env;
  // A key set on the machine that runs the tests would make the fixture unreadable, so it is
  // removed first.
  env.Unset("LUMACRON_PACKAGE_KEY");
  const String fixture = FromUTF8(PackageFixture("full.pkgx").string());
  const String own = FromUTF8((dir.Path() / "k.pkgx").string());
  // A wrong key shows as an ordinary failed load, false with an error text, and not as an
  // exception. The lambda checks that result and text agree before it returns.
  auto reads = [](const String& file) {
    String error;
    const bool ok = NewPackage()->LoadFromFile(file, error);
    EXPECT_EQ(ok, error.empty()) << StringToUTF8(error);
    return ok;
  };
  EXPECT_TRUE(reads(fixture));

  env.Set("LUMACRON_PACKAGE_KEY", "another key");
  Ref<IZCUserActionPackageDef> package = NewPackage();
  package->SetName(u"K");
  ExportActionPackage(package.get(), u"", own, false);
  EXPECT_TRUE(reads(own));
  // While the variable is set its key replaces the built-in one. It is not tried in addition, so
  // the fixture cannot be read for the time being.
  EXPECT_FALSE(reads(fixture));

  // The empty string stands for a variable that is set to nothing and the null pointer for one
  // that is removed. Both must lead back to the built-in key.
  for (const char* unset : std::initializer_list<const char*>{"", nullptr}) {
    if (unset)
      env.Set("LUMACRON_PACKAGE_KEY", unset);
    else
      env.Unset("LUMACRON_PACKAGE_KEY");
    EXPECT_FALSE(reads(own)) << (unset ? "empty" : "unset");
    EXPECT_TRUE(reads(fixture)) << (unset ? "empty" : "unset");
  }
}

// ---- The package ------------------------------------------------------------------------------------------

TEST(PackageDef, NamesListsAndForm) {
  Ref<IZCUserActionPackageDef> package = NewPackage();
  package->SetAuthor(u"Ann");
  package->NewAction(u"Copy");
  package->NewAction(u"copy1");
  // Copy is taken and copy1 blocks the number 1, since case is ignored. The third action becomes
  // Copy2.
  Ref<IZCUserActionDef> third = package->NewAction(u"Copy");
  EXPECT_EQ(u"Copy2", third->GetActionName());
  // A new action takes its author from the package at the time it is created, so the author was
  // set first.
  EXPECT_EQ(u"Ann", third->GetAuthor());
  EXPECT_EQ(38u, third->GetActionID().size());
  // IDs are compared without case, so the lower-cased form still finds the action.
  EXPECT_EQ(third, package->FindActionByID(LowerCase(third->GetActionID())));
  // The three actions have the indexes 0 to 2. Asking for 3 raises, where an event's parameter
  // list would return null.
  EXPECT_THROW(package->GetAction(3), EListError);

  package->SetCommonScript(u"VBScript", u"text");
  // Common scripts are kept per language, and the language is matched without case. Setting an
  // empty text removes the entry, which brings the count back to 0.
  EXPECT_EQ(u"text", package->GetCommonScript(u"vbscript"));
  EXPECT_EQ(1, package->GetCommonScriptCount());
  package->SetCommonScript(u"vbSCRIPT", u"");
  EXPECT_EQ(0, package->GetCommonScriptCount());

  struct Case {
    const char16_t* fileName;
    bool encrypted;
  } cases[] = {{u"", true}, {u"/p/A.PKGX", true}, {u"/p/a.pkg", false}, {u"/p/a.pkgx.bak", false}};
  for (const auto& c : cases) {
    package->SetFileName(c.fileName);
    EXPECT_EQ(c.encrypted, package->GetIsEncrypted()) << StringToUTF8(c.fileName);
  }

  Ref<IZCUserActionPackageDef> other = NewPackage();
  // A page with a usable name, but from another package. Deleting goes by the object and not by
  // the name, so it raises, whereas deleting at an index out of range is silently ignored.
  Ref<IZCUserPropPageWithScriptDef> foreign = other->NewPropertyPage(u"Page");
  try {
    package->DeletePropertyPage(foreign);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Unable to delete shared property page", e.Message());
  }
  package->DeletePropertyPageAt(-1);
  // The comma runs the first call only for its effect: once Page exists, asking for "page" gives
  // page1.
  EXPECT_EQ(u"page1", (package->NewPropertyPage(u"Page"), package->NewPropertyPage(u"page"))->GetName());
}

TEST(PackageDef, ValidationLines) {
  // The engines are replaced, so script checks add no lines of their own to the expected text.
  TScopedFakeScriptEngines fakes;
  Ref<IZCUserActionPackageDef> package = NewPackage();
  Ref<IZCUserActionDef> a = package->NewAction(u"A");
  a->SetSerializeAs(u"pkg.Copy");
  Ref<IZCUserActionDef> b = package->NewAction(u"B");
  // Differs from A's value only in case, which still counts as the same. The later action is the
  // one reported.
  b->SetSerializeAs(u"PKG.copy");
  Ref<IZCUserActionDef> c = package->NewAction(u"C");
  // C gets no serialize name and a proxy to a page that does not exist, which makes two lines. Its
  // second proxy, to Shared, finds a page and adds none.
  c->NewSharedPageProxy(u"Missing");
  package->NewPropertyPage(u"Shared");
  package->NewPropertyPage(u"Shared")->SetName(u"Shared");
  c->NewSharedPageProxy(u"Shared");
  // The package's own lines come first, then those of its actions in list order with the action's
  // name in front. The second page became a duplicate through SetName, which does not number a
  // taken name as NewPropertyPage does.
  EXPECT_EQ(u"Package name is blank\r\n"
            u"Duplicate shared property page name: Shared\r\n"
            u"B: Serialize as is not unique : PKG.copy\r\n"
            u"C: Serialize A cannot be empty\r\n"
            u"C: Shared property page not found: Missing\r\n",
            PackageLines([&](TStrings* m) { package->Validate(m); }));
  EXPECT_FALSE(package->IsValid());
}

// ---- Actions ----------------------------------------------------------------------------------------------

TEST(PackageActionDef, StandardScriptsFollowTheKinds) {
  TZCUserActionDef action(u"/p/a.pkg");
  // Before a script kind is chosen, the common script is all there is.
  ASSERT_EQ(1, action.GetScriptCount());
  EXPECT_EQ(u"CommonScript", action.GetScript(0)->GetName());
  EXPECT_EQ(TZCScriptType::stStandalone, action.GetScript(0)->GetScriptType());

  action.SetActionImplType(TZCUserActionImplType::atScript);
  action.SetBaseType(TZCUserActionBaseType::ExecuteProgramAction);
  // 14 standard scripts for running a program, and the common script, which stays last.
  ASSERT_EQ(15, action.GetScriptCount());
  EXPECT_EQ(u"CommonScript", action.GetScript(14)->GetName());
  // New scripts take their first texts from the shipped default scripts.
  EXPECT_EQ(ZCDefaultActionScriptProvider()->GetDefaultScript(u"JavaScript", u"ExecuteProgramAction", u"GetStartDir"),
            action.FindScript(u"getstartdir", false)->GetScript());
  // A literal beside the comparison with the provider: if both sides were empty, that comparison
  // alone would still pass.
  EXPECT_EQ(u"return \"\";", action.FindScript(u"GetStartDir", false)->GetScript());
  Ref<IZCUserScriptDef> before = action.FindScript(u"BeforeExecute", false);
  ASSERT_EQ(7, before->GetParams()->GetCount());
  EXPECT_EQ(TZCEventParamType::ptInOut, before->GetParams()->FindParam(u"HideWindow")->GetParamType());
  // True asks for a copy that can be edited apart from the action; false returns the script the
  // action itself holds. The copy brings its seven parameters along.
  Ref<IZCUserScriptDef> clone = action.FindScript(u"BeforeExecute", true);
  EXPECT_NE(before, clone);
  EXPECT_EQ(7, clone->GetParams()->GetCount());

  // The counts include the common script, so a standard action has five scripts of its own and an
  // iterator seven.
  struct Case {
    TZCUserActionBaseType kind;
    Integer count;
    const char16_t* script;
    const char16_t* params;
  } cases[] = {{TZCUserActionBaseType::StandardAction, 6, u"OnRenameVariables", u"Properties,List"},
               {TZCUserActionBaseType::IteratorAction, 8, u"OnGetCurrentValue", u"Context,IteratorList,CurrentIteration"},
               {TZCUserActionBaseType::DecisionAction, 6, u"OnExecute", u"Context"}};
  for (const auto& c : cases) {
    // Changing the kind rebuilds the list, so scripts have to be looked up again afterwards.
    // References from the earlier kind no longer belong to the action.
    action.SetBaseType(c.kind);
    EXPECT_EQ(c.count, action.GetScriptCount());
    TStringList names;
    Ref<IZCUserActionScriptParamsDef> params = action.FindScript(c.script, false)->GetParams();
    for (Integer i = 0; i < params->GetCount(); ++i) names.Add(params->GetParam(i)->GetName());
    EXPECT_EQ(c.params, names.CommaText()) << StringToUTF8(c.script);
  }

  action.SetActionImplType(TZCUserActionImplType::atComObject);
  // Switching the implementation to COM empties the list, the common script included, and does not
  // refill it.
  EXPECT_EQ(0, action.GetScriptCount());
  // Setting the same kind again would normally have nothing to do, but an empty list makes it
  // rebuild. For COM that gives the common script alone.
  action.SetBaseType(TZCUserActionBaseType::DecisionAction);  // unchanged, but there are no scripts
  EXPECT_EQ(1, action.GetScriptCount());
}

TEST(PackageActionDef, CommonScriptTextFollowsTheLanguage) {
  TScopedFakeScriptEngines fakes;
  struct Case {
    const char16_t* language;
    const char16_t* text;
  } cases[] = {
      {u"JavaScript", u"//Any script in here is available to the other script events for this action"},
      {u"PowerShell", u"#Any script in here is available to the other script events for this action, however not "
                      u"the UI events!"},
  };
  for (const auto& c : cases) {
    TZCUserActionDef action;
    action.SetScriptLanguage(c.language);
    // The opening text is chosen while the scripts are built, so the language has to be set before
    // this call. It is a comment in the language's own syntax, // or #.
    action.RebuildScripts();
    EXPECT_EQ(c.text, action.GetCommonScriptText()) << StringToUTF8(c.language);
  }
}

TEST(PackageActionDef, FormattedDescription) {
  TZCUserActionDef action;
  action.SetActionName(u"Copy");
  // Names in braces match without case, and {action name} stands for the action itself. An integer
  // without a default value shows as 0, and the line break turns into one space, which gives
  // "Copy: a to 0 next".
  action.SetDescriptionFormat(u"{action name}: {Source} to {TARGET}\r\nnext");
  action.NewProperty(u"Source", TZCUserActionPropertyType::ptString, false)->SetDefaultValue(u"a");
  action.NewProperty(u"Target", TZCUserActionPropertyType::ptInteger, false);
  EXPECT_EQ(u"Copy: a to 0 next", action.GetFormattedDescription());
  action.SetDescriptionFormat(u"");
  // Without a format the action's name is the description.
  EXPECT_EQ(u"Copy", action.GetFormattedDescription());
}

TEST(PackageActionDef, ValidationLines) {
  struct Case {
    const char16_t* format;
    const char16_t* lines;
  } cases[] = {
      {u"{Action Name}", u""},
      {u"{?x} {Src}", u""},
      {u"{Missing", u"Unterminated property name in Format string : Missing\r\n"},
      {u"{Other} and {Src", u"Property not found from format string : Other\r\n"
                            u"Unterminated property name in Format string : Src\r\n"},
  };
  for (const auto& c : cases) {
    TZCUserActionDef action;
    action.SetActionName(u"A");
    // A blank ID would add a line of its own to each case, as the second half of the test shows.
    action.NewActionID();
    action.AddProperty(Make<TZCUserActionPropertyDef>());
    action.GetProperty(0)->SetName(u"Src");
    action.SetDescriptionFormat(c.format);
    EXPECT_EQ(c.lines, PackageLines([&](TStrings* m) { action.Validate(m); })) << StringToUTF8(c.format);
  }

  TZCUserActionDef action;
  action.SetActionName(u"  ");
  action.NewProperty(u"Src", TZCUserActionPropertyType::ptString, false);
  action.AddProperty(Make<TZCUserActionPropertyDef>());
  action.GetProperty(1)->SetName(u"src");
  // AddProperty accepts a name that is already there in another case, and a search then returns
  // the earlier one. Validate adds no line for the two properties.
  EXPECT_EQ(action.GetProperty(0), action.FindProperty(u"SRC"));
  action.NewEvent(u"OnX");
  // The same event is added again, which AddEvent allows. Validate reports the name once.
  action.AddEvent(action.GetEvent(0));
  action.SetPropertyPageFactory(u"Pages");
  // Pages may come from a factory class or from the action itself. The factory was set just
  // before, so this page makes the two collide.
  action.NewPropertyPage(u"P");
  EXPECT_EQ(u"Action name is blank\r\nAction ID is blank\r\nDuplicate event name: OnX\r\n"
            u"Property pages cannot be loaded from both a Property Page Factory Class and also from Ostinel.\r\n",
            PackageLines([&](TStrings* m) { action.Validate(m); }));
  try {
    // InsertEvent checks the name at once, ignoring case, while AddEvent leaves that to Validate.
    action.InsertEvent(nullptr, u"onx");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Event : onx - already exists!", e.Message());
  }
}

TEST(PackageActionDef, UILanguageByKind) {
  struct Case {
    TZCUserActionImplType kind;
    const char16_t* ui;
    const char16_t* expected;
  } cases[] = {{TZCUserActionImplType::atScript, u"VBScript", u"JavaScript"},
               {TZCUserActionImplType::atRuntimeScript, u"", u""},
               {TZCUserActionImplType::atComObject, u"", u"JavaScript"},
               {TZCUserActionImplType::atDotNet, u"VBScript", u"VBScript"}};
  for (const auto& c : cases) {
    Ref<TXMLDocument> document = GetEmptyXMLDoc();
    // The name table is indexed by the enum's number, so both must stay in the same order.
    ASSERT_TRUE(document->LoadXML(u"<action type=\"" + String(ZCUserActionTypeToString[Byte(c.kind)]) +
                                  u"\" uilanguage=\"" + c.ui + u"\"/>"));
    TZCUserActionDef action;
    action.LoadFromXML(document->DocumentElement());
    EXPECT_EQ(c.expected, action.GetUIScriptLanguage()) << StringToUTF8(c.ui);
  }
}

// ---- Pages ------------------------------------------------------------------------------------------------

TEST(PackagePageDef, ControlEventsAndRenames) {
  TZCUserActionPropertyPageDef page;
  EXPECT_EQ(0, page.GetControlEventCount());
  // A null event and an index into an empty list are both ignored, so callers need no check of
  // their own.
  page.RemoveControlEvent(nullptr);
  page.DeleteControlEventAt(0);
  Ref<IZCUserActionControlEventDef> a = page.AddControlEvent(u"Button1", u"OnClick", u"Sender");
  // Adding does not compare control names, so Button1 and button1 each keep their event. The last
  // argument is comma text and gives two parameters here.
  Ref<IZCUserActionControlEventDef> b = page.AddControlEvent(u"button1", u"OnEnter", u"Sender,Key");
  EXPECT_EQ(2, page.GetControlEventCount());
  EXPECT_EQ(b, page.FindControlEvent(u"onenter"));
  EXPECT_EQ(2, b->GetParameters()->Count());
  TStringList pairs;
  // Pairs are old name, equals sign, new name. The old name must match exactly: button1 keeps its
  // name, although looking up an event by name ignores case.
  pairs.Add(u"Button1=OkButton");
  page.RenameControls(&pairs);
  EXPECT_EQ(u"OkButton", a->GetControlName());
  EXPECT_EQ(u"button1", b->GetControlName());

  EXPECT_EQ(TZCScriptType::stFunction, page.GetValidateScript()->GetScriptType());
  EXPECT_EQ(u"Action", page.GetReadDataScript()->GetParams()->GetParam(0)->GetName());
  TZCUserSharedPropertyPage shared;
  // The parameters depend on the kind of page: the action comes first in an action page's read
  // script and third in a shared page's write script.
  EXPECT_EQ(u"Action", shared.GetWriteDataScript()->GetParams()->GetParam(2)->GetName());
  EXPECT_EQ(u"JavaScript", shared.GetScriptLanguage());
}

TEST(PackagePageDef, ControlsSource) {
  Ref<TXMLDocument> document = GetEmptyXMLDoc();
  ASSERT_TRUE(document->LoadXML(u"<propertypage name=\"P\"><scripts/></propertypage>"));
  TZCUserActionPropertyPageDef page;
  // Set before loading, to show that loading an element without controls replaces the old layout
  // by an empty one and does not keep it.
  page.SetControlsXMLSource(u"<controls><old/></controls>");
  page.LoadFromXML(document->DocumentElement());
  EXPECT_EQ(u"<controls/>", page.ControlsXMLSource());
  EXPECT_NE(String::npos, page.GetXML().find(u"<propertypage name=\"P\"><controls/><scripts>"));

  page.SetControlsXMLSource(u"<controls><a b=\"1\"><c/></a></controls>");
  // The stored text is parsed into the page's own element in a new document; the controls node
  // found in it must give the same text again.
  Ref<TXMLDocument> asDocument = page.GetAsDocument();
  TXMLNode controls = page.GetControlsElement(asDocument.get());
  ASSERT_TRUE(controls);
  EXPECT_EQ(u"<controls><a b=\"1\"><c/></a></controls>", controls.XML());

  // The setter takes any text. The layout is parsed only when the page is written, so this is
  // where a broken one surfaces, with the page's name in the message.
  page.SetControlsXMLSource(u"<controls><a></controls>");
  try {
    page.GetXML();
    ADD_FAILURE() << "a broken layout was saved";
  } catch (const Exception& e) {
    EXPECT_EQ(0u, e.Message().find(u"Property page P: controls XML does not parse: ")) << StringToUTF8(e.Message());
  }
}

TEST(PackagePageDef, ProxiesKeepOnlyTheirName) {
  TZCUserActionPropertyPageProxyDef proxy;
  proxy.SetName(u"Shared <One>");
  EXPECT_TRUE(proxy.GetIsProxy());
  // A proxy has no scripts and takes no control events: both calls return null, so code that walks
  // through an action's pages has to test GetIsProxy or the result.
  EXPECT_EQ(nullptr, proxy.GetReadDataScript());
  EXPECT_EQ(nullptr, proxy.AddControlEvent(u"a", u"b", u"c"));
  EXPECT_EQ(u"VBScript", proxy.GetScriptLanguage());
  TStringList messages;
  proxy.Validate(&messages, u"JavaScript");
  // There is nothing in a proxy to check, so validation adds no line.
  EXPECT_EQ(0, messages.Count());
  EXPECT_NE(String::npos,
            proxy.GetXML().find(u"<propertypage name=\"Shared &amp;lt;One&amp;gt;\" sharedpageproxy=\"True\"/>"));
}

TEST(PackagePageDef, ValidationLines) {
  TScopedFakeScriptEngines fakes;
  TZCUserActionPropertyPageDef page;
  page.SetName(u" ");
  page.AddControlEvent(u"B", u"OnClick", u"")->SetScript(u"x");
  // The name is a single space and counts as blank. The event's script is not checked, because the
  // language is PowerShell, and the fake engines confirm that they were not called.
  EXPECT_EQ(u"Property Page name is blank\r\n", PackageLines([&](TStrings* m) { page.Validate(m, u"PowerShell"); }));
  EXPECT_TRUE(fakes.Engines().Calls().empty());
}

// ---- Options ----------------------------------------------------------------------------------------------

TEST(PackageOptionsDef, ValidationRows) {
  struct Case {
    Integer pages;
    const char16_t* title;
    const char16_t* lines;
  } cases[] = {
      {0, u"", u""},
      {1, u" ", u"Options title is blank\r\nOptions category is blank\r\nOptions Key Name is blank\r\n"},
      {2, u"T", u"Duplicate option page name: Page\r\nOptions category is blank\r\nOptions Key Name is blank\r\n"},
  };
  for (const auto& c : cases) {
    TZCUserOptionsDef options;
    options.SetOptionTitle(c.title);
    // NewOptionPage would call the second page Page1; renaming it afterwards is what produces the
    // duplicate.
    for (Integer i = 0; i < c.pages; ++i) options.NewOptionPage(u"Page")->SetName(u"Page");
    EXPECT_EQ(c.lines, PackageLines([&](TStrings* m) { options.Validate(m); })) << c.pages;
  }
  TZCUserOptionsDef options;
  // Option pages are numbered as a package's pages are: Page is taken, so "page" becomes page1.
  EXPECT_EQ(u"page1", (options.NewOptionPage(u"Page"), options.NewOptionPage(u"page"))->GetName());
  // An option page has scripts like any other page, but it is not a shared page and cannot be used
  // as one.
  EXPECT_TRUE(Supports<IZCUserPropPageWithScriptDef>(options.GetOptionPage(0).get()));
  EXPECT_FALSE(Supports<IZCUserSharedPropertyPage>(options.GetOptionPage(0).get()));
}

TEST(PackageDefinitionTypes, EveryDefinitionResolvesAsANewObject) {
  // Both results live until the comparison is done, so the second object cannot be placed at the
  // address of a first one already freed, and differing pointers do mean two objects.
  auto two = [](auto resolve) { return resolve() != resolve(); };
  EXPECT_TRUE(two([] { return TCoreIoC::Resolve<IZCUserActionPropertyPageDef>(); }));
  EXPECT_TRUE(two([] { return TCoreIoC::Resolve<IZCUserPropPageWithScriptDef>(); }));
  EXPECT_TRUE(two([] { return TCoreIoC::Resolve<IZCUserActionPropertyPageProxyDef>(); }));
  EXPECT_TRUE(two([] { return TCoreIoC::Resolve<IZCUserSharedPropertyPage>(); }));
  EXPECT_TRUE(two([] { return TCoreIoC::Resolve<IZCUserActionControlEventDef>(); }));
  EXPECT_TRUE(two([] { return TCoreIoC::Resolve<IZCUserActionScriptParamDef>(); }));
  EXPECT_TRUE(two([] { return TCoreIoC::Resolve<IZCUserActionScriptParamsDef>(); }));
  EXPECT_TRUE(two([] { return TCoreIoC::Resolve<IZCUserScriptDef>(); }));
  EXPECT_TRUE(two([] { return TCoreIoC::Resolve<IZCUserActionDef>(); }));
  EXPECT_TRUE(two([] { return TCoreIoC::Resolve<IZCUserActionPackageDef>(); }));
  EXPECT_TRUE(two([] { return TCoreIoC::Resolve<IZCUserActionPropertyDef>(); }));
}

}  // namespace
}  // namespace Kestrix::Testing
