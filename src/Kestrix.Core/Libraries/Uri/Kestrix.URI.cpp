/*
 * Makes URI objects, empty or parsed; the Try forms turn a parser Exception into a false result,
 * and TryParse drops its message.
 */
#include "Libraries/Uri/Kestrix.URI.h"

#include "Libraries/Uri/Kestrix.Uri.Impl.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

Ref<IUri> TUriFactory::Create() { return Make<TUriImpl>(); }

Ref<IUri> TUriFactory::Parse(const String& uriStr, bool decode) { return Make<TUriImpl>(uriStr, decode); }

bool TUriFactory::TryParse(const String& uriStr, bool decode, Ref<IUri>& uri) {
  String error;
  return TryParseWithError(uriStr, decode, uri, error);
}

bool TUriFactory::TryParseWithError(const String& uriStr, bool decode, Ref<IUri>& uri, String& error) {
  // Cleared first, so a failed parse does not leave the caller's old URI; error is written only on
  // failure.
  uri = nullptr;
  try {
    uri = Parse(Trim(uriStr), decode);
    return true;
  } catch (const Exception& e) {
    error = e.Message();
    return false;
  }
}

}  // namespace Kestrix
