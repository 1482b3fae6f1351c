#include "Libraries/HttpClient/Kestrix.HttpClient.h"

namespace Kestrix {

String HttpMethodToString(THttpMethod method) {
  switch (method) {
    case THttpMethod::GET: return u"GET";
    case THttpMethod::POST: return u"POST";
    case THttpMethod::PUT: return u"PUT";
    case THttpMethod::PATCH: return u"PATCH";
    case THttpMethod::DELETE: return u"DELETE";
  }
  return {};
}

String UrlEncode(StringView text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  const std::string bytes = StringToUTF8(text);
  String s;
  s.reserve(bytes.size());
  for (unsigned char b : bytes) {
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      s += static_cast<Char>(b);
    } else if (b == ' ') {
      s += u'+';
    } else {
      s += u'%';
      s += kHex[b >> 4];
      s += kHex[b & 15];
    }
  }
  return s;
}

}  // namespace Kestrix
