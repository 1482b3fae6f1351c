/*
 * Runs the HTTP client mainly against servers on loopback and checks both ends of an exchange:
 * what the client returns or raises, and what the server recorded. The fixture clears the proxy
 * variables, starts a server that answers by path and creates a client on its base address; tests
 * then read the recorded requests in arrival order. Failures are compared by code and text, and
 * are often followed by another request on the same client to show that it still works. Server
 * handlers run on the server's own threads, so state they share with a test must be atomic, locked
 * or read after a join.
 */
#include "Libraries/HttpClient/Kestrix.HttpClient.WinHttpClient.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "HttpTestServer.h"
#include "Libraries/HttpClient/Kestrix.HttpClient.MultipartFormData.h"
#include "Libraries/Uri/Kestrix.URI.h"
#include "RTL/CancellationToken.h"
#include "RTL/Clock.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::HttpTestReply;
using Testing::THttpTestReply;
using Testing::THttpTestRequest;
using Testing::THttpTestServer;

// The code and text of the EHttpClientException f raises, or 0.
std::pair<Cardinal, std::string> HttpErrorOf(const std::function<void()>& f) {
  // Only EHttpClientException is turned into a pair; another exception type leaves the helper and
  // fails the test. A call that succeeds gives code 0, which is how the certificate tests
  // recognise success.
  try {
    f();
  } catch (const EHttpClientException& e) {
    return {e.ErrorCode(), ToUTF8(e.Message())};
  }
  return {0, "<nothing raised>"};
}

// Proxy variables of the machine must not steer the tests.
struct THttpClientTestEnv {
  Testing::TScopedEnv Env;
  THttpClientTestEnv() {
    // libcurl reads these variables in lower case and mostly in upper case too, so both spellings
    // have to go.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
      Env.Unset(name);
  }
};

// Answers by path: /ok, /slow (stalls), /big (1 MB), /loop (redirects to itself), /basic and /ntlm (401).
THttpTestReply HttpTestRoutes(const THttpTestRequest& r) {
  // Path is the whole request target including its query, so these comparisons match only requests
  // without parameters. This is the path on which the server holds the connection and writes
  // nothing.
  if (r.Path == "/stall") {
    THttpTestReply reply;
    reply.Stall = true;
    return reply;
  }
  // 1 << 20 is 1048576 bytes, far above the limit of 1000 that the oversized case sets.
  if (r.Path == "/big") return HttpTestReply(200, std::string(1 << 20, 'b'));
  if (r.Path == "/loop") return HttpTestReply(302, {}, "Location: /loop\r\n");
  // A redirect that leaves HTTP for a local file; the client has to refuse it instead of reading
  // the file.
  if (r.Path == "/tofile") return HttpTestReply(302, {}, "Location: file:///etc/passwd\r\n");
  if (r.Path == "/chunked") {
    THttpTestReply reply;
    // Written by hand because HttpTestReply adds a Content-Length to its replies. The chunks of 3
    // and 2 bytes decode to "abcde", and the chunk of size 0 ends the body while the connection
    // stays open.
    reply.Raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
    return reply;
  }
  if (r.Path == "/basic") {
    if (r.Header("Authorization") == "Basic dXNlcjpwdw==") return HttpTestReply(200, "in");
    return HttpTestReply(401, "no", "WWW-Authenticate: Basic realm=\"t\"\r\n");
  }
  if (r.Path == "/ntlm") return HttpTestReply(401, "no", "WWW-Authenticate: NTLM\r\n");
  return HttpTestReply(200, "hello", "Content-Type: text/plain\r\n");
}

// The member order matters: the proxy variables are cleared first, then the server gets its port,
// and only then can Client be created from Server.Base().
struct THttpClientFixture : ::testing::Test {
  THttpClientTestEnv Env;
  THttpTestServer Server{HttpTestRoutes};
  Ref<IHttpClient> Client = THttpClientFactory::CreateClient(FromUTF8(Server.Base()));

  // Builds a new request on each call. Tests use it after a failure as the probe that the shared
  // client still works.
  Ref<IHttpResponse> GetOk() { return Client->Get(Client->CreateRequest(u"ok")); }
};

