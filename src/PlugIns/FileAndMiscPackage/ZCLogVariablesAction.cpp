/*
 * Writes the names and values of variables to the log, either for all variables or for a chosen
 * list. Both paths of Execute format their lines through VariableLine, and a value that cannot be
 * turned into text gets a substitute line instead of failing the action. The chosen names live in
 * one string list, which is edited as VariablesToLog but saved as the single string
 * VariableStorageString.
 */
#include "ZCLogVariablesAction.h"

#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

TZCLogVariablesAction::TZCLogVariablesAction() : FVariablesToLog(std::make_unique<TStringList>()) {}
TZCLogVariablesAction::~TZCLogVariablesAction() = default;

void TZCLogVariablesAction::SetVariablesToLog(TStrings* value) {
  FVariablesToLog->Clear();
  if (value) FVariablesToLog->AddStrings(*value);
}

String TZCLogVariablesAction::GetVariableStorageString() {
  String text;
  // Breaks go between the names only, so the saved text has none at the end: A and B are stored as
  // A, a break, B.
  for (Integer i = 0; i < FVariablesToLog->Count(); ++i) text += (i ? u"\r\n" : u"") + FVariablesToLog->Get(i);
  return text;
}

void TZCLogVariablesAction::SetVariableStorageString(const String& value) {
  FVariablesToLog->Clear();
  if (!value.empty()) FVariablesToLog->SetText(value);
}

bool TZCLogVariablesAction::VariableLine(const String& name, String& line) {
  try {
    // Password variables do not go through GetVariableAsString; a name such as Pwd is expanded as
    // %Pwd% by SafeExpandExpression instead. Keep this split when changing how values are read.
    const String value = GetVariableType(name) == TVariableType::btPassword
                             ? SafeExpandExpression(u"%" + name + u"%", true)
                             : GetVariableAsString(name);
    line = name + u" = " + value;
    return true;
  } catch (const Exception&) {
    // line is left as it was, possibly with the previous variable's text, so callers must not use
    // it after a false result.
    return false;
  }
}

bool TZCLogVariablesAction::Execute() {
  String line;
  // This mode ignores both the chosen list and FFailIfNotDefined, as it asks only for variables
  // that exist.
  if (FLogAllVariables) {
    SendMessage(u"All variable values : ", TStatusTag::Information);
    TStringList names;
    GetVariablesList(&names, false, TVariableScopes{}, false, TVariableTypes{});
    names.Sort();
    for (Integer i = 0; i < names.Count(); ++i)
      SendMessage(VariableLine(names.Get(i), line) ? line : names.Get(i) + u" = (Cannot be represented as a string)",
                  TStatusTag::Information);
    SendMessage(u"Success", TStatusTag::Success);
    return true;
  }
  SendMessage(u"Current variable values : ", TStatusTag::Information);
  for (Integer i = 0; i < FVariablesToLog->Count(); ++i) {
    String name;
    // An entry may itself be an expression, so the name is known only after expansion. An entry
    // that expands to nothing is skipped without a message.
    if (!TryExpandExpression(u"Variable to Log", FVariablesToLog->Get(i), name, false)) return false;
    if (name.empty()) continue;
    if (!IsVariableDefined(name)) {
      // One setting decides both the severity and the outcome: an error ends the action, leaving
      // later names unlogged, while a warning moves on to the next name.
      SendMessage(u"Variable " + name + u" not defined.", FFailIfNotDefined ? TStatusTag::Error : TStatusTag::Warning);
      if (FFailIfNotDefined) return false;
      continue;
    }
    SendMessage(VariableLine(name, line) ? line : name + u" = (Cannot be represented as string)",
                TStatusTag::Information);
  }
  SendMessage(u"Success", TStatusTag::Success);
  return true;
}

void TZCLogVariablesAction::RenameVariableReference(TStrings* pairs) {
  // Taken before the renaming, because the generated description contains the variable names. If
  // the current description equals it, the text would now show old names and is cleared; a
  // description that differs is kept.
  const String before = GetFormattedDescription();
  RenameListedVariables(*FVariablesToLog, *pairs);
  if (GetDescription() == before) SetDescription(String());
}

String TZCLogVariablesAction::GetFormattedDescription() {
  if (FLogAllVariables) return TZCAction::GetFormattedDescription() + u" [All Variables]";
  String names;
  for (Integer i = 0; i < FVariablesToLog->Count(); ++i) names += (i ? u"," : u"") + FVariablesToLog->Get(i);
  return TZCAction::GetFormattedDescription() + u" [Variables: " + names + u"]";
}

void TZCLogVariablesAction::GetReadOnlyProperties(TStrings* list) {
  TZCAction::GetReadOnlyProperties(list);
  // The read-only mark is on the list property; the list's content is still replaced through its
  // setter and through VariableStorageString.
  list->Add(u"VariablesToLog");
}

void TZCLogVariablesAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  // Hidden because it holds the same names as VariablesToLog, in the form used for saving.
  list->Add(u"VariableStorageString");
}

void TZCLogVariablesAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Log Variable Values]", u"VariablesToLog=Variables To Log",
                               u"FailIfNotDefined=Fail If Not Defined", u"LogAllVariables=Log All Variables"})
    list->Add(line);
}

void TZCLogVariablesAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"VariablesToLog=A list of all the variables to log",
        u"FailIfNotDefined=Fail the action if a selected variable isn't defined when the action runs",
        u"LogAllVariables=Log all variables that exist when the action runs"})
    list->Add(line);
}

KX_REGISTER_CLASS(TZCLogVariablesAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.variables.logvalues");
  // Not stored, since the next property saves the same list; storing both would keep two copies of
  // it.
  c.Property(u"VariablesToLog", &T::GetVariablesToLog, &T::SetVariablesToLog).Stored(false);
  c.Property(u"VariableStorageString", &T::GetVariableStorageString, &T::SetVariableStorageString);
  c.Property(u"FailIfNotDefined", &T::FFailIfNotDefined).Default(true);
  c.Property(u"LogAllVariables", &T::FLogAllVariables).Default(false);
}
KX_ACTION_CLASS(TZCLogVariablesAction, {.ActionName = u"Log Variable Values"});

}  // namespace ZCFile
