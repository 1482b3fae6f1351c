// The process-wide registry of a console host's commands and options, and its usage text. A host registers its
// commands and options at start, then parses its arguments against them (Kestrix.CommandLine.Parser).
#pragma once

#include <functional>
#include <vector>

#include "RTL/System.h"

namespace Kestrix::CommandLine {

// One option. An unnamed (positional) option has no long name; its short name is the name shown in usage and
// messages, and it takes no value of its own (the parser hands it the argument).
struct IOptionDefinition : virtual IInterface {
  KX_INTERFACE_NOGUID(IOptionDefinition)
  virtual String GetLongName() = 0;
  virtual String GetShortName() = 0;
  virtual bool GetHasValue() = 0;
  virtual void SetHasValue(bool value) = 0;
  virtual String GetHelpText() = 0;
  virtual void SetHelpText(const String& value) = 0;
  virtual bool GetRequired() = 0;
  virtual void SetRequired(bool value) = 0;
  // Parsed, but left out of the usage text.
  virtual bool GetHidden() = 0;
  virtual void SetHidden(bool value) = 0;
  // Shown as " +" in usage.
  virtual bool GetUsagePlus() = 0;
  virtual void SetUsagePlus(bool value) = 0;
  // The value (or, for an option without value, the name) names a parameter file.
  virtual bool GetIsOptionFile() = 0;
  virtual void SetIsOptionFile(bool value) = 0;
  virtual bool GetIsUnnamed() = 0;
};

struct IOptionDefInvoke : virtual IInterface {
  KX_INTERFACE_NOGUID(IOptionDefInvoke)
  // Converts the text and hands it to the bound setter; raises what the conversion or the setter raises.
  virtual void Invoke(const String& value) = 0;
  virtual bool WasFound() = 0;
  // Forgets what the last parse found, so that each parse checks required options afresh.
  virtual void ClearFound() = 0;
};

using TOptionNamesProc = std::function<void(const String& longName, const String& shortName, const String& helpText)>;
using TOptionProc = std::function<void(const Ref<IOptionDefinition>& option)>;
using TUsageLineProc = std::function<void(const String& line)>;

struct ICommandDefinition : virtual IInterface {
  KX_INTERFACE_NOGUID(ICommandDefinition)
  virtual std::vector<Ref<IOptionDefinition>> GetRegisteredOptions() = 0;
  virtual std::vector<Ref<IOptionDefinition>> GetUnNamedOptions() = 0;
  // Appends the unnamed, then the named options.
  virtual void GetAllRegisteredOptions(std::vector<Ref<IOptionDefinition>>& list) = 0;
  virtual String GetName() = 0;
  virtual String GetAlias() = 0;
  virtual String GetDescription() = 0;
  virtual String GetHelpText() = 0;
  virtual String GetUsage() = 0;
  virtual bool GetVisible() = 0;
  virtual bool GetIsDefault() = 0;
  virtual std::vector<String>& GetExamples() = 0;
  virtual void AddOption(const Ref<IOptionDefinition>& option) = 0;
  virtual bool TryGetOption(const String& name, Ref<IOptionDefinition>& option) = 0;
  virtual bool HasOption(const String& name) = 0;
  virtual void Clear() = 0;
  // Every option: the unnamed and the named together, sorted by long name ignoring case (equal names keep
  // their registration order).
  virtual void EmumerateCommandOptions(const TOptionNamesProc& proc) = 0;
  virtual void EmumerateCommandOptions(const TOptionProc& proc) = 0;
};

struct ICommandLineParseResult : virtual IInterface {
  KX_INTERFACE_NOGUID(ICommandLineParseResult)
  virtual bool GetHasErrors() = 0;
  // Every error followed by CR LF, in the order found.
  virtual String GetErrorText() = 0;
  virtual String GetCommandName() = 0;
};

template <class T>
using TOptionSetter = std::function<void(const T& value)>;

// Typed options bound to a setter. String and Integer options (StrToInt's rules) take a value; a Boolean one
// (StringToBoolean) is a flag, true without a value; a list option takes a value each time it is given and
// hands the setter all of them so far.
KX_API Ref<IOptionDefinition> NewOptionDefinition(const String& longName, const String& shortName, const String& helpText,
                                           const TOptionSetter<String>& setter);
KX_API Ref<IOptionDefinition> NewOptionDefinition(const String& longName, const String& shortName, const String& helpText,
                                           const TOptionSetter<Integer>& setter);
KX_API Ref<IOptionDefinition> NewOptionDefinition(const String& longName, const String& shortName, const String& helpText,
                                           const TOptionSetter<bool>& setter);
KX_API Ref<IOptionDefinition> NewOptionDefinition(const String& longName, const String& shortName, const String& helpText,
                                           const TOptionSetter<TStringDynArray>& setter);
// A positional option, shown and reported as <name>.
KX_API Ref<IOptionDefinition> NewUnnamedOptionDefinition(const String& name, const String& helpText,
                                                  const TOptionSetter<String>& setter);

// What RegisterCommand returns: the command, with the calls that add its options and examples.
struct TCommandDefinition {
  Ref<ICommandDefinition> FCommandDef;

