// Feeds arbitrary bytes to the NUnit result reader as a 2.x file, as a 3.x file and through the detection of
// the format. Only the reader's own failures may come out: the root-node text and a Boolean that does not
// convert. Any other exception, a crash or a result with times on a test that did not run is a finding.
#include <cstdint>
#include <cstdlib>

#include "FuzzInputFile.h"
#include "RTL/SysUtils.h"
#include "ZCNUnitUtils.h"

using namespace Kestrix;
using namespace ZCDotNetFrameWork;

namespace {

void Check(const TZCArrayOfNUnitTestResult& results) {
  for (const TZCUnitTestResult& r : results)
    if (!r.Executed && (r.Result || r.Time != 0 || r.StartTime != 0 || r.EndTime != 0)) std::abort();
}

template <class F>
void Read(F&& read) {
  try {
    Check(read());
  } catch (const EConvertError&) {
  } catch (const Exception& e) {
    if (!e.Message().starts_with(u"The root node in the NUnit file is not either")) std::abort();
  } catch (...) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String file = FromUTF8(WriteFuzzInputFile("fuzz_nunit_results", data, size, ".xml"));
  Read([&] { return TNUnitUtils::LoadNUnitResultsFile(file); });
  Read([&] { return TNUnitUtils::LoadNUnitResultsFile(TNUnitVersion::Version26, file, 0); });
  Read([&] { return TNUnitUtils::LoadNUnitResultsFile(TNUnitVersion::Version30, file, 46000.5); });
  return 0;
}
