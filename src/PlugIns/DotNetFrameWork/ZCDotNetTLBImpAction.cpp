/*
 * Turns the settings of a type library import into TLBImp arguments and owns the list of
 * referenced assemblies. GetCommandLine first clears the value separator, then adds the library,
 * the options with values, the references and the plain switches, stopping at the first text that
 * does not expand. Empty optional settings are left out. The references are reached through
 * accessors, so that assigning a list copies its lines and never replaces the object.
 */
#include "ZCDotNetTLBImpAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCDotNetToolSupport.h"

namespace ZCDotNetFrameWork {

// The list is created here and never replaced, so GetReferences does not return null.
TTLBImportAction::TTLBImportAction() : FReferences(std::make_unique<TStringList>()) {}

// Defined here, where TStringList is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
TTLBImportAction::~TTLBImportAction() = default;

TStrings* TTLBImportAction::GetReferences() { return FReferences.get(); }

// Copies the lines and leaves the caller its own list. Null empties the references.
void TTLBImportAction::SetReferences(TStrings* value) {
  // Assigning the list to itself must stop here, since Clear would otherwise wipe the lines about
  // to be copied.
  if (value == FReferences.get()) return;
  FReferences->Clear();
  if (value) FReferences->AddStrings(*value);
}

bool TTLBImportAction::GetCommandLine(ICommandLineBuilder* builder) {
  // The options below carry their own colon, so option and value must be joined without a
  // separator.
  builder->SetDefValueSep(String());
  // The option with the expanded text, when there is one; false when the text does not expand.
  const auto optional = [&](const char16_t* option, const String& label, const String& value) {
    // A fresh string for each call, so no text from an earlier option can carry over.
    String expanded;
    if (!TryExpandExpression(label, value, expanded, false)) return false;
    if (!expanded.empty()) builder->AddArgument(option, expanded, TQuoted::qtDouble);
    return true;
  };
  String library, resource;
  if (!TryExpandExpression(u"TypeLibraryName", FTypeLibraryName, library, true)) return false;
  if (!TryExpandExpression(u"Resource ID", FResourceID, resource, false)) return false;
  // A resource ID is appended to the library path inside the same quotes: lib.dll with ID 2
  // becomes "lib.dll\2". Without an ID the path stands alone.
  builder->AddArgument(String(), resource.empty() ? library : library + u"\\" + resource, TQuoted::qtDouble);
  // The || chain runs left to right and stops at the first failure, so these calls both add the
  // options in this order and report the result.
  if (!optional(u"/out:", u"AssemblyOutFile", FAssemblyOutFile) ||
      !optional(u"/namespace:", u"Namespace", FNamespace) || !optional(u"/asmversion:", u"AsmVersion", FAsmVersion))
    return false;
  // Empty lines are skipped but counted, so each label names the line as the user sees it.
  for (Integer i = 0; i < FReferences->Count(); ++i)
    if (!optional(u"/reference:", u"Reference " + IntToStr(i + 1), FReferences->Strings(i))) return false;
  // The three key settings are independent here: each one that is filled in is passed on, with no
  // check that they fit together.
  if (!optional(u"/publickey:", u"PublicKeyFile", FPublicKeyFile) || !optional(u"/keyfile:", u"KeyFile", FKeyFile) ||
      !optional(u"/keycontainer:", u"KeyContainer", FKeyContainer))
    return false;
  // Pairs each flag with its switch, and the order of the rows is the order on the command line. A
  // new switch needs a row here, a field and a registered property.
  const std::pair<bool, const char16_t*> flags[] = {
      {FTransform, u"/transform:DispRet"}, {FDelaySign, u"/delaysign"}, {FAllowUnsafe, u"/unsafe"},
      {FNoLogo, u"/nologo"},               {FSilent, u"/silent"},       {FVerbose, u"/verbose"},
      {FPrimary, u"/primary"},             {FSysArray, u"/sysarray"},   {FStrictRef, u"/strictref"},
  };
  for (const auto& [on, text] : flags)
    if (on) builder->AddArgument(text, String(), TQuoted::qtNone);
  return true;
}

bool TTLBImportAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TTLBImportBaseAction::Validate(error);
  // Only the library and the output assembly are required; the remaining settings may be empty.
  result = RequireSetting(error, FTypeLibraryName, u"Type Library name", u"Type Library name has not been set") &&
           result;
  return RequireSetting(error, FAssemblyOutFile, u"Assembly", u"Assembly output filename has not been set") && result;
}

// Uses the library name as typed, not its expanded path.
String TTLBImportAction::GetFormattedDescription() {
  return GetActionName() + Format(u" [ %s ]", {FTypeLibraryName});
}

KX_REGISTER_CLASS(TTLBImportBaseAction, TZCDotNetAction) {}

KX_REGISTER_CLASS(TTLBImportAction, TTLBImportBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.tlb.import");
  c.Property(u"TypeLibraryName", &T::FTypeLibraryName);
  c.Property(u"AssemblyOutFile", &T::FAssemblyOutFile);
  c.Property(u"Namespace", &T::FNamespace);
  c.Property(u"AsmVersion", &T::FAsmVersion);
  // Registered through the getter and setter rather than the field, which is a private owning
  // pointer; assignment thus goes through the copying setter.
  c.Property(u"References", &T::GetReferences, &T::SetReferences);
  c.Property(u"PublicKeyFile", &T::FPublicKeyFile);
  c.Property(u"KeyFile", &T::FKeyFile);
  c.Property(u"KeyContainer", &T::FKeyContainer);
  c.Property(u"DelaySign", &T::FDelaySign).Default(false);
  c.Property(u"AllowUnsafe", &T::FAllowUnsafe).Default(false);
  c.Property(u"NoLogo", &T::FNoLogo).Default(false);
  c.Property(u"Silent", &T::FSilent).Default(false);
  c.Property(u"Verbose", &T::FVerbose).Default(false);
  c.Property(u"Primary", &T::FPrimary).Default(false);
  c.Property(u"SysArray", &T::FSysArray).Default(false);
  c.Property(u"Transform", &T::FTransform).Default(false);
  c.Property(u"StrictRef", &T::FStrictRef).Default(false);
  c.Property(u"ResourceID", &T::FResourceID);
}
KX_ACTION_CLASS(TTLBImportAction, {.ActionName = u"Type Library Import"});

}  // namespace ZCDotNetFrameWork