  String GetName() const { return FCommandDef->GetName(); }
  String GetAlias() const { return FCommandDef->GetAlias(); }
  String GetDescription() const { return FCommandDef->GetDescription(); }
  String GetUsage() const { return FCommandDef->GetUsage(); }
  std::vector<String>& GetExamples() const { return FCommandDef->GetExamples(); }
  bool HasOption(const String& name) const { return FCommandDef->HasOption(name); }

  void AddExample(const String& example) const { FCommandDef->GetExamples().push_back(example); }
  template <class T>
  Ref<IOptionDefinition> RegisterOption(const String& longName, const String& shortName, const String& helpText,
                                        const TOptionSetter<T>& setter) const {
    Ref<IOptionDefinition> option = NewOptionDefinition(longName, shortName, helpText, setter);
    FCommandDef->AddOption(option);
    return option;
  }
  Ref<IOptionDefinition> RegisterUnNamedOption(const String& name, const String& helpText,
                                               const TOptionSetter<String>& setter) const {
    Ref<IOptionDefinition> option = NewUnnamedOptionDefinition(name, helpText, setter);
    FCommandDef->AddOption(option);
    return option;
  }
};

// Class state only. Registration, parsing and printing belong to the host's main thread.
class KX_API TOptionsRegistry {
 public:
  TOptionsRegistry() = delete;

  // Keyed by the lower-cased name; a name registered twice raises "Duplicates not allowed".
  static TCommandDefinition RegisterCommand(const String& name, const String& alias, const String& description,
                                            const String& helpString, const String& usage, bool visible = true);
  static Ref<ICommandDefinition> GetCommandByName(const String& name);
  static Ref<ICommandDefinition> GetDefaultCommand();
  // Global options, on the default command.
  template <class T>
  static Ref<IOptionDefinition> RegisterOption(const String& longName, const String& shortName, const String& helpText,
                                               const TOptionSetter<T>& setter) {
    return TCommandDefinition{GetDefaultCommand()}.RegisterOption<T>(longName, shortName, helpText, setter);
  }
  static Ref<IOptionDefinition> RegisterUnNamedOption(const String& name, const String& helpText,
                                                      const TOptionSetter<String>& setter) {
    return TCommandDefinition{GetDefaultCommand()}.RegisterUnNamedOption(name, helpText, setter);
  }
  // Clears the default command's options and removes every command.
  static void Clear();

  // The process's own arguments (without the program name), or the given ones.
  static Ref<ICommandLineParseResult> Parse();
  static Ref<ICommandLineParseResult> Parse(const std::vector<String>& values);
  // Every command, the hidden ones too, in registration order.
  static std::vector<Ref<ICommandDefinition>> AllCommands();

  // The visible commands sorted by name ignoring case.
  static void EnumerateCommands(const std::function<void(const String& name, const String& description)>& proc);
  static void EnumerateCommands(const std::function<void(const Ref<ICommandDefinition>& command)>& proc);
  // Raises "Unknown command : " + name for a name not registered.
  static void EmumerateCommandOptions(const String& commandName, const TOptionNamesProc& proc);
  static void EmumerateCommandOptions(const String& commandName, const TOptionProc& proc);

  static void PrintUsage(const TUsageLineProc& proc, bool printDefaultUsage);
  static void PrintUsage(const String& commandName, const TUsageLineProc& proc);
  static void PrintUsage(const Ref<ICommandDefinition>& command, const TUsageLineProc& proc);

  // Settings a host may change before it parses or prints.
  static String GetNameValueSeparator();
  static void SetNameValueSeparator(const String& value);
  // The texts that mark an argument as an option, longest first ("--", "-", "/", "@" unless set).
  static std::vector<String> GetOptionPrefixes();
  static void SetOptionPrefixes(const std::vector<String>& value);
  static Integer GetDescriptionTab();
  static void SetDescriptionTab(Integer value);
  static Integer GetConsoleWidth();
  static void SetConsoleWidth(Integer value);
  // The program name in usage lines: the process's file name without folder and extension, lower-cased,
  // unless set.
  static String GetExeName();
  static void SetExeName(const String& value);
};

}  // namespace Kestrix::CommandLine