TEST(HttpClient, DefaultsAndErrorTexts) {
  // Nothing is sent in this test, so it does not matter whether anything listens on port 1.
  Ref<IHttpClient> client = THttpClientFactory::CreateClient(u"http://127.0.0.1:1/");
  EXPECT_EQ(60000, client->GetConnectionTimeout());
  EXPECT_EQ(60000, client->GetSendTimeout());
  EXPECT_EQ(60000, client->GetResponseTimeout());
  EXPECT_EQ(u"Kestrix.HttpClient", client->GetUserAgent());
  Ref<IHttpRequest> request = client->CreateRequest(u"x");
  // A request takes its time-outs from the client when it is created: changing the client to 5
  // afterwards leaves this request at 60000.
  client->SetResponseTimeout(5);
  EXPECT_EQ(60000, request->GetResponseTimeout());
  EXPECT_EQ(u"Serialization not implemented yet",
            Testing::MessageOf<ENotImplemented>([&] { client->UseSerializer(Ref<IRestSerializer>()); }));
  EXPECT_EQ(u"Invalid Uri : Uri must start with alpha character [a..z,A..Z]",
            Testing::MessageOf<EArgumentOutOfRangeException>([] { THttpClientFactory::CreateClient(u"1x"); }));

  // The text is the context, a colon and the message. An empty context still leaves the leading ":
  // ", and a code without a known message is printed as eight hex digits, so 0xABCD becomes
  // 0x0000ABCD.
  EXPECT_EQ(u"Timed out: Timeout.", ClientErrorToString(u"Timed out", 12002));
  EXPECT_EQ(u": Unexpected value", ClientErrorToString({}, 0x8000FFFF));
  EXPECT_EQ(u": a proxy for the specified URL cannot be located.", ClientErrorToString({}, 12180));
  EXPECT_EQ(u": Unknown Error 0x00000001", ClientErrorToString({}, 1));
  EXPECT_EQ(u"x: Unknown Error 0x0000ABCD", ClientErrorToString(u"x", 0xABCD));
}

TEST(HttpClient, MapsCurlResults) {
  // Verify is OpenSSL's verification result and tells apart the rows that share
  // CURLE_PEER_FAILED_VERIFICATION. With X509_V_OK the chain itself passed but the peer was still
  // refused; that gives 12038, the code ChecksCertificates expects for a wrong name. The FTP row
  // checks a result that does not belong to HTTP.
  const struct {
    CURLcode Result;
    long Verify;
    Cardinal Code;
  } cases[] = {
      {CURLE_OK, 0, 0},
      {CURLE_COULDNT_CONNECT, 0, 12029},
      {CURLE_COULDNT_RESOLVE_HOST, 0, 12007},
      {CURLE_RECV_ERROR, 0, 12030},
      {CURLE_GOT_NOTHING, 0, 12030},
      {CURLE_WEIRD_SERVER_REPLY, 0, 12152},
      {CURLE_TOO_MANY_REDIRECTS, 0, 12156},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, 12156},
      {CURLE_SSL_CONNECT_ERROR, 0, 12157},
      {CURLE_OPERATION_TIMEDOUT, 0, 12002},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_HAS_EXPIRED, 12037},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_OK, 12038},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNSPECIFIED, 12038},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_NOT_YET_VALID, 12037},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, 12045},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_REVOKED, 12170},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_INVALID_PURPOSE, 12175},
      {CURLE_SSL_INVALIDCERTSTATUS, 0, 12057},
      {CURLE_FTP_WEIRD_PASS_REPLY, 0, 12004},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Code, HttpCurlResultCode(c.Result, c.Verify)) << c.Result;
}

