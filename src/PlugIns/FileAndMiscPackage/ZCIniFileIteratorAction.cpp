/*
 * Loops over the sections of an INI file, or over the name=value lines of one section.
 * BeforeFirstIteration reads everything into FItems and sets the iteration count from it;
 * GetCurrentValue then picks one entry for each pass and stores it in the user's variables. The
 * file is not read again between passes, so later changes to it do not affect a running loop.
 */
#include "ZCIniFileIteratorAction.h"

#include "Core/Classes/Kestrix.Core.Classes.IniFile.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace ZCFile {

// The base class variable is optional here because results go to the section, name and value
// variables instead.
TIniFileIterator::TIniFileIterator() : FItems(std::make_unique<TStringList>()) { FVariableNotCompulsory = true; }
TIniFileIterator::~TIniFileIterator() = default;

bool TIniFileIterator::BeforeFirstIteration() {
  // One of the two variables is enough in this mode; GetCurrentValue skips whichever is unset.
  // Validate applies the same rule at design time, so keep the two in step.
  if (FIteratorMode == TIniIteratorMode::iiValues && FNameVariable.empty() && FValueVariable.empty())
    throw EIteratorException(u"Name and Value variables not set");
  if (FIteratorMode == TIniIteratorMode::iiSections && FSectionsVar.empty())
    throw EIteratorException(u"Sections Variable not set");
  String path;
  if (!TryExpandExpression(u"Ini File", FIniFilename, path, true)) return false;
  try {
    SendMessage(u"Searching for items...", TStatusTag::Information);
    // Drops the entries of an earlier run, so a restarted loop does not see them.
    FItems->Clear();
    TKestrixIniFile ini(path);
    if (FIteratorMode == TIniIteratorMode::iiSections) {
      ini.ReadSections(*FItems);
    } else {
      String section;
      if (!TryExpandExpression(u"Section Name", FSectionName, section, true))
        throw EIteratorException(u"Failed to populate list from Ini file.");
      ini.ReadSectionValues(section, *FItems);
    }
    SendMessage(u"Found " + IntToStr(FItems->Count()) + u" Items", TStatusTag::Information);
    SetIterationCount(FItems->Count());
    return true;
  } catch (const Exception& e) {
    throw EIteratorException(u"Error while searching for items : " + e.Message());
  }
}

void TIniFileIterator::GetCurrentValue(Variant& value) {
  // The value handed back is always null; the side effect on the variables is the real result.
  value = Variant::Null();
  try {
    // Iterations count from 1 and the list from 0, so the first pass reads entry 0.
    const Integer index = GetCurrentIteration() - 1;
    if (FIteratorMode == TIniIteratorMode::iiSections) {
      SetVariable(FSectionsVar, Variant(FItems->Get(index)));
      return;
    }
    // For an entry Port=8080 the name variable gets Port and the value variable gets 8080.
    if (!FNameVariable.empty()) SetVariable(FNameVariable, Variant(FItems->Names(index)));
    if (!FValueVariable.empty()) SetVariable(FValueVariable, Variant(FItems->ValueFromIndex(index)));
  } catch (const Exception& e) {
    throw EIteratorException(u"Error Setting Variable: " + e.Message());
  }
}

bool TIniFileIterator::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  auto fail = [&](const char16_t* property, const char16_t* message) {
    error->AddError(property, message, nullptr);
    ok = false;
  };
  if (FIniFilename.empty()) fail(u"Inifile", u"An INI file has not been set");
  if (FIteratorMode == TIniIteratorMode::iiSections && FSectionsVar.empty())
    fail(u"Sections Variable", u"The Sections Variable has not been set");
  if (FIteratorMode == TIniIteratorMode::iiValues && FNameVariable.empty() && FValueVariable.empty())
    fail(u"Variable", u"Both Name variable and Values variable has not been set");
  return ok;
}

String TIniFileIterator::GetFormattedDescription() {
  return TZCBaseIterator::GetFormattedDescription() + u" [ " + FIniFilename + u" ]";
}

void TIniFileIterator::GetHiddenProperties(TStrings* list) {
  TZCBaseIterator::GetHiddenProperties(list);
  // ZCVariable is hidden because this iterator never fills it with an item.
  for (const char16_t* name : {u"ItemCount", u"ItemIndex", u"ZCVariable"}) list->Add(name);
}

KX_REGISTER_CLASS(TIniFileIterator, TZCBaseIterator) {
  c.Attribute<SerializeAsAttribute>(u"action.inifile.iterator");
  c.Property(u"IniFilename", &T::FIniFilename);
  c.Property(u"IteratorMode", &T::FIteratorMode).Default(TIniIteratorMode::iiSections);
  c.Property(u"SectionsVar", &T::FSectionsVar);
  c.Property(u"SectionName", &T::FSectionName);
  c.Property(u"NameVariable", &T::FNameVariable);
  c.Property(u"ValueVariable", &T::FValueVariable);
  // Count and index describe a running loop, so they are not saved with the action.
  c.ReadOnly(u"ItemCount", &T::GetIterationCount).Stored(false);
  c.ReadOnly(u"ItemIndex", &T::GetCurrentIteration).Stored(false);
  c.Method(u"Reset", &T::Reset);
}
KX_ACTION_CLASS(TIniFileIterator, {.ActionName = u"Ini File Iterator"});

}  // namespace ZCFile
