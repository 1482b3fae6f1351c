// The HTTP client against a plain libcurl easy handle on the same loopback server: a 200 MB body into memory
// and into a file, and 2,000 small GETs on one client.
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "Kestrix.Core/Libraries/HttpClient/HttpTestServer.h"
#include "Libraries/HttpClient/Kestrix.HttpClient.WinHttpClient.h"
#include "RTL/SysUtils.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

// Serves both sides from one loopback server, so the library's client and a bare libcurl handle
// fetch the same bytes. Client and handle are made once, outside the measured lambdas, and are
// used for all three comparisons. The reference side goes through `plainGet`, which takes a target
// and the write callback that fits it. Sizes of bodies read into memory add up in `sink`, which
// decides the exit code.
constexpr size_t cBigSize = 200u * 1024 * 1024;
constexpr int cSmallGets = 2000;

size_t BenchHttpToString(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// libcurl passes a `size` of 1, so fwrite's item count is also the byte count libcurl expects
// back. A short write returns less and ends the transfer with an error.
size_t BenchHttpToFile(char* data, size_t size, size_t count, void* target) {
  return std::fwrite(data, size, count, static_cast<FILE*>(target));
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  PrintHeader();
  auto big = std::make_shared<const std::string>(cBigSize, 'x');
  Testing::THttpTestServer server([&](const Testing::THttpTestRequest& r) {
    if (r.Path != "/big") return Testing::HttpTestReply(200, "small");
    Testing::THttpTestReply reply;
    // The length announced here and the tail both rest on `cBigSize` and must stay equal. The tail
    // is a shared pointer, which spares a 200 MB copy per request.
    reply.Raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(cBigSize) + "\r\n\r\n";
    reply.Tail = big;
    return reply;
  });
  const std::string base = server.Base();
  Ref<IHttpClient> client = THttpClientFactory::CreateClient(FromUTF8(base));
  CURL* easy = curl_easy_init();
  size_t sink = 0;
  const auto plainGet = [&](const std::string& path, void* target, curl_write_callback write) {
    // The handle keeps its options between calls, so callback and target are set afresh as a pair.
    // libcurl copies the URL, so the temporary string may go.
    curl_easy_setopt(easy, CURLOPT_URL, (base + path).c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, target);
    curl_easy_perform(easy);
  };

  Compare("200 MB response into memory (`Get`, `GetResponseStream`)", "libcurl easy handle into a std::string", 1.2,
          3, [&] { sink += client->Get(client->CreateRequest(u"big"))->GetContentLength(); },
          [&] {
            std::string body;
            plainGet("/big", &body, BenchHttpToString);
            sink += body.size();
          });

  char folder[] = "/tmp/lumacron-bench-http-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string file = std::string(folder) + "/big.bin";
  Compare("200 MB response into a file (`WillSaveAsFile`)", "libcurl easy handle into a FILE*", 1.2, 3,
          [&] { client->Get(client->CreateRequest(u"big")->WillSaveAsFile(FromUTF8(file))); },
          [&] {
            FILE* f = std::fopen(file.c_str(), "wb");
            plainGet("/big", f, BenchHttpToFile);
            // Closing inside the measured lambda counts the flush of stdio's last buffer.
            std::fclose(f);
          });
  // rmdir removes an empty folder only, so the file goes first.
  std::remove(file.c_str());
  rmdir(folder);

  Compare("2,000 small GETs on one client (`Get`)", "2,000 `curl_easy_perform` on one easy handle", 1.5, 3,
          [&] {
            for (int i = 0; i < cSmallGets; ++i) sink += client->Get(client->CreateRequest(u"ok"))->GetContentLength();
          },
          [&] {
            for (int i = 0; i < cSmallGets; ++i) {
              std::string body;
              plainGet("/ok", &body, BenchHttpToString);
              sink += body.size();
            }
          });
  curl_easy_cleanup(easy);
  return sink == 0;
}
