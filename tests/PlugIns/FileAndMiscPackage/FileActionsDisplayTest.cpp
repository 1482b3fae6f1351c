// What the editor shows of the folder, deletion, attribute, size, concatenation, file-set copy, version and disk
// actions: display names, tree descriptions, their own inspector and help lines, hidden names, help pages and
// topics, and the flags of the shared folder page.
#include <gtest/gtest.h>

#include "RTL/Classes.h"
#include "ZCDirectoryActions.h"
#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {
namespace {

using Lines = std::vector<String>;

// One action and what it must show. Name creates the action, Props are applied before anything is
// read, and the remaining fields are compared with its answers. To cover another action, add a
// row; the loop in the test needs no change.
struct TDisplayRow {
  const char16_t* Name;
  // Set in this order; properties left out keep their defaults, and the description may show those
  // too.
  std::vector<std::pair<const char16_t*, const char16_t*>> Props;
  // The whole text must match, brackets and spaces included, and it depends on Props: a different
  // property value can select a different sentence.
  const char16_t* Description;
  // An action's lists begin with the lines of its base classes, which these fields leave out, so
  // only the end of each list is compared. The order of the lines counts. An empty field means
  // that the list is not compared at all.
  Lines Alias, Help, Hidden;  // the action's own lines, after its base's
  const char16_t* QuickHelp;
  Integer Topic;
  // For folder-page actions the value is compared whole, not bit by bit. The -1 also keeps the row
  // away from a cast that is valid only for those actions.
  Integer Flags;  // -1: not a folder-page action
};

// Returns the last count lines. With seven lines and a count of five the first two, those of the
// base, are dropped; with a count of zero the result is empty whatever the list holds.
Lines Tail(TStrings& list, size_t count) {
  Lines all;
  for (Integer i = 0; i < list.Count(); ++i) all.push_back(list[i]);
  // A list that is too short comes back whole, so the comparison fails and prints what was there.
  // Without this check the subtraction below would step in front of the first element.
  if (all.size() < count) return all;
  // Iterators move by a signed distance, so the unsigned count is converted before it is
  // subtracted.
  return Lines(all.end() - static_cast<std::ptrdiff_t>(count), all.end());
}

// The page flags are a virtual of the folder actions' base, called through its table: the plug-in's class
// information is not this program's, so the sanitizer's type check stays out of this one call.
__attribute__((no_sanitize("vptr"))) Integer FolderPageFlags(TZCAction* action) {
  return static_cast<TFileOrDirectoryAction*>(action)->GetFlags();
}

TEST(FileActionsDisplay, EachActionShowsItsOwnNamesLinesAndTopics) {
  // Many rows set a property just to reach a certain wording. DeleteTree turns Delete Directory
  // into Delete Tree, and a drive taken from the variable DRV is shown as %DRV%. Set File
  // Attributes names only the two flags that were given a value and leaves out Archive and System.
  // In the Create Directory row Force appears twice in the help, first from the shared folder page
  // and then from the action itself; Delete Directory still inherits that first line but hides the
  // property.
  const TDisplayRow rows[] = {
      {u"Delete File(s)", {{u"FileSpec", u"/d/*.tmp"}}, u"Delete File(s) [ /d/*.tmp ]",
       {u"[Delete Files]", u"FileSpec=File specification", u"DeleteReadOnly=Delete read only files",
        u"DeleteHidden=Delete hidden files", u"FailIfNoFile=Fail if no file"},
       {u"FileSpec=Either specify the name/path of a file, or use a file specification that includes wild cards (* or ?)",
        u"DeleteReadOnly=Force deletion of files marked as Read Only",
        u"DeleteHidden=Force deletion of files marked as Hidden",
        u"FailIfNoFile=Force the action to fail if no files are deleted"},
       {}, u"Plugins\\DeleteFiles.html", 550, -1},
      {u"Create Directory", {{u"FileOrDirectory", u"/d/new"}}, u"Create Directory [ /d/new ]",
       {u"[Create Directory]", u"FileOrDirectory=Directory", u"Force=Force Directories"},
       {u"Force=Use Force Directories to create a directory and all parent directories that do not already exist.",
        u"FileOrDirectory=The name of the new directory to create.",
        u"Force=Force directories will create the directory and all parent directories that do not already exist."},
       {}, u"Plugins\\CreateDirectory.html", 552, 0x11},
      {u"Delete Directory", {{u"FileOrDirectory", u"/d/old"}, {u"DeleteTree", u"True"}}, u"Delete Tree [ /d/old ]",
       {u"[Delete Directory]", u"FileOrDirectory=Directory", u"DeleteTree=Delete Tree",
        u"DeleteReadOnly=Delete read only directories", u"DeleteHidden=Delete hidden directories",
        u"LogDeletedFiles=Log Deleted Files"},
       {u"Force=Use Force Directories to create a directory and all parent directories that do not already exist.",
        u"FileOrDirectory=The name of the directory to delete",
        u"DeleteTree=Set this if the directory is not empty and all files and subdirectories will also be deleted",
        u"DeleteReadOnly=Delete Read Only Files, only has any affect when Delete Tree is True",
        u"DeleteHidden=Hidden directories will usually cause the action to fail, setting this will force hidden "
        u"directories to be deleted",
        u"LogDeletedFiles=Records the name of each file and subdirectory deleted"},
       {u"Force"}, u"Plugins\\DeleteDirectory.html", 553, 0x01},
      {u"Move Directory", {{u"Directory", u"/a"}, {u"DestinationDirectory", u"/b"}}, u"Move Directory [/a -> /b]",
       {u"[Move Directory]", u"Directory=Source Directory", u"DestinationDirectory=Destination Directory"},
       {u"Directory=Source directory to move", u"DestinationDirectory=New complete path for the directory"},
       {}, u"Plugins\\MoveDirectory.html", 3110, -1},
      {u"Rename File or Directory", {{u"RenameDir", u"False"}, {u"SourceFile", u"/a.txt"}, {u"NewDirName", u"b.txt"}},
       u"Rename [ /a.txt ] to [ b.txt ]",
       {u"[Rename File or Directory]", u"SourceDirectory=Source Directory", u"NewDirName=New Name",
        u"SourceFile=Source File", u"RenameDir=Rename Directory"},
       {u"SourceDirectory=The name of the source directory if renaming a directory",
        u"NewDirName=The new name of the file or directory", u"SourceFile=The name of the file if renaming a file",
        u"RenameDir=Choose to rename a file or a directory"},
       {}, u"Plugins\\RenameDirectory.html", 2460, -1},
      {u"Clean Directory", {{u"Directory", u"/d"}}, u"Clean Directory [ /d ]", {}, {}, {}, u"", 5531, -1},
      {u"Set File Attributes", {{u"FileSpec", u"/d/*"}, {u"ReadOnly", u"asSet"}, {u"Hidden", u"asClear"}},
       u"Set File Attributes [/d/* - ReadOnly:Set Hidden:Clear]",
       {u"[Attributes]", u"FileSpec=File Specification", u"Recurse=Recurse Directories", u"Archive=Archive",
        u"Hidden=Hidden File", u"ReadOnly=Read Only", u"SystemFile=System File",
        u"FailIfFileNotFound=Fail if file not found", u"[Logging]", u"LogAllFiles=Log All Files"},
       {u"FileSpec=The file specification of the files to process. Wildcards (*, ?) may be used",
        u"Recurse=Recurse Sub Directories", u"Archive=Determines what to do to the Archive flag",
        u"Hidden=Determines what to do to the Hidden flag", u"ReadOnly=Determines what to do to the Read Only flag",
        u"SystemFile=Determines what to do to the System File flag",
        u"LogAllFiles=Log All Files processed to the output panel.",
        u"FailIfFileNotFound=If no files are found specified by the file spec then the action will fail"},
       {}, u"Plugins\\SetFileAttributes.html", 556, -1},
      {u"If File/Folder Exists", {{u"UseFileSpec", u"False"}, {u"FileSet", u"FS"}, {u"ExistsMode", u"feFailIfExists"}},
       u"Fail If Any File in [ FS ] Exists",
       {u"[Check if File/Dir Exists]", u"FileOrDirectory=File or Directory", u"FileSet=FileSet",
        u"ExistsMode=Behaviour if exists/missing.", u"Variable=Variable", u"UseFileSpec=Use FileSpec"},
       {u"FileOrDirectory=The File or Directory to check for", u"FileSet=The name of your FileSet to check",
        u"ExistsMode=The action can be set to fail if the file/dir exists, the file/dir is missing, or never fail",
        u"Variable=Store the boolean result in a variable",
        u"UseFileSpec=If Use FileSpec is false, then the action uses the FileSet"},
       {u"FailIfExists"}, u"Plugins\\CheckFileExists.html", 551, -1},
      {u"Touch File(s)", {{u"FileSpec", u"/d/*.c"}}, u"Touch File(s) [/d/*.c]",
       {u"[Touch]", u"FileSpec=File Specification", u"TouchDate=Touch Date", u"TouchTime=Touch Time",
        u"TouchReadOnly=Touch Read Only", u"Recurse=Recurse Directories", u"UseNow=Use Now",
        u"DateTimeString=Date Time", u"[Logging]", u"LogFilesAffected=Log Files Affected"},
       {u"FileSpec=File Specification (wildcards may be used)", u"TouchDate=Touch File Date",
        u"TouchTime=Touch File Time", u"TouchReadOnly=Touch Read Only Files", u"Recurse=Recurse Directories",
        u"UseNow=Use Now for Date Time", u"DateTimeString=Date Time", u"LogFilesAffected=Log each file touched"},
       {u"DateTime", u"FileCount", u"DateTimeAsString"}, u"Plugins\\TouchFiles.html", 980, -1},
      {u"Get File Size", {{u"UseFileSet", u"True"}, {u"FileSetName", u"FS"}}, u"Get File Size [FileSet: FS]",
       {u"[File Size]", u"FileName=Filename", u"FileSetName=FileSet Name", u"UseFileSet=Use FileSet",
        u"FormattedSizeVariable=Formatted Size Variable", u"ValueInBytesVariable=Value In Bytes Variable"},
       {u"FileName=Name of the file or a file specification (eg. c:\\my files\\*.txt)",
        u"FileSetName=The name of the FileSet if Use FileSet is selected", u"UseFileSet=Indicates if using a FileSet",
        u"FormattedSizeVariable=The name of the variable to save the human readable formatted size string to.",
        u"ValueInBytesVariable=The name of the variable to save the total size value to"},
       {}, u"Plugins\\GetFileSize.html", 8230, -1},
      {u"Concatenate Files",
       {{u"SourceFile1", u"/a"}, {u"SourceFile2", u"/b"}, {u"DestinationFile", u"/c"},
        {u"DestExistsAction", u"AppendIfExists"}},
       u"Concatenate Files [/a + /b >> /c]",
       {u"[Concatenate Files]]", u"SourceFile1=Source File 1", u"SourceFile2=Source File 2",
        u"DestinationFile=Destination File", u"DestExistsAction=If Destination Exists"},
       {u"SourceFile1=Source file 1 path/name",
        u"SourceFile2=Source file 2 path/name (optional if appending to destination file)",
        u"DestinationFile=Destination file path/name",
        u"DestExistsAction=The action to take if the destination file already exists, either Fail the action, "
        u"append to the destination file, or overwrite destination file."},
       {}, u"Plugins\\ConcatenateFiles.html", 1610, -1},
      {u"FileSet Copy/Move", {{u"FileSetName", u"FS"}, {u"Move", u"True"}}, u"FileSet Move [ FS ]",
       {u"FileSetName=FileSet name", u"DestinationFolder=Destination Folder", u"RecreateHierarchy=Recreate Hierarchy",
        u"Move=Move Files", u"FailIfFileNotFound=Fail if file not found", u"RefreshBefore=Refresh before copy/move",
        u"OverwriteMode=Overwrite mode", u"ClearAttributes=Clear attributes"},
       {u"FileSetName=The name of the FileSet to use",
        u"DestinationFolder=The new location to move or copy the files to",
        u"RecreateHierarchy=If this option is not set, then all the files in the FileSet (regardless of their path) "
        u"will be placed in the destination directory",
        u"Move=Set this to Move files, otherwise a copy will be performed",
        u"FailIfFileNotFound=The action will fail if any of the files in the FileSet are not found when performing "
        u"the copy or move",
        u"RefreshBefore=If this option is set the FileSet will be refreshed before this action runs.  This means it "
        u"will be recreated by using the patterns/filters from the FileSet Define action.",
        u"OverwriteMode=Select what you would like the action to do if files of the same name are found in the "
        u"destination directory",
        u"ClearAttributes=This option removes the following flags from the newly created files: ReadOnly, System, "
        u"Hidden, Archive"},
       {}, u"FileSets.html", 6330, -1},
      {u"Extract Version Info", {{u"FileName", u"/x.exe"}}, u"Extract Version Info [/x.exe]",
       {u"FileName=Filename", u"VerInfoList=Version Info List", u"IgnoreIfNotFound=Ignore If Not Found"},
       {u"FileName=The name of the file to query for version information",
        u"VerInfoList=Name=Value pairs of the information to retrieve and the variable to set",
        u"IgnoreIfNotFound=Set to true to ignore any version information names that aren't found in the file."},
       {}, u"Plugins\\ExtractFileVersion.html", 3280, -1},
      {u"Get Disk Free Space", {{u"DriveFromVariable", u"True"}, {u"DriveVariable", u"DRV"}},
       u"Get Disk Free Space [ Drive %DRV% ]",
       {u"[Drive]", u"Drive=Drive Letter", u"DriveVariable=Drive Variable", u"DriveFromVariable=Get Drive From Variable",
        u"[Variable]", u"ZCVariable=Variable To Set"},
       {u"Drive=The Drive Letter to query for disk free space (just the letter, without a colon)",
        u"ZCVariable=Name of the Variable to set with the value of the disk free space"},
       {}, u"Plugins\\DiskFreeSpace.html", 1570, -1},
  };
  for (const TDisplayRow& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Name));
    // Created by its display name, so a renamed or unregistered action stops the test at the next
    // line.
    Ref<IZCAction> a = NewAction(row.Name);
    ASSERT_TRUE(a);
    // This has to come before the descriptions are read, since they are built from the current
    // property values.
    for (const auto& [property, value] : row.Props) Set(a, property, value);
    // The interface does not offer the display methods, so the test goes to the object behind it.
    // The cast gives null if that object is not a TZCAction. The pointer owns nothing and is good
    // only while the reference a is alive, which is until the end of this pass.
    auto* action = dynamic_cast<TZCAction*>(a->GetObjectImplmentation());
    ASSERT_NE(action, nullptr);
    // The name the action reports must be the one it was created by.
    EXPECT_EQ(action->GetActionName(), row.Name);
    EXPECT_EQ(action->GetFormattedDescription(), row.Description);
    // New lists for each row: the actions fill them from their base downwards, and lines kept from
    // an earlier row would blur what this one added. The lists stay owned by the test; the action
    // only gets their address.
    TStringList alias, help, hidden, plainHelp;
    action->GetPropertyAlias(&alias);
    action->GetPropertyHelp(&help);
    action->GetHiddenProperties(&hidden);
    // Comparing the end only lets a base class gain or lose lines without touching the rows, as
    // long as the action's own lines still come last and in the same order.
    EXPECT_EQ(Tail(alias, row.Alias.size()), row.Alias);
    EXPECT_EQ(Tail(help, row.Help.size()), row.Help);
    EXPECT_EQ(Tail(hidden, row.Hidden.size()), row.Hidden);
    EXPECT_EQ(action->GetQuickHelpFilename(), row.QuickHelp);
    EXPECT_EQ(action->GetHelpTopicID(), row.Topic);
    // Skips the actions that are not built on the folder page, for which the cast in
    // FolderPageFlags would not be valid.
    if (row.Flags >= 0) {
      EXPECT_EQ(FolderPageFlags(action), row.Flags);
    }
  }
  // The second description forms.
  struct TDescription {
    const char16_t* name;
    std::vector<std::pair<const char16_t*, const char16_t*>> props;
    const char16_t* description;
  };
  // These are the counterparts of the rows above. Without DeleteTree the text says Delete
  // Directory, and without an ExistsMode it says Check If instead of Fail If. A missing second
  // source is shown as a question mark, and a single arrow stands for not appending, where the row
  // above has two. A FileSet action without a name drops the brackets and shows both verbs. With
  // nothing set the drive is C:, and a rename works on SourceDirectory.
  const TDescription forms[] = {
      {u"Delete Directory", {{u"FileOrDirectory", u"/d"}}, u"Delete Directory [ /d ]"},
      {u"If File/Folder Exists", {{u"FileOrDirectory", u"/f"}}, u"Check If [ /f ] Exists"},
      {u"Concatenate Files", {{u"SourceFile1", u"/a"}, {u"DestinationFile", u"/c"}}, u"Concatenate Files [/a + ? > /c]"},
      {u"FileSet Copy/Move", {}, u"FileSet Copy/Move"},
      {u"Get Disk Free Space", {}, u"Get Disk Free Space [ Drive C: ]"},
      {u"Rename File or Directory", {{u"SourceDirectory", u"/d"}, {u"NewDirName", u"e"}}, u"Rename [ /d ] to [ e ]"},
  };
  for (const TDescription& f : forms) {
    SCOPED_TRACE(StringToUTF8(f.description));
    // Again a new action for each form, because the point is what it shows with the unlisted
    // properties at their defaults.
    Ref<IZCAction> a = NewAction(f.name);
    for (const auto& [property, value] : f.props) Set(a, property, value);
    // The cast needs no null check: each name here also stands in the rows above, and the test
    // would have ended there if one of them had failed to give a TZCAction. A new form for an
    // action without a row would need its own check.
    EXPECT_EQ(dynamic_cast<TZCAction*>(a->GetObjectImplmentation())->GetFormattedDescription(), f.description);
  }
}

}  // namespace
}  // namespace ZCFile::Testing
