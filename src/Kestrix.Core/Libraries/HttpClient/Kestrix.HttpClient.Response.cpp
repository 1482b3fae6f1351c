/*
 * Collects what a transfer brings back and gives it out as text, stream or file. The constructor
 * chooses between a memory stream and an atomic file writer, and FStream points at the one in use.
 * While the transfer runs, WriteBuffer appends each block; afterwards SetHeaders parses the head
 * and FinalizeContent completes the content. SaveTo refuses a file download until that last step
 * has run, and GetResponse reads from memory content alone.
 */
#include "Libraries/HttpClient/Kestrix.HttpClient.Response.h"

#include <filesystem>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Libraries/HttpClient/Kestrix.HttpClient.Headers.h"
#include "RTL/AtomicFile.h"
#include "RTL/Encoding.h"

namespace Kestrix {

// Fixed texts by number; the reason phrase the server sent plays no part.
String HttpResultString(Integer code) {
  switch (code) {
    case 100: return u"Continue";
    case 101: return u"Switching Protocols";
    case 200: return u"OK";
    case 201: return u"Created";
    case 202: return u"Accepted";
    case 203: return u"Non-Authoritative Information";
    case 204: return u"No Content";
    case 205: return u"Reset Content";
    case 206: return u"Partial Content";
    case 300: return u"Multiple Choices";
    case 301: return u"Moved Permanently";
    case 302: return u"Moved Temporarily";
    case 303: return u"See Other";
    case 304: return u"Not Modified";
    case 305: return u"Use Proxy";
    case 400: return u"Bad Request";
    case 401: return u"Unauthorized";
    case 402: return u"Payment Required";
    case 403: return u"Forbidden";
    case 404: return u"Not Found";
    case 405: return u"Method Not Allowed";
    case 406: return u"Not Acceptable";
    case 407: return u"Proxy Authentication Required";
    case 408: return u"Request Time-out";
    case 409: return u"Conflict";
    case 410: return u"Gone";
    case 411: return u"Length Required";
    case 412: return u"Precondition Failed";
    case 413: return u"Request Entity Too Large";
    case 414: return u"Request-URI Too Large";
    case 415: return u"Unsupported Media Type";
    case 416: return u"Range Not Satisfiaable";
    case 417: return u"Expectation Failed";
    case 418: return u"I'm a teapot";
    case 422: return u"Unprocessable Entity";
    case 425: return u"Too Early";
    case 426: return u"Upgrade Required";
    case 429: return u"Too Many Requests";
    case 431: return u"Request Header Fields Too Large";
    case 451: return u"Unavailable for Legal Reasons";
    case 500: return u"Internal Server Error";
    case 501: return u"Not Implemented";
    case 502: return u"Bad Gateway";
    case 503: return u"Service Unavailable";
    case 504: return u"Gateway Time-out";
    case 505: return u"HTTP Version not supported";
    case 506: return u"Variant Also Negotiates";
    case 507: return u"Insuffcient Storage";
    case 508: return u"Loop Detected";
    case 510: return u"Not Extended";
    case 511: return u"Network Authentication Required";
    default: return u"Unknown error.";
  }
}

namespace {

// A file name without a folder gives an empty string here, and there is nothing to create. A
// folder that exists already is no error.
void ForceFolder(const String& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(ToUTF8(folder), ec);
  if (ec) throw EInOutError(u"Cannot create folder " + folder + u": " + FromUTF8(ec.message()));
}

// Lines at LF, each without a CR before it.
template <class F>
void ForEachLine(StringView text, F&& f) {
  // In "A: 1\r\nB: 2" the first LF is at 5, so the line is cut to "A: 1" and start becomes 6. The
  // last line has no LF and ends at the text's size, 10; start is then 11 and the loop stops.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == StringView::npos) end = text.size();
    StringView line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    f(line);
    start = end + 1;
  }
}

}  // namespace

// Lines with a colon are stored as "name=value", the form Values looks up; other non-blank lines
// are kept whole. Content-Disposition is not parsed here but in SetHeaders.
THttpResponse::THttpResponse(Integer httpResult, const String& errorMsg, const String& headers,
                             const String& fileName)
    : FHeaders(std::make_unique<TStringList>()), FSaveAsFile(fileName), FStatusCode(httpResult),
      FFileName(fileName), FErrorMessage(errorMsg) {
  ForEachLine(headers, [&](StringView line) {
    const size_t colon = line.find(u':');
    if (colon == StringView::npos) {
      if (!Trim(line).empty()) FHeaders->Add(Trim(line));
      return;
    }
    // Split at the first colon only: "Location: a:1" is stored as "Location=a:1".
    FHeaders->Add(Trim(line.substr(0, colon)) + u"=" + Trim(line.substr(colon + 1)));
  });
  if (!fileName.empty()) {
    // The folder must exist before the writer is created for a file in it.
    ForceFolder(TPathUtils::ExtractFilePath(fileName));
    FFile = std::make_unique<TAtomicFileWriter>(fileName);
    // A borrowed pointer into the writer, valid only as long as FFile is.
    FStream = &FFile->Stream();
  } else {
    FMemory = std::make_unique<TMemoryStream>();
    FStream = FMemory.get();
  }
}