TEST_F(THttpClientFixture, SendsWhatTheRequestHolds) {
  // The placeholder is written {ID} but filled through "id", so segment names are matched without
  // regard to case.
  Ref<IHttpRequest> get = Client->CreateRequest(u"items/{ID}");
  // On a GET the parameters go into the query in the order they were added. The space becomes "+",
  // and the euro sign becomes its three UTF-8 bytes, %E2%82%AC.
  get->AddUrlSegement(u"id", u"7")->WithParameter(u"q", u"a b")->WithParameter(u"x", u"\u20ac");
  // A GET sends no body even when the request holds one; the checks below expect neither a
  // Content-Length nor body bytes.
  get->WithBody(u"dropped");
  Ref<IHttpResponse> response = Client->Get(get);
  EXPECT_EQ(200, response->GetStatusCode());
  EXPECT_EQ(u"hello", response->GetResponse());
  EXPECT_EQ(u"text/plain", response->GetHeaders()->Values(u"Content-Type"));

  Ref<IHttpRequest> form = Client->CreateRequest(u"ok");
  // With no body set, the parameters of a POST become a form-encoded body instead of a query, so
  // the request line below stays "/ok".
  form->WithParameter(u"a", u"1");
  Client->Post(form);

  const auto requests = Server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("GET /items/7?q=a+b&x=%E2%82%AC HTTP/1.1", requests[0].Line);
  EXPECT_EQ("<none>", requests[0].Header("Content-Length"));
  EXPECT_EQ("", requests[0].Body);
  // libcurl adds an Accept header by itself unless told not to; a request that sets none must go
  // out without it.
  EXPECT_EQ("<none>", requests[0].Header("Accept"));
  EXPECT_EQ("Kestrix.HttpClient", requests[0].Header("User-Agent"));
  EXPECT_EQ("POST /ok HTTP/1.1", requests[1].Line);
  EXPECT_EQ("application/x-www-form-urlencoded; charset=utf-8", requests[1].Header("Content-Type"));
  // libcurl can add "Expect: 100-continue" to a POST and then wait for the server's go-ahead,
  // which this server does not send.
  EXPECT_EQ("<none>", requests[1].Header("Expect"));
  EXPECT_EQ("a=1", requests[1].Body);
}

TEST_F(THttpClientFixture, UploadsTheGeneratedMultipartBytes) {
  Testing::TempDir dir;
  const String file = FromUTF8((dir.Path() / "data.bin").string());
  {
    // The inner scope destroys the stream, so the file is complete and closed before WithFile uses
    // it.
    TFileStream out(file, fmCreate);
    // The length is given explicitly because the data starts with a zero byte: 2 raw bytes plus
    // the 7 of "payload" make 9.
    out.WriteBuffer("\x00\x01payload", 9);
  }
  Ref<IHttpRequest> upload = Client->CreateRequest(u"ok");
  upload->WithFile(file, u"f")->WithParameter(u"k", u"v");
  Client->Post(upload);
  // The boundary differs from form to form, so the expected bytes are read back from the request
  // that was sent. The stream is reached through the request, which has to stay alive meanwhile.
  TStream* body = upload->GetBody();
  std::string expected(static_cast<size_t>(body->Size()), '\0');
  // Sending may have moved the position, so the body is read from its beginning.
  body->Seek(0, soBeginning);
  body->ReadBuffer(expected.data(), body->Size());
  ASSERT_EQ(1u, Server.Requests().size());
  EXPECT_EQ(expected, Server.Requests()[0].Body);
  // Shows that the file content is really in the body; two empty strings would also have compared
  // equal.
  EXPECT_NE(std::string::npos, expected.find("payload"));
}

TEST_F(THttpClientFixture, ReusesOneConnection) {
  // The requests run one after another, each reading its response before the next starts, so a
  // single kept-alive connection can carry all 100.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(200, GetOk()->GetStatusCode());
  EXPECT_EQ(1, Server.Connections());
  EXPECT_EQ(u"abcde", Client->Get(Client->CreateRequest(u"chunked"))->GetResponse());
}

