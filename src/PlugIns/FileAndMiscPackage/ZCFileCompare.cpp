/*
 * Compares two files by last modified date, size and MD5, and turns the outcome into either a pass
 * or fail result or a decision about child actions. Execute expands and checks both names, runs
 * the chosen comparisons while gathering their results in one flag, and combines that flag with
 * the Inverted setting. Without Fail the decision is kept in FRunChildren, which
 * GetNextActionSource reads afterwards to skip the children. Execute therefore has to run before
 * that answer means anything.
 */
#include "ZCFileCompare.h"

#include <sys/stat.h>

#include <cerrno>

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "HashAlgMD5_U.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/Reflection.h"

namespace ZCFile {

namespace {

// The file's size; false after the Error line when it cannot be read.
bool CompareFileSize(TZCAction* action, const String& file, Int64& size) {
  struct stat st {};
  // The path goes to the system call as UTF-8. stat follows symbolic links, so the size is that of
  // the target and not of the link.
  if (::stat(ToUTF8(file).c_str(), &st) != 0) {
    action->SendMessage(u"Unable to read the size of " + file + u": " + SysErrorMessage(errno), TStatusTag::Error);
    return false;
  }
  size = st.st_size;
  return true;
}

// Throws instead of sending a message, so that Execute can report both hash failures in one
// handler.
String CompareMD5Of(THashAlgMD5& hash, const String& file) {
  TDigestBuffer digest{};
  if (!hash.HashFile(file, digest)) throw Exception(u"Hash of file " + file + u" failed");
  return hash.HashToDisplay(digest);
}

}  // namespace

bool TZCFileCompareAction::Execute() {
  // Reset on each run, since an earlier one may have left it false.
  FRunChildren = true;
  String a, b;
  if (!TryExpandExpression(u"First File", FFileA, a, true)) return false;
  if (!TryExpandExpression(u"Second File", FFileB, b, true)) return false;
  // Stops at the first missing file, so when both are missing only the first is reported.
  for (const String* file : {&a, &b})
    if (!TPathUtils::FileExists(*file)) {
      SendMessage(u"File doesn't Exist : " + *file, TStatusTag::Error);
      return false;
    }
  SendMessage(u"Comparing file " + a, TStatusTag::Information);
  SendMessage(u"with file " + b, TStatusTag::Information);
  // With no criterion chosen the flag below would stay false and the files would pass as equal, so
  // this is an error instead.
  if (!FCompareDate && !FCompareSize && !FCompareMD5) {
    SendMessage(u"Nothing to compare files by! Choose one or more of date, size or checksum.", TStatusTag::Error);
    return false;
  }

  // Shared by all the comparisons: they can set it but never clear it, so one difference is
  // enough.
  bool different = false;
  if (FCompareDate) {
    // To the millisecond: the two-second resolution of the file information would call close times equal.
    const TDateTime dateA = TFileInfo::GetFileDateTime(a), dateB = TFileInfo::GetFileDateTime(b);
    if (dateA != dateB) {
      different = true;
      SendMessage(u"Files have different dates (" + DateToStr(dateA) + u" vs " + DateToStr(dateB) + u")",
                  TStatusTag::Error);
    } else {
      SendMessage(u"Files have the same date (" + DateToStr(dateA) + u")", TStatusTag::Information);
    }
  }
  // Runs even after a date difference, so the log can show both. An unreadable size ends the
  // action, since it is neither a match nor a difference.
  if (FCompareSize) {
    Int64 sizeA = 0, sizeB = 0;
    if (!CompareFileSize(this, a, sizeA) || !CompareFileSize(this, b, sizeB)) return false;
    if (sizeA == sizeB) {
      SendMessage(u"Files are of identical size (" + IntToStr(sizeA) + u" bytes)", TStatusTag::Information);
    } else {
      different = true;
      SendMessage(u"Files are different sizes (" + IntToStr(sizeA) + u" vs " + IntToStr(sizeB) + u")",
                  TStatusTag::Error);
    }
  }
  // Hashing has to read the files, so it is left out once a date or size difference has settled
  // the outcome.
  if (FCompareMD5 && !different) {
    THashAlgMD5 hash;
    String md5A, md5B;
    // Follows the file being hashed, so the handler can name the one that failed. It must move on
    // before the second hash starts.
    const String* current = &a;
    try {
      md5A = CompareMD5Of(hash, a);
      current = &b;
      md5B = CompareMD5Of(hash, b);
    } catch (const std::exception& e) {
      SendMessage(u"Could not compute MD5 for " + *current + u":", TStatusTag::Error);
      SendMessage(ActionExceptionText(e), TStatusTag::Error);
      return false;
    }
    if (SameText(md5A, md5B)) {
      SendMessage(u"Files have identical MD5 checksums (MD5: " + md5A + u")", TStatusTag::Information);
    } else {
      different = true;
      SendMessage(u"Files have different MD5 checksums.", TStatusTag::Error);
      SendMessage(u"File 1 MD5: " + md5A, TStatusTag::Error);
      SendMessage(u"File 2 MD5: " + md5B, TStatusTag::Error);
    }
  }

  // Inverted turns "act when different" into "act when the same".
  const bool act = different != FInverted;
  // With Fail set, act is the result itself: equal files fail the action, or with Inverted on,
  // different ones do. FRunChildren keeps its true from the start of the run.
  if (FFail) {
    const char16_t* text = different ? u"Files are different." : u"No differences found.";
    SendMessage(text, act ? TStatusTag::Success : TStatusTag::Error);
    return act;
  }
  FRunChildren = act;
  if (different)
    SendMessage(act ? u"Files are different - running child actions" : u"Files are different - not running child action",
                TStatusTag::Success);
  else
    SendMessage(act ? u"No differences found - running child actions" : u"No differences found - not running child actions",
                TStatusTag::Success);
  // Without Fail a difference is not a failure. The action succeeds either way and only the
  // children depend on the outcome.
  return true;
}

// The base class answers first, and its answer stands unless the last run decided against the
// children. It is then replaced, so control returns to the parent.
void TZCFileCompareAction::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  TZCAction::GetNextActionSource(state, next);
  if (!FFail && !FRunChildren) next = TZCNextAction::naDelegateToParent;
}

