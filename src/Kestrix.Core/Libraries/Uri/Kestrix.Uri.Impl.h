// The URI implementation and the string helpers it cuts texts with.
#pragma once

#include <limits>

#include "Libraries/Uri/Kestrix.URI.h"

namespace Kestrix {

enum class TStringSplitOptions { None, ExcludeEmpty };

// Cuts text at every delimiter character; at most count pieces (what is left after them is dropped). A text
// ending in a delimiter yields no empty last piece.
std::vector<String> Split(StringView text, StringView delimiters,
                          Integer count = std::numeric_limits<Integer>::max(),
                          TStringSplitOptions options = TStringSplitOptions::None);
// "a=1&b" gives a=1 and b with an empty value; a third "=" part is not used.
TQueryParams SplitQueryString(StringView text);

class TUriImpl : public TInterfacedObject, public virtual IUri {
 public:
  TUriImpl() = default;
  // The parser's constructor. The decode flag has no effect and is not kept.
  TUriImpl(const String& uriStr, bool decode);

  String GetOriginal() override { return FOriginal; }
  String GetScheme() override { return FScheme; }
  String GetUsername() override { return FUsername; }
  String GetPassword() override { return FPassword; }
  String GetHost() override { return FHost; }
  Integer GetPort() override { return FPort; }
  String GetFragment() override { return FFragment; }
  TQueryParams GetQueryParams() override { return FQueryParams; }
  bool GetHasAuthority() override { return FHasAuthority; }
  bool GetIsEmpty() override { return FScheme.empty(); }
  bool GetIsUnc() override { return GetIsFile() && !FHost.empty(); }
  bool GetIsFile() override { return FScheme == u"file"; }
  String GetAbsoluteUri() override;
  String GetLocalPath() override;
  String GetAbsolutePath() override { return u"/" + FPath; }
  String GetQueryString() override;
  String GetBaseUriString() override;
  String GetPath() override { return FPath; }
  String GetPathAndQuery() override;
  void SetBaseUriString(const String& value) override;
  String ToString() override { return GetAbsoluteUri(); }
  void SetScheme(const String& value) override { FScheme = value; }
  void SetUsername(const String& value) override { FUsername = value; }
  void SetPassword(const String& value) override { FPassword = value; }
  void SetHost(const String& value) override { FHost = value; }
  void SetPort(Integer value) override { FPort = value; }
  void SetPath(const String& value) override { FPath = value; }
  void SetFragment(const String& value) override { FFragment = value; }
  void SetQueryParams(const TQueryParams& value) override { FQueryParams = value; }
  void SetQueryString(const String& value) override { FQueryParams = SplitQueryString(value); }
  void SetPathAndQuery(const String& value) override;

  // 80 for exactly "http", 443 for exactly "https", else -1.
  static Integer GetDefaultPortForScheme(StringView scheme);

 private:
  void Parse(const String& text);
  void ParseAuthority(const String& authority);
  String FOriginal;
  String FScheme;
  String FUsername;
  String FPassword;
  String FHost;
  Integer FPort = 0;
  String FPath;
  String FFragment;
  TQueryParams FQueryParams;
  bool FHasAuthority = false;
};

}  // namespace Kestrix
