// Splits arbitrary bytes at NUL into arguments and parses them against a fixed registry (commands; unnamed,
// Boolean, valued, required and parameter-file options) under the ":" and the blank separator, with parameter
// files in a temporary folder, one of which names itself. No crash, hang or unbounded recursion, nothing
// raised, and every error is one of the parser's texts.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "Libraries/CommandLine/Kestrix.CommandLine.Options.h"
#include "Libraries/CommandLine/Kestrix.CommandLine.Utils.h"
#include "RTL/SysUtils.h"
#include "FuzzTempFolder.h"

using namespace Kestrix;
using namespace Kestrix::CommandLine;

namespace {

void WriteFuzzFile(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

// The parameter files lie in the current folder, so that short arguments name them.
bool SetUpFuzzRegistry() {
  if (chdir(FuzzTempFolder().c_str()) != 0) std::abort();
  WriteFuzzFile("self.txt", "-v\n-file:self.txt\n@self.txt\nbuild\n");
  WriteFuzzFile("a.txt", "-file:b.txt\n--count:7\n");
  WriteFuzzFile("b.txt", "-file:a.txt\nbuild\nx.proj\n");
  TOptionsRegistry::RegisterOption<bool>(u"verbose", u"v", u"More", [](bool) {});
  TOptionsRegistry::RegisterOption<Integer>(u"count", u"c", u"A number", [](Integer) {});
  TOptionsRegistry::RegisterOption<String>(u"file", String(), u"A parameter file", [](const String&) {})
      ->SetIsOptionFile(true);
  TOptionsRegistry::RegisterOption<bool>(u"self.txt", String(), u"Reads self.txt", [](bool) {})->SetIsOptionFile(true);
  TCommandDefinition build = TOptionsRegistry::RegisterCommand(u"build", u"b", u"Builds", u"", u"build PROJECT");
  build.RegisterUnNamedOption(u"project", u"The project", [](const String&) {})->SetRequired(true);
  build.RegisterOption<String>(u"config", u"o", u"Configuration", [](const String&) {})->SetRequired(true);
  build.RegisterOption<TStringDynArray>(u"define", u"d", u"Symbols", [](const TStringDynArray&) {});
  TCommandDefinition clean = TOptionsRegistry::RegisterCommand(u"clean", u"", u"Cleans", u"", u"clean", false);
  clean.RegisterOption<bool>(u"all", u"a", u"Everything", [](bool) {});
  return true;
}

bool IsParserError(const String& e) {
  static const StringView kStarts[] = {u"Unknown option : ",
                                       u"Unknown command line option : ",
                                       u"Option [",
                                       u"Parameter File [",
                                       u"Error parsing Parameter File [",
                                       u"Error setting option : ",
                                       u"Required option [",
                                       u"Required parameter <"};
  for (StringView start : kStarts)
    if (e.starts_with(start)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUpFuzzRegistry();
  (void)ready;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<String> args;
  for (size_t start = 0; start <= bytes.size();) {
    size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    args.push_back(UTF8ToString(bytes.substr(start, end - start)));
    start = end + 1;
  }
  // An argument holding a line break would split its error across lines of the error text.
  const bool oneLineErrors = bytes.find_first_of("\r\n") == std::string_view::npos;
  for (const char16_t* separator : {u":", u" "}) {
    TOptionsRegistry::SetNameValueSeparator(separator);
    try {
      Ref<ICommandLineParseResult> result = TOptionsRegistry::Parse(args);
      for (const String& error : TStringUtils::Split(result->GetErrorText(), u"\r\n"))
        if (oneLineErrors && !IsParserError(error)) std::abort();
      TOptionsRegistry::PrintUsage(result->GetCommandName(), [](const String&) {});
    } catch (...) {
      std::abort();
    }
  }
  return 0;
}
