// Reads arbitrary bytes as a text project, with or without a byte-order mark (the first byte picks none, UTF-8
// or UTF-16LE). Nothing may crash, hang or recurse without bound; a failed load raises an Exception. Whatever
// loads is written, and that text must read back and write again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Serialization/Kestrix.Core.Serialization.DSL.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"

using namespace Kestrix;

namespace {

Ref<IZCProject> Read(const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  stream.SetPosition(0);
  Ref<IZCProject> project;
  TDSLReaderFactory::CreateReader()->LoadFromStream(stream, project);
  return project;
}

std::string Write(const Ref<IZCProject>& project) {
  TMemoryStream stream;
  TDSLWriterFactory::CreateWriter()->WriteToStream(project, stream, TEncoding::UTF8());
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string marks[] = {std::string(), "\xEF\xBB\xBF", "\xFF\xFE"};
  const std::string input = marks[data[0] % 3] + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  Ref<IZCProject> project;
  try {
    project = Read(input);
  } catch (const Exception&) {
    return 0;  // a grammar error or an object that refused its values
  }
  if (!project) return 0;
  try {
    const std::string first = Write(project);
    const std::string second = Write(Read(first));
    if (first != second) std::abort();
  } catch (const Exception&) {
    std::abort();  // what was read must write and read back
  }
  return 0;
}
