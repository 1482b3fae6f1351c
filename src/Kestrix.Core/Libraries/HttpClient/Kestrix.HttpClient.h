// What host programs use of the HTTP library: the client and its factory, methods, requests, responses, the
// client's exception and the shared text functions.
#pragma once

#include <functional>

#include "RTL/Classes.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

class TEncoding;
struct IUri;
struct ICancellationToken;

enum class THttpMethod { GET, POST, PUT, PATCH, DELETE };
// Which server authentication a 401 is answered with.
enum class THttpAuthType { None, Basic, NegotiateOrNtlm };

// "GET", "POST", "PUT", "PATCH", "DELETE": also the verb sent.
String HttpMethodToString(THttpMethod method);
// The text's UTF-8 bytes: letters, digits and "-._~" kept, a blank as "+", every other byte as "%XX".
String UrlEncode(StringView text);

class EHttpClientException : public Exception {
 public:
  EHttpClientException(String message, Cardinal errorCode) : Exception(std::move(message)), FError(errorCode) {}
  const char16_t* ClassName() const noexcept override { return u"EHttpClientException"; }
  Cardinal ErrorCode() const noexcept { return FError; }

 private:
  Cardinal FError;
};

struct IHttpRequest : virtual IInterface {
  KX_INTERFACE_NOGUID(IHttpRequest)
  // The lists themselves: entries "name=value", names compared ignoring case.
  virtual TStrings* GetHeaders() = 0;
  virtual TStrings* GetParameters() = 0;
  virtual TStrings* GetUrlSegments() = 0;
  virtual String GetContentType() = 0;
  virtual String GetAccept() = 0;
  virtual String GetAcceptCharSet() = 0;
  virtual String GetAcceptEncoding() = 0;
  virtual String GetAcceptLanguage() = 0;
  virtual bool GetFollowRedirects() = 0;
  virtual bool GetAllowHttpDowngrade() = 0;
  virtual THttpMethod GetHttpMethod() = 0;
  virtual String GetSaveAsFile() = 0;
  // "/" and the address's path.
  virtual String GetResource() = 0;
  virtual Integer GetConnectionTimeout() = 0;
  virtual Integer GetSendTimeout() = 0;
  virtual Integer GetResponseTimeout() = 0;
  virtual void SetAccept(const String& value) = 0;
  virtual void SetAcceptCharSet(const String& value) = 0;
  virtual void SetAcceptEncoding(const String& value) = 0;
  virtual void SetAcceptLanguage(const String& value) = 0;
  virtual void SetContentType(const String& value) = 0;
  virtual void SetFollowRedirects(bool value) = 0;
  virtual void SetAllowHttpDowngrade(bool value) = 0;
  virtual void SetHttpMethod(THttpMethod value) = 0;
  virtual void SetSaveAsFile(const String& value) = 0;
  virtual void SetResource(const String& value) = 0;
  virtual void SetConnectionTimeout(Integer value) = 0;
  virtual void SetSendTimeout(Integer value) = 0;
  virtual void SetResponseTimeout(Integer value) = 0;
  // The body's size; asking builds the body.
  virtual Int64 GetContentLength() = 0;
  // The body at its start, or nil; a built body is kept and not rebuilt. The request keeps it.
  virtual TStream* GetBody() = 0;
  // The name of the body's encoding ("utf-8"); empty without one.
  virtual String GetCharSet() = 0;
  virtual Ref<IHttpRequest> WithAccept(const String& value) = 0;
  virtual Ref<IHttpRequest> WithAcceptEncoding(const String& value) = 0;
  virtual Ref<IHttpRequest> WithAcceptCharSet(const String& value) = 0;
  virtual Ref<IHttpRequest> WithAcceptLanguage(const String& value) = 0;
  virtual Ref<IHttpRequest> WithContentType(const String& value, const String& charSet = {}) = 0;
  // An empty value removes the entry.
  virtual Ref<IHttpRequest> WithHeader(const String& name, const String& value) = 0;
  // The text's bytes in the encoding (UTF-8 when none), without a byte-order mark.
  virtual Ref<IHttpRequest> WithBody(const String& body, TEncoding* encoding = nullptr) = 0;
  virtual Ref<IHttpRequest> WithBody(TStream* body, bool takeOwnership, TEncoding* encoding = nullptr) = 0;
  virtual Ref<IHttpRequest> AddUrlSegement(const String& name, const String& value) = 0;
  virtual Ref<IHttpRequest> WithParameter(const String& name, const String& value) = 0;
  // An empty field name is the file's name; the file is read when the body is built.
  virtual Ref<IHttpRequest> WithFile(const String& filePath, const String& fieldName = {},
                                     const String& contentType = {}) = 0;
  virtual Ref<IHttpRequest> WillSaveAsFile(const String& fileName) = 0;
  virtual Ref<IHttpRequest> WillFollowRedirects() = 0;
  virtual Ref<IHttpRequest> WillNotFollowRedirects() = 0;
  virtual Ref<IHttpRequest> ForceFormData(bool value = true) = 0;
};

