/*
 * Sends HTTP requests through libcurl, one at a time per client, and reports failures as
 * EHttpClientException with a number. The property setters write one settings record under a lock,
 * and Send works on a copy of it. Send resets the kept easy handle, sets its options from that
 * copy and the request, then drives the transfer on the calling thread through a multi handle.
 * curl calls back into THttpExchange, which fills the response and notes the first error. Only
 * after every check has passed does the response get its status and headers and become final.
 */
#include "Libraries/HttpClient/Kestrix.HttpClient.WinHttpClient.h"

// The type-checking macros would hide the lazy declarations of the variadic functions.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>

#include "Libraries/HttpClient/Kestrix.HttpClient.Request.h"
#include "Libraries/HttpClient/Kestrix.HttpClient.Response.h"
#include "Libraries/Uri/Kestrix.URI.h"
#include "RTL/CancellationToken.h"
#include "RTL/Clock.h"
#include "RTL/LazyLibrary.h"

namespace Kestrix {

// The curl and OpenSSL functions called below, each tied to the library it comes from.
KX_LAZY_FUNCTION(LibCurl, curl_global_init)
KX_LAZY_FUNCTION(LibCurl, curl_easy_init)
KX_LAZY_FUNCTION(LibCurl, curl_easy_cleanup)
KX_LAZY_FUNCTION(LibCurl, curl_easy_reset)
KX_LAZY_FUNCTION(LibCurl, curl_easy_setopt)
KX_LAZY_FUNCTION(LibCurl, curl_easy_getinfo)
KX_LAZY_FUNCTION(LibCurl, curl_multi_init)
KX_LAZY_FUNCTION(LibCurl, curl_multi_cleanup)
KX_LAZY_FUNCTION(LibCurl, curl_multi_add_handle)
KX_LAZY_FUNCTION(LibCurl, curl_multi_remove_handle)
KX_LAZY_FUNCTION(LibCurl, curl_multi_perform)
KX_LAZY_FUNCTION(LibCurl, curl_multi_poll)
KX_LAZY_FUNCTION(LibCurl, curl_multi_info_read)
KX_LAZY_FUNCTION(LibCurl, curl_slist_append)
KX_LAZY_FUNCTION(LibCurl, curl_slist_free_all)
KX_LAZY_FUNCTION(LibSsl, SSL_CTX_set_verify)
KX_LAZY_FUNCTION(LibCrypto, X509_STORE_CTX_get_error)
KX_LAZY_FUNCTION(LibCrypto, X509_STORE_CTX_set_error)

namespace {

// Numbers reported with EHttpClientException. Zero is not among them, because ClientError and
// HttpCurlResultCode use it for "no error".
constexpr Cardinal kErrTimeout = 12002;
constexpr Cardinal kErrUnrecognizedScheme = 12006;
constexpr Cardinal kErrLoginFailure = 12015;
constexpr Cardinal kErrCancelled = 12017;
constexpr Cardinal kErrResponseTooLarge = 1;
constexpr Cardinal kErrInvalidParameter = 87;
// The eleventh redirect ends the transfer with CURLE_TOO_MANY_REDIRECTS.
constexpr long kMaxRedirects = 10;
// The longest single wait in Send's loop, and so about how late a cancel is noticed when the token
// has no handle to wait on.
constexpr Cardinal kPollSliceMs = 50;

// Owns the list given to CURLOPT_HTTPHEADER. curl keeps the pointer and does not copy the lines,
// so this object must outlive the transfer.
struct TCurlHeaderList {
  curl_slist* List = nullptr;
  ~TCurlHeaderList() {
    if (List) curl_slist_free_all(List);
  }
  void Add(const std::string& line) {
    // On failure curl returns null and leaves the old list as it was. List is overwritten only on
    // success, so the destructor can still free it.
    curl_slist* grown = curl_slist_append(List, line.c_str());
    if (!grown) throw EHttpClientException(ClientErrorToString({}, 12001), 12001);
    List = grown;
  }
};

// The target as sent: what a request line cannot carry raw is percent-encoded as UTF-8.
std::string HttpTargetEncode(const String& resource) {
  // Works byte by byte on the UTF-8 form: a space, 0x20, becomes "%20", and "é", the bytes C3 A9,
  // becomes "%C3%A9". "%" itself passes through, so text that is already encoded is not encoded
  // twice.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : StringToUTF8(resource)) {
    if (b <= 0x20 || b >= 0x7F || std::string_view("\"<>\\^{|}`").find(static_cast<char>(b)) != std::string::npos) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// The pattern must not be empty, or i would never advance; the caller's has at least its two
// braces. Scanning goes on behind the inserted value, so a value that contains the pattern is not
// replaced again.
String HttpReplaceIgnoringCase(const String& text, const String& pattern, const String& value) {
  String out;
  size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= pattern.size() && SameText(StringView(text).substr(i, pattern.size()), pattern)) {
      out += value;
      i += pattern.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// GET: the segments put in place of their {names}, then the parameters; other methods send it unchanged.
String HttpResourceText(IHttpRequest& request) {
  // With segment id=7 and parameter q=a, "/items/{id}" becomes "/items/7?q=a".
  String resource = request.GetResource();
  if (request.GetHttpMethod() != THttpMethod::GET) return resource;
  TStrings* segments = request.GetUrlSegments();
  for (Integer i = 0; i < segments->Count(); ++i) {
    const String name = segments->Names(i);
    // Entries are "name=value", so the value starts one past the name: for "id=7" that is index 3.
    const String value = segments->Strings(i).substr(name.size() + 1);
    resource = HttpReplaceIgnoringCase(resource, u"{" + name + u"}", value);
  }
  TStrings* params = request.GetParameters();
  for (Integer i = 0; i < params->Count(); ++i) {
    const String name = params->Names(i);
    resource += (i == 0 ? u"?" : u"&") + UrlEncode(name) + u"=" + UrlEncode(params->Strings(i).substr(name.size() + 1));
  }
  return resource;
}

// CR or LF would end the header line early, NUL would cut the C string curl receives, and a colon
// in the name would move the split between name and value.
bool HttpHeaderLineIsSafe(const std::string& name, const std::string& value) {
  const auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  return !name.empty() && std::none_of(name.begin(), name.end(), bad) && name.find(':') == std::string::npos &&
         std::none_of(value.begin(), value.end(), bad);
}

// WinHTTP's bypass list ("a;*.b;<local>") in curl's form; <local> is decided here, as curl has no such entry.
std::string HttpNoProxyList(const String& bypass, bool& bypassLocal) {
  std::string list;
  bypassLocal = false;
  for (const std::string& item : [&] {
         std::vector<std::string> items;
         std::string current;
         // The added ";" closes the last item, which would otherwise never be stored. Runs of
         // separators give no empty items.
         for (char c : StringToUTF8(bypass) + ";") {
           if (c == ';' || c == ',' || c == ' ') {
             if (!current.empty()) items.push_back(current);
             current.clear();
           } else {
             current += c;
           }
         }
         return items;
       }()) {
    if (item == "<local>") {
      bypassLocal = true;
      continue;
    }
    if (!list.empty()) list += ',';
    // The star is dropped and the dot kept, since curl matches ".b" as a domain ending.
    // "a;*.b;<local>" comes out as "a,.b" with bypassLocal set.
    list += item.rfind("*.", 0) == 0 ? item.substr(1) : item;
  }
  return list;
}

// The verify hook of AllowSelfSignedCertificates: an untrusted chain passes, dates and the name still count.
int HttpAcceptUntrustedChain(int preverifyOk, X509_STORE_CTX* store) {
  // OpenSSL calls this for each certificate checked; 1 goes on and 0 stops the handshake. Only the
  // errors listed are let pass.
  if (preverifyOk) return 1;
  switch (X509_STORE_CTX_get_error(store)) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      // Clearing the error matters as well as returning 1: otherwise the recorded verify result
      // would still show the failure.
      X509_STORE_CTX_set_error(store, X509_V_OK);
      return 1;
    default: return 0;
  }
}

CURLcode HttpSslContextHook(CURL*, void* sslContext, void*) {
  // Replaces the verify callback on the context curl has prepared. SSL_VERIFY_PEER keeps the check
  // running, so the callback is asked at all.
  SSL_CTX_set_verify(static_cast<SSL_CTX*>(sslContext), SSL_VERIFY_PEER, HttpAcceptUntrustedChain);
  return CURLE_OK;
}

// Splits curl's single "peer failed verification" into separate codes for dates, host name,
// untrusted issuer and revocation.
Cardinal HttpVerifyResultCode(long verifyResult) {
  switch (verifyResult) {
    // curl checks the name itself once the chain passed, leaving the result unset.
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED: return 12038;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED: return 12037;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return 12038;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return 12045;
    case X509_V_ERR_CERT_REVOKED: return 12170;
    default: return 12175;
  }
}

}  // namespace

// The client's error code for a finished transfer's curl result.
Cardinal HttpCurlResultCode(int result, long verifyResult) {
  // Zero means success. verifyResult is looked at only for CURLE_PEER_FAILED_VERIFICATION, and
  // results not listed share the default code.
  switch (static_cast<CURLcode>(result)) {
    case CURLE_OK: return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:  // only a redirect can lead to one: the base scheme was checked
    case CURLE_TOO_MANY_REDIRECTS: return 12156;
    case CURLE_URL_MALFORMAT: return 12005;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return 12007;
    case CURLE_COULDNT_CONNECT: return 12029;
    case CURLE_OPERATION_TIMEDOUT: return kErrTimeout;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return 12030;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING: return 12152;
    case CURLE_SSL_CONNECT_ERROR: return 12157;
    case CURLE_PEER_FAILED_VERIFICATION: return HttpVerifyResultCode(verifyResult);
    case CURLE_SSL_INVALIDCERTSTATUS: return 12057;
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return 12175;
    case CURLE_SSL_CLIENTCERT: return 12044;
    case CURLE_OUT_OF_MEMORY: return 12001;
    // OnProgress also aborts this way, but its time-out is already noted in ClientError, which
    // Send checks first.
    case CURLE_ABORTED_BY_CALLBACK: return kErrCancelled;
    default: return 12004;
  }
}

// One send's state, reached by curl's callbacks on the sending thread.
struct THttpExchange {
  // Keeps a reference, so the settings must outlive the exchange; in Send they are declared before
  // it.
  explicit THttpExchange(const THttpClient::TSettings& settings) : Settings(settings) {}
  const THttpClient::TSettings& Settings;
  Ref<IHttpResponseInternal> Response;
  // Borrowed from the request, which keeps owning it.
  TStream* Body = nullptr;
  Int64 BodyLength = 0;
  String Headers;  // of the latest response head
  Cardinal ClientError = 0;
  String ClientErrorText;
  // No real count is -1, so the first progress call with an upload pending always starts the stall
  // clock.
  curl_off_t LastUploaded = -1;
  uint64_t LastUploadTick = 0;

