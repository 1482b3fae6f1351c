// One command of the registry with its options and examples; the default command holds the global options.
#pragma once

#include <map>

#include "Libraries/CommandLine/Kestrix.CommandLine.Options.h"

namespace Kestrix::CommandLine {

// Holds a command's texts, given at construction, next to its options and examples. Named and
// unnamed options sit in separate vectors, and the parser relies on that split: it finds named
// options through TryGetOption and hands positional arguments to the unnamed ones by index.
// Callers reach it as ICommandDefinition; the usage printer casts back to this class for
// SortedOptions, which the interface lacks.
class TCommandDefImpl : public TInterfacedObject, public virtual ICommandDefinition {
 public:
  TCommandDefImpl(const String& name, const String& alias, const String& description, const String& helpText,
                  const String& usage, bool visible, bool isDefault = false);

  // Returns a copy of the vector, so changing the result does not change the command; the
  // references in it still lead to the shared option objects.
  std::vector<Ref<IOptionDefinition>> GetRegisteredOptions() override { return FRegisteredOptions; }
  std::vector<Ref<IOptionDefinition>> GetUnNamedOptions() override { return FUnnamedOptions; }
  void GetAllRegisteredOptions(std::vector<Ref<IOptionDefinition>>& list) override;
  String GetName() override { return FName; }
  String GetAlias() override { return FAlias; }
  String GetDescription() override { return FDescription; }
  String GetHelpText() override { return FHelpText; }
  String GetUsage() override { return FUsage; }
  bool GetVisible() override { return FVisible; }
  bool GetIsDefault() override { return FIsDefault; }
  // Returns the command's own vector by reference, unlike the option getters, because
  // TCommandDefinition::AddExample appends straight into it.
  std::vector<String>& GetExamples() override { return FExamples; }
  void AddOption(const Ref<IOptionDefinition>& option) override;
  bool TryGetOption(const String& name, Ref<IOptionDefinition>& option) override;
  bool HasOption(const String& name) override;
  void Clear() override;
  void EmumerateCommandOptions(const TOptionNamesProc& proc) override;
  void EmumerateCommandOptions(const TOptionProc& proc) override;

  // The unnamed and the named options together, sorted by long name ignoring case, stably.
  std::vector<Ref<IOptionDefinition>> SortedOptions();

 private:
  String FName;
  String FAlias;
  String FDescription;
  String FHelpText;
  String FUsage;
  bool FVisible;
  bool FIsDefault;
  std::map<String, Ref<IOptionDefinition>> FOptionsLookup;
  std::vector<Ref<IOptionDefinition>> FUnnamedOptions;
  std::vector<Ref<IOptionDefinition>> FRegisteredOptions;
  std::vector<String> FExamples;
};

}  // namespace Kestrix::CommandLine
