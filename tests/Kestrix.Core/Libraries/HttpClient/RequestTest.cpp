/*
 * Tests how a request is put together before sending: address, parameters, headers, timeouts and
 * body. A fake client supplies the base address and the timeouts, so nothing reaches the network.
 * Parameters and files are collected first and turned into bytes when the body or its length is
 * asked for. A body built this way is kept, so the order of settings and body access matters in
 * these tests.
 */
#include "Libraries/HttpClient/Kestrix.HttpClient.Request.h"
#include "Libraries/Uri/Kestrix.URI.h"
#include "RTL/CancellationToken.h"
#include "RTL/Encoding.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

class TFakeClient : public TInterfacedObject, public virtual IHttpClientInternal {
 public:
  explicit TFakeClient(String base) : FBase(std::move(base)) {}
  Ref<IHttpResponse> Send(const Ref<IHttpRequest>&, const Ref<ICancellationToken>&) override { return nullptr; }
  String GetBaseUri() override { return FBase; }
  Ref<IUri> GetUri() override { return TUriFactory::Parse(FBase); }
  // The three timeouts differ so that a mixed-up pair shows in the test.
  Integer GetConnectionTimeout() override { return 1000; }
  Integer GetSendTimeout() override { return 2000; }
  Integer GetResponseTimeout() override { return 3000; }

 private:
  String FBase;
};

Ref<IHttpRequest> NewRequest(const String& resource = u"api", const String& base = u"http://h") {
  return Make<TRequest>(Ref<IInterface>(Make<TFakeClient>(base).get()), resource);
}

std::string BodyText(const Ref<IHttpRequest>& r) {
  TStream* body = r->GetBody();
  if (!body) return "<none>";
  std::string s(static_cast<size_t>(body->Size()), '\0');
  body->ReadBuffer(s.data(), static_cast<Int64>(s.size()));
  return s;
}

TEST(HttpRequest, UrlEncodesUtf8Bytes) {
  EXPECT_EQ(u"%E2%82%AC", UrlEncode(u"\u20ac"));
  EXPECT_EQ(u"a~b.c-d_e", UrlEncode(u"a~b.c-d_e"));
  // The text becomes UTF-8 first and is then escaped byte by byte: ä is C3 A4, which gives %C3%A4.
  // A space becomes a plus sign, as in form data.
  EXPECT_EQ(u"x+y%26%3D%2F%C3%A4", UrlEncode(u"x y&=/\u00e4"));
  EXPECT_EQ(u"PATCH", HttpMethodToString(THttpMethod::PATCH));
}

TEST(HttpRequest, AddressJoinsBaseAndResourceWithOneSlash) {
  const struct {
    const char16_t *Base, *Resource, *Resource2;
  } cases[] = {
      {u"http://h", u"a/b", u"/a/b"},
      {u"http://h/", u"/a/b", u"/a/b"},
      {u"http://h/", u"a", u"/a"},
      {u"http://h", u"/a", u"/a"},
      {u"", u"http://other/x", u"/x"},
  };
  // When base and resource both bring a slash, one is dropped; when neither does, one is added.
  // With an empty base the resource must be a full address, of which the path is kept.
  for (const auto& c : cases) EXPECT_EQ(c.Resource2, NewRequest(c.Resource, c.Base)->GetResource()) << ToUTF8(c.Base);

  EXPECT_EQ(u"Invalid Uri : Uri must start with alpha character [a..z,A..Z]",
            Testing::MessageOf<EArgumentException>([] { NewRequest(u"1x", u""); }));
  EXPECT_EQ(u"Client does not implement interface!",
            Testing::MessageOf([] { Make<TRequest>(Ref<IInterface>(Make<TInterfacedObject>()), u"x"); }));
}

TEST(HttpRequest, TakesQueryAndTimeoutsAtCreation) {
  Ref<IHttpRequest> r = NewRequest(u"a?x=1&y=&x=2&z=3");
  // The query is taken over pair by pair: y has no value and is dropped, and the second x replaces
  // the first in its place, ahead of z.
  EXPECT_EQ(u"x=2\r\nz=3\r\n", static_cast<TStringList*>(r->GetParameters())->Text());
  EXPECT_EQ(1000, r->GetConnectionTimeout());
  EXPECT_EQ(2000, r->GetSendTimeout());
  EXPECT_EQ(3000, r->GetResponseTimeout());
  EXPECT_TRUE(r->GetFollowRedirects());
  EXPECT_FALSE(r->GetAllowHttpDowngrade());
  EXPECT_EQ(THttpMethod::GET, r->GetHttpMethod());

  Ref<IHttpRequest> byUri = Make<TRequest>(Make<TFakeClient>(u"http://h"), TUriFactory::Parse(u"http://h/p?q=1"));
  EXPECT_EQ(u"/p", byUri->GetResource());
  EXPECT_EQ(u"1", byUri->GetParameters()->Values(u"q"));
  byUri->SetResource(u"other/x");
  EXPECT_EQ(u"/other/x", byUri->GetResource());
}

TEST(HttpRequest, PostParametersMakeAnUrlEncodedBody) {
  Ref<IHttpRequest> r = NewRequest();
  r->SetHttpMethod(THttpMethod::POST);
  // Without parameters there is no body, and this null result is not kept: the parameters added
  // below still go into the body.
  EXPECT_EQ("<none>", BodyText(r));
  EXPECT_EQ(0, r->GetContentLength());
  r->WithParameter(u"a", u"1")->WithParameter(u"b", u"x y");
  EXPECT_EQ(u"", r->GetCharSet());
  EXPECT_EQ("a=1&b=x+y", BodyText(r));
  EXPECT_EQ(u"application/x-www-form-urlencoded", r->GetContentType());
  EXPECT_EQ(u"utf-8", r->GetCharSet());
  EXPECT_EQ(9, r->GetContentLength());

  r->WithParameter(u"late", u"1");  // the body is built once
  EXPECT_EQ("a=1&b=x+y", BodyText(r));
}

