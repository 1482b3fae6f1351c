// Runs arbitrary path text over a fixed tree holding every node kind, through Query and QuerySingle. A crash,
// hang or unbounded recursion is a finding, and so is any error but the path error and the two conversion
// errors that filters with "size" and "empty" let out.
#include <cstdint>
#include <cstdlib>

#include "Libraries/YAML/Kestrix.YAML.Classes.h"
#include "Libraries/YAML/Kestrix.YAML.Path.h"

using namespace Kestrix;

namespace {

Ref<IYAMLMapping> MakeTree() {
  Ref<IYAMLMapping> root(New<TYAMLMapping>(Ref<IYAMLValue>(), String()));
  root->AddOrSetValue(u"null", String(), String());
  root->AddOrSetValue(u"bool", true, String());
  root->AddOrSetValue(u"int", Integer(42), String());
  root->AddOrSetValue(u"float", 2.5, String());
  root->AddOrSetValue(u"name", String(u"text"), String());
  root->AddOrSetValue(u"when", 37000.5, true, String());
  Supports<IYAMLMappingPrivate>(root)->AddOrSetValue(
      u"alias", Ref<IYAMLValue>(New<TYAMLValue>(Ref<IYAMLValue>(), TYAMLValueType::vtAlias, u"anchor", String())));
  Ref<IYAMLSequence> seq = root->AddOrSetSequence(u"seq", String());
  for (Integer i = 0; i < 5; ++i) {
    Ref<IYAMLMapping> m = seq->AddMapping(String());
    m->SetObjectInt(u"price", i * 3);
    m->SetObjectString(u"name", IntToStr(i));
    Ref<IYAMLSequence> tags = m->AddOrSetSequence(u"tags", String());
    for (Integer k = 0; k < i; ++k) tags->AddValue(k, String());
  }
  Ref<IYAMLSet> set = root->AddOrSetSet(u"set", String());
  set->AddValue(String(u"a"), String());
  set->AddValue(String(u"b"), String());
  root->AddOrSetMapping(u"empty", String());
  return root;
}

bool Allowed(const Exception& e) {
  if (dynamic_cast<const EYAMLPathError*>(&e)) return true;
  return e.Message() == u"Value is not an integer" || e.Message() == u"Value is not a boolean";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Ref<IYAMLMapping> tree = MakeTree();
  if (size > 4096) return 0;
  const String path = UTF8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    Ref<IYAMLSequence> all = tree->Query(path);
    Ref<IYAMLValue> first;
    const bool found = tree->QuerySingle(path, first);
    if (found != (all->GetCount() > 0)) std::abort();
    if (found && first != all->GetItem(0)) std::abort();
  } catch (const Exception& e) {
    if (!Allowed(e)) std::abort();
  }
  return 0;
}
