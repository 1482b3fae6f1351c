// A parsed, editable URI and the factory that parses text into one. Nothing is percent-decoded or -encoded:
// names, values and paths are kept and rendered exactly as given. Scheme comparisons are exact.
#pragma once

#include <vector>

#include "RTL/System.h"

namespace Kestrix {

struct TQueryParam {
  String Name;
  String Value;
  bool operator==(const TQueryParam&) const = default;
};
using TQueryParams = std::vector<TQueryParam>;

struct IUri : virtual IInterface {
  KX_INTERFACE_NOGUID(IUri)
  virtual String GetOriginal() = 0;
  virtual String GetScheme() = 0;
  virtual String GetUsername() = 0;
  virtual String GetPassword() = 0;
  virtual String GetHost() = 0;
  // -1 when none is known; 0 in an empty URI.
  virtual Integer GetPort() = 0;
  virtual String GetFragment() = 0;
  // A copy.
  virtual TQueryParams GetQueryParams() = 0;
  virtual bool GetHasAuthority() = 0;
  virtual bool GetIsEmpty() = 0;
  virtual bool GetIsUnc() = 0;
  virtual bool GetIsFile() = 0;
  virtual String GetAbsoluteUri() = 0;
  virtual String GetLocalPath() = 0;
  virtual String GetAbsolutePath() = 0;
  virtual String GetQueryString() = 0;
  virtual String GetBaseUriString() = 0;
  // Without its leading "/".
  virtual String GetPath() = 0;
  virtual String GetPathAndQuery() = 0;
  // Takes scheme, host and port of the parsed text; EArgumentOutOfRangeException "Invalid baseuri : …" and no
  // change when it does not parse.
  virtual void SetBaseUriString(const String& value) = 0;
  virtual String ToString() = 0;
  virtual void SetScheme(const String& value) = 0;
  virtual void SetUsername(const String& value) = 0;
  virtual void SetPassword(const String& value) = 0;
  virtual void SetHost(const String& value) = 0;
  virtual void SetPort(Integer value) = 0;
  virtual void SetPath(const String& value) = 0;
  virtual void SetFragment(const String& value) = 0;
  virtual void SetQueryParams(const TQueryParams& value) = 0;
  virtual void SetQueryString(const String& value) = 0;
  // Path, query and fragment from the text, resolved against the base; fails like SetBaseUriString.
  virtual void SetPathAndQuery(const String& value) = 0;
};

class TUriFactory {
 public:
  TUriFactory() = delete;
  static Ref<IUri> Create();
  static Ref<IUri> Empty() { return Create(); }
  // EArgumentException or Exception with the reason on text that is no URI. The text is not trimmed.
  static Ref<IUri> Parse(const String& uriStr, bool decode = true);
  // Trims blanks and control characters first; false and nil on any parse failure.
  static bool TryParse(const String& uriStr, bool decode, Ref<IUri>& uri);
  static bool TryParseWithError(const String& uriStr, bool decode, Ref<IUri>& uri, String& error);
};

}  // namespace Kestrix
