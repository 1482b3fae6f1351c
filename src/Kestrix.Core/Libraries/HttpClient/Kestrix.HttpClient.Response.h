// The HTTP response: status, headers and content, in memory or written to a file while it arrives.
#pragma once

#include <memory>

#include "Libraries/HttpClient/Kestrix.HttpClient.h"

namespace Kestrix {

class TAtomicFileWriter;
class TStringList;

// The status text of an HTTP code ("Not Found"); "Unknown error." for codes without one.
String HttpResultString(Integer code);

class THttpResponse : public TInterfacedObject, public virtual IHttpResponseInternal {
 public:
  // With a file name the content goes to that file, which replaces the old one only when the content is
  // complete (FinalizeContent); a response that ends otherwise leaves the old file as it was.
  THttpResponse(Integer httpResult, const String& errorMsg, const String& headers, const String& fileName);
  ~THttpResponse() override;
  static bool IsSuccess(Integer status) { return status >= 200 && status <= 299; }

  String GetContentType() override;
  TStream* GetResponseStream() override { return FStream; }
  String GetResponse() override;
  Integer GetStatusCode() override { return FStatusCode; }
  TStrings* GetHeaders() override;
  bool GetIsStringResponse() override;
  String GetFileName() override;
  Int64 GetContentLength() override { return FStream ? FStream->Size() : 0; }
  Ref<IContentDisposition> GetContentDisposition() override { return FContentDisposition; }
  String GetErrorMessage() override;
  void SaveTo(const String& directory, const String& fileName = {}) override;

  void SetContent(TStream* stream) override;
  void SetHeaders(const String& headers) override;
  void SetStatusCode(Integer value) override { FStatusCode = value; }
  void SetMaxResponseSize(Int64 value) override { FMaxResponseSize = value; }
  void WriteBuffer(const void* buffer, Int64 count) override;
  void FinalizeContent() override;

 private:
  std::unique_ptr<TStringList> FHeaders;
  TStream* FStream = nullptr;  // FMemory's, or the file writer's while a download runs
  std::unique_ptr<TMemoryStream> FMemory;
  std::unique_ptr<TAtomicFileWriter> FFile;
  String FSaveAsFile;
  Integer FStatusCode = 0;
  String FFileName;
  String FErrorMessage;
  Ref<IContentDisposition> FContentDisposition;
  Int64 FMaxResponseSize = 0;
  Int64 FTotalBytesReceived = 0;
};

}  // namespace Kestrix
