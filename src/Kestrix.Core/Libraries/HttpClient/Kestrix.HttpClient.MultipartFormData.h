// multipart/form-data bodies for uploads, and the map from file-name extensions to content types.
#pragma once

#include <memory>
#include <unordered_map>

#include "RTL/Classes.h"

namespace Kestrix {

struct IMultipartFormDataGenerator : virtual IInterface {
  KX_INTERFACE_NOGUID(IMultipartFormDataGenerator)
  // "multipart/form-data; boundary=" and the boundary.
  virtual String GetContentType() = 0;
  virtual String GetBoundary() = 0;
  virtual void AddField(const String& name, const String& value) = 0;
  // EArgumentException "File not found: " and the path when there is no such file.
  virtual void AddFile(const String& fieldName, const String& filePath, const String& contentType = {}) = 0;
  // Copies the whole stream from its start; an empty content type is looked up from the file name.
  virtual void AddStream(const String& fieldName, TStream* stream, const String& fileName = {},
                         const String& contentType = {}) = 0;
  // Closes the body and hands it over at its start; the generator is spent then.
  virtual std::unique_ptr<TMemoryStream> Generate() = 0;
};

class TMultipartFormData : public TInterfacedObject, public virtual IMultipartFormDataGenerator {
 public:
  TMultipartFormData();
  String GetContentType() override { return u"multipart/form-data; boundary=" + FBoundary; }
  String GetBoundary() override { return FBoundary; }
  void AddField(const String& name, const String& value) override;
  void AddFile(const String& fieldName, const String& filePath, const String& contentType = {}) override;
  void AddStream(const String& fieldName, TStream* stream, const String& fileName = {},
                 const String& contentType = {}) override;
  std::unique_ptr<TMemoryStream> Generate() override;

  // The content type for a file name's extension (any case); "application/octet-stream" when unknown.
  static String GetContentTypeForFileName(const String& fileName);

 private:
  TMemoryStream& Body();
  void WriteText(const String& text);
  std::unique_ptr<TMemoryStream> FDataStream;
  String FBoundary;
};

class TMultipartFormDataFactory {
 public:
  TMultipartFormDataFactory() = delete;
  static Ref<IMultipartFormDataGenerator> Create();
};

using TMimeTypeMap = std::unordered_map<String, String>;
// The built-in rows, then what the registry store's class root registers. Built once by the first lookup; a
// fresh build for tests of the registry steps.
TMimeTypeMap BuildMimeTypeMap();

}  // namespace Kestrix
