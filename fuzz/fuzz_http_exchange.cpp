// A loopback server answers with the fuzz bytes and closes: Send returns a response or raises the client's
// exception with one of its codes, within the deadline, and the same client then gets a good answer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Kestrix.Core/Libraries/HttpClient/HttpTestServer.h"
#include "Libraries/HttpClient/Kestrix.HttpClient.WinHttpClient.h"

using namespace Kestrix;

namespace {

std::string gFuzzReply;

Testing::THttpTestServer& FuzzServer() {
  static Testing::THttpTestServer server([](const Testing::THttpTestRequest& r) {
    if (r.Path == "/good") return Testing::HttpTestReply(200, "good");
    Testing::THttpTestReply reply;
    reply.Raw = gFuzzReply;
    reply.Close = true;
    return reply;
  });
  return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Ref<IHttpClient> client = [] {
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("all_proxy");
    Ref<IHttpClient> c = THttpClientFactory::CreateClient(FromUTF8(FuzzServer().Base()));
    c->SetResponseTimeout(2000);
    c->SetMaxResponseSize(1 << 20);
    return c;
  }();
  gFuzzReply.assign(reinterpret_cast<const char*>(data), size);
  try {
    Ref<IHttpRequest> request = client->CreateRequest(u"fuzz");
    request->WillNotFollowRedirects();
    (void)client->Get(request)->GetResponse();
  } catch (const EHttpClientException& e) {
    const Cardinal code = e.ErrorCode();
    if (code != 1 && (code < 12001 || code > 12186)) std::abort();
  }
  if (client->Get(client->CreateRequest(u"good"))->GetResponse() != u"good") std::abort();
  return 0;
}
