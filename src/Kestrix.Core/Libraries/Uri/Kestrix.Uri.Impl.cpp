/*
 * Cuts a URI text into scheme, user info, host, port, path, query parameters and fragment, and
 * builds texts back from those fields. The constructor turns Windows paths into file URIs and
 * hands the text to Parse, which leaves the part between "//" and the path to ParseAuthority. For
 * a URI with an authority the path is held without its leading slash, so the code that writes it
 * puts one back. The two setters at the end have TUriFactory parse a text into a second object and
 * copy fields over only afterwards, so a text that fails to parse leaves this object unchanged.
 */
#include "Libraries/Uri/Kestrix.Uri.Impl.h"

#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

bool IsAlpha(Char c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }
bool IsSchemeChar(Char c) { return IsAlpha(c) || IsDigit(c) || c == u'+' || c == u'-' || c == u'.'; }

String Slashed(StringView text) {
  String s(text);
  for (Char& c : s)
    if (c == u'\\') c = u'/';
  return s;
}

}  // namespace

std::vector<String> Split(StringView text, StringView delimiters, Integer count, TStringSplitOptions options) {
  std::vector<String> pieces;
  // The loop tests the count only after adding a piece, so without this a count of 0 would still
  // return one.
  if (count <= 0) return pieces;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (delimiters.find(text[i]) == StringView::npos) continue;
    StringView piece = text.substr(start, i - start);
    start = i + 1;
    if (piece.empty() && options == TStringSplitOptions::ExcludeEmpty) continue;
    pieces.emplace_back(piece);
    // Skipped empty pieces do not use up the count: ",a,b" with count 1 and ExcludeEmpty gives
    // "a".
    if (static_cast<Integer>(pieces.size()) >= count) return pieces;
  }
  if (start < text.size()) pieces.emplace_back(text.substr(start));
  return pieces;
}

TQueryParams SplitQueryString(StringView text) {
  // Split at "&", then each piece at "=", without the pieces' vectors: name before the first "=", value up to
  // the next one; a text ending in "&" has no empty last parameter.
  TQueryParams params;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'&', start);
    if (end == StringView::npos) end = text.size();
    StringView piece = text.substr(start, end - start);
    TQueryParam& p = params.emplace_back();
    const size_t eq = piece.find(u'=');
    p.Name = piece.substr(0, eq);
    // In "a=1=2" eq is 1 and the next "=" is at 3, so the length is 3 - 1 - 1 = 1 and the value is
    // "1". Without a second "=", npos gives a huge length, which substr cuts at the end of the
    // piece.
    if (eq != StringView::npos) p.Value = piece.substr(eq + 1, piece.find(u'=', eq + 1) - eq - 1);
    start = end + 1;
  }
  return params;
}

TUriImpl::TUriImpl(const String& uriStr, bool /*decode*/) : FPort(-1) {
  if (uriStr.empty()) throw EArgumentException(u"Empty uri string");
  if (uriStr.size() >= 2 && uriStr[0] == u'\\' && uriStr[1] == u'\\') {
    Parse(u"file:" + Slashed(uriStr));
  } else if (uriStr.size() > 2 && (IsAlpha(uriStr[0]) || uriStr[0] == u'_') && uriStr[1] == u':' &&
             uriStr[2] == u'\\') {
    Parse(u"file:///" + Slashed(uriStr));
  } else {
    Parse(uriStr);
  }
}

