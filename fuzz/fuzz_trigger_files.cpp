// Feeds arbitrary bytes to the trigger-files list as its trigger file, then reads every entry the way scripts
// and the iterator do. Any crash, hang or leak is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Core/Kestrix.Core.TriggerFiles.h"

#include "FuzzInputFile.h"

using namespace Kestrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& file = WriteFuzzInputFile("fuzz_trigger_files", data, size);
  Ref<TZCTriggerFiles> list = Make<TZCTriggerFiles>();
  list->LoadFromFile(FromUTF8(file));
  for (Integer i = 0; i < list->GetCount(); ++i)
    if (Ref<IZCTriggerFileInfo> item = list->GetItem(i)) (void)item->ToXMLString();
  (void)list->ToString();
  (void)list->GetTriggerName();
  return 0;
}
