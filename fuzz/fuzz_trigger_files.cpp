// Feeds arbitrary bytes to the trigger-files list as its trigger file, then reads every entry the way scripts
// and the iterator do. Any crash, hang or leak is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Core/Kestrix.Core.TriggerFiles.h"

using namespace Kestrix;

namespace {

std::string& FileName() {
  static std::string name = [] {
    char pattern[] = "/tmp/fuzz_trigger_files_XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(FileName().c_str()); });
    return std::string(pattern);
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(FileName(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Ref<TZCTriggerFiles> list = Make<TZCTriggerFiles>();
  list->LoadFromFile(FromUTF8(FileName()));
  for (Integer i = 0; i < list->GetCount(); ++i)
    if (Ref<IZCTriggerFileInfo> item = list->GetItem(i)) (void)item->ToXMLString();
  (void)list->ToString();
  (void)list->GetTriggerName();
  return 0;
}
