/*
 * Keeps one registry state for the process and prints usage text from it. RegisterCommand and the
 * option calls fill the state, Parse gives its separator to a new TCommandLineParser, and the
 * PrintUsage overloads lead from the full listing or a command name down to single options,
 * passing each line to the caller's callback. The state has no lock, and separator, prefixes and
 * widths must be set before the parse or print that should use them.
 */
#include "Libraries/CommandLine/Kestrix.CommandLine.Options.h"

#include <unistd.h>

#include <algorithm>
#include <map>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Libraries/CommandLine/Kestrix.CommandLine.CommandDef.h"
#include "Libraries/CommandLine/Kestrix.CommandLine.Parser.h"
#include "Libraries/CommandLine/Kestrix.CommandLine.Utils.h"
#include "RTL/Classes.h"
#include "RTL/SysUtils.h"

namespace Kestrix::CommandLine {

namespace {

// Takes the name from the link to the running executable, not from the first argument:
// "/opt/Tool.bin" gives "tool". The result is empty when the link cannot be read.
String CommandLineProcessName() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0) return String();
  // readlink writes no terminating zero, so its return value has to bound the text.
  String name = TPathUtils::ExtractFileName(FromUTF8(std::string_view(buffer, static_cast<size_t>(n))));
  const String ext = TPathUtils::ExtractFileExt(name);
  name.resize(name.size() - ext.size());
  return LowerCase(name);
}

// CommandDefs serves lookups by name, Registered keeps the order. Both must be changed together,
// or a command could be found but not listed. The default command is in neither.
struct TCommandLineRegistryState {
  String NameValueSeparator = u":";
  // Tried in this order: with "-" before "--", the argument "--name" would yield the option name
  // "-name".
  std::vector<String> OptionPrefixes{u"--", u"-", u"/", u"@"};
  Ref<TCommandDefImpl> DefaultCommand =
      Make<TCommandDefImpl>(String(), String(), String(), String(), String(), false, true);
  std::map<String, Ref<ICommandDefinition>> CommandDefs;  // by lower-cased name
  std::vector<Ref<ICommandDefinition>> Registered;        // the same, in registration order
  Integer DescriptionTab = 35;
  // Taken once, when the state is built; afterwards it changes only through SetConsoleWidth.
  Integer ConsoleWidth = GetConsoleWidth();
  String ExeName;
  bool ExeNameSet = false;
};

// A function-local static is built on first use, so static initializers in other source files can
// register commands whatever order they run in.
TCommandLineRegistryState& CommandLineState() {
  static TCommandLineRegistryState state;
  return state;
}

// The registry is set up when the library loads.
[[maybe_unused]] const bool gCommandLineStateReady = (CommandLineState(), true);

// Printing needs SortedOptions, which is not in the interface, so another implementation of
// ICommandDefinition is refused with an exception.
Ref<TCommandDefImpl> CommandLineImplOf(const Ref<ICommandDefinition>& command) {
  Ref<TCommandDefImpl> impl = Supports<TCommandDefImpl>(command);
  if (!impl) throw EArgumentException(u"Not a command of the registry");
  return impl;
}

// Sorts a list of its own, which leaves the registration order in the state untouched. Names that
// compare equal keep that order.
std::vector<Ref<ICommandDefinition>> SortedVisibleCommands() {
  std::vector<Ref<ICommandDefinition>> commands;
  for (const Ref<ICommandDefinition>& command : CommandLineState().Registered)
    if (command->GetVisible()) commands.push_back(command);
  std::stable_sort(commands.begin(), commands.end(),
                   [](const Ref<ICommandDefinition>& a, const Ref<ICommandDefinition>& b) {
                     return AnsiCompareText(a->GetName(), b->GetName()) < 0;
                   });
  return commands;
}

// A text as wide as the column or wider comes back unchanged, so a long name pushes its
// description to the right and is not cut. The comparison also keeps a negative width away from
// the cast to size_t.
String CommandLinePadTo(String text, Integer width) {
  if (static_cast<Integer>(text.size()) < width) text.append(static_cast<size_t>(width) - text.size(), u' ');
  return text;
}

