/*
 * Turns the settings of a ResGen action into arguments for resgen.exe. The settings are held as
 * unexpanded text and expanded while the command line is built, where the first one that fails to
 * expand ends the build with false. Validate checks the raw settings and the number of input
 * files, and the description is made from the same raw text. The registration block at the end
 * publishes the fields under their property names and ties the action to its serialised name.
 */
#include "ZCResgenAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCDotNetToolSupport.h"

namespace ZCDotNetFrameWork {

TZCResGenAction::TZCResGenAction() : FInputFiles(std::make_unique<TStringList>()) {}

TZCResGenAction::~TZCResGenAction() = default;

TStrings* TZCResGenAction::GetInputFiles() { return FInputFiles.get(); }

// Copies the rows into the list the action owns, so the caller keeps its own. The identity test
// must come first: clearing the list when value is that same list would lose the rows before they
// could be copied. Null leaves the list empty.
void TZCResGenAction::SetInputFiles(TStrings* value) {
  if (value == FInputFiles.get()) return;
  FInputFiles->Clear();
  if (value) FInputFiles->AddStrings(*value);
}

bool TZCResGenAction::GetCommandLine(ICommandLineBuilder* builder) {
  if (FCreateClassFile) {
    // The parts are joined by commas in a fixed order after the language. Language "cs", namespace
    // "App" and class "Res" with no class file name give /str:cs,App,Res.
    String text = u"/str:" + FClassLanguage;
    const std::pair<const char16_t*, const String*> parts[] = {
        {u"Namespace", &FNamespace}, {u"Class", &FStrongClassName}, {u"Class Filename", &FClassFileName}};
    for (const auto& [label, value] : parts) {
      String expanded;
      if (!TryExpandExpression(label, *value, expanded, false)) return false;
      if (!expanded.empty()) text += u"," + expanded;
    }
    builder->AddArgument(String(), text, TQuoted::qtNone);
  }
  if (FIsPublicClass) builder->AddArgument(String(), u"/publicClass", TQuoted::qtNone);
  String types;
  if (!TryExpandExpression(u"Type Assembly File Name", FTypeAssemblyFileName, types, false)) return false;
  if (!types.empty()) builder->AddArgument(String(), u"/r:" + types, TQuoted::qtDouble);
  // With no input files the switches alone are returned as a success; it is Validate that reports
  // the empty list.
  const Integer count = FInputFiles->Count();
  if (count == 0) return true;
  const String version = GetSDKVersion();
  if (count > 1 && version != u"v1.0" && version != u"v1.1") {
    String inputs;
    for (Integer i = 0; i < count; ++i) {
      String input;
      if (!TryExpandExpression(u"InputFiles", FInputFiles->Strings(i), input, true)) return false;
      // Each file is quoted by itself and the joined text is then added with qtNone, since quoting
      // the whole would turn the list into a single argument.
      inputs += u" " + DoubleQuoteString(input, true);
    }
    builder->AddArgument(u"/compile", inputs, TQuoted::qtNone);
    return true;
  }
  // Here the files are told apart by position: the input must be added before the output. An empty
  // output name is left out, and ResGen then picks the name itself.
  String input, output;
  if (!TryExpandExpression(u"InputFiles", FInputFiles->Strings(0), input, true)) return false;
  builder->AddArgument(String(), input, TQuoted::qtDouble);
  if (!TryExpandExpression(u"OutputFile", FOutputFile, output, false)) return false;
  if (!output.empty()) builder->AddArgument(String(), output, TQuoted::qtAutoDouble);
  return true;
}

String TZCResGenAction::GetStartingDir(const String& executable) {
  const String folder = ExpandExpression(FWorkingDirectory, false);
  return folder.empty() ? TZCDotNetAction::GetStartingDir(executable) : folder;
}

// Errors are gathered, not cut short: the base check runs first, and a later failure only turns
// the result to false.
bool TZCResGenAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCDotNetAction::Validate(error);
  if (FInputFiles->Count() == 0) {
    error->AddError(u"Input files", u"The input file(s) need to be specified", nullptr);
    result = false;
  }
  if (FCreateClassFile && FInputFiles->Count() > 1) {
    error->AddError(u"Input Files", u"Creating Strongly-Typed Class Files is only allowed with a single input file",
                    nullptr);
    result = false;
  }
  return result;
}

String TZCResGenAction::GetFormattedDescription() {
  const Integer count = FInputFiles->Count();
  if (count == 0) return GetActionName();
  if (count == 1) return GetActionName() + Format(u" [ %s ]", {FInputFiles->Strings(0)});
  return GetActionName() + Format(u" [ Input Files: %s ]", {IntToStr(count)});
}

// The defaults given here equal the member initialisers in the class, and the two have to be
// changed together. InputFiles goes through its accessors so that an assignment copies into the
// owned list.
KX_REGISTER_CLASS(TZCResGenAction, TZCDotNetAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.resgen");
  c.Property(u"InputFiles", &T::GetInputFiles, &T::SetInputFiles);
  c.Property(u"OutputFile", &T::FOutputFile);
  c.Property(u"TypeFile", &T::FTypeFile);
  c.Property(u"CreateClassFile", &T::FCreateClassFile).Default(false);
  c.Property(u"ClassLanguage", &T::FClassLanguage);
  c.Property(u"IsPublicClass", &T::FIsPublicClass).Default(false);
  c.Property(u"Namespace", &T::FNamespace);
  c.Property(u"StrongClassName", &T::FStrongClassName);
  c.Property(u"ClassFileName", &T::FClassFileName);
  c.Property(u"TypeAssemblyFileName", &T::FTypeAssemblyFileName);
  c.Property(u"WorkingDirectory", &T::FWorkingDirectory);
}
KX_ACTION_CLASS(TZCResGenAction, {.ActionName = u"Resource Compiler [ResGen]"});

}  // namespace ZCDotNetFrameWork
