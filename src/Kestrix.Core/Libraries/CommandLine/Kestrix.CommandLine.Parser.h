// Reads argument texts against the registry: the command, named options with their values, positional
// arguments and parameter files, then the required options. Every problem becomes an error text of the
// result; parsing never raises for bad arguments.
#pragma once

#include <string>

#include "Libraries/CommandLine/Kestrix.CommandLine.Options.h"

namespace Kestrix::CommandLine {

struct ICommandLineParser : virtual IInterface {
  KX_INTERFACE_NOGUID(ICommandLineParser)
  // The process's own arguments, without the program name.
  virtual Ref<ICommandLineParseResult> Parse() = 0;
  virtual Ref<ICommandLineParseResult> Parse(const std::vector<String>& values) = 0;
};

struct IInternalParseResult : virtual IInterface {
  KX_INTERFACE_NOGUID(IInternalParseResult)
  virtual void AddError(const String& error) = 0;
  virtual void SetCommand(const Ref<ICommandDefinition>& command) = 0;
  virtual Ref<ICommandDefinition> GetCommand() = 0;
};

class TCommandLineParseResult : public TInterfacedObject,
                                public virtual ICommandLineParseResult,
                                public virtual IInternalParseResult {
 public:
  bool GetHasErrors() override { return !FErrors.empty(); }
  String GetErrorText() override;
  String GetCommandName() override;
  void AddError(const String& error) override { FErrors.push_back(error); }
  void SetCommand(const Ref<ICommandDefinition>& command) override { FCommand = command; }
  Ref<ICommandDefinition> GetCommand() override { return FCommand; }

 private:
  std::vector<String> FErrors;
  Ref<ICommandDefinition> FCommand;
};

// One parser serves one parse.
class TCommandLineParser : public TInterfacedObject, public virtual ICommandLineParser {
 public:
  // The option prefixes are the registry's.
  explicit TCommandLineParser(const String& nameValueSeparator);
  TCommandLineParser(const String& nameValueSeparator, std::vector<String> optionPrefixes);

  Ref<ICommandLineParseResult> Parse() override;
  Ref<ICommandLineParseResult> Parse(const std::vector<String>& values) override;

 private:
  void ParseArguments(const std::vector<String>& values, IInternalParseResult& result);
  void ReadParameterFile(const String& file, IInternalParseResult& result);
  void Validate(IInternalParseResult& result);
  // The length of the prefix the text begins with, 0 for none.
  size_t PrefixLength(StringView text) const;

  Integer FUnamedIndex = 0;
  String FNameValueSeparator;
  std::vector<String> FOptionPrefixes;
  std::vector<std::string> FFilesBeingRead;  // resolved paths
};

}  // namespace Kestrix::CommandLine