  // Only the first error is kept, as later ones are usually its consequence.
  void Fail(Cardinal code, String text) {
    if (ClientError) return;
    ClientError = code;
    ClientErrorText = std::move(text);
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto& x = *static_cast<THttpExchange*>(self);
    const std::string_view line(data, size * count);
    // Each status line starts a new head. After a redirect, an interim 100 or an authentication
    // round, only the last head is left for SetHeaders.
    if (line.rfind("HTTP/", 0) == 0) x.Headers.clear();
    x.Headers += UTF8ToString(line);
    return size * count;
  }

  // An exception must not pass through curl's C code, so it is noted here and Send throws it again
  // as EHttpClientException.
  static size_t OnWrite(char* data, size_t size, size_t count, void* self) {
    auto& x = *static_cast<THttpExchange*>(self);
    try {
      x.Response->WriteBuffer(data, static_cast<Int64>(size * count));
      return size * count;
    } catch (const EHttpClientException& e) {
      // Code 1 as before, but with the cause in the text.
      x.Fail(kErrResponseTooLarge, u": " + e.Message());
    } catch (const std::exception&) {
      x.Fail(kErrResponseTooLarge, ClientErrorToString({}, kErrResponseTooLarge));
    }
    // Fewer bytes than were offered tells curl to stop the transfer.
    return 0;
  }