TEST_F(THttpClientFixture, AnswersServerAuthentication) {
  // None: the 401 comes back as it is.
  EXPECT_EQ(401, Client->Get(Client->CreateRequest(u"basic"))->GetStatusCode());

  // With Basic set, the client does not volunteer the credentials: it sends a plain request, gets
  // the 401 and repeats the request with Authorization. This one call therefore adds two requests,
  // making three with the one above.
  Client->SetAuthType(THttpAuthType::Basic);
  Client->SetUserName(u"user");
  Client->SetPassword(u"pw");
  EXPECT_EQ(200, Client->Get(Client->CreateRequest(u"basic"))->GetStatusCode());
  auto requests = Server.Requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("<none>", requests[1].Header("Authorization"));
  EXPECT_EQ("Basic dXNlcjpwdw==", requests[2].Header("Authorization"));

  // The server offers only NTLM while the client may use only Basic. No scheme fits, so no
  // credentials are sent and the call raises instead of returning the 401.
  EXPECT_EQ((std::pair<Cardinal, std::string>{12015, ": Login failure."}),
            HttpErrorOf([&] { Client->Get(Client->CreateRequest(u"ntlm")); }));
  EXPECT_EQ("<none>", Server.Requests().back().Header("Authorization"));
  // Once authentication is switched on, a 401 that remains after the attempt is an error, unlike
  // the plain 401 response at the start of the test. An empty user name ends the same way.
  Client->SetPassword(u"wrong");
  EXPECT_EQ(12015u, HttpErrorOf([&] { Client->Get(Client->CreateRequest(u"basic")); }).first);
  Client->SetUserName({});
  EXPECT_EQ(12015u, HttpErrorOf([&] { Client->Get(Client->CreateRequest(u"basic")); }).first);

  Client->SetUserName(u"user");
  // The route answers every NTLM attempt with a bare 401, so the handshake cannot finish. The
  // header check shows that the client at least started it.
  Client->SetAuthType(THttpAuthType::NegotiateOrNtlm);
  EXPECT_EQ(12015u, HttpErrorOf([&] { Client->Get(Client->CreateRequest(u"ntlm")); }).first);
  EXPECT_EQ("NTLM ", Server.Requests().back().Header("Authorization").substr(0, 5));
  EXPECT_EQ(200, GetOk()->GetStatusCode());
}

TEST(HttpClient, AnswersAProxyWithItsStrongestScheme) {
  THttpClientTestEnv env;
  // The first answer offers Basic and NTLM together, later ones only NTLM without a challenge. The
  // login therefore fails, but the second request reveals which scheme the client picked.
  THttpTestServer proxy([](const THttpTestRequest& r) {
    if (r.Header("Proxy-Authorization") == "<none>")
      return HttpTestReply(407, {}, "Proxy-Authenticate: Basic realm=\"p\"\r\nProxy-Authenticate: NTLM\r\n");
    return HttpTestReply(407, {}, "Proxy-Authenticate: NTLM\r\n");
  });
  // A plain HTTP proxy receives the absolute URL, as the request line below shows, so the client
  // never needs to resolve this host name.
  Ref<IHttpClient> client = THttpClientFactory::CreateClient(u"http://service.test/");
  client->SetProxyUrl(FromUTF8(proxy.Base()));
  client->SetProxyUserName(u"pu");
  client->SetProxyPassword(u"pp");
  EXPECT_EQ(12015u, HttpErrorOf([&] { client->Get(client->CreateRequest(u"x")); }).first);
  const auto requests = proxy.Requests();
  // Only a lower bound: the test needs the unauthenticated request and the first answer to the
  // challenge, however many tries follow.
  ASSERT_LE(2u, requests.size());
  EXPECT_EQ("GET http://service.test/x HTTP/1.1", requests[0].Line);
  EXPECT_EQ("NTLM ", requests[1].Header("Proxy-Authorization").substr(0, 5));
}

