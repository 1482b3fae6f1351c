/*
 * Adds up file sizes from one of three sources and reports the sum as bytes and as readable text.
 * Execute takes the names from a file set, walks a whole tree when the expanded name ends in a
 * delimiter, or else matches the name as a file or pattern. Total and count run through whichever
 * branch applies, then FormatFileSize makes the text and the named variables are set. The error
 * returns come before that point, so a failed run does not set the variables.
 */
#include "ZCGetFileSizeAction.h"

#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {
constexpr Integer cSizeFileAttr = 0x1EF;  // everything but folders, hidden and system files included

// Every file below the folder, each folder once however it is reached.
void SumFolderTree(const String& folder, TFolderGuard& guard, UInt64& total, Integer& count) {
  TDirectoryListing listing(folder);
  // A folder that cannot be listed, or that the guard has already seen, adds nothing and raises
  // nothing; the latter also ends loops made by links.
  if (!listing.Ok() || !guard.Enter(listing)) return;
  for (Integer i = 0; i < listing.Count(); ++i) {
    if (listing.IsDirectory(i)) {
      SumFolderTree(JoinPath(folder, listing.Name(i)), guard, total, count);
      continue;
    }
    TSearchRec rec;
    // An entry whose details cannot be had is left out of both sum and count.
    if (!listing.GetSearchRec(i, rec)) continue;
    total += static_cast<UInt64>(rec.Size);
    ++count;
  }
}
}  // namespace

// Steps by powers of 1024, each limit belonging to the next unit: 1023 gives "1023 bytes", 1024
// gives "1.0 KB" and 1536 gives "1.5 KB". Rounding comes after the unit is chosen, so 1048575 is
// shown as 1,024.0 KB, not as 1.0 MB.
String FormatFileSize(UInt64 total) {
  if (total < 1024) return Format(u"%d bytes", {static_cast<Int64>(total)});
  if (total < 1048576) return Format(u"%1.1n KB", {double(total) / 1024.0});
  if (total < 1073741824) return Format(u"%1.1n MB", {double(total) / 1048576.0});
  return Format(u"%1.2n GB", {double(total) / 1073741824.0});
}

bool TZCGetFileSizeAction::Execute() {
  String name;
  if (FUseFileSet) {
    if (FFileSetName.empty()) {
      SendMessage(u"Error - FileSet name is blank", TStatusTag::Error);
      return false;
    }
  } else {
    if (FFileName.empty()) {
      SendMessage(u"Error - File name is blank", TStatusTag::Error);
      return false;
    }
    // Only the file name is expanded here; the file set's name is passed on as it stands.
    if (!TryExpandExpression(u"Filename", FFileName, name, true)) return false;
  }
  UInt64 total = 0;
  Integer count = 0;
  if (FUseFileSet) {
    std::vector<String> files;
    if (!ReadFileSetList(*this, FFileSetName, files)) {
      SendMessage(u"Could not find FileSet: " + FFileSetName, TStatusTag::Error);
      return false;
    }
    for (const String& file : files) {
      TSearchRec rec;
      if (FindFirst(file, faAnyFile, rec) == 0) total += static_cast<UInt64>(rec.Size);
      FindClose(rec);
      ++count;
    }
    SendMessage(u"Source : " + FFileSetName, TStatusTag::Information);
  } else {
    if (name.back() == u'\\' || name.back() == u'/') {
      TFolderGuard guard;
      SumFolderTree(TPathUtils::ExcludeTrailingDelimiter(name), guard, total, count);
    } else {
      TSearchRec rec;
      // A pattern without a match is no error: the loop body does not run, and the action succeeds
      // with a total of 0.
      for (Integer r = FindFirst(name, cSizeFileAttr, rec); r == 0; r = FindNext(rec)) {
        total += static_cast<UInt64>(rec.Size);
        ++count;
      }
      FindClose(rec);
    }
    SendMessage(u"Source : " + name, TStatusTag::Information);
  }
  const String formatted = FormatFileSize(total);
  SendMessage(u"Total Files : " + IntToStr(count), TStatusTag::Information);
  SendMessage(u"Total Size in Bytes : " + IntToStr(static_cast<Int64>(total)), TStatusTag::Information);
  SendMessage(u"Total formatted size : " + formatted, TStatusTag::Information);
  if (!FValueInBytesVariable.empty()) SetVariable(FValueInBytesVariable, Variant(static_cast<Int64>(total)));
  if (!FFormattedSizeVariable.empty()) SetVariable(FFormattedSizeVariable, Variant(formatted));
  SendMessage(u"Success", TStatusTag::Success);
  return true;
}

// Makes the same blank checks as Execute, on the unexpanded text; a name that fails to expand
// shows up at run time.
bool TZCGetFileSizeAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (FUseFileSet && FFileSetName.empty()) {
    error->AddError(u"FileSet", u"FileSet name is blank", nullptr);
    return false;
  }
  if (!FUseFileSet && FFileName.empty()) {
    error->AddError(u"FileName", u"File name is blank", nullptr);
    return false;
  }
  return true;
}

String TZCGetFileSizeAction::GetFormattedDescription() {
  return GetActionName() + u" [" + (FUseFileSet ? u"FileSet: " + FFileSetName : FFileName) + u"]";
}

void TZCGetFileSizeAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[File Size]", u"FileName=Filename", u"FileSetName=FileSet Name", u"UseFileSet=Use FileSet",
        u"FormattedSizeVariable=Formatted Size Variable", u"ValueInBytesVariable=Value In Bytes Variable"})
    list->Add(line);
}

void TZCGetFileSizeAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileName=Name of the file or a file specification (eg. c:\\my files\\*.txt)",
        u"FileSetName=The name of the FileSet if Use FileSet is selected", u"UseFileSet=Indicates if using a FileSet",
        u"FormattedSizeVariable=The name of the variable to save the human readable formatted size string to.",
        u"ValueInBytesVariable=The name of the variable to save the total size value to"})
    list->Add(line);
}

KX_REGISTER_CLASS(TZCGetFileSizeAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.file.getsize");
  c.Property(u"FileName", &T::FFileName);
  c.Property(u"FileSetName", &T::FFileSetName);
  c.Property(u"UseFileSet", &T::FUseFileSet).Default(false);
  c.Property(u"FormattedSizeVariable", &T::FFormattedSizeVariable);
  c.Property(u"ValueInBytesVariable", &T::FValueInBytesVariable);
}
KX_ACTION_CLASS(TZCGetFileSizeAction, {.ActionName = u"Get File Size"});

}  // namespace ZCFile