  // A read of 0 bytes tells curl the body has ended. An exception is noted and becomes an abort.
  static size_t OnRead(char* buffer, size_t size, size_t count, void* self) {
    auto& x = *static_cast<THttpExchange*>(self);
    try {
      return static_cast<size_t>(x.Body->Read(buffer, static_cast<Int64>(size * count)));
    } catch (const std::exception&) {
      x.Fail(kErrResponseTooLarge, ClientErrorToString({}, kErrResponseTooLarge));
      return CURL_READFUNC_ABORT;
    }
  }

  // The authentication retry sends the body again from its start.
  static int OnSeek(void* self, curl_off_t offset, int origin) {
    auto& x = *static_cast<THttpExchange*>(self);
    // Offsets from the start are the only kind handled; for others curl is told that seeking is
    // not possible.
    if (origin != SEEK_SET || !x.Body) return CURL_SEEKFUNC_CANTSEEK;
    try {
      x.Body->Seek(static_cast<Int64>(offset), soBeginning);
      return CURL_SEEKFUNC_OK;
    } catch (const std::exception&) {
      return CURL_SEEKFUNC_FAIL;
    }
  }

  // The send time-out: the upload may not stall longer than that.
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow) {
    // Progress restarts the clock. With a limit of 30000, an upload standing at 4096 bytes since
    // tick 1000 fails at tick 31000. A limit of 0 turns the check off, and a finished upload is no
    // longer watched.
    auto& x = *static_cast<THttpExchange*>(self);
    if (x.Settings.SendTimeout <= 0 || ulTotal <= 0 || ulNow >= ulTotal) return 0;
    const uint64_t now = Clock().Ticks();
    if (ulNow != x.LastUploaded) {
      x.LastUploaded = ulNow;
      x.LastUploadTick = now;
    } else if (now - x.LastUploadTick >= static_cast<uint64_t>(x.Settings.SendTimeout)) {
      x.Fail(kErrTimeout, ClientErrorToString(u"Timed out", kErrTimeout));
      // Any value but zero makes curl abort the transfer.
      return 1;
    }
    return 0;
  }
};

THttpClient::THttpClient(const Ref<IUri>& uri) : FUri(uri) {}

// Each handle exists only if OpenSession got as far as creating it. Send has already detached the
// easy handle from the multi handle by then.
THttpClient::~THttpClient() {
  if (FMulti) curl_multi_cleanup(static_cast<CURLM*>(FMulti));
  if (FSession) curl_easy_cleanup(static_cast<CURL*>(FSession));
}

// Takes a pointer to the field, so one function serves all properties. The value is copied out
// under the lock, and a caller never sees a string half written.
template <class T>
T THttpClient::Read(T TSettings::*field) {
  std::lock_guard<std::mutex> guard(FSettingsLock);
  return FSettings.*field;
}

template <class T>
void THttpClient::Write(T TSettings::*field, const T& value) {
  std::lock_guard<std::mutex> guard(FSettingsLock);
  FSettings.*field = value;
}

bool THttpClient::GetAllowSelfSignedCertificates() { return Read(&TSettings::AllowSelfSignedCertificates); }
void THttpClient::SetAllowSelfSignedCertificates(bool v) { Write(&TSettings::AllowSelfSignedCertificates, v); }
// FUri is guarded by the settings lock too, since SetBaseUri changes the object in place.
String THttpClient::GetBaseUri() {
  std::lock_guard<std::mutex> guard(FSettingsLock);
  return FUri->GetBaseUriString();
}
void THttpClient::SetBaseUri(const String& value) {
  std::lock_guard<std::mutex> guard(FSettingsLock);
  FUri->SetBaseUriString(value);
}
String THttpClient::GetUserAgent() { return Read(&TSettings::UserAgent); }
void THttpClient::SetUserAgent(const String& v) { Write(&TSettings::UserAgent, v); }
void THttpClient::SetAuthType(THttpAuthType v) { Write(&TSettings::AuthType, v); }
THttpAuthType THttpClient::GetAuthType() { return Read(&TSettings::AuthType); }
bool THttpClient::GetUseHttp2() { return Read(&TSettings::UseHttp2); }
void THttpClient::SetUseHttp2(bool v) { Write(&TSettings::UseHttp2, v); }
bool THttpClient::GetEnableTLS1_3() { return Read(&TSettings::EnableTLS1_3); }
void THttpClient::SetEnableTLS1_3(bool v) { Write(&TSettings::EnableTLS1_3, v); }
bool THttpClient::GetEnableCertificateRevocationCheck() { return Read(&TSettings::EnableCertificateRevocationCheck); }
void THttpClient::SetEnableCertificateRevocationCheck(bool v) {
  Write(&TSettings::EnableCertificateRevocationCheck, v);
}
String THttpClient::GetUserName() { return Read(&TSettings::UserName); }
void THttpClient::SetUserName(const String& v) { Write(&TSettings::UserName, v); }
String THttpClient::GetPassword() { return Read(&TSettings::Password); }
void THttpClient::SetPassword(const String& v) { Write(&TSettings::Password, v); }
String THttpClient::GetProxyUserName() { return Read(&TSettings::ProxyUserName); }
void THttpClient::SetProxyUserName(const String& v) { Write(&TSettings::ProxyUserName, v); }
String THttpClient::GetProxyPassword() { return Read(&TSettings::ProxyPassword); }
void THttpClient::SetProxyPassword(const String& v) { Write(&TSettings::ProxyPassword, v); }
String THttpClient::GetProxyUrl() { return Read(&TSettings::ProxyUrl); }
void THttpClient::SetProxyUrl(const String& v) { Write(&TSettings::ProxyUrl, v); }
String THttpClient::GetProxyBypass() { return Read(&TSettings::ProxyBypass); }
void THttpClient::SetProxyBypass(const String& v) { Write(&TSettings::ProxyBypass, v); }
Integer THttpClient::GetConnectionTimeout() { return Read(&TSettings::ConnectionTimeout); }
void THttpClient::SetConnectionTimeout(Integer v) { Write(&TSettings::ConnectionTimeout, v); }
Integer THttpClient::GetSendTimeout() { return Read(&TSettings::SendTimeout); }
void THttpClient::SetSendTimeout(Integer v) { Write(&TSettings::SendTimeout, v); }
Integer THttpClient::GetResponseTimeout() { return Read(&TSettings::ResponseTimeout); }
void THttpClient::SetResponseTimeout(Integer v) { Write(&TSettings::ResponseTimeout, v); }
Int64 THttpClient::GetMaxResponseSize() { return Read(&TSettings::MaxResponseSize); }
void THttpClient::SetMaxResponseSize(Int64 v) { Write(&TSettings::MaxResponseSize, v); }

// The type of the Ref picks the TRequest constructor: an empty resource takes the client's URI as
// it is, any other is joined to the base address and parsed.
Ref<IHttpRequest> THttpClient::CreateRequest(const String& resource) {
  if (resource.empty()) return Make<TRequest>(Ref<IHttpClientInternal>(this), FUri);
  return Make<TRequest>(Ref<IInterface>(static_cast<IHttpClient*>(this)), resource);
}

Ref<IHttpRequest> THttpClient::CreateRequest(const Ref<IUri>& uri) {
  return Make<TRequest>(Ref<IHttpClientInternal>(this), uri);
}

void THttpClient::UseSerializer(const TUseSerializerFunc&) {
  throw ENotImplemented(u"Serialization not implemented yet");
}

void THttpClient::UseSerializer(const Ref<IRestSerializer>&) {
  throw ENotImplemented(u"Serialization not implemented yet");
}

// This and the four methods below set the method before Send, which decides by it whether there is
// a body and where the parameters go.
Ref<IHttpResponse> THttpClient::Get(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token) {
  request->SetHttpMethod(THttpMethod::GET);
  return Send(request, token);
}

Ref<IHttpResponse> THttpClient::Post(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token) {
  request->SetHttpMethod(THttpMethod::POST);
  return Send(request, token);
}

Ref<IHttpResponse> THttpClient::Patch(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token) {
  request->SetHttpMethod(THttpMethod::PATCH);
  return Send(request, token);
}

Ref<IHttpResponse> THttpClient::Put(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token) {
  request->SetHttpMethod(THttpMethod::PUT);
  return Send(request, token);
}

Ref<IHttpResponse> THttpClient::Delete(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token) {
  request->SetHttpMethod(THttpMethod::DELETE);
  return Send(request, token);
}

// curl's global set-up runs once per process. If it throws, call_once does not count the call and
// the next send tries again.
void THttpClient::OpenSession() {
  static std::once_flag global;
  std::call_once(global, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw EHttpClientException(ClientErrorToString({}, 12172), 12172);
  });
  // The handles are kept between sends so that open connections can be used again. If only one
  // could be created, it stays for the next try or the destructor.
  if (!FMulti) FMulti = curl_multi_init();
  if (!FSession) FSession = curl_easy_init();
  if (!FMulti || !FSession) throw EHttpClientException(ClientErrorToString({}, 12001), 12001);
}

