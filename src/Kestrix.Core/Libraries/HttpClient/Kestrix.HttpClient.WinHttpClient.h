// The HTTP client: sends one request at a time to its base address through libcurl (opened on first use) and
// waits on the sending thread for the answer, the caller's token or the deadline.
#pragma once

#include <memory>
#include <mutex>

#include "Libraries/HttpClient/Kestrix.HttpClient.h"
#include "Libraries/Uri/Kestrix.URI.h"
#include "RTL/CancellationToken.h"

namespace Kestrix {

struct THttpExchange;

// The client's error code for a finished transfer's curl result (0 for success) and OpenSSL's verify result.
Cardinal HttpCurlResultCode(int curlResult, long verifyResult);

class THttpClient : public TInterfacedObject, public virtual IHttpClient, public virtual IHttpClientInternal {
 public:
  explicit THttpClient(const Ref<IUri>& uri);
  ~THttpClient() override;

  bool GetAllowSelfSignedCertificates() override;
  void SetAllowSelfSignedCertificates(bool value) override;
  String GetBaseUri() override;
  void SetBaseUri(const String& value) override;
  String GetUserAgent() override;
  void SetUserAgent(const String& value) override;
  void SetAuthType(THttpAuthType value) override;
  THttpAuthType GetAuthType() override;
  bool GetUseHttp2() override;
  void SetUseHttp2(bool value) override;
  bool GetEnableTLS1_3() override;
  void SetEnableTLS1_3(bool value) override;
  bool GetEnableCertificateRevocationCheck() override;
  void SetEnableCertificateRevocationCheck(bool value) override;
  String GetUserName() override;
  void SetUserName(const String& value) override;
  String GetPassword() override;
  void SetPassword(const String& value) override;
  String GetProxyUserName() override;
  void SetProxyUserName(const String& value) override;
  String GetProxyPassword() override;
  void SetProxyPassword(const String& value) override;
  String GetProxyUrl() override;
  void SetProxyUrl(const String& value) override;
  String GetProxyBypass() override;
  void SetProxyBypass(const String& value) override;
  Integer GetConnectionTimeout() override;
  void SetConnectionTimeout(Integer value) override;
  Integer GetSendTimeout() override;
  void SetSendTimeout(Integer value) override;
  Integer GetResponseTimeout() override;
  void SetResponseTimeout(Integer value) override;
  Int64 GetMaxResponseSize() override;
  void SetMaxResponseSize(Int64 value) override;
  Ref<IHttpRequest> CreateRequest(const String& resource) override;
  Ref<IHttpRequest> CreateRequest(const Ref<IUri>& uri) override;
  void UseSerializer(const TUseSerializerFunc& factory) override;
  void UseSerializer(const Ref<IRestSerializer>& serializer) override;
  Ref<IHttpResponse> Get(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token = nullptr) override;
  Ref<IHttpResponse> Post(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token = nullptr) override;
  Ref<IHttpResponse> Patch(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token = nullptr) override;
  Ref<IHttpResponse> Put(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token = nullptr) override;
  Ref<IHttpResponse> Delete(const Ref<IHttpRequest>& request,
                            const Ref<ICancellationToken>& token = nullptr) override;
  Ref<IHttpResponse> Send(const Ref<IHttpRequest>& request, const Ref<ICancellationToken>& token = nullptr) override;
  Ref<IUri> GetUri() override { return FUri; }

  // What one send uses of the client, copied under FSettingsLock.
  struct TSettings {
    String UserAgent = u"Kestrix.HttpClient";
    THttpAuthType AuthType = THttpAuthType::None;
    String UserName, Password, ProxyUserName, ProxyPassword, ProxyUrl, ProxyBypass;
    Integer ConnectionTimeout = 0, SendTimeout = 0, ResponseTimeout = 0;
    Int64 MaxResponseSize = 0;
    bool UseHttp2 = false, EnableTLS1_3 = false, EnableCertificateRevocationCheck = false,
         AllowSelfSignedCertificates = false;
  };

 private:
  template <class T>
  T Read(T TSettings::*field);
  template <class T>
  void Write(T TSettings::*field, const T& value);
  void OpenSession();

  Ref<IUri> FUri;
  std::mutex FSettingsLock;  // guards FSettings and FUri's base part
  TSettings FSettings;
  std::recursive_mutex FRequestLock;  // held for a send; a second thread does not wait for it
  void* FSession = nullptr;           // the easy handle: its connections are reused by the next send
  void* FMulti = nullptr;             // drives FSession on the sending thread
};

}  // namespace Kestrix
