/*
 * Matches arguments against the registered commands and options, runs the options' setters and
 * collects errors instead of stopping at the first. Parse clears the found states, ParseArguments
 * walks the arguments from left to right, and Validate then reports required options that were not
 * found. A parameter file sends its lines back through ParseArguments with the same result, so its
 * errors join the same list. Setters run during the walk, so values may already be set when the
 * result has errors.
 */
#include "Libraries/CommandLine/Kestrix.CommandLine.Parser.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "RTL/SysUtils.h"

namespace Kestrix::CommandLine {

String TCommandLineParseResult::GetErrorText() {
  String text;
  for (const String& error : FErrors) text += error + u"\r\n";
  return text;
}

String TCommandLineParseResult::GetCommandName() { return FCommand ? FCommand->GetName() : String(); }

TCommandLineParser::TCommandLineParser(const String& nameValueSeparator)
    : TCommandLineParser(nameValueSeparator, TOptionsRegistry::GetOptionPrefixes()) {}

TCommandLineParser::TCommandLineParser(const String& nameValueSeparator, std::vector<String> optionPrefixes)
    : FNameValueSeparator(nameValueSeparator), FOptionPrefixes(std::move(optionPrefixes)) {}

Ref<ICommandLineParseResult> TCommandLineParser::Parse() {
  // The arguments are stored one after another, each ended by a zero byte. The first is the
  // program name and is dropped: "tool", "push", "-v" gives "push" and "-v".
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<String> values;
  bool program = true;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\0', start);
    // A last argument without a closing zero still counts.
    if (end == std::string::npos) end = bytes.size();
    if (!program) values.push_back(FromUTF8(std::string_view(bytes).substr(start, end - start)));
    program = false;
    start = end + 1;
  }
  return Parse(values);
}

Ref<ICommandLineParseResult> TCommandLineParser::Parse(const std::vector<String>& values) {
  // Option objects live as long as the registry: what an earlier parse found must not satisfy this one.
  std::vector<Ref<ICommandDefinition>> commands = TOptionsRegistry::AllCommands();
  // AllCommands leaves out the default command, so the global options have to be added for
  // clearing.
  commands.push_back(TOptionsRegistry::GetDefaultCommand());
  for (const Ref<ICommandDefinition>& command : commands) {
    std::vector<Ref<IOptionDefinition>> options;
    command->GetAllRegisteredOptions(options);
    for (const Ref<IOptionDefinition>& option : options)
      if (Ref<IOptionDefInvoke> invoke = Supports<IOptionDefInvoke>(option)) invoke->ClearFound();
  }
  Ref<TCommandLineParseResult> result = Make<TCommandLineParseResult>();
  ParseArguments(values, *result);
  // Must follow the whole walk, parameter files included, since any argument may still supply a
  // required option.
  Validate(*result);
  return result;
}

// Returns the length of the first prefix that fits, or 0 for a command name or positional value.
// An empty prefix would fit any text and hide those after it, so it is skipped.
size_t TCommandLineParser::PrefixLength(StringView text) const {
  for (const String& prefix : FOptionPrefixes)
    if (!prefix.empty() && text.starts_with(prefix)) return prefix.size();
  return 0;
}

void TCommandLineParser::ParseArguments(const std::vector<String>& values, IInternalParseResult& result) {
  Ref<ICommandDefinition> defaultCommand = TOptionsRegistry::GetDefaultCommand();
  Ref<ICommandDefinition> current = defaultCommand;
  const bool blankSeparator = FNameValueSeparator == u" ";
  // The current command is searched first, so its option wins over a global one of the same name,
  // while other global options still work after the command.
  const auto findOption = [&](const String& name, Ref<IOptionDefinition>& option) {
    return current->TryGetOption(name, option) ||
           (current != defaultCommand && defaultCommand->TryGetOption(name, option));
  };
  for (size_t i = 0; i < values.size(); ++i) {
    const String& arg = values[i];
    if (arg.empty()) continue;
    const size_t prefix = PrefixLength(arg);
    String name;
    String value;
    Ref<IOptionDefinition> option;
    if (prefix == 0) {
      // The default command's name is empty, so commands are sought only until one is chosen: in
      // "push pull" the second word is a positional value of "push".
      if (current->GetName().empty()) {
        if (Ref<ICommandDefinition> command = TOptionsRegistry::GetCommandByName(arg)) {
          current = command;
          result.SetCommand(command);
          // The chosen command counts its positional values from its own first unnamed option,
          // whatever the default command has used up.
          FUnamedIndex = 0;
          continue;
        }
      }
      const std::vector<Ref<IOptionDefinition>> unnamed = current->GetUnNamedOptions();
      if (FUnamedIndex >= static_cast<Integer>(unnamed.size())) {
        result.AddError(u"Unknown option : " + arg);
        continue;
      }
      // Positional arguments fill the unnamed options in registered order; the index moves on even
      // if setting the option fails.
      option = unnamed[FUnamedIndex++];
      name = arg;
    } else {
      name = arg.substr(prefix);
      if (!blankSeparator) {
        // Splits at the first separator, so the value may contain more: with ":", "--map:a:b"
        // gives "map" and "a:b". An empty separator would be found at 0 and leave no name, hence
        // the test.
        if (const size_t at = name.find(FNameValueSeparator); !FNameValueSeparator.empty() && at != String::npos) {
          value = name.substr(at + FNameValueSeparator.size());
          name.resize(at);
          const auto isQuote = [](Char c) { return c == u'"' || c == u'\''; };
          // The size test keeps a lone quote character from counting as both the opening and the
          // closing one.
          if (value.size() >= 2 && isQuote(value.front()) && isQuote(value.back()))
            value = value.substr(1, value.size() - 2);
        }
        findOption(name, option);
      } else {
        // A known option that takes no value leaves the next argument alone: a flag before a path.
        const bool known = findOption(name, option);
        // An unknown option also takes the next unprefixed argument, so that its likely value is
        // not read as a positional one. In "-out -v" nothing is taken, since "-v" has a prefix.
        if (!(known && !option->GetHasValue()) && i + 1 < values.size() && PrefixLength(values[i + 1]) == 0)
          value = values[++i];
      }
      if (!option) {
        result.AddError(u"Unknown command line option : " + arg);
        continue;
      }
    }
    // A separator with nothing after it, as in "--out:", is treated like a missing value.
    if (option->GetHasValue() && value.empty()) {
      result.AddError(u"Option [" + name + u"] expected a following " + FNameValueSeparator +
                      u"<value> but none was found");
      continue;
    }
    // The file is parsed at this point of the walk, before the arguments that follow, and the
    // option's own setter is not called. For an unnamed option the name is the argument itself.
    if (option->GetIsOptionFile()) {
      ReadParameterFile(option->GetHasValue() ? value : name, result);
      continue;
    }
    // A failed conversion or setter becomes an error entry, and the walk goes on with the next
    // argument.
    try {
      Ref<IOptionDefInvoke> invoke = Supports<IOptionDefInvoke>(option);
      if (!invoke) throw Exception(u"The option cannot be set");
      invoke->Invoke(prefix == 0 ? arg : value);
    } catch (const Exception& e) {
      result.AddError(u"Error setting option : " + name + u" to " + value + u" : " + e.Message());
    } catch (const std::exception& e) {
      result.AddError(u"Error setting option : " + name + u" to " + value + u" : " + FromUTF8(e.what()));
    }
  }
}