// Builds the left column, then sets the wrapped help text beside it. With the separator ":", an
// option "output" with short name "o" and a value starts as " -output|-o:<output>".
void PrintOptionUsage(const Ref<IOptionDefinition>& option, const TUsageLineProc& proc) {
  const TCommandLineRegistryState& state = CommandLineState();
  String text;
  if (option->GetIsUnnamed()) {
    text = u" <" + option->GetShortName() + u">";
  } else {
    text = u" -" + option->GetLongName();
    if (const String shortName = option->GetShortName(); !shortName.empty()) text += u"|-" + shortName;
  }
  if (option->GetHasValue()) text += state.NameValueSeparator + u"<" + option->GetLongName() + u">";
  // Both endings are two characters wide, so a text that fills the column is still set apart from
  // its description.
  text += option->GetUsagePlus() ? u" +" : u"  ";
  // Computed in Int64 so that extreme settings cannot overflow, and held at 1 or more for narrow
  // consoles: width 80 with tab 35 leaves 44, while width 30 would give -6 and becomes 1.
  const Integer width =
      static_cast<Integer>(std::max<Int64>(1, static_cast<Int64>(state.ConsoleWidth) - state.DescriptionTab - 1));
  TStringList lines;
  lines.SetText(WrapText(option->GetHelpText(), u"\n", u"\t ,-", width));
  // The first line is read below, so an option without help lines has to leave here.
  if (lines.Count() == 0) {
    proc(text);
    return;
  }
  proc(CommandLinePadTo(text, state.DescriptionTab) + Trim(lines[0]));
  const String indent(static_cast<size_t>(std::max<Integer>(0, state.DescriptionTab)), u' ');
  for (Integer i = 1; i < lines.Count(); ++i) proc(indent + Trim(lines[i]));
  // Only help that wraps is followed by a blank line; one-line options stay close together.
  if (lines.Count() > 1) proc(String());
}

void PrintOptionsUsage(const Ref<ICommandDefinition>& command, const TUsageLineProc& proc) {
  for (const Ref<IOptionDefinition>& option : CommandLineImplOf(command)->SortedOptions())
    if (!option->GetHidden()) PrintOptionUsage(option, proc);
}

}  // namespace

// The duplicate test comes before any change, so a refused name leaves the registry as it was;
// after "Push", "push" is refused too. The alias is stored with the command but is no lookup key.
TCommandDefinition TOptionsRegistry::RegisterCommand(const String& name, const String& alias, const String& description,
                                                     const String& helpString, const String& usage, bool visible) {
  TCommandLineRegistryState& state = CommandLineState();
  const String key = LowerCase(name);
  if (state.CommandDefs.contains(key)) throw EListError(u"Duplicates not allowed");
  Ref<ICommandDefinition> command = Make<TCommandDefImpl>(name, alias, description, helpString, usage, visible);
  state.CommandDefs.emplace(key, command);
  state.Registered.push_back(command);
  return TCommandDefinition{command};
}

// Returns null for an unknown name; the parser then treats the argument as a positional value.
Ref<ICommandDefinition> TOptionsRegistry::GetCommandByName(const String& name) {
  const auto& defs = CommandLineState().CommandDefs;
  const auto it = defs.find(LowerCase(name));
  return it == defs.end() ? nullptr : it->second;
}

Ref<ICommandDefinition> TOptionsRegistry::GetDefaultCommand() { return CommandLineState().DefaultCommand; }

// The default command is emptied, not replaced, so references to it stay valid as the registry's
// own. Separator, prefixes, widths and program name keep their values.
void TOptionsRegistry::Clear() {
  TCommandLineRegistryState& state = CommandLineState();
  state.DefaultCommand->Clear();
  state.CommandDefs.clear();
  state.Registered.clear();
}

std::vector<Ref<ICommandDefinition>> TOptionsRegistry::AllCommands() { return CommandLineState().Registered; }

// Each call makes a new parser, so the positional index and the list of open parameter files start
// afresh. The parser's constructor fetches the prefixes itself.
Ref<ICommandLineParseResult> TOptionsRegistry::Parse() {
  return Make<TCommandLineParser>(CommandLineState().NameValueSeparator)->Parse();
}

Ref<ICommandLineParseResult> TOptionsRegistry::Parse(const std::vector<String>& values) {
  return Make<TCommandLineParser>(CommandLineState().NameValueSeparator)->Parse(values);
}

void TOptionsRegistry::EnumerateCommands(
    const std::function<void(const String& name, const String& description)>& proc) {
  for (const Ref<ICommandDefinition>& command : SortedVisibleCommands())
    proc(command->GetName(), command->GetDescription());
}

void TOptionsRegistry::EnumerateCommands(const std::function<void(const Ref<ICommandDefinition>& command)>& proc) {
  for (const Ref<ICommandDefinition>& command : SortedVisibleCommands()) proc(command);
}

namespace {

Ref<ICommandDefinition> CommandLineKnownCommand(const String& commandName) {
  Ref<ICommandDefinition> command = TOptionsRegistry::GetCommandByName(commandName);
  if (!command) throw Exception(u"Unknown command : " + commandName);
  return command;
}

}  // namespace

void TOptionsRegistry::EmumerateCommandOptions(const String& commandName, const TOptionNamesProc& proc) {
  CommandLineKnownCommand(commandName)->EmumerateCommandOptions(proc);
}

void TOptionsRegistry::EmumerateCommandOptions(const String& commandName, const TOptionProc& proc) {
  CommandLineKnownCommand(commandName)->EmumerateCommandOptions(proc);
}

