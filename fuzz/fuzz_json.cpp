// Reads arbitrary bytes in JSON mode beside nlohmann::json: what it accepts we accept with the same tree
// (the last duplicate key winning), and what we write it reads back equal.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "Libraries/YAML/Kestrix.YAML.Classes.h"
#include "Libraries/YAML/Kestrix.YAML.Lexer.h"
#include "Libraries/YAML/Kestrix.YAML.h"
#include "RTL/Classes.h"

using namespace Kestrix;

namespace {
// Follows the type nlohmann gave each value and asks v for the matching kind, descending into
// arrays and objects together. The first mismatch returns false through all levels.
bool JSONFuzzSame(const nlohmann::json& j, IYAMLValue& v) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return v.IsNull();
    case nlohmann::json::value_t::boolean:
      return v.IsBoolean() && v.AsBoolean() == j.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      if (!v.IsInteger()) return false;
      // The text is compared first, so an unsigned number above the int64_t range can match
      // without conversion. The value comparison covers spellings that dump() changes: nlohmann
      // writes -0 as 0.
      return ToUTF8(v.GetRawValue()) == j.dump() || (j.is_number_integer() && v.AsInteger() == j.get<int64_t>());
    case nlohmann::json::value_t::number_float: {
      if (!v.IsFloat() && !v.IsInteger()) return false;
      if (v.IsInteger()) return true;  // digits beyond 64 bits, which nlohmann reads as a float
      double d = 0;
      try {
        d = v.AsFloat();
      } catch (const Exception&) {
        // For example, nlohmann reads 1e-400 as 0, so a conversion that throws counts as agreement
        // there, but not for an ordinary value such as 1.5.
        return std::isinf(j.get<double>()) || j.get<double>() == 0;  // beyond the double range
      }
      return d == j.get<double>() || (std::isinf(d) && std::isinf(j.get<double>()));
    }
    case nlohmann::json::value_t::string:
      return v.IsString() && ToUTF8(v.GetRawValue()) == j.get<std::string>();
    case nlohmann::json::value_t::array: {
      if (!v.IsSequence()) return false;
      auto& s = dynamic_cast<TYAMLSequence&>(v);
      // Must come before the loop: indexing a const nlohmann array past its end is undefined.
      if (static_cast<size_t>(s.GetCount()) != j.size()) return false;
      for (Integer i = 0; i < s.GetCount(); ++i)
        if (!JSONFuzzSame(j[static_cast<size_t>(i)], *static_cast<IYAMLValue*>(s.ItemAt(i)))) return false;
      return true;
    }
    case nlohmann::json::value_t::object: {
      if (!v.IsMapping()) return false;
      auto& m = dynamic_cast<TYAMLMapping&>(v);
      // For {"a":1,"a":2} nlohmann holds one member, so a mapping that kept both entries fails
      // here.
      if (static_cast<size_t>(m.GetCount()) != j.size()) return false;
      for (Integer i = 0; i < m.GetCount(); ++i) {
        // Looked up by key because nlohmann sorts its members, so positions need not agree.
        auto it = j.find(ToUTF8(m.KeyAt(i)));
        if (it == j.end() || !JSONFuzzSame(*it, *static_cast<IYAMLValue*>(m.ValueAt(i)))) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// A scalar counts 0 and an empty array 1; for [[1]] the inner array gives 1 and the outer 2.
int JSONFuzzDepth(const nlohmann::json& j) {
  int d = 0;
  if (j.is_structured())
    for (const auto& c : j) d = std::max(d, JSONFuzzDepth(c));
  return j.is_structured() ? d + 1 : 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  nlohmann::json reference = nlohmann::json::parse(bytes, nullptr, false);
  // The depth limit bounds the recursion of JSONFuzzSame. Input that nlohmann rejects ends here,
  // so our acceptance of it goes unchecked.
  if (reference.is_discarded() || JSONFuzzDepth(reference) > 1000) return 0;
  // Both sides read UTF-8; texts that are not valid UTF-8 are left to the other target.
  Ref<IYAMLParserOptions> options = TYAML::CreateParserOptions();
  options->SetJSONMode(true);
  Ref<IYAMLDocument> doc;
  try {
    doc = TYAML::LoadFromString(FromUTF8(bytes), options);
  } catch (const EYAMLParseException&) {
    std::abort();
  }
  // Compared before writing, so a later mismatch points to the writer or to reading its output
  // back.
  if (!JSONFuzzSame(reference, *doc->GetRoot())) std::abort();
  for (bool pretty : {false, true}) {
    Ref<IYAMLEmitOptions> emit = TYAML::CreateWriterOptions();
    emit->SetPrettyPrint(pretty);
    const std::string written = ToUTF8(TYAML::WriteToJSONString(doc->GetRoot(), emit));
    nlohmann::json back = nlohmann::json::parse(written, nullptr, false);
    if (back.is_discarded() || !JSONFuzzSame(back, *doc->GetRoot())) std::abort();
  }
  return 0;
}
