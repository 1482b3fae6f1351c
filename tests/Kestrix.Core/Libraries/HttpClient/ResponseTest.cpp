/*
 * Tests how a response takes in what arrives: status, header lines and content in pieces. Content
 * is held in memory, or goes to disk when the response is created with a file name.
 * FinalizeContent ends the writing, and a file download can't be saved elsewhere before that. An
 * attachment header makes memory content a download instead of text and supplies the name SaveTo
 * falls back on.
 */
#include <filesystem>

#include "Libraries/HttpClient/Kestrix.HttpClient.Headers.h"
#include "Libraries/HttpClient/Kestrix.HttpClient.Response.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;

Ref<IHttpResponseInternal> NewResponse(const String& fileName = {}, const String& headers = {}) {
  return Make<THttpResponse>(0, u"", headers, fileName);
}

void Write(const Ref<IHttpResponseInternal>& r, const std::string& bytes) {
  r->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

// Counts folders as well as files, and does not look inside them.
size_t FilesIn(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(HttpResponse, ErrorMessageFollowsTheStatus) {
  Ref<IHttpResponseInternal> r = NewResponse();
  r->SetStatusCode(404);
  EXPECT_EQ(u"Not Found", r->GetErrorMessage());
  r->SetStatusCode(200);
  EXPECT_EQ(u"", r->GetErrorMessage());
  EXPECT_EQ(u"given", Make<THttpResponse>(500, u"given", u"", u"")->GetErrorMessage());
  const std::pair<Integer, const char16_t*> texts[] = {
      {416, u"Range Not Satisfiaable"}, {507, u"Insuffcient Storage"}, {418, u"I'm a teapot"},
      {504, u"Gateway Time-out"},       {302, u"Moved Temporarily"},   {299, u"Unknown error."},
      {0, u"Unknown error."}};
  for (const auto& [code, text] : texts) EXPECT_EQ(text, HttpResultString(code)) << code;
}

TEST(HttpResponse, HeadersAreTrimmedAndStatusLinesSkipped) {
  Ref<IHttpResponseInternal> r = NewResponse({}, u"Server: a\r\n\r\nBare");
  // Adds to the headers given at creation. A value starts after the first colon, so a:b stays
  // whole. The second X-Test is kept too, and a lookup by name finds the first.
  r->SetHeaders(u"HTTP/1.1 200 OK\r\nX-Test:  a:b  \r\nGET /x: y\r\nposted: no\r\nContent-Type: text/x\r\n"
                u"X-Test: second\r\nnocolon\r\n\r\n");
  EXPECT_EQ(u"Server=a\r\nBare\r\nX-Test=a:b\r\nContent-Type=text/x\r\nX-Test=second\r\n",
            static_cast<TStringList*>(r->GetHeaders())->Text());
  EXPECT_EQ(u"a:b", r->GetHeaders()->Values(u"x-test"));
  EXPECT_EQ(u"text/x", r->GetContentType());
  EXPECT_FALSE(r->GetContentDisposition());
  EXPECT_TRUE(r->GetIsStringResponse());
}

TEST(HttpResponse, ContentIsDecodedAsUtf8) {
  Ref<IHttpResponseInternal> r = NewResponse();
  // FF can't occur in UTF-8 and becomes one U+FFFD, while the length below counts the 4 bytes
  // received.
  Write(r, "a\xFF");
  Write(r, "\xC3\xA4");
  r->FinalizeContent();
  EXPECT_EQ(u"a\uFFFD\u00e4", r->GetResponse());
  EXPECT_EQ(4, r->GetContentLength());
  EXPECT_EQ(0, r->GetResponseStream()->Position());
  TMemoryStream more;
  more.WriteBuffer("!", 1);
  // Appends to the content, and takes the stream from its beginning although the write left it at
  // position 1.
  r->SetContent(&more);
  EXPECT_EQ(u"a\uFFFD\u00e4!", r->GetResponse());
}

TEST(HttpResponse, WriteBufferKeepsToTheLimit) {
  Ref<IHttpResponseInternal> r = NewResponse();
  r->SetMaxResponseSize(4);
  Write(r, "abc");
  try {
    // 3 bytes are held and 2 more would make 5, above the limit of 4. The piece is refused as a
    // whole, so a single d still fits afterwards and fills the limit exactly.
    Write(r, "de");
    FAIL() << "no limit";
  } catch (const EHttpClientException& e) {
    EXPECT_EQ(u"Response size exceeds maximum allowed size", e.Message());
    EXPECT_EQ(122u, e.ErrorCode());
  }
  Write(r, "d");
  EXPECT_EQ(u"abcd", r->GetResponse());
}

TEST(HttpResponse, ContentDispositionItems) {
  const struct {
    const char16_t *Value, *Type, *File;
  } cases[] = {
      {u"attachment; filename=report.pdf", u"attachment", u"report.pdf"},
      {u"attachment;FileName=x.pdf", u"attachment", u"x.pdf"},
      {u"  inline", u"inline", u""},
      {u"attachment; filename=\"a b; c.pdf\"", u"attachment", u"a b; c.pdf"},
      {u"attachment; filename=\"a\"\"b\"", u"attachment", u"a\"b"},
      {u"\"quoted type\" ; filename=z", u"quoted type", u"z"},
      {u"attachment; name=x; filename=first; filename=second", u"attachment", u"first"},
      {u"attachment;", u"attachment", u""},
      {u"", u"", u""},
  };
  // Separators inside quotes belong to the value, and a doubled quote there stands for one.
  // Parameter names ignore case, and of two filenames the first counts.
  for (const auto& c : cases) {
    Ref<IContentDisposition> d = Make<TContentDisposition>(c.Value);
    EXPECT_EQ(c.Type, d->GetDispositionType()) << ToUTF8(c.Value);
    EXPECT_EQ(c.File, d->GetFileName()) << ToUTF8(c.Value);
  }
}

TEST(HttpResponse, AttachmentIsSavedByItsName) {
  Testing::TempDir dir;
  Ref<IHttpResponseInternal> r = NewResponse();
  r->SetHeaders(u"Content-Disposition: attachment; filename=report.pdf\r\n");
  Write(r, "%PDF");
  r->FinalizeContent();
  EXPECT_FALSE(r->GetIsStringResponse());
  EXPECT_EQ(u"", r->GetResponse());
  EXPECT_EQ(u"report.pdf", r->GetFileName());
  r->SaveTo(dir.Text() + u"/sub/deeper");
  EXPECT_EQ("%PDF", Testing::ReadFileBytes(dir.Path() / "sub/deeper/report.pdf"));
  // A name passed in goes before the header's. The first save left the content in place, so the
  // full bytes are written again.
  r->SaveTo(dir.Text(), u"named.bin");
  EXPECT_EQ("%PDF", Testing::ReadFileBytes(dir.Path() / "named.bin"));
}

TEST(HttpResponse, ServerChosenNamesStayInsideTheFolder) {
  Testing::TempDir dir;
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"../../evil", "evil"}, {u"/etc/abs", "abs"}, {u"..\\..\\win.txt", "win.txt"}, {u"\"a/b/../c\"", "c"}};
  fs::create_directory(dir.Path() / "in");
  for (const auto& [name, landed] : cases) {
    Ref<IHttpResponseInternal> r = NewResponse();
    r->SetHeaders(String(u"Content-Disposition: attachment; filename=") + name + u"\r\n");
    Write(r, "x");
    r->FinalizeContent();
    r->SaveTo(dir.Text() + u"/in");
    EXPECT_EQ("x", Testing::ReadFileBytes(dir.Path() / "in" / landed)) << ToUTF8(name);
  }
  // The four names landed under their last path part, with both kinds of slash taken as
  // separators. The single entry in dir is the folder itself, so nothing was written beside it.
  EXPECT_EQ(4u, FilesIn(dir.Path() / "in"));
  EXPECT_EQ(1u, FilesIn(dir.Path()));

  // None of these ends in a part usable as a file name, so they count as no name. SaveTo gives up
  // before creating the target folder, which the check after the loop relies on.
  for (const char16_t* bad : {u"..", u".", u"dir/", u""}) {
    Ref<IHttpResponseInternal> r = NewResponse();
    r->SetHeaders(String(u"Content-Disposition: attachment; filename=") + bad + u"\r\n");
    EXPECT_EQ(u"Filename parameter is empty and content-disposition header did not provide a filename",
              Testing::MessageOf<EArgumentException>([&] { r->SaveTo(dir.Text() + u"/none"); }))
        << ToUTF8(bad);
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "none"));
  EXPECT_EQ(u"x", SafeDispositionFileName(u"C:x"));
}

