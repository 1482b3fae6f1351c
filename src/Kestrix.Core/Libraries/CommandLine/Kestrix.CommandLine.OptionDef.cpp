/*
 * Turns option text from the command line into typed values and hands them to the setter the host
 * bound. The factories build a TCommandLineTypedOption for their value type; the base class keeps
 * the flags and the found state, and its Invoke and ClearFound call the typed hooks. The parser
 * clears the registered options before a parse, invokes them as arguments match, and reads
 * WasFound afterwards to check the required ones.
 */
#include "Libraries/CommandLine/Kestrix.CommandLine.OptionDef.h"

#include <type_traits>

#include "RTL/SysUtils.h"

namespace Kestrix::CommandLine {

bool StringToBoolean(const String& value) {
  static const StringView kTrue[] = {u"True", u"T", u"+", u"Yes", u"Y", u"On", u"Enable", u"Enabled", u"1", u"-1", u""};
  static const StringView kFalse[] = {u"False", u"F", u"-", u"No", u"N", u"Off", u"Disable", u"Disabled", u"0"};
  for (StringView word : kTrue)
    if (AnsiSameText(value, word)) return true;
  for (StringView word : kFalse)
    if (AnsiSameText(value, word)) return false;
  throw Exception(u"Invalid value, not boolean");
}

// An unnamed option never keeps hasValue, whatever the caller passes: the parser leaves its
// separate value empty and would report it as missing.
TOptionDefinition::TOptionDefinition(const String& longName, const String& shortName, const String& helpText,
                                     bool hasValue, bool unnamed)
    : FLongName(longName),
      FShortName(shortName),
      FHelpText(helpText),
      FHasValue(hasValue && !unnamed),
      FUnnamed(unnamed) {}

// Sets the flag only after DoInvoke returns, so a failed conversion or a throwing setter does not
// count as found.
void TOptionDefinition::Invoke(const String& value) {
  DoInvoke(value);
  FWasFound = true;
}

// Also resets what the typed option gathered, so a list does not carry values from one parse into
// the next.
void TOptionDefinition::ClearFound() {
  FWasFound = false;
  DoClearFound();
}

namespace {

// The conversion is chosen at compile time; a type other than String, Integer and bool takes the
// list branch.
template <class T>
class TCommandLineTypedOption : public TOptionDefinition {
 public:
  TCommandLineTypedOption(const String& longName, const String& shortName, const String& helpText, bool hasValue,
                          bool unnamed, const TOptionSetter<T>& setter)
      : TOptionDefinition(longName, shortName, helpText, hasValue, unnamed), FSetter(setter) {}

 protected:
  void DoInvoke(const String& value) override {
    if constexpr (std::is_same_v<T, String>) {
      FSetter(value);
    } else if constexpr (std::is_same_v<T, Integer>) {
      FSetter(StrToInt(value));
    } else if constexpr (std::is_same_v<T, bool>) {
      FSetter(StringToBoolean(value));
    } else {
      // The setter gets the whole list each time: "-d:a -d:b" calls it with [a], then [a, b], so
      // it should replace its target, not append. The value is stored first and stays listed even
      // if the setter throws.
      FValues.push_back(value);
      FSetter(FValues);
    }
  }
  void DoClearFound() override { FValues.clear(); }

 private:
  TOptionSetter<T> FSetter;
  TStringDynArray FValues;  // a list option's values of this parse
};

template <class T>
Ref<IOptionDefinition> NewCommandLineTypedOption(const String& longName, const String& shortName,
                                                 const String& helpText, bool hasValue,
                                                 const TOptionSetter<T>& setter) {
  return Make<TCommandLineTypedOption<T>>(longName, shortName, helpText, hasValue, false, setter);
}

}  // namespace

Ref<IOptionDefinition> NewOptionDefinition(const String& longName, const String& shortName, const String& helpText,
                                           const TOptionSetter<String>& setter) {
  return NewCommandLineTypedOption(longName, shortName, helpText, true, setter);
}

Ref<IOptionDefinition> NewOptionDefinition(const String& longName, const String& shortName, const String& helpText,
                                           const TOptionSetter<Integer>& setter) {
  return NewCommandLineTypedOption(longName, shortName, helpText, true, setter);
}

Ref<IOptionDefinition> NewOptionDefinition(const String& longName, const String& shortName, const String& helpText,
                                           const TOptionSetter<bool>& setter) {
  // False lets the flag stand alone, while an attached value such as "-x:no" is still converted.
  return NewCommandLineTypedOption(longName, shortName, helpText, false, setter);
}

Ref<IOptionDefinition> NewOptionDefinition(const String& longName, const String& shortName, const String& helpText,
                                           const TOptionSetter<TStringDynArray>& setter) {
  return NewCommandLineTypedOption(longName, shortName, helpText, true, setter);
}

Ref<IOptionDefinition> NewUnnamedOptionDefinition(const String& name, const String& helpText,
                                                  const TOptionSetter<String>& setter) {
  return Make<TCommandLineTypedOption<String>>(String(), name, helpText, false, true, setter);
}

}  // namespace Kestrix::CommandLine
