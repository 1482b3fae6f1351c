/*
 * Checks the multipart form generator byte for byte: tests add fields, files or streams, build the
 * complete expected body and compare it with the generated one. Boundaries are random, so each
 * expected body is put together from the boundary its own form reports. The other tests cover the
 * shape of boundaries, the content type chosen for a file name and how registry rows change that
 * table. Generating is the last step for a form, as it accepts no more fields afterwards.
 */
#include <regex>

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Libraries/HttpClient/Kestrix.HttpClient.MultipartFormData.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

// Generates the form and returns its bytes. The stream must come back at position 0, ready to be
// sent, and the explicit length keeps zero bytes in the content.
std::string BodyOf(const Ref<IMultipartFormDataGenerator>& form) {
  std::unique_ptr<TMemoryStream> body = form->Generate();
  EXPECT_EQ(0, body->Position());
  return std::string(reinterpret_cast<const char*>(body->Memory()), static_cast<size_t>(body->Size()));
}

TEST(MultipartFormData, OneFieldReadsLineByLine) {
  Ref<IMultipartFormDataGenerator> form = TMultipartFormDataFactory::Create();
  const std::string b = ToUTF8(form->GetBoundary());
  form->AddField(u"a", u"1");
  EXPECT_EQ("--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b + "--\r\n", BodyOf(form));
  EXPECT_EQ(u"multipart/form-data; boundary=" + form->GetBoundary(), form->GetContentType());
}

TEST(MultipartFormData, FilesAreSeparatedByCrLfAndTyped) {
  Testing::TempDir dir;
  Testing::WriteFileBytes(dir.Path() / "report.PDF", "%PDF");
  // This content ends in its own line break. The generator adds another before the next boundary,
  // so the expected body shows two in a row.
  Testing::WriteFileBytes(dir.Path() / "README", "x\r\n");
  Ref<IMultipartFormDataGenerator> form = TMultipartFormDataFactory::Create();
  const std::string b = ToUTF8(form->GetBoundary());
  form->AddFile(u"doc", dir.Text() + u"/report.PDF");
  form->AddFile(u"readme", dir.Text() + u"/README");
  // The form is handed a pointer, so the stream is declared in the test's scope and outlives the
  // generation.
  TMemoryStream text;
  text.WriteBuffer("\xC3\xA4", 2);  // read from its start whatever its position
  form->AddStream(u"s", &text, u"t.txt", u"text/x-mine");
  EXPECT_EQ("--" + b + "\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"report.PDF\"\r\n" +
                "Content-Type: application/pdf\r\n\r\n%PDF\r\n" +
                "--" + b + "\r\nContent-Disposition: form-data; name=\"readme\"; filename=\"README\"\r\n" +
                "Content-Type: application/octet-stream\r\n\r\nx\r\n\r\n" +
                "--" + b + "\r\nContent-Disposition: form-data; name=\"s\"; filename=\"t.txt\"\r\n" +
                "Content-Type: text/x-mine\r\n\r\n\xC3\xA4\r\n--" + b + "--\r\n",
            BodyOf(form));
}

TEST(MultipartFormData, QuotesAndLineBreaksInNamesAreEscaped) {
  Ref<IMultipartFormDataGenerator> form = TMultipartFormDataFactory::Create();
  const std::string b = ToUTF8(form->GetBoundary());
  // In a name, the quote, CR and LF become %22, %0D and %0A. Otherwise the name could end early
  // and its rest would read as a header of its own.
  form->AddField(u"a\"\r\nX-Evil: 1", u"v\"\r\n");  // the value is content, written as it is
  TMemoryStream empty;
  // An empty content type falls back to application/octet-stream, and an empty stream still
  // produces a complete part with nothing between its line breaks.
  form->AddStream(u"f", &empty, u"x\".txt\nY", u"");
  EXPECT_EQ("--" + b + "\r\nContent-Disposition: form-data; name=\"a%22%0D%0AX-Evil: 1\"\r\n\r\nv\"\r\n\r\n" +
                "--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x%22.txt%0AY\"\r\n" +
                "Content-Type: application/octet-stream\r\n\r\n\r\n--" + b + "--\r\n",
            BodyOf(form));
}

TEST(MultipartFormData, BoundariesAreFreshAndShaped) {
  const String a = TMultipartFormDataFactory::Create()->GetBoundary();
  const String b = TMultipartFormDataFactory::Create()->GetBoundary();
  EXPECT_NE(a, b);
  for (const String& s : {a, b}) {
    // 11 dashes, 32 hex digits and 11 dashes make 54 characters.
    EXPECT_EQ(54u, s.size());
    EXPECT_TRUE(std::regex_match(ToUTF8(s), std::regex("-{11}[0-9A-F]{32}-{11}"))) << ToUTF8(s);
  }
}

TEST(MultipartFormData, MissingFileRaisesAndKeepsEarlierParts) {
  Ref<IMultipartFormDataGenerator> form = TMultipartFormDataFactory::Create();
  form->AddField(u"a", u"1");
  // The missing file is reported by AddFile itself, before any of its part is written, so the form
  // still generates a body with only the earlier field.
  EXPECT_EQ(u"File not found: /nonexistent/x.bin",
            Testing::MessageOf<EArgumentException>([&] { form->AddFile(u"f", u"/nonexistent/x.bin"); }));
  const std::string b = ToUTF8(form->GetBoundary());
  EXPECT_EQ("--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b + "--\r\n", BodyOf(form));
  // BodyOf has generated the form by now, which closes it to further fields.
  EXPECT_THROW(form->AddField(u"late", u"x"), EInvalidOperation);
}

TEST(MultipartFormData, ContentTypesByExtension) {
  // Only the last extension counts and its case does not: "x.tar.GZ" is looked up by .GZ. Names
  // with no extension or an unknown one get application/octet-stream.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"report.PDF", u"application/pdf"}, {u"a.txt", u"text/plain"},   {u"x.tar.GZ", u"application/octet-stream"},
      {u"noext", u"application/octet-stream"}, {u"a.zip", u"multipart/x-zip"}, {u"a.mp3", u"video/x-mpeg"},
      {u"a.mpg", u"audio/mpeg"}, {u"a.wmf", u"windows/metafile"}, {u"a.jpg", u"image/pjpeg"}, {u"", u"application/octet-stream"},
  };
  for (const auto& [name, type] : cases)
    EXPECT_EQ(type, TMultipartFormData::GetContentTypeForFileName(name)) << ToUTF8(name);
}

TEST(MultipartFormData, RegistryRowsOverrideBuiltInOnes) {
  Testing::TempDir user, common;
  Testing::TScopedEnv env;
  env.Set("LUMACRON_APPDATA", user.Str()).Set("LUMACRON_COMMON_APPDATA", common.Str());
  // The built-in type, read before any row exists, so that the change below can be put down to the
  // registry.
  EXPECT_EQ(u"chemical/x-pdb", BuildMimeTypeMap().at(u".xyz"));
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u".XYZ\\Content Type", u"chemical/x-xyz"));
  // A row with an empty type adds no entry, and neither does the next one, whose key does not
  // start with a dot.
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u".empty\\Content Type", u""));
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u"noDot\\Content Type", u"text/nodot"));
  // Database rows work the other way round: the key names the content type and the value holds the
  // extension. Extensions are stored in lower case, so .Later is found as .later.
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u"MIME\\Database\\Content Type\\text/x-later\\Extension", u".Later"));
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u"MIME\\Database\\Content Type\\text/x-txt\\Extension", u".TXT"));
  // The table is built anew by each call, so this one sees the rows just written.
  TMimeTypeMap map = BuildMimeTypeMap();
  EXPECT_EQ(u"chemical/x-xyz", map.at(u".xyz"));
  EXPECT_EQ(0u, map.count(u".empty"));
  EXPECT_EQ(0u, map.count(u"nodot"));
  EXPECT_EQ(u"text/x-later", map.at(u".later"));
  EXPECT_EQ(u"text/x-txt", map.at(u".txt"));  // the database step comes last
  EXPECT_EQ(u"application/pdf", map.at(u".pdf"));
}

}  // namespace
}  // namespace Kestrix
