/*
 * Reads version details of a file and puts chosen ones into variables. FVerInfoList holds one
 * name=variable line per detail, and its order ties the lines to the collected values. Execute
 * checks the variables and the file, loads a TVersionRec, looks up every name and calls
 * SetAllVariables once the outcome is known. A run that fails therefore leaves the variables as
 * they were, while tolerated gaps are written as empty strings.
 */
#include "ZCExtractFileVersionInfoAction.h"

#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "Kestrix.VersionInfo.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {
// The fields of the record that a name gives exactly (letter case counts).
const String* VersionRecordField(const TVersionRec& rec, const String& name) {
  // The pointers refer into rec, so a result is valid just as long as the caller's record lives. A
  // null result means that the name is not one of these and has to be looked up another way.
  const std::pair<const char16_t*, const String*> fields[] = {
      {u"FileVersion", &rec.FileVersion},         {u"ProductVersion", &rec.ProductVersion},
      {u"CompanyName", &rec.CompanyName},         {u"ProductName", &rec.ProductName},
      {u"FileDescription", &rec.FileDescription}, {u"LegalCopyright", &rec.LegalCopyright},
      {u"LegalTrademarks", &rec.LegalTrademarks}, {u"InternalName", &rec.InternalName},
      {u"OriginalFilename", &rec.OriginalFilename}, {u"Comments", &rec.Comments},
      {u"Signature", &rec.Signature}};
  for (const auto& [field, value] : fields)
    if (name == field) return value;
  return nullptr;
}
}  // namespace

// Constructor and destructor are defined here because the header merely forward-declares
// TStringList, and unique_ptr needs the complete type to delete it.
TZCExtractFileVerInfoAction::TZCExtractFileVerInfoAction() : FVerInfoList(std::make_unique<TStringList>()) {}
TZCExtractFileVerInfoAction::~TZCExtractFileVerInfoAction() = default;

// The list remains owned by the action; callers must not delete it.
TStrings* TZCExtractFileVerInfoAction::GetVerInfoList() { return FVerInfoList.get(); }
// Copies the lines into the action's own list and does not take over the pointer, so the caller
// keeps ownership of value. Null empties the list.
void TZCExtractFileVerInfoAction::SetVerInfoList(TStrings* value) {
  if (value) FVerInfoList->Assign(*value);
  else FVerInfoList->Clear();
}

// Compares without regard to letter case. The break after the first hit keeps pairs from chaining:
// with A=B and B=C, a line that uses A ends up with B, not C.
void TZCExtractFileVerInfoAction::RenameVariableReference(TStrings* pairs) {
  for (Integer line = 0; line < FVerInfoList->Count(); ++line)
    for (Integer i = 0; i < pairs->Count(); ++i)
      if (SameText(FVerInfoList->ValueFromIndex(line), pairs->Names(i))) {
        FVerInfoList->SetValueFromIndex(line, pairs->ValueFromIndex(i));
        break;
      }
}

// An empty vector sets each listed variable to an empty string. Otherwise values must have one
// entry per line of FVerInfoList in the same order, since the index is not checked. If two lines
// name the same variable, the later one wins.
void TZCExtractFileVerInfoAction::SetAllVariables(const std::vector<String>& values) {
  for (Integer i = 0; i < FVerInfoList->Count(); ++i)
    SetVariable(FVerInfoList->ValueFromIndex(i), Variant(values.empty() ? String() : values[static_cast<size_t>(i)]));
}

