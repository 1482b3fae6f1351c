/*
 * Turns HTTP client values into text: the verb for a method, the escaped form of a string and the
 * message for an error code. The three functions are independent of each other and keep no state
 * between calls; the only static data are two constant tables. Unlisted input raises no error
 * here: an unlisted method gives an empty string, and an unlisted error code still gives a message
 * that carries its number.
 */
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
  // Reached only by a value cast from outside the enumeration. With no default label, compilers
  // can warn when a new method lacks its case.
  return {};
}

String UrlEncode(StringView text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  // Escapes stand for bytes, not UTF-16 units, so the conversion comes first: "é" becomes the
  // bytes C3 A9 and ends as "%C3%A9".
  const std::string bytes = StringToUTF8(text);
  String s;
  // Only a lower bound, since an escaped byte takes three characters; the string grows when
  // needed.
  s.reserve(bytes.size());
  // The bytes must be unsigned: a negative value from 0x80 up would make the shift below index
  // before the start of kHex.
  for (unsigned char b : bytes) {
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      s += static_cast<Char>(b);
    } else if (b == ' ') {
      // Stays unambiguous because a literal "+" falls through to the escape and becomes "%2B". It
      // suits form-style data; in a URL path a "+" is not read as a blank.
      s += u'+';
    } else {
      s += u'%';
      // High half first: for 0xC3, 12 picks "C" and then 3 picks "3".
      s += kHex[b >> 4];
      s += kHex[b & 15];
    }
  }
  return s;
}

String ClientErrorToString(const String& prefix, Cardinal code) {
  static const struct {
    Cardinal Code;
    const char16_t* Text;
  } kTexts[] = {
      {12001, u"Out of handles."},
      {12002, u"Timeout."},
      {12004, u"Internal error."},
      {12005, u"Invalid url."},
      {12006, u"Unrecognized scheme."},
      {12007, u"Name not resolved."},
      {12009, u"Invalid option."},
      {12011, u"Option not settable."},
      {12012, u"Shutdown."},
      {12015, u"Login failure."},
      {12017, u"Operation cancelled."},
      {12018, u"Incorrect handle type."},
      {12019, u"Incorrect handle state."},
      {12029, u"Cannot connect."},
      {12030, u"Connection error."},
      {12032, u"Resend Request."},
      {12037, u"A required certificate is not within its validity period."},
      {12038, u"A certificate CN name does not match the passed value."},
      {12044, u"The server requires SSL client Authentication."},
      {12045, u"A certificate chain was processed, but terminated in a root certificate that is not trusted by the trust provider."},
      {12057, u"Certificate revocation cannot be checked because the revocation server was offline."},
      {12100, u"Cannot call before open."},
      {12101, u"Cannot call before send."},
      {12102, u"Cannot call after send."},
      {12103, u"Cannot call after open."},
      {12150, u"Header not found."},
      {12152, u"Invalid server response."},
      {12153, u"Invalid header"},
      {12154, u"Invalid query request."},
      {12155, u"Header already exists"},
      {12156, u"Redirect failed."},
      {12157, u"An error occurred with a secure channel."},
      {12166, u"An error occurred executing the script code in the Proxy Auto-Configuration (PAC) file."},
      {12167, u"The PAC file cannot be downloaded."},
      {12169, u"Invalid certificate."},
      {12170, u"A certificate has been revoked"},
      {12172, u"Not Initialized."},
      {12175, u"One or more errors were found in the Secure Sockets Layer (SSL) certificate sent by the server."},
      {12178, u"A proxy for the specified URL cannot be located."},
      {12179, u"A certificate is not valid for the requested usage"},
      {12180, u"a proxy for the specified URL cannot be located."},
      {12181, u"A larger number of headers were present in a response than WinHTTP could receive."},
      {12182, u"The size of headers received exceeds the limit for the request handle"},
      {12183, u"An overflow condition is encountered in the course of parsing chunked encoding."},
      {12184, u"An incoming response exceeds an internal WinHTTP size limit."},
      {12185, u"The context for the SSL client certificate does not have a private key associated with it. The client certificate may have been imported to the computer without the private key."},
      {12186, u"The application does not have the required privileges to access the private key associated with the client certificate."},
      {0x8000FFFF, u"Unexpected value"},
  };
  // A linear search, so the entries need no order, but the first of two equal codes would win.
  for (const auto& t : kTexts)
    if (t.Code == code) return prefix + u": " + t.Text;
  // Code 122, which has no entry, gives "0x0000007A" after the prefix; so does 0 give
  // "0x00000000", as success has no text either.
  return prefix + u": Unknown Error 0x" + IntToHex(code, 8);
}

}  // namespace Kestrix