// Defined here because the header only forward-declares the list and writer types that the
// unique_ptr members delete.
THttpResponse::~THttpResponse() = default;

TStrings* THttpResponse::GetHeaders() { return FHeaders.get(); }

String THttpResponse::GetContentType() { return FHeaders->Values(u"Content-Type"); }

// Content counts as text unless a Content-Disposition header names a file.
bool THttpResponse::GetIsStringResponse() {
  return !FContentDisposition || FContentDisposition->GetFileName().empty();
}

// The name given at construction wins. Otherwise the header's name is remembered on first use.
String THttpResponse::GetFileName() {
  if (FFileName.empty() && FContentDisposition) FFileName = FContentDisposition->GetFileName();
  return FFileName;
}

String THttpResponse::GetResponse() {
  if (!FStream || !GetIsStringResponse()) return {};
  // A download still being written has no readable content yet.
  if (!FMemory) return {};
  // Reads the buffer directly, so the stream's position stays where the caller left it.
  return TEncoding::UTF8()->GetString(FMemory->Memory(), static_cast<size_t>(FMemory->Size()));
}

// A message given at construction wins. Without one, status 404 yields "Not Found" and a 2xx
// status yields an empty string.
String THttpResponse::GetErrorMessage() {
  if (FErrorMessage.empty() && !IsSuccess(FStatusCode)) return HttpResultString(FStatusCode);
  return FErrorMessage;
}

// An explicit name wins over the one from Content-Disposition, which first goes through
// SafeDispositionFileName. With neither, nothing is created on disk.
void THttpResponse::SaveTo(const String& directory, const String& fileName) {
  String name = fileName;
  if (name.empty() && FContentDisposition) name = SafeDispositionFileName(FContentDisposition->GetFileName());
  if (name.empty())
    throw EArgumentException(
        u"Filename parameter is empty and content-disposition header did not provide a filename");
  // FFile exists until FinalizeContent has committed the download.
  if (FFile) throw EInvalidOperation(u"The download is not complete");
  ForceFolder(directory);
  String target = directory;
  if (!target.empty() && target.back() != u'/' && target.back() != u'\\') target += u'/';
  target += name;
  // The target is replaced only by Commit, so a copy that throws halfway leaves an existing file
  // as it was.
  TAtomicFileWriter writer(target);
  if (FMemory) {
    writer.Write(FMemory->Memory(), static_cast<size_t>(FMemory->Size()));
  } else if (!FSaveAsFile.empty()) {
    // A finished download: its content is the completed file.
    TFileStream done(FSaveAsFile, fmOpenRead | fmShareDenyWrite);
    writer.Stream().CopyFrom(&done, 0);
  }
  writer.Commit();
}

// Appends to what is already there, then rewinds for reading. It does nothing once a file download
// is finalized, as FStream is null then.
void THttpResponse::SetContent(TStream* stream) {
  if (!stream || !FStream) return;
  FStream->Seek(0, soEnd);
  FStream->CopyFrom(stream, 0);
  FStream->SetPosition(0);
}

// Adds to the headers already held. Request lines are dropped by their method, and a status line
// such as "HTTP/1.1 200 OK" because it has no colon.
void THttpResponse::SetHeaders(const String& headers) {
  static constexpr const char16_t* kMethods[] = {u"GET", u"POST", u"PUT", u"PATCH", u"DELETE"};
  ForEachLine(headers, [&](StringView line) {
    for (const char16_t* method : kMethods)
      if (StartsText(method, line)) return;
    const size_t colon = line.find(u':');
    if (colon == StringView::npos) return;
    FHeaders->Add(Trim(line.substr(0, colon)) + u"=" + Trim(line.substr(colon + 1)));
  });
  // Looked up after all lines are in, so the header's place in the head does not matter.
  if (FHeaders->IndexOfName(u"Content-Disposition") >= 0)
    FContentDisposition = Make<TContentDisposition>(FHeaders->Values(u"Content-Disposition"));
}

void THttpResponse::WriteBuffer(const void* buffer, Int64 count) {
  if (!FStream) return;
  // Checked before writing, so the block that would cross the limit is not stored: with a limit of
  // 100 and 90 received, a block of 20 throws. A limit of 0 means none.
  if (FMaxResponseSize > 0 && FTotalBytesReceived + count > FMaxResponseSize)
    throw EHttpClientException(u"Response size exceeds maximum allowed size", 122);
  FStream->Seek(0, soEnd);
  FStream->WriteBuffer(buffer, count);
  FTotalBytesReceived += count;
}

// Must run once after the last block. Without it a file download is never committed and SaveTo
// keeps refusing.
void THttpResponse::FinalizeContent() {
  if (FFile) {
    // Cleared first because it points into the writer about to be destroyed. From here on
    // GetResponseStream returns null and GetContentLength 0 for a file download.
    FStream = nullptr;
    FFile->Commit();
    FFile.reset();
  } else if (FMemory) {
    // Writing left the position at the end; readers expect the start.
    FMemory->SetPosition(0);
  }
}

}  // namespace Kestrix