TEST(HttpResponse, FileDownloadReplacesTheOldFileOnlyWhenComplete) {
  Testing::TempDir dir;
  const fs::path target = dir.Path() / "get/file.bin";
  {
    Ref<IHttpResponseInternal> first = NewResponse(FromUTF8(target.string()));
    Write(first, "old content");
    first->FinalizeContent();
    EXPECT_EQ(nullptr, first->GetResponseStream());
    EXPECT_EQ(0, first->GetContentLength());
    EXPECT_EQ(u"", first->GetResponse());
    first->SaveTo(dir.Text(), u"copy.bin");  // the completed file
  }
  EXPECT_EQ("old content", Testing::ReadFileBytes(target));
  EXPECT_EQ("old content", Testing::ReadFileBytes(dir.Path() / "copy.bin"));
  {
    Ref<IHttpResponseInternal> failed = NewResponse(FromUTF8(target.string()));
    failed->SetMaxResponseSize(5);
    Write(failed, "new");
    // 3 bytes and 4 more pass the limit of 5. The download stays unfinished, and the old file is
    // untouched.
    EXPECT_THROW(Write(failed, "more"), EHttpClientException);
    EXPECT_EQ(u"The download is not complete",
              Testing::MessageOf<EInvalidOperation>([&] { failed->SaveTo(dir.Text(), u"x"); }));
    EXPECT_EQ("old content", Testing::ReadFileBytes(target));
  }
  EXPECT_EQ("old content", Testing::ReadFileBytes(target));
  // Checked after the block, once the failed response is gone. copy.bin was saved one folder up
  // and is not counted.
  EXPECT_EQ(1u, FilesIn(target.parent_path())) << "no temporary copy stays";
}

}  // namespace
}  // namespace Kestrix