TEST_F(THttpClientFixture, FailsCleanlyAndStaysUsable) {
  struct TCase {
    const char* Name;
    std::function<void()> Send;
    Cardinal Code;
    std::string Text;
  };
  // Each case is a send that must fail with the given code and text. The callables refer to the
  // fixture's client, so all cases run on the same one and its state carries over between them.
  const TCase cases[] = {
      {"redirect loop", [&] { Client->Get(Client->CreateRequest(u"loop")); }, 12156, ": Redirect failed."},
      {"redirect to file", [&] { Client->Get(Client->CreateRequest(u"tofile")); }, 12156, ": Redirect failed."},
      {"oversized",
       [&] {
         Client->SetMaxResponseSize(1000);
         // Get raises here, so a reset placed after it would be skipped. The destructor runs
         // during unwinding and puts the limit back to 0 before the next request.
         struct TReset {
           Ref<IHttpClient> C;
           ~TReset() { C->SetMaxResponseSize(0); }
         } reset{Client};
         Client->Get(Client->CreateRequest(u"big"));
       },
       1, ": Response size exceeds maximum allowed size"},
      {"stall past the deadline",
       [&] {
         Ref<IHttpRequest> r = Client->CreateRequest(u"stall");
         // The server never answers this path, so the call ends when the 200 ms are over.
         r->SetResponseTimeout(200);
         Client->Get(r);
       },
       12002, "Timed out: Timeout."},
      {"negative time-out",
       [&] {
         Ref<IHttpRequest> r = Client->CreateRequest(u"ok");
         // A negative value is accepted by the setter and refused only when the request is sent,
         // before anything reaches the server.
         r->SetSendTimeout(-1);
         Client->Get(r);
       },
       87, "Timeout values must be non-negative"},
  };
  for (const TCase& c : cases) {
    const size_t before = Server.Requests().size();
    EXPECT_EQ((std::pair<Cardinal, std::string>{c.Code, c.Text}), HttpErrorOf(c.Send)) << c.Name;
    // Code 87 is the case refused locally, so the server must not have seen a request. The other
    // cases do reach it.
    if (c.Code == 87) {
      EXPECT_EQ(before, Server.Requests().size());
    }
    EXPECT_EQ(200, GetOk()->GetStatusCode()) << c.Name;
  }

  // Nothing listens on a port the kernel just handed out and took back.
  int port;
  {
    // The listening socket is closed at the end of the scope, which leaves a port number that
    // refuses connections.
    THttpTestServer gone{HttpTestRoutes};
    port = gone.Port();
  }
  Ref<IHttpClient> other = THttpClientFactory::CreateClient(FromUTF8("http://127.0.0.1:" + std::to_string(port)));
  EXPECT_EQ((std::pair<Cardinal, std::string>{12029, ": Cannot connect."}),
            HttpErrorOf([&] { other->Get(other->CreateRequest(u"ok")); }));
  // The client that just failed is pointed at a live server; a failed connection must not spoil it
  // for later use.
  other->SetBaseUri(FromUTF8(Server.Base()));
  EXPECT_EQ(200, other->Get(other->CreateRequest(u"ok"))->GetStatusCode());

  // The factory accepts the file scheme; the refusal comes when a request is sent.
  Ref<IHttpClient> file = THttpClientFactory::CreateClient(u"file:///tmp/x");
  EXPECT_EQ((std::pair<Cardinal, std::string>{12006, "Error parsing Uri: Unrecognized scheme."}),
            HttpErrorOf([&] { file->Get(file->CreateRequest(u"y")); }));

  const size_t before = Server.Requests().size();
  // A line break inside a header value would turn this one header into two, X-A and X-B. The
  // client raises instead, and the count below proves that nothing was sent.
  EXPECT_EQ(u"Could not configure request : Invalid header", Testing::MessageOf([&] {
              Client->Get(Client->CreateRequest(u"ok")->WithHeader(u"X-A", u"1\r\nX-B: 2"));
            }));
  EXPECT_EQ(before, Server.Requests().size());
  EXPECT_EQ(200, GetOk()->GetStatusCode());
}

TEST_F(THttpClientFixture, DeadlineReadsTheClock) {
  // Locals are destroyed in reverse order, so the server, whose handler moves the clock, joins its
  // threads before the clock goes away.
  TFakeClock clock;
  TScopedClock scoped(clock);
  THttpTestServer stalling([&](const THttpTestRequest& r) {
    if (r.Path != "/stall") return HttpTestReply(200, "ok");
    // Moves the clock past the default time-out of 60000 while the client waits for the answer.
    // The call then times out without the test waiting a real minute.
    clock.Advance(61000);
    THttpTestReply reply;
    reply.Stall = true;
    return reply;
  });
  Ref<IHttpClient> client = THttpClientFactory::CreateClient(FromUTF8(stalling.Base()));
  EXPECT_EQ(12002u, HttpErrorOf([&] { client->Get(client->CreateRequest(u"stall")); }).first);
  // 0: no deadline at all, however far the clock runs.
  Ref<IHttpRequest> unlimited = client->CreateRequest(u"ok");
  unlimited->SetResponseTimeout(0);
  clock.Advance(1000000);
  EXPECT_EQ(200, client->Get(unlimited)->GetStatusCode());
}

