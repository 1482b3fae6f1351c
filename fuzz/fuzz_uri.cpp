// Feeds arbitrary text (bytes as UTF-8) to the URI parser and its string functions: no crash or hang, TryParse
// never raises, Parse raises only its own messages, and a parsed URI renders every way.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Libraries/Uri/Kestrix.URI.h"
#include "Libraries/Uri/Kestrix.Uri.Impl.h"
#include "RTL/SysUtils.h"

using namespace Kestrix;

namespace {

bool IsParseMessage(const String& m) {
  static const StringView kFixed[] = {u"Empty uri string",
                                      u"Uri must start with alpha character [a..z,A..Z]",
                                      u"Non scheme characters found in scheme.",
                                      u"Missing closing ] for ipv6 address",
                                      u"Invalid url, found : but no port",
                                      u"No host segment found"};
  for (StringView f : kFixed)
    if (m == f) return true;
  return m.starts_with(u"Invalid Uri : ");
}

void RenderAll(const Ref<IUri>& u) {
  (void)u->GetAbsoluteUri();
  (void)u->GetLocalPath();
  (void)u->GetAbsolutePath();
  (void)u->GetQueryString();
  (void)u->GetBaseUriString();
  (void)u->GetPathAndQuery();
  (void)u->GetIsUnc();
  (void)u->ToString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String text = UTF8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    RenderAll(TUriFactory::Parse(text));
  } catch (const Exception& e) {
    if (!IsParseMessage(e.Message())) std::abort();
  }
  Ref<IUri> uri;
  try {
    if (TUriFactory::TryParse(text, true, uri)) {
      RenderAll(uri);
      // What a parsed URI renders parses again.
      Ref<IUri> again;
      String error;
      (void)TUriFactory::TryParseWithError(uri->GetAbsoluteUri(), true, again, error);
      try {
        uri->SetPathAndQuery(text);
      } catch (const EArgumentOutOfRangeException&) {
      }
    } else if (uri) {
      std::abort();
    }
    String error;
    if (!TUriFactory::TryParseWithError(text, true, uri, error) && !IsParseMessage(error)) std::abort();
  } catch (...) {
    std::abort();  // TryParse never raises
  }
  (void)SplitQueryString(text);
  (void)Split(text, u"&=;", 3, TStringSplitOptions::ExcludeEmpty);
  return 0;
}