Ref<IHttpResponse> THttpClient::Send(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token) {
  // Held for the whole send, because the curl handles serve one transfer at a time. A second
  // thread does not wait but gets the exception at once.
  std::unique_lock<std::recursive_mutex> sending(FRequestLock, std::try_to_lock);
  if (!sending.owns_lock()) throw Exception(u"A request is in progress.. winhttp is not reentrant!");
  TSettings settings;
  String base;
  {
    std::lock_guard<std::mutex> guard(FSettingsLock);
    // Copied so that the lock is not held during the transfer. A setter called meanwhile changes
    // FSettings, not this copy.
    settings = FSettings;
    base = FUri->GetBaseUriString();
  }
  OpenSession();
  CURL* const easy = static_cast<CURL*>(FSession);
  CURLM* const multi = static_cast<CURLM*>(FMulti);
  curl_easy_reset(easy);  // options only: the connection cache stays

  const String scheme = LowerCase(FUri->GetScheme());
  if (scheme != u"http" && scheme != u"https")
    throw EHttpClientException(ClientErrorToString(u"Error parsing Uri", kErrUnrecognizedScheme),
                               kErrUnrecognizedScheme);
  // The request's own time-outs replace the client's. They started as copies of them and may have
  // been changed since.
  settings.ConnectionTimeout = request->GetConnectionTimeout();
  settings.SendTimeout = request->GetSendTimeout();
  settings.ResponseTimeout = request->GetResponseTimeout();
  if (settings.ConnectionTimeout < 0 || settings.SendTimeout < 0 || settings.ResponseTimeout < 0)
    throw EHttpClientException(u"Timeout values must be non-negative", kErrInvalidParameter);

  THttpExchange x(settings);
  const THttpMethod method = request->GetHttpMethod();
  // The resource's placeholders are filled first and the result encoded after, so that characters
  // from segment values are encoded too.
  const std::string url = StringToUTF8(base) + HttpTargetEncode(HttpResourceText(*request));
  const std::string verb = StringToUTF8(HttpMethodToString(method));
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Keeps curl from folding "/../" and "/./" out of the path.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  const std::string userAgent = StringToUTF8(settings.UserAgent);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
  // Keeps curl from using signals for time-outs, which does not go with several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);

  // The body first: building it sets the request's content type. A GET never carries one.
  if (method != THttpMethod::GET) {
    // The first call may build the body; GetBody then returns the kept stream rewound to its
    // start. A length of 0 is sent as an empty body.
    x.BodyLength = request->GetContentLength();
    x.Body = x.BodyLength > 0 ? request->GetBody() : nullptr;
    if (!x.Body) x.BodyLength = 0;
  }

  // Headers as the request has them; curl adds none of its own.
  TCurlHeaderList headers;
  bool hasAccept = false, hasExpect = false, hasContentType = false;
  TStrings* list = request->GetHeaders();
  for (Integer i = 0; i < list->Count(); ++i) {
    const String name = list->Names(i);
    // Skips the name and its "=", so a value may contain further "=" signs.
    String value = list->Strings(i).substr(name.size() + 1);
    // The charset comes from the body's encoding: "application/json" with a UTF-8 text body goes
    // out as "application/json; charset=utf-8".
    if (name == u"Content-Type" && !request->GetCharSet().empty()) value += u"; charset=" + request->GetCharSet();
    const std::string name8 = StringToUTF8(Trim(name)), value8 = StringToUTF8(value);
    if (!HttpHeaderLineIsSafe(name8, value8)) throw Exception(u"Could not configure request : Invalid header");
    hasAccept = hasAccept || SameText(name, u"Accept");
    hasExpect = hasExpect || SameText(name, u"Expect");
    hasContentType = hasContentType || SameText(name, u"Content-Type");
    // curl reads "Name;" as a header with an empty value, while "Name:" would remove the header
    // instead.
    headers.Add(value8.empty() ? name8 + ";" : name8 + ": " + value8);
  }
  // A name with nothing behind the colon tells curl to leave out the header it would add by
  // itself. The three flags keep this from happening to headers the request has set.
  if (!hasAccept) headers.Add("Accept:");
  if (!hasExpect) headers.Add("Expect:");
  if (!hasContentType) headers.Add("Content-Type:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.List);

  // The body streams through the read callback, whatever its size.
  if (method == THttpMethod::GET) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The length is stated up front, so the body is not sent in chunks.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.BodyLength));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &THttpExchange::OnRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, &x);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &THttpExchange::OnSeek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &x);
    // CURLOPT_POST gives the transfer its upload behaviour; this only puts PUT, PATCH or DELETE on
    // the request line instead of POST.
    if (method != THttpMethod::POST) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }

  if (request->GetFollowRedirects()) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // From https, a redirect to http is allowed only when the request says so. Otherwise curl
    // reports an unsupported protocol, which HttpCurlResultCode turns into the same code as too
    // many redirects.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                     scheme == u"https" && !request->GetAllowHttpDowngrade() ? "https" : "http,https");
    // No bits set: a POST redirected by 301, 302 or 303 goes on as a GET.
    curl_easy_setopt(easy, CURLOPT_POSTREDIR, 0L);
  }
  // HTTP/2 is offered only over TLS; plain http stays with HTTP/1.1.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                   settings.UseHttp2 ? long(CURL_HTTP_VERSION_2TLS) : long(CURL_HTTP_VERSION_1_1));
  // The value joins a lower and an upper bound, so with EnableTLS1_3 off exactly TLS 1.2 is left.
  curl_easy_setopt(easy, CURLOPT_SSLVERSION,
                   long(CURL_SSLVERSION_TLSv1_2) |
                       (settings.EnableTLS1_3 ? long(CURL_SSLVERSION_MAX_TLSv1_3) : long(CURL_SSLVERSION_MAX_TLSv1_2)));
  // Asks for the server's stapled OCSP answer; a server that sends none fails the check.
  if (settings.EnableCertificateRevocationCheck) curl_easy_setopt(easy, CURLOPT_SSL_VERIFYSTATUS, 1L);
  if (settings.AllowSelfSignedCertificates) {
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &HttpSslContextHook);
    // A resumed TLS session does not present the certificate again, so sessions made under the
    // relaxed check are not kept for reuse.
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  }
  // Zero selects curl's built-in connect time-out, not an endless wait.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(settings.ConnectionTimeout));

  const std::string userName = StringToUTF8(settings.UserName), password = StringToUTF8(settings.Password);
  if (settings.AuthType != THttpAuthType::None && !userName.empty()) {
    // Either set makes curl wait for the server's 401 before it sends credentials. The body may
    // then be needed a second time, which is what OnSeek is for.
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH,
                     settings.AuthType == THttpAuthType::Basic ? CURLAUTH_BASIC | CURLAUTH_ONLY
                                                               : CURLAUTH_NEGOTIATE | CURLAUTH_NTLM);
    curl_easy_setopt(easy, CURLOPT_USERNAME, userName.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
  }
  const std::string proxyUrl = StringToUTF8(settings.ProxyUrl);
  const std::string proxyUser = StringToUTF8(settings.ProxyUserName);
  const std::string proxyPassword = StringToUTF8(settings.ProxyPassword);
  bool bypassLocal = false;
  const std::string noProxy = HttpNoProxyList(settings.ProxyBypass, bypassLocal);
  if (!proxyUrl.empty()) {
    const bool dotless = FUri->GetHost().find(u'.') == String::npos;
    // An empty proxy string switches proxies off, including those from environment variables. With
    // <local> in the bypass list this applies to hosts without a dot: "server" is reached
    // directly, "server.lan" is not.
    curl_easy_setopt(easy, CURLOPT_PROXY, bypassLocal && dotless ? "" : proxyUrl.c_str());
    if (!noProxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
    if (!proxyUser.empty()) {
      curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE | CURLAUTH_NTLM | CURLAUTH_BASIC);
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
    }
  }

  // Created before the transfer starts, so a target folder that cannot be created fails the send
  // before anything goes out. The status is filled in at the end.
  x.Response = Make<THttpResponse>(0, String(), String(), request->GetSaveAsFile());
  x.Response->SetMaxResponseSize(settings.MaxResponseSize);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &THttpExchange::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &THttpExchange::OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &THttpExchange::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &x);
  // curl calls the progress function only when this is off; without it the send time-out would not
  // work.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

  // The transfer runs here, on the sending thread; it is out of the multi handle before Send returns, so
  // no callback runs after.
  curl_multi_add_handle(multi, easy);
  // Declared after x and headers, so it is destroyed before them on every way out, exceptions
  // included. curl has let go of the handle while the objects its options point to still exist.
  struct TDetach {
    CURLM* Multi;
    CURL* Easy;
    ~TDetach() { curl_multi_remove_handle(Multi, Easy); }
  } detach{multi, easy};
  // The response time-out counts from here, so it covers connecting, sending and receiving
  // together.
  const uint64_t start = Clock().Ticks();
  // -1 stands for no handle, and the poll below then gets no extra descriptor.
  const int tokenHandle = token ? token->GetHandle() : -1;
  bool done = false;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    // The result has to be copied here, as the message is not valid once the handle is removed.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        done = true;
        result = message->data.result;
      }
    }
    // Comes before the cancel and time-out checks, so a transfer that has finished is not thrown
    // away by a late cancel.
    if (done) break;
    if (token && token->IsCancelled()) throw EHttpClientException(u"Request cancelled", kErrCancelled);
    Cardinal slice = kPollSliceMs;
    if (settings.ResponseTimeout > 0) {
      const uint64_t elapsed = Clock().Ticks() - start;
      if (elapsed >= static_cast<uint64_t>(settings.ResponseTimeout))
        throw EHttpClientException(ClientErrorToString(u"Timed out", kErrTimeout), kErrTimeout);
      // The last wait is cut to the time left: with 5000 allowed and 4980 gone it is 20, not 50.
      // The check above keeps the subtraction from going below zero.
      slice = static_cast<Cardinal>(std::min<uint64_t>(slice, settings.ResponseTimeout - elapsed));
    }
    // Polling the token's handle along with curl's sockets lets a cancel end the wait early.
    curl_waitfd extra{tokenHandle, CURL_WAIT_POLLIN, 0};
    curl_multi_poll(multi, tokenHandle >= 0 ? &extra : nullptr, tokenHandle >= 0 ? 1 : 0, static_cast<int>(slice),
                    nullptr);
  }

  // Checked before curl's result, which for a callback's abort would give only a general code
  // without the real cause.
  if (x.ClientError) throw EHttpClientException(x.ClientErrorText, x.ClientError);
  long verifyResult = 0;
  curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
  if (const Cardinal code = HttpCurlResultCode(result, verifyResult))
    throw EHttpClientException(ClientErrorToString({}, code), code);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // A 401 is an error only when an authentication type is set; otherwise the caller gets it as a
  // normal response. A 407 always throws.
  if (status == 407 || (status == 401 && settings.AuthType != THttpAuthType::None))
    throw EHttpClientException(ClientErrorToString({}, kErrLoginFailure), kErrLoginFailure);
  x.Response->SetStatusCode(static_cast<Integer>(status));
  x.Response->SetHeaders(x.Headers);
  // Comes last, so a send that threw earlier never commits a download to its target file.
  x.Response->FinalizeContent();
  return x.Response;
}

// Parses the address first, then hands over to the other overload; a bad address throws before a
// client exists.
Ref<IHttpClient> THttpClientFactory::CreateClient(const String& uri) {
  Ref<IUri> parsed;
  String error;
  if (!TUriFactory::TryParseWithError(uri, true, parsed, error))
    throw EArgumentOutOfRangeException(u"Invalid Uri : " + error);
  return CreateClient(parsed);
}

Ref<IHttpClient> THttpClientFactory::CreateClient(const Ref<IUri>& uri) {
  Ref<THttpClient> client = Make<THttpClient>(uri);
  // The factory's defaults must be in place before the client makes requests, since each request
  // copies the time-outs when it is created.
  client->SetConnectionTimeout(FDefaultConnectionTimeout);
  client->SetSendTimeout(FDefaultSendTimeout);
  client->SetResponseTimeout(FDefaultResponseTimeout);
  return client;
}

}  // namespace Kestrix
