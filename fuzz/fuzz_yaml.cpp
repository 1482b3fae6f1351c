// Loads arbitrary bytes as YAML documents; the first byte picks the duplicate-key behaviour. Nothing may
// crash or hang; failures are parse errors ending in their place, or the value model's tag conversions.
// What loads must read back from the YAML writer as the same tree.
#include <cstdint>
#include <cstdlib>
#include <regex>

#include "Kestrix.Core/Libraries/YAML/YAMLTreeText.h"
#include "Libraries/YAML/Kestrix.YAML.Lexer.h"
#include "Libraries/YAML/Kestrix.YAML.h"
#include "RTL/Classes.h"

using namespace Kestrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Ref<IYAMLParserOptions> options = TYAML::CreateParserOptions();
  if (data[0] & 1) options->SetDuplicateKeyBehavior(TYAMLDuplicateKeyBehavior::dkError);
  TMemoryStream stream;
  stream.WriteBuffer(data + 1, static_cast<Int64>(size - 1));
  stream.SetPosition(0);
  TYAMLDocumentArray docs;
  try {
    docs = TYAML::LoadAllFromStream(&stream, options);
  } catch (const EYAMLParseException& e) {
    static const std::regex place(".* at line -?[0-9]+, column -?[0-9]+$");
    if (!std::regex_match(ToUTF8(e.Message()), place)) std::abort();
    return 0;
  } catch (const Exception& e) {
    // The value model's tag conversions pass through.
    if (ToUTF8(e.Message()).find(" tag") == std::string::npos) std::abort();
    return 0;
  }
  for (auto& doc : docs) {
    String text;
    try {
      text = TYAML::WriteToString(doc->GetRoot());
    } catch (const Exception& e) {
      // Only the alias budget may refuse a tree the parser built.
      if (ToUTF8(e.Message()).find("Aliases expand") == std::string::npos) std::abort();
      continue;
    }
    auto back = TYAML::LoadFromString(text, options);
    if (Testing::YAMLTreeText(*back->GetRoot()) != Testing::YAMLTreeText(*doc->GetRoot())) std::abort();
  }
  return 0;
}
