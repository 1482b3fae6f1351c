/*
 * Keeps the paths of the two NUnit console runners and searches the registry for the 2.6 one when
 * its path is empty. NUnitOptions finds the object by the category and name the class reports, so
 * RegisterNUnitOptions has to come first.
 */
#include "ZCNUnitOptions.h"

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"
#include "RTL/SysUtils.h"

namespace ZCDotNetFrameWork {

namespace {

// The 2.6 console runner beside the GUI runner the file registration opens; empty when there is none.
String NUnitFindRunner() {
  String command;
  for (const char16_t* key : {u"Applications\\nunit.exe\\shell\\Open\\command\\", u"NUnitTestProject\\shell\\Open\\command\\"}) {
    if (RegKeyExists(HKEY_CLASSES_ROOT, key)) {
      // The first key that exists decides; if it cannot be read, the second is not tried.
      if (!RegGetString(HKEY_CLASSES_ROOT, key, command)) return String();
      break;
    }
  }
  if (command.empty()) return String();
  // Turns "C:\NUnit\\bin\nunit.exe" "%1" into C:\NUnit\bin\nunit.exe: the five characters of the
  // argument, one doubled backslash, then the outer quotes.
  if (const auto at = command.find(u" \"%1\""); at != String::npos) command.erase(at, 5);
  if (const auto at = command.find(u"\\\\"); at != String::npos) command.erase(at, 1);
  command = Trim(command);
  if (command.size() >= 2 && command.front() == u'"' && command.back() == u'"') command = command.substr(1, command.size() - 2);
  if (!TPathUtils::FileExists(command)) return String();
  const String candidate = TPathUtils::ExtractFilePath(command) + u"nunit-console.exe";
  return TPathUtils::FileExists(candidate) ? candidate : String();
}

}  // namespace

void TZCNUnitOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  SetNUnitLocation(reader->ReadString(u"NUnitLocation", u""));
  SetNUnit30Location(reader->ReadString(u"NUnit30Location", u""));
}

void TZCNUnitOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  // Reads the field, not the getter, so that saving does not start a registry search.
  writer->WriteString(u"NUnitLocation", Get(FNUnitLocation));
  writer->WriteString(u"NUnit30Location", GetNUnit30Location());
}

// A path once found is stored, which ends the searching and lets SaveOptions write it; a failed
// search is repeated on the next call.
String TZCNUnitOptions::GetNUnitLocation() {
  if (Get(FNUnitLocation).empty()) {
    const String found = NUnitFindRunner();
    if (!found.empty()) SetNUnitLocation(found);
  }
  return Get(FNUnitLocation);
}

Ref<IZCNUnitOptions> NUnitOptions() {
  return Supports<IZCNUnitOptions>(
      OptionsService()->LookupOptionsObject(TZCNUnitOptions::GetCategory(), TZCNUnitOptions::GetName()).get());
}

void RegisterNUnitOptions() { OptionsService()->RegisterOptionsClass(OptionsClassOf<TZCNUnitOptions>(), u"NUnit"); }

KX_REGISTER_CLASS(TZCNUnitOptions, TZCOptionsObject) {
  // Reading this property can start the search, as it uses the getter.
  c.Property(u"NUnitLocation", &T::GetNUnitLocation, &T::SetNUnitLocation);
  c.Property(u"NUnit30Location", &T::GetNUnit30Location, &T::SetNUnit30Location);
}

}  // namespace ZCDotNetFrameWork