bool TZCFileCompareAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FFileA.empty() && !FFileB.empty()) return true;
  error->AddError(u"File Name", u"Missing file name.", nullptr);
  return false;
}

// Folders are dropped one file at a time, and only while the text is longer than 100 characters.
// Every occurrence is replaced, so when both files share a folder the first pass shortens both
// names.
String TZCFileCompareAction::GetFormattedDescription() {
  String text = GetActionName() + u" [" + FFileA + u" and " + FFileB + u"]";
  for (const String* file : {&FFileA, &FFileB}) {
    if (text.size() <= 100) break;
    const String folder = TPathUtils::ExtractFilePath(*file);
    // A bare file name has no folder to remove, and an empty search text must not reach the
    // replacement.
    if (!folder.empty()) text = StringReplaceAll(text, folder, u"");
  }
  return text;
}

void TZCFileCompareAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[File Compare]", u"FileA=File A", u"FileB=File B", u"CompareDate=Compare File Dates",
                               u"CompareSize=Compare File Sizes", u"CompareMD5=Compare MD5 Hashes", u"Fail=Fail Action",
                               u"Inverted=Inverted Behaviour"})
    list->Add(line);
}

void TZCFileCompareAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileA=The path/name to File A", u"FileB=The path/name to File B",
        u"CompareDate=The files will be compared by last modified date/time",
        u"CompareSize=The files will be compared by file size",
        u"CompareMD5=MD5 Hashes will be calculated for both files and then compared",
        u"Fail=If this is set, then the action will fail depending on if the files are the same or not.  If this is "
        u"not set, then child actions will be run depending on if the files are the same or not.",
        u"Inverted=This determines what action is taken if the files are the same or not"})
    list->Add(line);
}

// The defaults repeat the member initialisers in the class, with CompareMD5 the one that starts
// on. Change them together.
KX_REGISTER_CLASS(TZCFileCompareAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.file.compare");
  c.Property(u"FileA", &T::FFileA);
  c.Property(u"FileB", &T::FFileB);
  c.Property(u"CompareDate", &T::FCompareDate).Default(false);
  c.Property(u"CompareSize", &T::FCompareSize).Default(false);
  c.Property(u"CompareMD5", &T::FCompareMD5).Default(true);
  c.Property(u"Fail", &T::FFail).Default(false);
  c.Property(u"Inverted", &T::FInverted).Default(false);
}
KX_ACTION_CLASS(TZCFileCompareAction, {.ActionName = u"File Compare"});

}  // namespace ZCFile
