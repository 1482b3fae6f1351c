// The HTTP library's parts against what a user would pick instead: URL parsing and rendering against libcurl's
// URL API, and a multipart body with a large file against reading the file into a buffer with the same header
// bytes.
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Libraries/HttpClient/Kestrix.HttpClient.MultipartFormData.h"
#include "Libraries/Uri/Kestrix.URI.h"
#include "RTL/SysUtils.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

// Prepares its inputs before timing and then runs two independent comparisons. The URL row gives
// both sides the same list, once as UTF-8 and once converted to the library's string type, so the
// conversion is not measured. The multipart row has both sides read one generated file from a
// temporary folder and end with the whole body in memory. All measured lambdas add their result
// sizes to `sink`, so the work has a visible use.
constexpr int cUrls = 100000;
constexpr size_t cFileSize = 200u * 1024 * 1024;

std::vector<std::string> VariedUrls() {
  std::vector<std::string> urls;
  urls.reserve(cUrls);
  for (int i = 0; i < cUrls; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 5) {
      case 0: urls.push_back("http://host" + n + ".example.com/a/b/c" + n + ".html"); break;
      case 1: urls.push_back("https://user:pw@api.example.org:8443/v1/items/" + n + "?page=" + n + "&sort=asc#top"); break;
      case 2: urls.push_back("http://[::1]:8080/x/" + n + "?q=" + n); break;
      case 3: urls.push_back("ftp://files" + n + ".example.net/pub/file" + n + ".tar.gz"); break;
      default: urls.push_back("https://www.example.com/search?q=word" + n + "&lang=en&n=10#r" + n); break;
    }
  }
  return urls;
}

std::string FormHead(const std::string& boundary) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n" +
         "Content-Type: application/octet-stream\r\n\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  PrintHeader();

  const std::vector<std::string> urls = VariedUrls();
  std::vector<String> texts;
  texts.reserve(urls.size());
  for (const auto& u : urls) texts.push_back(FromUTF8(u));
  size_t sink = 0;
  Compare("parse and render 100,000 varied URLs (`TUriFactory::Parse`, `GetAbsoluteUri`)",
          "libcurl `curl_url_set`/`curl_url_get`, a handle per URL", 1.5, 5,
          [&] {
            for (const String& t : texts) sink += TUriFactory::Parse(t)->GetAbsoluteUri().size();
          },
          [&] {
            for (const std::string& u : urls) {
              CURLU* h = curl_url();
              char* out = nullptr;
              // The second call runs only if the first succeeds, so `out` is read only when
              // libcurl has filled it. A rejected URL adds nothing to `sink`, but its handle is
              // still released below.
              if (curl_url_set(h, CURLUPART_URL, u.c_str(), 0) == CURLUE_OK &&
                  curl_url_get(h, CURLUPART_URL, &out, 0) == CURLUE_OK) {
                sink += std::strlen(out);
                curl_free(out);
              }
              curl_url_cleanup(h);
            }
          });

  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char folder[] = "/tmp/lumacron-bench-http-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string file = std::string(folder) + "/big.bin";
  {
    std::string block(1 << 20, 'x');
    // The cast keeps the low byte: index 2 gives 262, stored as 6. As 131 is odd, each run of 256
    // bytes holds every byte value once.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
    FILE* f = std::fopen(file.c_str(), "wb");
    // 200 whole blocks of 1 MiB make exactly `cFileSize`. A size that is not a multiple of the
    // block would be rounded up, and the reference below would then read less than the file holds.
    for (size_t written = 0; written < cFileSize; written += block.size()) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  Compare("multipart body with one 200 MB file part, into memory (`AddFile`, `Generate`)",
          "the file read into a buffer with the same header bytes", 1.2, 5,
          [&] {
            Ref<IMultipartFormDataGenerator> form = TMultipartFormDataFactory::Create();
            form->AddFile(u"file", FromUTF8(file));
            sink += static_cast<size_t>(form->Generate()->Size());
          },
          [&] {
            const std::string boundary(54, '-');
            const std::string head = FormHead(boundary), tail = "\r\n--" + boundary + "--\r\n";
            std::string body;
            // Sized once for head, file and tail, so the file is read straight into its place
            // behind the head, with no second buffer and no regrowth.
            body.resize(head.size() + cFileSize + tail.size());
            std::memcpy(body.data(), head.data(), head.size());
            FILE* f = std::fopen(file.c_str(), "rb");
            sink += std::fread(body.data() + head.size(), 1, cFileSize, f);
            std::fclose(f);
            std::memcpy(body.data() + head.size() + cFileSize, tail.data(), tail.size());
            sink += body.size();
          });
  std::filesystem::remove_all(folder);
  curl_global_cleanup();
  return sink == 0;
}