struct IContentDisposition : virtual IInterface {
  KX_INTERFACE_NOGUID(IContentDisposition)
  virtual String GetDispositionType() = 0;
  virtual String GetFileName() = 0;
};

struct IHttpResponse : virtual IInterface {
  KX_INTERFACE_NOGUID(IHttpResponse)
  virtual String GetContentType() = 0;
  // Nil once a response saved to a file is finished.
  virtual TStream* GetResponseStream() = 0;
  // The content decoded as UTF-8 (U+FFFD for bad bytes); empty for a file download.
  virtual String GetResponse() = 0;
  virtual Integer GetStatusCode() = 0;
  virtual TStrings* GetHeaders() = 0;
  virtual bool GetIsStringResponse() = 0;
  virtual String GetFileName() = 0;
  virtual Int64 GetContentLength() = 0;
  virtual Ref<IContentDisposition> GetContentDisposition() = 0;
  virtual String GetErrorMessage() = 0;
  // Writes the content to directory/fileName (the disposition's file name when empty), replacing a file there.
  virtual void SaveTo(const String& directory, const String& fileName = {}) = 0;
};

struct IHttpResponseInternal : virtual IHttpResponse {
  KX_INTERFACE_NOGUID(IHttpResponseInternal)
  virtual void SetContent(TStream* stream) = 0;
  // Raw headers, one per line.
  virtual void SetHeaders(const String& headers) = 0;
  virtual void SetStatusCode(Integer value) = 0;
  virtual void SetMaxResponseSize(Int64 value) = 0;
  // EHttpClientException code 122 when the block would pass the limit; the block is not written then.
  virtual void WriteBuffer(const void* buffer, Int64 count) = 0;
  // A file download is committed (complete from now on); memory content is rewound.
  virtual void FinalizeContent() = 0;
};

// What requests need of their client.
struct IHttpClientInternal : virtual IInterface {
  KX_INTERFACE_NOGUID(IHttpClientInternal)
  virtual Ref<IHttpResponse> Send(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token) = 0;
  virtual String GetBaseUri() = 0;
  virtual Ref<IUri> GetUri() = 0;
  // The defaults a new request copies.
  virtual Integer GetConnectionTimeout() = 0;
  virtual Integer GetSendTimeout() = 0;
  virtual Integer GetResponseTimeout() = 0;
};

struct IRestSerializer : virtual IInterface {
  KX_INTERFACE_NOGUID(IRestSerializer)
  virtual String Serialize(const Ref<IInterface>& value) = 0;
  virtual Ref<IInterface> Deserialize(const String& text) = 0;
  virtual String GetContentType() = 0;
};
using TUseSerializerFunc = std::function<Ref<IRestSerializer>()>;