TEST(HttpRequest, ContentLengthBuildsTheBody) {
  Ref<IHttpRequest> r = NewRequest()->WithParameter(u"a", u"1");
  r->SetHttpMethod(THttpMethod::PUT);
  // Asking for the length builds the body, a=1 with 3 bytes, so b comes too late to be in it.
  EXPECT_EQ(3, r->GetContentLength());
  r->WithParameter(u"b", u"2");
  EXPECT_EQ("a=1", BodyText(r));
}

TEST(HttpRequest, GetNeverHasABody) {
  Ref<IHttpRequest> r = NewRequest()->WithParameter(u"a", u"1")->WithBody(u"text");
  EXPECT_EQ(nullptr, r->GetBody());
  EXPECT_EQ(0, r->GetContentLength());
  // GET held the text back without discarding it. With a method that sends a body, the explicit
  // text wins over parameter a.
  r->SetHttpMethod(THttpMethod::DELETE);
  EXPECT_EQ("text", BodyText(r));
}

TEST(HttpRequest, SettingReplacesAndEmptyRemoves) {
  Ref<IHttpRequest> r = NewRequest();
  r->WithParameter(u"Name", u"1")->WithParameter(u"other", u"x")->WithParameter(u"NAME", u"2");
  // Names are compared without regard to case. The replaced entry keeps its place but takes the
  // new spelling.
  EXPECT_EQ(u"NAME=2\r\nother=x\r\n", static_cast<TStringList*>(r->GetParameters())->Text());
  r->WithParameter(u"name", u"");
  EXPECT_EQ(u"other=x\r\n", static_cast<TStringList*>(r->GetParameters())->Text());

  r->WithAccept(u"text/html")->WithContentType(u"text/plain", u"utf-8")->WithHeader(u"X-A", u"1");
  EXPECT_EQ(u"text/html", r->GetAccept());
  EXPECT_EQ(u"text/plain; charset=utf-8", r->GetContentType());
  r->WithHeader(u"x-a", u"");
  EXPECT_EQ(-1, r->GetHeaders()->IndexOfName(u"X-A"));
  r->AddUrlSegement(u"id", u"7");
  EXPECT_EQ(u"7", r->GetUrlSegments()->Values(u"ID"));
}

TEST(HttpRequest, FilesAndForcedFormDataMakeMultipartBodies) {
  Testing::TempDir dir;
  Testing::WriteFileBytes(dir.Path() / "f.txt", "content");
  Ref<IHttpRequest> r = NewRequest()->WithParameter(u"a", u"1")->WithFile(dir.Text() + u"/f.txt");
  r->SetHttpMethod(THttpMethod::POST);
  const std::string body = BodyText(r);
  const String type = r->GetContentType();
  ASSERT_EQ(0u, type.find(u"multipart/form-data; boundary="));
  // The prefix checked above is 30 characters long, so what follows is the boundary the request
  // chose for itself.
  const std::string b = ToUTF8(type.substr(30));
  EXPECT_EQ("--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + "--" + b +
                "\r\nContent-Disposition: form-data; name=\"f.txt\"; filename=\"f.txt\"\r\n" +
                "Content-Type: text/plain\r\n\r\ncontent\r\n--" + b + "--\r\n",
            body);

  Ref<IHttpRequest> forced = NewRequest()->WithParameter(u"a", u"1")->WithParameter(u"b", u"2")->ForceFormData();
  forced->SetHttpMethod(THttpMethod::POST);
  const std::string fb = BodyText(forced);
  EXPECT_NE(std::string::npos, fb.find("name=\"a\"\r\n\r\n1\r\n"));
  EXPECT_NE(std::string::npos, fb.find("name=\"b\"\r\n\r\n2\r\n"));

  Ref<IHttpRequest> missing = NewRequest()->WithFile(u"/nonexistent/f.bin", u"f", u"x/y");
  missing->SetHttpMethod(THttpMethod::POST);
  // WithFile accepted the missing path; the file is looked for when the body is built.
  EXPECT_EQ(u"File not found: /nonexistent/f.bin", Testing::MessageOf<EArgumentException>([&] { missing->GetBody(); }));
}

TEST(HttpRequest, BodiesTakeTheirEncoding) {
  Ref<IHttpRequest> r = NewRequest()->WithBody(u"\u00e4", TEncoding::ANSI());
  r->SetHttpMethod(THttpMethod::POST);
  EXPECT_EQ("\xE4", BodyText(r));
  EXPECT_EQ(u"windows-1252", r->GetCharSet());
  // Replaces a body that was already read, along with its character set: ä was the single byte E4
  // and is now C3 A4.
  r->WithBody(u"\u00e4");
  EXPECT_EQ("\xC3\xA4", BodyText(r));
  EXPECT_EQ(u"utf-8", r->GetCharSet());

  TMemoryStream mine;  // stays the caller's
  mine.WriteBuffer("raw", 3);
  r->WithBody(&mine, false);
  EXPECT_EQ("raw", BodyText(r));
  EXPECT_EQ(u"", r->GetCharSet());
  r->WithBody(u"again");
  // Replacing the body must not free this stream, which lives on the stack and still holds its 3
  // bytes.
  EXPECT_EQ(3, mine.Size());
  auto* owned = new TMemoryStream;
  r->WithBody(owned, true, TEncoding::UTF8());  // freed by the request (LeakSanitizer checks)
}

}  // namespace
}  // namespace Kestrix
