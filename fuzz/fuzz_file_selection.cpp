// Feeds arbitrary bytes, read as UTF-16LE, to the file selection parser as one line, and as a list file with
// and without a byte-order mark: each raises the invalid-data error, or gives selections whose line form reads
// back to the same fields. No crash or hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FileSelections.h"
#include "RTL/Classes.h"
#include "RTL/SysUtils.h"
#include "FuzzTempFolder.h"

using namespace Kestrix;
using ZCForms::TFileSelection;
using ZCForms::TFileSelectionList;

namespace {

const std::string& SelectionFile() {
  static const std::string file = FuzzTempFolder() + "/list.txt";
  return file;
}

bool IsInvalidData(const Exception& e) { return e.Message().rfind(u"Invalid data, expecting 7 strings: \"", 0) == 0; }

void CheckReadsBack(TFileSelection& selection) {
  const String line = selection.AsString();
  TFileSelection back(line);
  if (back.AsString() != line || back.FPath != selection.FPath || back.FSize != selection.FSize ||
      back.FDestination != selection.FDestination || back.FIsFolder != selection.FIsFolder ||
      back.FRecurse != selection.FRecurse || back.FIsRegExpr != selection.FIsRegExpr ||
      back.FRegExprPattern != selection.FRegExprPattern)
    std::abort();
}

void CheckFile(const uint8_t* data, size_t size, bool bom) {
  FILE* f = std::fopen(SelectionFile().c_str(), "wb");
  if (!f) std::abort();
  if (bom) std::fwrite("\xFF\xFE", 1, 2, f);
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    TFileSelectionList list(FromUTF8(SelectionFile()));
    for (Integer i = 0; i < list.GetSelectionCount(); ++i) CheckReadsBack(*list.GetSelectionAtIndex(i));
  } catch (const Exception& e) {
    if (!IsInvalidData(e)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  String line;
  for (size_t i = 0; i + 1 < size; i += 2) line += static_cast<Char>(data[i] | (data[i + 1] << 8));
  try {
    TFileSelection selection(line);
    CheckReadsBack(selection);
  } catch (const Exception& e) {
    if (!IsInvalidData(e)) std::abort();
  }
  CheckFile(data, size, true);
  CheckFile(data, size, false);
  return 0;
}
