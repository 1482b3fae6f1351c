/*
 * Registers the plug-in's actions with the host. ActionRows() builds one ordered table, and
 * RegisterPlugin walks it from top to bottom, passing action classes to the action service and
 * running the rows that hold a registration function instead. Iterator rows also get a Reset
 * method for scripts. Because everything happens in table order, moving a row changes both the
 * palette and the moment at which its neighbours' options or constants are registered. The macros
 * at the end hand the three entry points to the host.
 */
#include "ZCFileReg.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.PluginAPI.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "RTL/Variants.h"
#include "Kestrix.FileMisc.DateDiffAction.h"
#include "ZCCheckFileAction.h"
#include "ZCCleanDirectoryAction.h"
#include "ZCCloseProcessAction.h"
#include "ZCConcatFilesAction.h"
#include "ZCCopyMove.h"
#include "ZCDateTimeAction.h"
#include "ZCDeleteFilesAction.h"
#include "ZCDirectoryActions.h"
#include "ZCDiskInfoAction.h"
#include "ZCExtractFileVersionInfoAction.h"
#include "ZCFileAttrib.h"
#include "ZCFileCRCAction.h"
#include "ZCFileCompare.h"
#include "ZCFileIterator.h"
#include "ZCFileMD5Action.h"
#include "ZCFileSetCopyMove.h"
#include "ZCFolderIteratorAction.h"
#include "ZCGetFileSizeAction.h"
#include "ZCIFCOMClassRegistered.h"
#include "ZCImagesAction.h"
#include "ZCIniFile.h"
#include "ZCIniFileIteratorAction.h"
#include "ZCListIteratorActoin.h"
#include "ZCLogVariablesAction.h"
#include "ZCMoveDirectoryAction.h"
#include "ZCMutexAction.h"
#include "ZCRandomNumberAction.h"
#include "ZCReadTextFileIteratorAction.h"
#include "ZCRegistryReg.h"
#include "ZCRenameDirectoryAction.h"
#include "ZCReplaceVariablesAction.h"
#include "ZCRobocopyAction.h"
#include "ZCRobocopyOptions.h"
#include "ZCRunProg.h"
#include "ZCRunScriptAction.h"
#include "ZCShellExecute.h"
#include "ZCSortAction.h"
#include "ZCTextFile.h"
#include "ZCTextFind.h"
#include "ZCTextGetLineAction.h"
#include "ZCTextReplaceAction.h"
#include "ZCTouchFile.h"
#include "ZCVariablesSaveLoadAction.h"
#include "ZCXcopyAction.h"