void TUriImpl::Parse(const String& text) {
  // For a Windows path this is the file URI the constructor built, not the text it was given.
  FOriginal = text;
  if (!IsAlpha(text[0]) && text[0] != u'_')
    throw EArgumentException(u"Uri must start with alpha character [a..z,A..Z]");
  size_t i = 0;
  for (;; ++i) {
    if (i == text.size()) throw EArgumentException(u"Invalid Uri : " + text);
    if (text[i] == u':') break;
    if (!IsSchemeChar(text[i])) throw EArgumentException(u"Non scheme characters found in scheme.");
  }
  FScheme = text.substr(0, i);
  size_t pos = i + 1;
  FPort = -1;
  // Without "//" all that follows the colon is the path, a "?" or "#" included, and the port stays
  // -1: mailto:a@b has the path a@b.
  if (text.compare(pos, 2, u"//") != 0) {
    FPath = text.substr(pos);
    return;
  }
  FHasAuthority = true;
  pos += 2;
  if (FScheme == u"file" && pos < text.size() && text[pos] == u'/') {
    FPath = text.substr(pos + 1);
    return;
  }
  size_t end = text.find_first_of(u"/?#,", pos);
  if (end == String::npos) end = text.size();
  ParseAuthority(text.substr(pos, end - pos));
  // A slash or comma is consumed as the separator, but "?" and "#" must stay in the rest for the
  // searches below to find them.
  if (end < text.size() && (text[end] == u'/' || text[end] == u',')) ++end;
  StringView rest = StringView(text).substr(end);
  // The fragment goes first, so that a "?" inside it is not taken for the query: p?a=1#x?y gives
  // the fragment x?y and the query a=1.
  size_t hash = rest.rfind(u'#');
  if (hash != StringView::npos) {
    FFragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  size_t question = rest.rfind(u'?');
  if (question != StringView::npos) {
    FQueryParams = SplitQueryString(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  FPath = rest;
  if (FPort == -1) FPort = GetDefaultPortForScheme(FScheme);
}

void TUriImpl::ParseAuthority(const String& authority) {
  // An empty authority is accepted and leaves the host empty; the error at the end is for texts
  // such as "user@" or ":80".
  if (authority.empty()) return;
  String left = authority;
  size_t at = left.find(u'@');
  if (at != String::npos) {
    const String userInfo = left.substr(0, at);
    // Unless there are exactly two pieces, the whole user info becomes the user name.
    std::vector<String> parts = Split(userInfo, u":");
    if (parts.size() == 2) {
      FUsername = parts[0];
      FPassword = parts[1];
    } else {
      FUsername = userInfo;
    }
    left.erase(0, at + 1);
  }
  bool bracketed = false;
  if (!left.empty() && left[0] == u'[') {
    size_t close = left.rfind(u']');
    if (close == String::npos) throw Exception(u"Missing closing ] for ipv6 address");
    // The host keeps its brackets. Cutting it off before the port search keeps the colons of the
    // address from being read as a port: [::1]:8080 leaves only ":8080".
    FHost = left.substr(0, close + 1);
    left.erase(0, close + 1);
    bracketed = true;
  }
  size_t colon = left.rfind(u':');
  if (colon != String::npos) {
    size_t digitsEnd = colon + 1;
    while (digitsEnd < left.size() && IsDigit(left[digitsEnd])) ++digitsEnd;
    if (digitsEnd == colon + 1) throw Exception(u"Invalid url, found : but no port");
    Integer port = -1;
    // Only digits get here, so this fails on a number too big for an Integer; the -1 then lets
    // Parse fill in the scheme's default.
    if (!TryStrToInt(StringView(left).substr(colon + 1, digitsEnd - colon - 1), port)) port = -1;
    FPort = port;
    left.erase(colon, digitsEnd - colon);
  }
  if (!bracketed) FHost = left;
  if (FHost.empty()) throw Exception(u"No host segment found");
}

Integer TUriImpl::GetDefaultPortForScheme(StringView scheme) {
  if (scheme == u"http") return 80;
  if (scheme == u"https") return 443;
  return -1;
}

namespace {

void AppendQuery(String& s, const TQueryParams& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    if (i > 0) s += u'&';
    s += params[i].Name;
    // The "=" is written for an empty value too, so a parameter read from "b" comes back as "b=".
    s += u'=';
    s += params[i].Value;
  }
}

}  // namespace

String TUriImpl::GetQueryString() {
  String s;
  AppendQuery(s, FQueryParams);
  return s;
}

String TUriImpl::GetAbsoluteUri() {
  String s;
  s.reserve(FScheme.size() + FUsername.size() + FPassword.size() + FHost.size() + FPath.size() +
            FFragment.size() + 16 + FQueryParams.size() * 16);
  if (!FScheme.empty()) {
    // Only a scheme followed by an authority is put in lower case; otherwise it is written as it
    // was read.
    if (FHasAuthority) {
      for (Char c : FScheme) s += LoCase(c);
      s += u"://";
    } else {
      s += FScheme;
      s += u':';
    }
  }
  if (!FUsername.empty()) {
    s += FUsername;
    if (!FPassword.empty()) {
      s += u':';
      s += FPassword;
    }
    s += u'@';
  }
  s += FHost;
  if (FPort > 0 && FPort != GetDefaultPortForScheme(FScheme) && (FScheme == u"http" || FScheme == u"https")) {
    s += u':';
    s += IntToStr(FPort);
  }
  if (!FPath.empty()) {
    if (FHasAuthority) s += u'/';
    s += FPath;
  }
  if (!FQueryParams.empty()) {
    s += u'?';
    AppendQuery(s, FQueryParams);
  }
  if (!FFragment.empty()) {
    s += u'#';
    s += FFragment;
  }
  return s;
}

String TUriImpl::GetLocalPath() {
  if (FScheme != u"file") return u"/" + FPath;
  String path = FPath;
  for (Char& c : path)
    if (c == u'/') c = u'\\';
  // With the host srv, the path share/a gives \\srv\share\a; without a host, C:/a gives C:\a.
  return FHost.empty() ? path : u"\\\\" + FHost + u"\\" + path;
}

String TUriImpl::GetBaseUriString() {
  String s = FScheme + u"://" + FHost;
  if ((FScheme == u"http" && FPort != 80) || (FScheme == u"https" && FPort != 443)) s += u":" + IntToStr(FPort);
  return s;
}

String TUriImpl::GetPathAndQuery() {
  String s = GetAbsolutePath();
  const String query = GetQueryString();
  if (!query.empty()) s += u"?" + query;
  // The fragment is part of this result as well.
  if (!FFragment.empty()) s += u"#" + FFragment;
  return s;
}

namespace {

Ref<IUri> ParseOrRaise(const String& text) {
  Ref<IUri> uri;
  String error;
  if (!TUriFactory::TryParseWithError(text, true, uri, error))
    throw EArgumentOutOfRangeException(u"Invalid baseuri : " + error);
  return uri;
}

}  // namespace

void TUriImpl::SetBaseUriString(const String& value) {
  Ref<IUri> parsed = ParseOrRaise(value);
  // Only these three are replaced; user info, path, query and fragment stay as they were.
  FScheme = parsed->GetScheme();
  FHost = parsed->GetHost();
  FPort = parsed->GetPort();
}

void TUriImpl::SetPathAndQuery(const String& value) {
  // The value is parsed behind the present base, so "a?b=1#c" gives the path a, the parameter b=1
  // and the fragment c. User name and password are not in the base text and are not touched.
  String text = GetBaseUriString();
  if (!value.empty()) text += u"/" + value;
  Ref<IUri> parsed = ParseOrRaise(text);
  FScheme = parsed->GetScheme();
  FHost = parsed->GetHost();
  FPort = parsed->GetPort();
  FPath = parsed->GetPath();
  FFragment = parsed->GetFragment();
  FQueryParams = parsed->GetQueryParams();
}

}  // namespace Kestrix