struct IHttpClient : virtual IInterface {
  KX_INTERFACE_NOGUID(IHttpClient)
  virtual bool GetAllowSelfSignedCertificates() = 0;
  virtual void SetAllowSelfSignedCertificates(bool value) = 0;
  virtual String GetBaseUri() = 0;
  // Only scheme, host and port change.
  virtual void SetBaseUri(const String& value) = 0;
  virtual String GetUserAgent() = 0;
  virtual void SetUserAgent(const String& value) = 0;
  virtual void SetAuthType(THttpAuthType value) = 0;
  virtual THttpAuthType GetAuthType() = 0;
  virtual bool GetUseHttp2() = 0;
  virtual void SetUseHttp2(bool value) = 0;
  virtual bool GetEnableTLS1_3() = 0;
  virtual void SetEnableTLS1_3(bool value) = 0;
  virtual bool GetEnableCertificateRevocationCheck() = 0;
  virtual void SetEnableCertificateRevocationCheck(bool value) = 0;
  virtual String GetUserName() = 0;
  virtual void SetUserName(const String& value) = 0;
  virtual String GetPassword() = 0;
  virtual void SetPassword(const String& value) = 0;
  virtual String GetProxyUserName() = 0;
  virtual void SetProxyUserName(const String& value) = 0;
  virtual String GetProxyPassword() = 0;
  virtual void SetProxyPassword(const String& value) = 0;
  // Empty: the proxy variables of the environment (http_proxy, https_proxy, no_proxy).
  virtual String GetProxyUrl() = 0;
  virtual void SetProxyUrl(const String& value) = 0;
  // Names separated by ";"; "<local>" stands for every name without a dot.
  virtual String GetProxyBypass() = 0;
  virtual void SetProxyBypass(const String& value) = 0;
  virtual Integer GetConnectionTimeout() = 0;
  virtual void SetConnectionTimeout(Integer value) = 0;
  virtual Integer GetSendTimeout() = 0;
  virtual void SetSendTimeout(Integer value) = 0;
  virtual Integer GetResponseTimeout() = 0;
  virtual void SetResponseTimeout(Integer value) = 0;
  // 0: no limit.
  virtual Int64 GetMaxResponseSize() = 0;
  virtual void SetMaxResponseSize(Int64 value) = 0;
  virtual Ref<IHttpRequest> CreateRequest(const String& resource) = 0;
  virtual Ref<IHttpRequest> CreateRequest(const Ref<IUri>& uri) = 0;
  virtual void UseSerializer(const TUseSerializerFunc& factory) = 0;
  virtual void UseSerializer(const Ref<IRestSerializer>& serializer) = 0;
  virtual Ref<IHttpResponse> Get(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token = nullptr) = 0;
  virtual Ref<IHttpResponse> Post(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token = nullptr) = 0;
  virtual Ref<IHttpResponse> Patch(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token = nullptr) = 0;
  virtual Ref<IHttpResponse> Put(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token = nullptr) = 0;
  virtual Ref<IHttpResponse> Delete(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token = nullptr) = 0;
  // Raises EHttpClientException (or Exception) on every failure; the client stays usable.
  virtual Ref<IHttpResponse> Send(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token = nullptr) = 0;
};

class THttpClientFactory {
 public:
  THttpClientFactory() = delete;
  // EArgumentOutOfRangeException "Invalid Uri : …" for text that does not parse.
  static Ref<IHttpClient> CreateClient(const String& uri);
  static Ref<IHttpClient> CreateClient(const Ref<IUri>& uri);
  // Milliseconds; 60000 each until changed.
  static inline Integer FDefaultConnectionTimeout = 60000;
  static inline Integer FDefaultSendTimeout = 60000;
  static inline Integer FDefaultResponseTimeout = 60000;
};

// prefix + ": " + the code's text, or "Unknown Error 0x" and eight upper-case hex digits.
String ClientErrorToString(const String& prefix, Cardinal code);

}  // namespace Kestrix