bool TZCExtractFileVerInfoAction::Execute() {
  String file;
  if (!TryExpandExpression(u"Filename", FFileName, file, true)) return false;
  // All targets are checked before the file is read, so an undefined variable in the last line
  // cannot leave the earlier ones already changed.
  for (Integer i = 0; i < FVerInfoList->Count(); ++i) {
    const String variable = FVerInfoList->ValueFromIndex(i);
    if (!IsVariableDefined(variable)) {
      SendMessage(u"Variable : " + variable + u" - is not defined", TStatusTag::Error);
      return false;
    }
  }
  if (!TPathUtils::FileExists(file)) {
    SendMessage(u"File " + file + u" does not exist", TStatusTag::Error);
    return false;
  }
  if (FVerInfoList->Count() == 0) {
    SendMessage(u"No version info fields configured", TStatusTag::Error);
    return false;
  }
  SendMessage(u"Getting file version information for " + file, TStatusTag::Information);
  TVersionRec rec;
  // An exception is logged and replaced by a fresh record, so the test of Loaded below decides
  // what follows, as it does for a file without version data. The status passed in makes messages
  // mere warnings when a missing block is tolerated.
  try {
    rec = TVersionInfo::GetVersion(file, Ref<IZCActionInternal>(this),
                                   FIgnoreVerBlockMissing ? TStatusTag::Warning : TStatusTag::Error);
  } catch (const Exception& e) {
    SendMessage(u"GetFileVersionInfo failed : " + e.Message(), TStatusTag::Error);
    rec = TVersionRec();
  }
  if (!rec.Loaded) {
    if (!FIgnoreVerBlockMissing) {
      SendMessage(u"Getting file version information failed", TStatusTag::Error);
      return false;
    }
    // Clears the variables so that values from an earlier file are not mistaken for this one's.
    SetAllVariables({});
    SendMessage(u"Version information successfully retrieved", TStatusTag::Success);
    return true;
  }
  // Values are gathered first and written after the loop, so an exception or a missing entry
  // halfway through changes no variable.
  std::vector<String> values;
  bool complete = true;
  try {
    for (Integer i = 0; i < FVerInfoList->Count(); ++i) {
      const String name = FVerInfoList->Names(i);
      String value;
      // Tries the exact field names first, then looser spellings, then the file's custom entries.
      // "FileVersion" hits the record directly; "file version" fails there because of case and
      // space, but the first pattern matches it and gives the same field.
      if (const String* field = VersionRecordField(rec, name)) value = *field;
      else if (RegEx::IsMatch(name, u"file\\s*version", RegExOption::IgnoreCase)) value = rec.FileVersion;
      else if (RegEx::IsMatch(name, u"product\\s*version", RegExOption::IgnoreCase)) value = rec.ProductVersion;
      else value = TVersionInfo::GetCustomValue(file, name);
      if (!value.empty()) {
        SendMessage(name + u" is " + value, TStatusTag::Information);
      } else {
        SendMessage(u"Version Information " + name + u" not found",
                    FIgnoreIfNotFound ? TStatusTag::Warning : TStatusTag::Error);
        // An empty value counts as not found. The loop still goes on, so one run reports every
        // missing name.
        complete = false;
      }
      // Pushed even when empty, because SetAllVariables pairs values and lines by index.
      values.push_back(value);
    }
  } catch (const Exception& e) {
    SendMessage(u"GetFileVersionStrings failed", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  // With FIgnoreIfNotFound set, the run succeeds despite gaps and the variables of missing entries
  // become empty.
  if (!complete && !FIgnoreIfNotFound) {
    SendMessage(u"Getting file version information failed", TStatusTag::Error);
    return false;
  }
  SetAllVariables(values);
  SendMessage(u"Version information successfully retrieved", TStatusTag::Success);
  return true;
}

// Checks the file name alone; an empty list of details is caught in Execute.
bool TZCExtractFileVerInfoAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FFileName.empty()) return true;
  error->AddError(u"File Name", u"Filename has not been set", nullptr);
  return false;
}

String TZCExtractFileVerInfoAction::GetFormattedDescription() { return GetActionName() + u" [" + FFileName + u"]"; }

void TZCExtractFileVerInfoAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"FileName=Filename", u"VerInfoList=Version Info List", u"IgnoreIfNotFound=Ignore If Not Found"})
    list->Add(line);
}

void TZCExtractFileVerInfoAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileName=The name of the file to query for version information",
        u"VerInfoList=Name=Value pairs of the information to retrieve and the variable to set",
        u"IgnoreIfNotFound=Set to true to ignore any version information names that aren't found in the file."})
    list->Add(line);
}

// The list is registered through its accessors, so assigning the property copies lines into the
// owned list. The defaults match the member initialisers in the header: a missing entry is
// tolerated, a missing version block is not.
KX_REGISTER_CLASS(TZCExtractFileVerInfoAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.file.versioninfo.extract");
  c.Property(u"FileName", &T::FFileName);
  c.Property(u"VerInfoList", &T::GetVerInfoList, &T::SetVerInfoList);
  c.Property(u"IgnoreIfNotFound", &T::FIgnoreIfNotFound).Default(true);
  c.Property(u"IgnoreVerBlockMissing", &T::FIgnoreVerBlockMissing).Default(false);
}
KX_ACTION_CLASS(TZCExtractFileVerInfoAction, {.ActionName = u"Extract Version Info"});

}  // namespace ZCFile