// Without registered commands this prints the global options, with a usage line only if
// printDefaultUsage is set. With commands the flag has no effect: the usage line, the visible
// commands and the global options follow one another.
void TOptionsRegistry::PrintUsage(const TUsageLineProc& proc, bool printDefaultUsage) {
  const TCommandLineRegistryState& state = CommandLineState();
  const String exe = GetExeName();
  proc(String());
  if (state.Registered.empty()) {
    if (printDefaultUsage) {
      proc(String());
      proc(u"Usage : " + exe + u" [options]");
    }
    PrintUsage(GetDefaultCommand(), proc);
    return;
  }
  proc(u"Usage : " + exe + u" [command] [options]");
  proc(String());
  proc(u"Commands :");
  // One column less than for options: width 80 and tab 35 wrap at 43.
  const Integer width =
      static_cast<Integer>(std::max<Int64>(1, static_cast<Int64>(state.ConsoleWidth) - state.DescriptionTab - 2));
  const String indent(static_cast<size_t>(std::max<Integer>(0, state.DescriptionTab)), u' ');
  for (const Ref<ICommandDefinition>& command : SortedVisibleCommands()) {
    const TStringDynArray lines = TStringUtils::Split(WrapText(command->GetDescription(), width), u"\n");
    if (lines.empty()) {
      proc(u" " + command->GetName());
    } else {
      // The leading blank and the name padded to DescriptionTab - 1 together fill DescriptionTab
      // columns, which lines the first line up with the indented ones below.
      proc(u" " + CommandLinePadTo(command->GetName(), state.DescriptionTab - 1) + lines[0]);
      for (size_t i = 1; i < lines.size(); ++i) proc(indent + lines[i]);
    }
    proc(String());
  }
  PrintUsage(GetDefaultCommand(), proc);
}

// An empty name asks for the full listing. An unknown name is reported through proc, not raised as
// EmumerateCommandOptions does.
void TOptionsRegistry::PrintUsage(const String& commandName, const TUsageLineProc& proc) {
  if (commandName.empty()) {
    PrintUsage(proc, true);
    return;
  }
  Ref<ICommandDefinition> command = GetCommandByName(commandName);
  if (!command) {
    proc(u"Unknown command : " + commandName);
    return;
  }
  PrintUsage(command, proc);
}

void TOptionsRegistry::PrintUsage(const Ref<ICommandDefinition>& command, const TUsageLineProc& proc) {
  const String exe = GetExeName();
  if (command->GetIsDefault()) {
    proc(String());
    proc(u"Options:");
  } else {
    proc(u"Usage: " + exe + u" " + command->GetUsage());
    proc(String());
    proc(command->GetDescription());
    if (const String help = command->GetHelpText(); !help.empty()) {
      proc(String());
      proc(help);
    }
    proc(String());
    proc(u"Options:");
  }
  PrintOptionsUsage(command, proc);
  // The parser falls back to the default command for names the current one lacks, so the global
  // options belong in each command's usage. The test keeps the default command from listing its
  // options twice.
  if (!command->GetIsDefault()) PrintOptionsUsage(GetDefaultCommand(), proc);
  if (!command->GetExamples().empty()) {
    proc(String());
    proc(u"Examples :");
    for (const String& example : command->GetExamples()) {
      proc(String());
      proc(u"  " + exe + u" " + example);
    }
  }
}

String TOptionsRegistry::GetNameValueSeparator() { return CommandLineState().NameValueSeparator; }
void TOptionsRegistry::SetNameValueSeparator(const String& value) { CommandLineState().NameValueSeparator = value; }
std::vector<String> TOptionsRegistry::GetOptionPrefixes() { return CommandLineState().OptionPrefixes; }

// A parser copies the prefixes when it is made, so a change counts from the next Parse on. With an
// empty list no argument is taken as an option.
void TOptionsRegistry::SetOptionPrefixes(const std::vector<String>& value) {
  std::vector<String> prefixes = value;
  // Longest first, so "--" wins over "-".
  std::stable_sort(prefixes.begin(), prefixes.end(),
                   [](const String& a, const String& b) { return a.size() > b.size(); });
  CommandLineState().OptionPrefixes = prefixes;
}

Integer TOptionsRegistry::GetDescriptionTab() { return CommandLineState().DescriptionTab; }
void TOptionsRegistry::SetDescriptionTab(Integer value) { CommandLineState().DescriptionTab = value; }
Integer TOptionsRegistry::GetConsoleWidth() { return CommandLineState().ConsoleWidth; }
void TOptionsRegistry::SetConsoleWidth(Integer value) { CommandLineState().ConsoleWidth = value; }

String TOptionsRegistry::GetExeName() {
  const TCommandLineRegistryState& state = CommandLineState();
  return state.ExeNameSet ? state.ExeName : CommandLineProcessName();
}

// An empty value drops the override, and GetExeName goes back to the process's file name.
void TOptionsRegistry::SetExeName(const String& value) {
  CommandLineState().ExeName = value;
  CommandLineState().ExeNameSet = !value.empty();
}

}  // namespace Kestrix::CommandLine
