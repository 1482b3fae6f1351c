// The fluent HTTP request: method, address, headers, parameters, URL segments, body or files, settings.
#pragma once

#include <memory>

#include "Libraries/HttpClient/Kestrix.HttpClient.h"

namespace Kestrix {

class TStringList;

// Setters and With… methods change this one object in place, not a copy, so a request that is kept
// and sent again carries all earlier settings. The body is put together on demand from the
// parameters and files.
class TRequest : public TInterfacedObject, public virtual IHttpRequest {
 public:
  // The URI's query parameters become the request's parameters.
  TRequest(const Ref<IHttpClientInternal>& client, const Ref<IUri>& uri);
  // The resource joined to the client's base address with one "/"; Exception "Client does not implement
  // interface!" for a client without IHttpClientInternal, EArgumentException "Invalid Uri : …" for a bad address.
  TRequest(const Ref<IInterface>& client, const String& resource);
  // Defined in the .cpp, where TStringList is a complete type, as the unique_ptr members need for
  // deletion.
  ~TRequest() override;

  TStrings* GetHeaders() override;
  TStrings* GetParameters() override;
  TStrings* GetUrlSegments() override;
  // Read from the header list, so it also shows the type GetBody sets for a form.
  String GetContentType() override { return HeaderValue(u"Content-Type"); }
  String GetAccept() override { return HeaderValue(u"Accept"); }
  String GetAcceptCharSet() override { return HeaderValue(u"Accept-Charset"); }
  String GetAcceptEncoding() override { return HeaderValue(u"Accept-Encoding"); }
  String GetAcceptLanguage() override { return HeaderValue(u"Accept-Language"); }
  bool GetFollowRedirects() override { return FFollowRedirects; }
  bool GetAllowHttpDowngrade() override { return FAllowHttpDowngrade; }
  THttpMethod GetHttpMethod() override { return FHttpMethod; }
  // When not empty, the response content is written to this file instead of memory.
  String GetSaveAsFile() override { return FSaveAsFile; }
  String GetResource() override;
  // The time-outs are in milliseconds; a negative one is refused when the request is sent.
  Integer GetConnectionTimeout() override { return FConnectionTimeout; }
  Integer GetSendTimeout() override { return FSendTimeout; }
  Integer GetResponseTimeout() override { return FResponseTimeout; }
  void SetAccept(const String& value) override { SetHeader(u"Accept", value); }
  void SetAcceptCharSet(const String& value) override { SetHeader(u"Accept-Charset", value); }
  void SetAcceptEncoding(const String& value) override { SetHeader(u"Accept-Encoding", value); }
  void SetAcceptLanguage(const String& value) override { SetHeader(u"Accept-Language", value); }
  void SetContentType(const String& value) override { SetHeader(u"Content-Type", value); }
  void SetFollowRedirects(bool value) override { FFollowRedirects = value; }
  void SetAllowHttpDowngrade(bool value) override { FAllowHttpDowngrade = value; }
  void SetHttpMethod(THttpMethod value) override { FHttpMethod = value; }
  void SetSaveAsFile(const String& value) override { FSaveAsFile = value; }
  void SetResource(const String& value) override;
  void SetConnectionTimeout(Integer value) override { FConnectionTimeout = value; }
  void SetSendTimeout(Integer value) override { FSendTimeout = value; }
  void SetResponseTimeout(Integer value) override { FResponseTimeout = value; }
  // Not a plain getter: it goes through GetBody and can build the body and set Content-Type.
  Int64 GetContentLength() override;
  TStream* GetBody() override;
  // Empty when no encoding is known; the sender then adds no charset to Content-Type.
  String GetCharSet() override;
  Ref<IHttpRequest> WithAccept(const String& value) override;
  Ref<IHttpRequest> WithAcceptEncoding(const String& value) override;
  Ref<IHttpRequest> WithAcceptCharSet(const String& value) override;
  Ref<IHttpRequest> WithAcceptLanguage(const String& value) override;
  Ref<IHttpRequest> WithContentType(const String& value, const String& charSet = {}) override;
  Ref<IHttpRequest> WithHeader(const String& name, const String& value) override;
  Ref<IHttpRequest> WithBody(const String& body, TEncoding* encoding = nullptr) override;
  Ref<IHttpRequest> WithBody(TStream* body, bool takeOwnership, TEncoding* encoding = nullptr) override;
  Ref<IHttpRequest> AddUrlSegement(const String& name, const String& value) override;
  Ref<IHttpRequest> WithParameter(const String& name, const String& value) override;
  Ref<IHttpRequest> WithFile(const String& filePath, const String& fieldName = {},
                             const String& contentType = {}) override;
  Ref<IHttpRequest> WillSaveAsFile(const String& fileName) override;
  Ref<IHttpRequest> WillFollowRedirects() override;
  Ref<IHttpRequest> WillNotFollowRedirects() override;
  // Sends the parameters as multipart/form-data even when no file was added.
  Ref<IHttpRequest> ForceFormData(bool value = true) override;

 private:
  // The part both constructors share; FURI must be set before it runs.
  void Init(IHttpClientInternal& client);
  String HeaderValue(const String& name);
  void SetHeader(const String& name, const String& value);
  // Replaces the content and frees the old stream if it was owned.
  void SetContent(TStream* content, bool owns);
  Ref<IHttpRequest> Self() { return Ref<IHttpRequest>(this); }

  // While this is GET, GetBody returns null whatever content was set.
  THttpMethod FHttpMethod = THttpMethod::GET;
  std::unique_ptr<TStringList> FHeaders;
  std::unique_ptr<TStringList> FRequestParams;
  std::unique_ptr<TStringList> FFiles;  // "field,path=content type"
  std::unique_ptr<TStringList> FUrlSegments;
  // Owned or borrowed, as FOwnsContent says; the two change together in SetContent.
  TStream* FContent = nullptr;
  bool FOwnsContent = false;
  String FSaveAsFile;
  // Used but not freed here, so it must outlive the request.
  TEncoding* FEncoding = nullptr;
  bool FForceFormData = false;
  // On by default; a caller who wants to see the 3xx response itself has to turn it off.
  bool FFollowRedirects = true;
  // Matters only when redirects are followed from an https address: false keeps them from leading
  // to http.
  bool FAllowHttpDowngrade = false;
  // The zeros here last only until Init copies the client's three values.
  Integer FConnectionTimeout = 0;
  Integer FSendTimeout = 0;
  Integer FResponseTimeout = 0;
  // Gives Init the query parameters and GetResource the path.
  Ref<IUri> FURI;
};

// The IANA name of an encoding ("utf-8", "utf-16", "windows-1252" …).
String EncodingCharSetName(const TEncoding& encoding);

}  // namespace Kestrix
