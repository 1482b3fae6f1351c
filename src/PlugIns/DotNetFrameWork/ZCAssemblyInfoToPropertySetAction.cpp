/*
 * Copies attribute values from an AssemblyInfo file into the properties of a property set that
 * bear the same names. DoPropertySetOperation creates the value list, ReadFile lets the updater
 * scan the file and call back for each entry, and AssignTo then writes the collected name=value
 * lines to the set. Nothing is assigned until the scan has ended, so a version that cannot be
 * parsed leaves the set untouched. Failures are raised as EFailAction.
 */
#include "ZCAssemblyInfoToPropertySetAction.h"

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/Classes.h"

namespace ZCDotNetFrameWork {

namespace {

// In the order of the groups in the version pattern: index 0 takes group 1, and so on.
const char16_t* const kAssemblyInfoVersionParts[] = {u"MajorVersion", u"MinorVersion", u"BuildVersion",
                                                     u"RevisionVersion"};

}  // namespace

String TAssemblyInfoToPropSetAction::GetFormattedDescription() {
  return u"Load [ " + FAssemblyInfoPath + u" ] to [ " + FPropertySetName + u" ]";
}

bool TAssemblyInfoToPropSetAction::DoPropertySetOperation(const Ref<IPropertySet>& set) {
  FValues = std::make_unique<TStringList>();
  // Drops the list on every way out, exceptions included, so values of one run cannot leak into
  // the next. AssemblyInfoProcessEntry tests for the null this leaves behind.
  struct TFreeValues {
    std::unique_ptr<TStringList>& Values;
    ~TFreeValues() { Values.reset(); }
  } freeValues{FValues};
  ReadFile();
  AssignTo(set);
  return true;
}

void TAssemblyInfoToPropSetAction::ReadFile() {
  String path;
  try {
    path = ExpandExpression(FAssemblyInfoPath, true);
  } catch (const Exception& e) {
    throw EFailAction(u"Could not expand AssemblyInfo Path : " + e.Message());
  }
  if (!TPathUtils::RegularFileExists(path)) throw EFailAction(u"AssemblyInfo file not found : " + path);
  SendMessage(u"Scanning AssemblyInfo file " + path, TStatusTag::Information);
  Ref<IKestrixAssemblyInfoUpdater> updater = NewAssemblyInfoUpdater();
  updater->SetCallBack(this);
  // No backup, read only, and not limited to updating.
  updater->ProcessFile(path, false, true, false);
  // ReadVersion stores MajorVersion for AssemblyVersion but FileMajorVersion for
  // AssemblyFileVersion, so a file version alone does not satisfy this check.
  if (FFailIncompleteVersion && FValues->IndexOfName(u"MajorVersion") < 0)
    throw EFailAction(u"No AssemblyVersion attribute was found.");
}

void TAssemblyInfoToPropSetAction::AssemblyInfoProcessMessage(const String& msg) {
  SendMessage(msg, TStatusTag::Information);
}

void TAssemblyInfoToPropSetAction::AssemblyInfoProcessEntry(const String&, const String& entryName,
                                                            String& entryValue) {
  if (!FValues || entryName.find(u"Assembly") == String::npos) return;
  // The group is lazy and the ending optional, so AssemblyTitle and AssemblyTitleAttribute both
  // give Title.
  Ref<IMatch> match = RegEx::Match(entryName, u"^Assembly(.+?)(?:Attribute)?$");
  if (!match->Success()) return;
  const String suffix = match->Groups()->Item(1)->Value();
  if (suffix == u"Version" || suffix == u"VersionAttribute")
    ReadVersion(entryValue, false);
  else if (suffix == u"FileVersion" || suffix == u"FileVersionAttribute")
    ReadVersion(entryValue, true);
  else if (!suffix.empty())
    FValues->Add(suffix + u"=" + entryValue);
}

void TAssemblyInfoToPropSetAction::ReadVersion(const String& value, bool fileVersion) {
  const String kind = fileVersion ? u"AssemblyFileVersion" : u"AssemblyVersion";
  // Removes a wildcard part before matching, so 1.2.* is read as 1.2 and counts as having two
  // parts.
  const String text = FastReplace(StripQuotes(value), u".*", u"", true);
  Ref<IMatch> match = RegEx::Match(text, u"(\\d+)\\.(\\d+)\\.?(\\d+)?\\.?(\\d+)?", RegExOption::IgnoreCase);
  if (!match->Success()) throw EFailAction(u"Unable to parse " + kind + u" string : " + value);
  // The pattern cannot match without two numbers, so counting starts at 2 and looks only at the
  // optional groups 3 and 4.
  Integer parts = 2;
  while (parts < 4) {
    Ref<IGroup> group = match->Groups()->Item(parts + 1);
    if (!group || !group->Success() || group->Value().empty()) break;
    ++parts;
  }
  if (FFailIncompleteVersion && parts < 4)
    throw EFailAction(u"Failing because " + kind + u" string is not a complete version number : " + value);
  const String prefix = fileVersion ? u"File" : u"";
  // Missing parts become 0. With incomplete versions allowed, a file version of 1.2.3 gives
  // FileMajorVersion=1, FileMinorVersion=2, FileBuildVersion=3 and FileRevisionVersion=0.
  for (Integer i = 0; i < 4; ++i)
    FValues->Add(prefix + kAssemblyInfoVersionParts[i] + u"=" +
                 (i < parts ? match->Groups()->Item(i + 1)->Value() : String(u"0")));
}

void TAssemblyInfoToPropSetAction::AssignTo(const Ref<IPropertySet>& set) {
  SendMessage(u"Assigning values to PropertySet " + ProjectObjectName(set.get()), TStatusTag::Information);
  bool assigned = false;
  try {
    for (Integer i = 0; i < FValues->Count(); ++i) {
      const String name = FValues->Names(i);
      // Attributes without a matching property are passed over silently; it is an error or a
      // warning only when not one value could be assigned.
      if (!set->HasProperty(name)) continue;
      const String value = FValues->ValueFromIndex(i);
      SendMessage(u"Setting " + name + u" to \"" + value + u"\"", TStatusTag::Information);
      set->SetPropertyAsString(name, value, true);
      assigned = true;
    }
  } catch (const EFailAction&) {
    // Passed on unchanged, so the handler below does not wrap its message a second time.
    throw;
  } catch (const Exception& e) {
    throw EFailAction(u"Failed to set property : " + e.Message());
  }
  if (assigned) return;
  if (FFailNoProperties) throw EFailAction(u"No properties were found to update.");
  SendMessage(u"Warning : No properties were found to update.", TStatusTag::Warning);
}

KX_REGISTER_CLASS(TAssemblyInfoToPropSetAction, TPropertySetBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.propertyset.loadfrom.assemblyinfo");
  c.Property(u"AssemblyInfoPath", &T::FAssemblyInfoPath);
  c.Property(u"FailIncompleteVersion", &T::FFailIncompleteVersion).Default(true);
  c.Property(u"FailNoProperties", &T::FFailNoProperties).Default(true);
}
KX_ACTION_CLASS(TAssemblyInfoToPropSetAction, {.ActionName = u"PropertySet load from AssemblyInfo"});

}  // namespace ZCDotNetFrameWork