void TCommandLineParser::ReadParameterFile(const String& file, IInternalParseResult& result) {
  if (!TPathUtils::FileExists(file)) {
    result.AddError(u"Parameter File [" + file + u"] does not exist");
    return;
  }
  const String failed = u"Error parsing Parameter File [" + file + u"] : ";
  std::error_code ec;
  // The canonical path makes different spellings of a file, or links to it, compare equal; if it
  // cannot be formed, the expanded name stands in.
  std::string resolved = std::filesystem::weakly_canonical(ToUTF8(file), ec).string();
  if (ec) resolved = ToUTF8(ExpandFileName(file));
  // A file that names itself, directly or through others, would be read without end.
  if (std::find(FFilesBeingRead.begin(), FFilesBeingRead.end(), resolved) != FFilesBeingRead.end()) {
    result.AddError(failed + u"Parameter File [" + file + u"] is already being read");
    return;
  }
  // This is a stack of open files, not a list of all files seen: the entry is removed at the end,
  // so one file may be named twice in turn. The handlers below keep an exception from skipping
  // that removal.
  FFilesBeingRead.push_back(resolved);
  try {
    TStringList lines;
    lines.LoadFromFile(file);
    std::vector<String> values;
    // A line is one argument and is not split at blanks: with ":", the line "--out:a b" gives the
    // value "a b". With a blank separator, name and value need separate lines.
    for (Integer i = 0; i < lines.Count(); ++i)
      if (!lines[i].empty()) values.push_back(lines[i]);
    ParseArguments(values, result);
  } catch (const Exception& e) {
    result.AddError(failed + e.Message());
  } catch (const std::exception& e) {
    result.AddError(failed + FromUTF8(e.what()));
  }
  FFilesBeingRead.pop_back();
}

void TCommandLineParser::Validate(IInternalParseResult& result) {
  // A required option that cannot be invoked counts as missing, as nothing could have set it.
  const auto missing = [](const Ref<IOptionDefinition>& option) {
    Ref<IOptionDefInvoke> invoke = Supports<IOptionDefInvoke>(option);
    return option->GetRequired() && !(invoke && invoke->WasFound());
  };
  const auto checkNamed = [&](const Ref<ICommandDefinition>& command) {
    for (const Ref<IOptionDefinition>& option : command->GetRegisteredOptions())
      if (missing(option)) result.AddError(u"Required option [" + option->GetLongName() + u"] was not specified");
  };
  // Positional options are filled in order, so one missing argument usually leaves the later ones
  // missing too; only the first is reported.
  const auto checkFirstUnnamed = [&](const Ref<ICommandDefinition>& command) {
    for (const Ref<IOptionDefinition>& option : command->GetUnNamedOptions())
      if (missing(option)) {
        result.AddError(u"Required parameter <" + option->GetShortName() + u"> was not specified");
        return;
      }
  };
  Ref<ICommandDefinition> defaultCommand = TOptionsRegistry::GetDefaultCommand();
  checkNamed(defaultCommand);
  checkFirstUnnamed(defaultCommand);
  // Only the chosen command is checked besides the default one, so required options of other
  // commands raise no errors.
  if (Ref<ICommandDefinition> command = result.GetCommand()) {
    checkFirstUnnamed(command);
    checkNamed(command);
  }
}

}  // namespace Kestrix::CommandLine
