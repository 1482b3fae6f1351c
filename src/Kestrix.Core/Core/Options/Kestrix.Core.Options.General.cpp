/*
 * Loads, saves and registers the engine's variables, validation and script options. At start-up
 * RegisterGeneralOptions hands the three classes to the options service, and VariableOptions,
 * ValidateOptions and ScriptOptions later look the objects up there by category and name. Each
 * LoadOptions and SaveOptions calls the base first, which clears the modified flag, and then moves
 * the fields while holding FFieldLock. The base takes that same non-recursive lock, so calling it
 * with the lock already held would deadlock.
 */
#include "Core/Options/Kestrix.Core.Options.General.h"

#include "Core/Kestrix.Core.Startup.h"
#include "RTL/KnownCast.h"
#include "RTL/Reflection.h"

namespace Kestrix {

KX_REGISTER_CLASS(TZCVariableOptions, TZCOptionsObject) {}
KX_REGISTER_CLASS(TZCValidateOptions, TZCOptionsObject) {}
KX_REGISTER_CLASS(TZCScriptDebuggerOptions, TZCOptionsObject) {}

namespace {

using enum TZCVariableSenseListType;

// Used both when the value is missing and when its text cannot be read. It names the same members
// as the constructor of TZCVariableOptions, so the two have to change together; vsParameters is in
// neither.
constexpr const char16_t* cDefaultListTypes =
    u"[vsLocal,vsProject,vsSystem,vsEnvironment,vsPropertySet,vsFileSet,vsActionListParameters]";

// Earlier versions knew a member vsUser; it goes before the text is read as a set.
TZCVariableSenseListTypes ReadListTypes(const Ref<IZCOptionsReader>& reader) {
  // The form with the comma goes first, so that a vsUser with others after it takes its separator
  // along: "[vsUser,vsLocal]" becomes "[vsLocal]". The second pass catches one with no comma
  // behind it: "[vsUser]" becomes "[]".
  String text = reader->ReadString(u"VariableSenseListTypes", cDefaultListTypes);
  text = StringReplaceAll(text, u"vsUser,", u"");
  text = StringReplaceAll(text, u"vsUser", u"");
  UInt64 bits = 0;
  // The default text is parsed only when the stored one fails; should both fail, the set is empty.
  if (!TryStringToSet(TypeInfo<TZCVariableSenseListTypes>(), text, bits) &&
      !TryStringToSet(TypeInfo<TZCVariableSenseListTypes>(), cDefaultListTypes, bits))
    bits = 0;
  return TZCVariableSenseListTypes::FromBits(bits);
}

// Both names have to be those the class was registered with, since together they form the key. The
// Ref returned by the lookup is a temporary that lives to the end of the statement, so it still
// holds the object while the new Ref is made from the raw pointer.
template <class T>
Ref<T> Lookup(const String& category, const String& name) {
  // Remembered for the class: a script engine asks for its options at every run.
  return Ref<T>(KnownCast<T>(OptionsService()->LookupOptionsObject(category, name).get()));
}

}  // namespace

// ---- Variables ------------------------------------------------------------------------------------------------

TZCVariableOptions::TZCVariableOptions()
    : FListTypes{vsLocal, vsProject, vsSystem, vsEnvironment, vsPropertySet, vsFileSet, vsActionListParameters} {
  // Replaces the base's ktMachine, so the group belongs to the per-user file.
  FOptionType = ktUser;
}

void TZCVariableOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  // Clearing the flag before the values are written means that a Set arriving after the write
  // marks the object modified again; clearing it last could wipe the mark of a change that was not
  // saved.
  TZCOptionsObject::SaveOptions(writer);
  std::lock_guard<std::mutex> g(FFieldLock);
  writer->WriteBool(u"ResetVarsOnRunSelected", FResetOnRunSelected);
  writer->WriteBool(u"ResetVarsOnRunSelectedAndChild", FResetOnRunSelectedAndChild);
  writer->WriteBool(u"ResetVarsOnRunFromCurrent", FResetOnRunFromCurrent);
  writer->WriteBool(u"ShowCurrentValueInToolTips", FShowInTooltips);
  writer->WriteInteger(u"VariablesEditDlgProjectWidth", FProjectWidth);
  writer->WriteInteger(u"VariablesEditDlgSystemWidth", FSystemWidth);
  writer->WriteInteger(u"VariablesEditDlgCommentPos", FCommentPos);
  writer->WriteBool(u"EnableVariableSense", FEnableVariableSense);
  // Stored as member names, not as bits: renaming a member of the enum makes texts saved earlier
  // unreadable, and ReadListTypes then falls back to the default.
  writer->WriteString(u"VariableSenseListTypes",
                      SetToString(TypeInfo<TZCVariableSenseListTypes>(), FListTypes.Bits(), true));
}

void TZCVariableOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  // Read and parsed ahead of the lock, so threads asking for an option do not wait for the text
  // handling.
  const TZCVariableSenseListTypes listTypes = ReadListTypes(reader);
  std::lock_guard<std::mutex> g(FFieldLock);
  // The fields are assigned directly. Set would lock FFieldLock a second time and would mark
  // freshly loaded values as modified.
  FResetOnRunSelected = reader->ReadBool(u"ResetVarsOnRunSelected", true);
  FResetOnRunSelectedAndChild = reader->ReadBool(u"ResetVarsOnRunSelectedAndChild", true);
  FResetOnRunFromCurrent = reader->ReadBool(u"ResetVarsOnRunFromCurrent", true);
  FShowInTooltips = reader->ReadBool(u"ShowCurrentValueInToolTips", false);
  FProjectWidth = reader->ReadInteger(u"VariablesEditDlgProjectWidth", 0);
  FSystemWidth = reader->ReadInteger(u"VariablesEditDlgSystemWidth", 0);
  FCommentPos = reader->ReadInteger(u"VariablesEditDlgCommentPos", 85);
  FEnableVariableSense = reader->ReadBool(u"EnableVariableSense", true);
  FListTypes = listTypes;
}

// ---- Validation -----------------------------------------------------------------------------------------------

TZCValidateOptions::TZCValidateOptions() { FOptionType = ktUser; }

void TZCValidateOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  std::lock_guard<std::mutex> g(FFieldLock);
  writer->WriteBool(u"AutoValidation", FAutoValidation);
  writer->WriteBool(u"ValidateOnRun", FValidateOnRun);
  writer->WriteBool(u"ValidateOnRunSel", FValidateOnRunSel);
}

void TZCValidateOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  // Holding the lock over the whole block keeps a Set of another thread from landing between two
  // of the reads.
  std::lock_guard<std::mutex> g(FFieldLock);
  FAutoValidation = reader->ReadBool(u"AutoValidation", true);
  FValidateOnRun = reader->ReadBool(u"ValidateOnRun", true);
  FValidateOnRunSel = reader->ReadBool(u"ValidateOnRunSel", true);
}

// ---- Scripting ------------------------------------------------------------------------------------------------

TZCScriptDebuggerOptions::TZCScriptDebuggerOptions() { FOptionType = ktUser; }

void TZCScriptDebuggerOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  std::lock_guard<std::mutex> g(FFieldLock);
  writer->WriteBool(u"EnableScriptDebugging", FScriptDebugging);
  writer->WriteBool(u"OptionExplicit", FOptionExplicit);
  writer->WriteString(u"PythonLibraryDir", FPythonLibraryDir);
  writer->WriteBool(u"AddVariablesToGlobalScope", FAddVariablesToGlobalScope);
}

// EnableScriptDebugging wins whenever it is present. With only DebugDisplayScriptError = false in
// the section the inner read gives false, which becomes the default of the outer read and so the
// result; with neither present the result is true.
void TZCScriptDebuggerOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  std::lock_guard<std::mutex> g(FFieldLock);
  // Older versions only had DebugDisplayScriptError; it is read, never written.
  FScriptDebugging = reader->ReadBool(u"EnableScriptDebugging", reader->ReadBool(u"DebugDisplayScriptError", true));
  FOptionExplicit = reader->ReadBool(u"OptionExplicit", false);
  FPythonLibraryDir = reader->ReadString(u"PythonLibraryDir", u"");
  FAddVariablesToGlobalScope = reader->ReadBool(u"AddVariablesToGlobalScope", true);
}

// ---- Registration ---------------------------------------------------------------------------------------------

namespace {
// The variables, validation and script options, in that order, with the options service in place.
void RegisterGeneralOptions() {
  Ref<IOptionsService> service = OptionsService();
  // The second argument is only the name of an image, which the host loads.
  service->RegisterOptionsClass(OptionsClassOf<TZCVariableOptions>(), u"VARIABLESOPT");
  service->RegisterOptionsClass(OptionsClassOf<TZCValidateOptions>(), u"VALIDATEOPTS");
  service->RegisterOptionsClass(OptionsClassOf<TZCScriptDebuggerOptions>(), u"SCRIPTDEBUGOPT");
}
}  // namespace

// Until this step has run the three groups are not registered, so code running earlier cannot
// count on the lookups below.
KX_STARTUP_STEP(TStartupStep::GeneralOptions, RegisterGeneralOptions);

Ref<IZCVariableOptions> VariableOptions() {
  return Lookup<IZCVariableOptions>(TZCVariableOptions::GetCategory(), TZCVariableOptions::GetName());
}

Ref<IZCValidateOptions> ValidateOptions() {
  return Lookup<IZCValidateOptions>(TZCValidateOptions::GetCategory(), TZCValidateOptions::GetName());
}

// Searches under "Lumacron\Script Options"; the section name "Scripting" plays no part in this
// lookup.
Ref<IZCScriptOptions> ScriptOptions() {
  return Lookup<IZCScriptOptions>(TZCScriptDebuggerOptions::GetCategory(), TZCScriptDebuggerOptions::GetName());
}

}  // namespace Kestrix