namespace ZCFile {

using namespace Kestrix;

namespace {

// The List Iterator's separator kinds, as one-byte unsigned numbers.
void RegisterListSeparatorConstants(bool) {
  // The unnamed bool parameter is there only to fit the Register pointer of TZCFileActionRow; the
  // constants are the same in the editor and elsewhere. Names and values are paired here, so a new
  // separator kind needs its own entry before scripts can use it by name.
  const std::pair<const char16_t*, TZCListSeparator> kinds[] = {{u"lsCRLF", TZCListSeparator::lsCRLF},
                                                                 {u"lsTab", TZCListSeparator::lsTab},
                                                                 {u"lsCharacter", TZCListSeparator::lsCharacter}};
  // The cast gives scripts a plain number instead of the enum type, so a script compares or
  // assigns the separator as a byte value.
  for (const auto& [name, kind] : kinds) CoreScriptingService()->RegisterConstant(name, Variant(static_cast<Byte>(kind)));
}

}  // namespace

// Builds a new vector on each call. Fields are given by position: category, class, icon,
// registration function, script reset. An iterator row therefore has to write nullptr for the
// function to reach the final true. A row with a null class carries only a function, and its place
// matters: RegisterRobocopyOptions runs just before the four Robocopy actions, and the list
// separator constants follow the List Iterator. Icons may repeat, as HDELETE_DIR does for deleting
// and for cleaning a folder.
std::vector<TZCFileActionRow> ActionRows() {
  // The order is the palette's.
  return {
      {u"Files & Directories", ActionClassOf<TFileExistsAction>(), u"HCHECKFILE"},
      {u"Files & Directories", ActionClassOf<TCreateDirectoryAction>(), u"HCREATE_DIR"},
      {u"Files & Directories", ActionClassOf<TDeleteDirectoryAction>(), u"HDELETE_DIR"},
      {u"Files & Directories", ActionClassOf<TZCMoveDirectoryAction>(), u"HMOVEDIR"},
      {u"Files & Directories", ActionClassOf<TCleanDirectoryAction>(), u"HDELETE_DIR"},
      {u"Files & Directories", ActionClassOf<TDeleteFilesAction>(), u"HDELETE_FILE"},
      {u"Files & Directories", ActionClassOf<TCopyFilesAction>(), u"HCOPYFILES"},
      {u"Files & Directories", ActionClassOf<TMoveFilesAction>(), u"HMOVEFILES"},
      {u"Files & Directories", ActionClassOf<TSetFileAttributesAction>(), u"HSETFILEATTRIB"},
      {u"Iterators", ActionClassOf<TFileIterator>(), u"HFILEITERATOR", nullptr, true},
      {u"Iterators", ActionClassOf<TFolderIterator>(), u"FOLDERITERATOR", nullptr, true},
      {u"Registry & Ini", ActionClassOf<TReadIniFileAction>(), u"HREADINI"},
      {u"Registry & Ini", ActionClassOf<TWriteIniFileAction>(), u"HWRITEINI"},
      {u"Registry & Ini", ActionClassOf<TEraseIniFileSectionAction>(), u"HWRITEINI"},
      {u"Misc", ActionClassOf<TZCScriptAction>(), u"SCRIPTACTION"},
      {u"Files & Directories", ActionClassOf<TTouchFilesAction>(), u"HTOUCHFILES"},
      {u"Windows OS", ActionClassOf<TRunProgramAction>(), u"HEXECUTEPROG"},
      {u"Windows OS", ActionClassOf<TRunDosCMDAction>(), u"HRUNDOS"},
      {u"Files & Directories", ActionClassOf<TConcatAction>(), u"HCONCAT"},
      {u"Disk Management", ActionClassOf<TDiskInfoAction>(), u"HDISKSPACE"},
      {u"Misc", ActionClassOf<TDateTimeAction>(), u"HDATETIME"},
      {u"Misc", ActionClassOf<TDateDiffAction>(), u"HDATETIME"},
      {nullptr, nullptr, nullptr, &ZCRegistryReg::RegisterActions},
      {u"Files & Directories", ActionClassOf<TRenameDirAction>(), u"HRENAMEFILE"},
      {u"Files & Directories", ActionClassOf<TZCCreateTextFileAction>(), u"HCREATEFILE"},
      {u"Files & Directories", ActionClassOf<TZCWriteToTextFileAction>(), u"WRITETOTEXTFILE"},
      {u"Files & Directories", ActionClassOf<TZCGetFileSizeAction>(), u"FILESIZE"},
      {u"Windows OS", ActionClassOf<TZCIfCOMClassRegistered>(), u"HIFCOMREG"},
      {u"Files & Directories", ActionClassOf<TZCXCopyAction>(), u"HXCOPY"},
      {nullptr, nullptr, nullptr, &RegisterRobocopyOptions},
      {u"Files & Directories", ActionClassOf<TZCRobocopyCopyAction>(), u"ROBOCOPYICON"},
      {u"Files & Directories", ActionClassOf<TZCRobocopyJobAction>(), u"ROBOCOPYJOB"},
      {u"Files & Directories", ActionClassOf<TZCRobocopyMoveAction>(), u"ROBOCOPYMOVE"},
      {u"Files & Directories", ActionClassOf<TZCRobocopyMirrorAction>(), u"ROBOCOPYMIRROR"},
      {u"Files & Directories", ActionClassOf<TZCReadTextFileAction>(), u"READTEXTFILE"},
      {u"Iterators", ActionClassOf<TReadTextFileIterator>(), u"READTEXTFILEITERATOR", nullptr, true},
      {u"Iterators", ActionClassOf<TIniFileIterator>(), u"INIFILEITERATOR", nullptr, true},
      {u"Files & Directories", ActionClassOf<TZCExtractFileVerInfoAction>(), u"EXTRACTFILEINFO"},
      {u"Iterators", ActionClassOf<TZCListIterator>(), u"LISTITERATOR", nullptr, true},
      {nullptr, nullptr, nullptr, &RegisterListSeparatorConstants},
      {u"Files & Directories", ActionClassOf<TZCFileCRCAction>(), u"CRC32"},
      {u"Files & Directories", ActionClassOf<TZCFileMD5Action>(), u"MD5"},
      {u"Windows OS", ActionClassOf<TZCShellExecute>(), u"HSHELLEXECUTE"},
      {u"Files & Directories", ActionClassOf<TTextReplaceAction>(), u"TEXTREPLACE"},
      {u"Variables", ActionClassOf<TZCVariablesSaveAction>(), u"SAVEVARTOINI"},
      {u"Variables", ActionClassOf<TZCVariablesLoadAction>(), u"LOADVARFROMINI"},
      {u"Misc", ActionClassOf<TZCTextFindAction>(), u"TEXTFIND"},
      {u"Files & Directories", ActionClassOf<TZCFileCompareAction>(), u"FILECOMPARE"},
      {u"Variables", ActionClassOf<TZCLogVariablesAction>(), u"LOGVARIABLEVALS"},
      {u"Windows OS", ActionClassOf<TZCCloseProcessAction>(), u"CLOSEPROCESS"},
      {u"File Sets", ActionClassOf<TZCFileSetCopyMoveAction>(), u"FILESETCOPY"},
      {u"Variables", ActionClassOf<TZCReplaceVariablesAction>(), u"REPLACEVARS"},
      {u"Misc", ActionClassOf<TZCRandomNumberAction>(), u"FILESIZE"},
      {u"Misc", ActionClassOf<TZCSortAction>(), u"HSORT"},
      {u"Misc", ActionClassOf<TZCTextGetLineAction>(), u"HSORT"},
      {u"Misc", ActionClassOf<TZCImagesAction>(), u"IMAGEACTION"},
      {u"Misc", ActionClassOf<TZCJPEGLosslessTransformAction>(), u"IMAGEACTION"},
      {u"Misc", ActionClassOf<TZCMutexAction>(), u"MUTEXACTION"},
  };
}

namespace {

// Handles each row in up to three independent steps, so one row could register a class, its Reset
// and an extra function, in that order. In the table as it stands, a row has either a class or a
// function.
void RegisterPlugin(const Ref<IPackageLoadContext>& context) {
  for (const TZCFileActionRow& row : ActionRows()) {
    // Function-only rows have a null class and are passed over here.
    if (row.ActionClass) ActionService()->RegisterAction(row.Category, row.ActionClass, row.Icon);
    // Uses ActionClass without a null check, so ScriptReset may be set only on a row that has a
    // class. The five iterator rows meet this rule. The last argument is an empty string.
    if (row.ScriptReset) CoreScriptingService()->RegisterMethod(row.ActionClass->Info(), u"Reset", u"");
    // Tells the function whether the host is the editor, so that it can decide what to register;
    // RegisterListSeparatorConstants ignores the value.
    if (row.Register) row.Register(context->GetIsIDE());
  }
  // Property pages, option pages and inspector editors are the editor's: this host has none to give.
}

// Both hooks are empty because this file keeps no state that needs setting up or releasing: the
// table is built when asked for, and registration happens in RegisterPlugin.
void InitPlugin() {}
void FinalizePlugin() {}

}  // namespace
}  // namespace ZCFile

// The macros stand outside the namespace, so the names are qualified. The functions sit in an
// unnamed namespace inside ZCFile, which still lets ZCFile:: find them, but only within this
// source file.
KX_PLUGIN_INITIALIZE(ZCFile::InitPlugin)
KX_PLUGIN_REGISTER(ZCFile::RegisterPlugin)
KX_PLUGIN_FINALIZE(ZCFile::FinalizePlugin)
