/*
 * Builds one HTTP request from a client and an address, and turns its parameters and files into a
 * body when one is asked for. Both constructors end in Init, which copies the query parameters and
 * the client's time-outs. The With… methods then fill the lists or the content and return the same
 * request for chaining. GetBody chooses the body's form from that state and may set Content-Type
 * on the way, so a sender has to call it before reading the headers.
 */
#include "Libraries/HttpClient/Kestrix.HttpClient.Request.h"

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Libraries/HttpClient/Kestrix.HttpClient.MultipartFormData.h"
#include "Libraries/Uri/Kestrix.URI.h"
#include "RTL/Encoding.h"

namespace Kestrix {

// The name follows from the code page. A number not listed is put behind "windows-", so 1251 gives
// "windows-1251".
String EncodingCharSetName(const TEncoding& encoding) {
  switch (encoding.CodePage()) {
    case 65001: return u"utf-8";
    case 1200: return u"utf-16";
    case 1201: return u"utf-16BE";
    case 20127: return u"us-ascii";
    case 28591: return u"iso-8859-1";
    default: return u"windows-" + IntToStr(encoding.CodePage());
  }
}

TRequest::TRequest(const Ref<IHttpClientInternal>& client, const Ref<IUri>& uri) : FURI(uri) {
  if (!client) throw Exception(u"Client does not implement interface!");
  Init(*client);
}

namespace {

// Runs in the constructor's initializer list, so a bad client or address throws before the request
// exists. An empty base makes the resource the whole address. Otherwise "base/" with "/a" loses a
// slash and "base" with "a" gains one, both giving "base/a".
Ref<IUri> ResourceUri(const Ref<IInterface>& client, const String& resource) {
  Ref<IHttpClientInternal> internal = Supports<IHttpClientInternal>(client);
  if (!internal) throw Exception(u"Client does not implement interface!");
  String base = internal->GetBaseUri();
  String address;
  if (base.empty()) {
    address = resource;
  } else {
    const bool baseSlash = base.back() == u'/';
    const bool resourceSlash = !resource.empty() && resource[0] == u'/';
    if (baseSlash && resourceSlash)
      base.pop_back();
    else if (!baseSlash && !resourceSlash)
      base += u'/';
    address = base + resource;
  }
  Ref<IUri> uri;
  String error;
  if (!TUriFactory::TryParseWithError(address, true, uri, error))
    throw EArgumentException(u"Invalid Uri : " + error);
  return uri;
}

}  // namespace

TRequest::TRequest(const Ref<IInterface>& client, const String& resource) : FURI(ResourceUri(client, resource)) {
  // The result can be dereferenced because ResourceUri has already thrown for a client without
  // this interface.
  Init(*Supports<IHttpClientInternal>(client));
}

// Needs FURI set, which the initializer lists see to. The time-outs are copied, so a later change
// on the client does not reach this request.
void TRequest::Init(IHttpClientInternal& client) {
  FHeaders = std::make_unique<TStringList>();
  FRequestParams = std::make_unique<TStringList>();
  FFiles = std::make_unique<TStringList>();
  FUrlSegments = std::make_unique<TStringList>();
  for (const TQueryParam& p : FURI->GetQueryParams()) FRequestParams->SetValue(p.Name, p.Value);
  FConnectionTimeout = client.GetConnectionTimeout();
  FSendTimeout = client.GetSendTimeout();
  FResponseTimeout = client.GetResponseTimeout();
}

// Frees an owned body; a borrowed one stays with the caller.
TRequest::~TRequest() { SetContent(nullptr, false); }

TStrings* TRequest::GetHeaders() { return FHeaders.get(); }
TStrings* TRequest::GetParameters() { return FRequestParams.get(); }
TStrings* TRequest::GetUrlSegments() { return FUrlSegments.get(); }

String TRequest::HeaderValue(const String& name) { return FHeaders->Values(name); }
void TRequest::SetHeader(const String& name, const String& value) { FHeaders->SetValue(name, value); }

String TRequest::GetResource() { return u"/" + FURI->GetPath(); }
void TRequest::SetResource(const String& value) { FURI->SetPath(value); }

void TRequest::SetContent(TStream* content, bool owns) {
  // Setting the same stream again must not free it, or FContent would point at a dead object.
  if (FOwnsContent && FContent && FContent != content) FContent->Free();
  FContent = content;
  FOwnsContent = owns;
}

// The first match wins: no body for GET, then content already set, then multipart, then
// URL-encoded parameters. A built body is kept as content and later calls just rewind it, so
// parameters and files must be complete before the first call.
TStream* TRequest::GetBody() {
  if (FHttpMethod == THttpMethod::GET) return nullptr;
  if (FContent) {
    FContent->SetPosition(0);
    return FContent;
  }
  if (FFiles->Count() > 0 || FForceFormData) {
    Ref<IMultipartFormDataGenerator> form = TMultipartFormDataFactory::Create();
    for (Integer i = 0; i < FRequestParams->Count(); ++i)
      form->AddField(FRequestParams->Names(i), FRequestParams->ValueFromIndex(i));
    for (Integer i = 0; i < FFiles->Count(); ++i) {
      // For "doc,a.txt=text/plain" comma is 3 and eq is 9: the field is "doc", the path the 5
      // characters from 4, and the type starts at 10.
      const String& entry = (*FFiles)[i];
      const size_t comma = entry.find(u',');
      const size_t eq = entry.find(u'=', comma);
      form->AddFile(entry.substr(0, comma), entry.substr(comma + 1, eq - comma - 1), entry.substr(eq + 1));
    }
    // Generate's stream passes to the request, which frees it when the content is replaced or the
    // request ends.
    SetContent(form->Generate().release(), true);
    SetHeader(u"Content-Type", form->GetContentType());
    return FContent;
  }
  if (FRequestParams->Count() == 0) return nullptr;
  // Makes GetCharSet answer "utf-8", in step with the UTF-8 bytes written below.
  FEncoding = TEncoding::UTF8();
  SetHeader(u"Content-Type", u"application/x-www-form-urlencoded");
  String text;
  // Parameters a=1 and b=2 give "a=1&b=2".
  for (Integer i = 0; i < FRequestParams->Count(); ++i) {
    if (i > 0) text += u'&';
    text += UrlEncode(FRequestParams->Names(i)) + u"=" + UrlEncode(FRequestParams->ValueFromIndex(i));
  }
  auto body = std::make_unique<TMemoryStream>();
  const std::string bytes = StringToUTF8(text);
  body->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  body->SetPosition(0);
  SetContent(body.release(), true);
  return FContent;
}

// Asking for the length builds the body if need be and leaves it rewound.
Int64 TRequest::GetContentLength() {
  TStream* body = GetBody();
  return body ? body->Size() : 0;
}

String TRequest::GetCharSet() { return FEncoding ? EncodingCharSetName(*FEncoding) : String(); }

Ref<IHttpRequest> TRequest::WithAccept(const String& value) {
  SetAccept(value);
  return Self();
}
Ref<IHttpRequest> TRequest::WithAcceptEncoding(const String& value) {
  SetAcceptEncoding(value);
  return Self();
}
Ref<IHttpRequest> TRequest::WithAcceptCharSet(const String& value) {
  SetAcceptCharSet(value);
  return Self();
}
Ref<IHttpRequest> TRequest::WithAcceptLanguage(const String& value) {
  SetAcceptLanguage(value);
  return Self();
}
Ref<IHttpRequest> TRequest::WithContentType(const String& value, const String& charSet) {
  SetContentType(charSet.empty() ? value : value + u"; charset=" + charSet);
  return Self();
}
Ref<IHttpRequest> TRequest::WithHeader(const String& name, const String& value) {
  SetHeader(name, value);
  return Self();
}

// Without an encoding the text goes out as UTF-8. Content-Type is left to the caller; only the
// charset is known from here.
Ref<IHttpRequest> TRequest::WithBody(const String& body, TEncoding* encoding) {
  SetContent(nullptr, false);
  FEncoding = encoding ? encoding : TEncoding::UTF8();
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(FEncoding->GetBytes(body));
  stream->SetPosition(0);
  SetContent(stream.release(), true);
  return Self();
}

// With takeOwnership false the caller must keep the stream alive while the request can still read
// it. A null encoding means GetCharSet stays empty.
Ref<IHttpRequest> TRequest::WithBody(TStream* body, bool takeOwnership, TEncoding* encoding) {
  SetContent(body, takeOwnership);
  FEncoding = encoding;
  return Self();
}

Ref<IHttpRequest> TRequest::AddUrlSegement(const String& name, const String& value) {
  FUrlSegments->SetValue(name, value);
  return Self();
}
Ref<IHttpRequest> TRequest::WithParameter(const String& name, const String& value) {
  FRequestParams->SetValue(name, value);
  return Self();
}

// The file is not opened here but when GetBody builds the form, so a wrong path shows up only
// then. An empty field name is replaced by the file's own name.
Ref<IHttpRequest> TRequest::WithFile(const String& filePath, const String& fieldName, const String& contentType) {
  const String field = fieldName.empty() ? TPathUtils::ExtractFileName(filePath) : fieldName;
  FFiles->Add(field + u"," + filePath + u"=" + contentType);
  return Self();
}

Ref<IHttpRequest> TRequest::WillSaveAsFile(const String& fileName) {
  FSaveAsFile = fileName;
  return Self();
}
Ref<IHttpRequest> TRequest::WillFollowRedirects() {
  FFollowRedirects = true;
  return Self();
}
Ref<IHttpRequest> TRequest::WillNotFollowRedirects() {
  FFollowRedirects = false;
  return Self();
}
Ref<IHttpRequest> TRequest::ForceFormData(bool value) {
  FForceFormData = value;
  return Self();
}

}  // namespace Kestrix