TEST_F(THttpClientFixture, CancelsButKeepsAFinishedExchange) {
  Ref<ICancellationTokenSource> source = TCancellationTokenSourceFactory::Create();
  // A token that is never cancelled must not affect an exchange that completes.
  EXPECT_EQ(200, Client->Get(Client->CreateRequest(u"ok"), source->Token())->GetStatusCode());
  // The thread waits until the server has recorded the stalled request, so the cancellation hits
  // an exchange in progress and not one that has yet to start.
  std::thread canceller([&] {
    while (Server.Requests().empty() || Server.Requests().back().Path != "/stall") ::poll(nullptr, 0, 5);
    source->Cancel();
  });
  EXPECT_EQ((std::pair<Cardinal, std::string>{12017, "Request cancelled"}),
            HttpErrorOf([&] { Client->Get(Client->CreateRequest(u"stall"), source->Token()); }));
  // Joined before the reset, as Cancel may still be running on the other thread when Get returns.
  canceller.join();
  // After the reset, tokens from the same source allow requests again.
  source->Reset();
  EXPECT_EQ(200, Client->Get(Client->CreateRequest(u"ok"), source->Token())->GetStatusCode());
}

TEST(HttpClientConcurrency, SecondSenderIsTurnedAway) {
  THttpClientTestEnv env;
  std::atomic<bool> waiting{false};
  THttpTestServer server([&](const THttpTestRequest&) {
    // Set before the reply is held back for 300 ms. The test thread sees the flag and makes its
    // second call within that time, while the first is still unanswered.
    waiting = true;
    THttpTestReply reply = HttpTestReply(200, "first");
    reply.DelayMs = 300;
    return reply;
  });
  Ref<IHttpClient> client = THttpClientFactory::CreateClient(FromUTF8(server.Base()));
  String first;
  std::thread sender([&] { first = client->Get(client->CreateRequest(u"a"))->GetResponse(); });
  while (!waiting) ::poll(nullptr, 0, 5);
  // The second call fails at once instead of queueing, and must leave the first exchange
  // untouched, as its text below shows.
  EXPECT_EQ(u"A request is in progress.. winhttp is not reentrant!",
            Testing::MessageOf([&] { client->Get(client->CreateRequest(u"b")); }));
  // The join makes the sender's write to first visible here; reading it earlier would be a data
  // race.
  sender.join();
  EXPECT_EQ(u"first", first);
}

}  // namespace
}  // namespace Kestrix

namespace Kestrix {
namespace {

// Each server holds a certificate made here; the client trusts only the system's roots.
TEST(HttpClient, ChecksCertificates) {
  THttpClientTestEnv env;
  const auto ok = [](const THttpTestRequest&) { return HttpTestReply(200, "tls"); };
  // Creates a new client per call, so no connection or setting carries over from one case to the
  // next. The body is checked inside, so code 0 alone is not enough to pass.
  const auto get = [](THttpTestServer& server, bool allowSelfSigned, bool tls13) {
    Ref<IHttpClient> client = THttpClientFactory::CreateClient(FromUTF8(server.Base()));
    client->SetAllowSelfSignedCertificates(allowSelfSigned);
    client->SetEnableTLS1_3(tls13);
    return HttpErrorOf([&] { EXPECT_EQ(u"tls", client->Get(client->CreateRequest(u"x"))->GetResponse()); });
  };
  // The name equals the host in Base(), so self-signing is the only fault, and allowing it makes
  // the request succeed.
  THttpTestServer selfSigned(ok, Testing::HttpTestTlsContext("127.0.0.1"));
  EXPECT_EQ(12045u, get(selfSigned, false, false).first);
  EXPECT_EQ(0u, get(selfSigned, true, false).first);
  THttpTestServer otherName(ok, Testing::HttpTestTlsContext("other.example"));
  EXPECT_EQ((std::pair<Cardinal, std::string>{12038, ": A certificate CN name does not match the passed value."}),
            get(otherName, true, false));
  // Name and self-signing are acceptable here, which leaves the expiry date as the reason for the
  // refusal.
  THttpTestServer expired(ok, Testing::HttpTestTlsContext("127.0.0.1", true));
  EXPECT_EQ(12037u, get(expired, true, false).first);
  // This server accepts nothing below TLS 1.3. A client without that option shares no version with
  // it and fails in the handshake; with the option the same server answers.
  THttpTestServer tls13(ok, Testing::HttpTestTlsContext("127.0.0.1", false, true));
  EXPECT_EQ(12157u, get(tls13, true, false).first);
  EXPECT_EQ(0u, get(tls13, true, true).first);
}

}  // namespace
}  // namespace Kestrix
