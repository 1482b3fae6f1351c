/*
 * Keeps a command's descriptive texts and its options, with unnamed and named options in separate
 * lists and a lookup table over the named ones. AddOption fills these together and Clear empties
 * them together, so the table refers to options that are also listed. The enumerations work on a
 * merged, sorted copy.
 */
#include "Libraries/CommandLine/Kestrix.CommandLine.CommandDef.h"

#include <algorithm>

#include "RTL/SysUtils.h"

namespace Kestrix::CommandLine {

TCommandDefImpl::TCommandDefImpl(const String& name, const String& alias, const String& description,
                                 const String& helpText, const String& usage, bool visible, bool isDefault)
    : FName(name),
      FAlias(alias),
      FDescription(description),
      FHelpText(helpText),
      FUsage(usage),
      FVisible(visible),
      FIsDefault(isDefault) {}

// Appends to the caller's list without clearing it, unnamed options first, each group in the order
// it was added.
void TCommandDefImpl::GetAllRegisteredOptions(std::vector<Ref<IOptionDefinition>>& list) {
  list.insert(list.end(), FUnnamedOptions.begin(), FUnnamedOptions.end());
  list.insert(list.end(), FRegisteredOptions.begin(), FRegisteredOptions.end());
}

// Unnamed options get no lookup entry, so TryGetOption and HasOption do not find them.
void TCommandDefImpl::AddOption(const Ref<IOptionDefinition>& option) {
  if (option->GetIsUnnamed()) {
    FUnnamedOptions.push_back(option);
    return;
  }
  FRegisteredOptions.push_back(option);
  // Keys are lower-cased here and in the searches, which makes names case-insensitive. A repeated
  // name redirects the lookup to the later option, while both stay listed.
  FOptionsLookup[LowerCase(option->GetLongName())] = option;
  if (const String shortName = option->GetShortName(); !shortName.empty())
    FOptionsLookup[LowerCase(shortName)] = option;
}

// The output argument is left untouched when the name is not found.
bool TCommandDefImpl::TryGetOption(const String& name, Ref<IOptionDefinition>& option) {
  const auto it = FOptionsLookup.find(LowerCase(name));
  if (it == FOptionsLookup.end()) return false;
  option = it->second;
  return true;
}

bool TCommandDefImpl::HasOption(const String& name) { return FOptionsLookup.contains(LowerCase(name)); }

void TCommandDefImpl::Clear() {
  FOptionsLookup.clear();
  FUnnamedOptions.clear();
  FRegisteredOptions.clear();
}

std::vector<Ref<IOptionDefinition>> TCommandDefImpl::SortedOptions() {
  std::vector<Ref<IOptionDefinition>> options;
  GetAllRegisteredOptions(options);
  // A stable sort keeps options with equal names in the order GetAllRegisteredOptions gave.
  std::stable_sort(options.begin(), options.end(),
                   [](const Ref<IOptionDefinition>& a, const Ref<IOptionDefinition>& b) {
                     return AnsiCompareText(a->GetLongName(), b->GetLongName()) < 0;
                   });
  return options;
}

void TCommandDefImpl::EmumerateCommandOptions(const TOptionNamesProc& proc) {
  for (const Ref<IOptionDefinition>& option : SortedOptions())
    proc(option->GetLongName(), option->GetShortName(), option->GetHelpText());
}

// The loop holds its own list of references, so a callback that adds or clears options does not
// disturb it.
void TCommandDefImpl::EmumerateCommandOptions(const TOptionProc& proc) {
  for (const Ref<IOptionDefinition>& option : SortedOptions()) proc(option);
}

}  // namespace Kestrix::CommandLine
