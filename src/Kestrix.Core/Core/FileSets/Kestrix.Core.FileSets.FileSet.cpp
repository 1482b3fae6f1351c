/*
 * Collects the paths that include patterns, exclude patterns and filters select, then sorts them,
 * joins them into text and offers them to scripts. RefreshFileSet expands the base directory and
 * patterns through the action, walks the folders for each include pattern and sorts the result.
 * The walk appends to the owner's string list, where each path carries a record of size, date and
 * discovery order. Without filters those sizes and dates stay pending until a total, a reset or a
 * sort needs them. Refresh alone relies on an earlier Prepare. The end of the code registers
 * classes and script constants at start-up.
 */
#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_set>

#include "Core/FileSets/Kestrix.Core.FileSets.Filters.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Patterns.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Utils/Kestrix.Core.Utils.NaturalSort.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Masks.h"
#include "RTL/Reflection.h"
#include "RTL/Variants.h"

namespace Kestrix {

namespace {

constexpr Char cDelim = u'/';

inline bool IsDelim(Char c) { return c == u'/' || c == u'\\'; }

// Only a to z change; other letters keep their code and so match by exact spelling.
inline Char UpAscii(Char c) { return (c >= u'a' && c <= u'z') ? static_cast<Char>(c - 32) : c; }

// First occurrence of an upper-cased needle, ASCII letters of the haystack taken without case; 0-based,
// npos when absent.
size_t FindNoCase(StringView haystack, StringView upperNeedle) {
  // An empty needle matches nothing. Both callers deal with an empty fragment before they get
  // here.
  if (upperNeedle.empty()) return StringView::npos;
  if (upperNeedle.size() > haystack.size()) return StringView::npos;
  // The length test above must come first, because this unsigned subtraction would wrap around for
  // a needle longer than the haystack.
  const size_t last = haystack.size() - upperNeedle.size();
  for (size_t i = 0; i <= last; ++i) {
    size_t k = 0;
    while (k < upperNeedle.size() && UpAscii(haystack[i + k]) == upperNeedle[k]) ++k;
    if (k == upperNeedle.size()) return i;
  }
  return StringView::npos;
}

// CompareText's order (ASCII letters without case, then ordinal) without a call per character.
Integer CompareAsciiNoCase(StringView a, StringView b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  // Paths share long prefixes: skip equal blocks four characters at a time.
  while (i + 4 <= n && std::memcmp(a.data() + i, b.data() + i, 4 * sizeof(Char)) == 0) i += 4;
  for (; i < n; ++i) {
    // Letters compare as upper case, which places "_" (95) after "a" (folded to 65).
    const Char x = UpAscii(a[i]), y = UpAscii(b[i]);
    if (x != y) return static_cast<Integer>(x) - static_cast<Integer>(y);
  }
  // When one text begins the other, the shorter comes first: "ab" against "abc" gives 2 - 3 = -1.
  return static_cast<Integer>(a.size()) - static_cast<Integer>(b.size());
}

// The second text must already be upper-cased, since only the first is folded here.
bool SameAsciiNoCase(StringView a, StringView upperB) {
  if (a.size() != upperB.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpAscii(a[i]) != upperB[i]) return false;
  return true;
}

String SeparatorText(TFileSetSepType sep) {
  switch (sep) {
    case TFileSetSepType::spCRLF: return u"\r\n";
    case TFileSetSepType::spCR: return u"\r";
    case TFileSetSepType::spLF: return u"\n";
    case TFileSetSepType::spComma: return u",";
    case TFileSetSepType::spSpace: return u" ";
    case TFileSetSepType::spTab: return u"\t";
    case TFileSetSepType::spColon: return u":";
    case TFileSetSepType::spSemiColon: return u";";
    // These two have no text of their own; a custom separator goes through the overloads that take
    // a String.
    case TFileSetSepType::spOther:
    case TFileSetSepType::spNone: break;
  }
  return String();
}

String QuoteText(TFileSetQuoteType quote) {
  switch (quote) {
    case TFileSetQuoteType::qtDouble: return u"\"";
    case TFileSetQuoteType::qtSingle: return u"'";
    case TFileSetQuoteType::qtNone: break;
  }
  return String();
}

}  // namespace

// ---- Splitting a pattern item -------------------------------------------------------------------------------

void SplitPattern(StringView pattern, bool addWildcard, String& anchor, String& fragment, String& mask) {
  String text = Trim(pattern);
  for (auto& c : text)
    if (c == u'\\') c = cDelim;
  String dir;
  const size_t last = text.rfind(cDelim);
  if (last == String::npos) {
    mask = text.empty() && addWildcard ? String(u"*.*") : text;
  } else if (last == text.size() - 1) {
    dir = text;
    mask = addWildcard ? String(u"*.*") : String();
  } else {
    dir = text.substr(0, last + 1);
    mask = text.substr(last + 1);
  }
  if (!dir.empty() && dir.back() == cDelim) dir.pop_back();
  if (!dir.empty() && dir.front() == cDelim) {
    anchor = dir;
    fragment.clear();
  } else {
    anchor.clear();
    // Delimiters on both ends make the fragment match whole folder names: "/lib/" is not found in
    // "/mylib/".
    fragment = dir.empty() ? String() : String(1, cDelim) + dir + cDelim;
  }
}

// ---- The walk -----------------------------------------------------------------------------------------------

// One walk of the include patterns. Exclude patterns and masks are compiled once; excluded directories are
// never entered. Links to directories are listed and descended like directories, but a directory that was
// already entered in the same pattern's walk (same device and inode) is not entered again, so each folder is
// walked once and loops end.
class TZCFileSetObject::TWalk {
 public:
  explicit TWalk(TZCFileSetObject& owner) : FOwner(owner) {}

  void Run() {
    // The base as the walk's roots begin: without its trailing delimiters, then one.
    FBaseWithDelim = FOwner.FExpandedBaseDirectory;
    while (!FBaseWithDelim.empty() && IsDelim(FBaseWithDelim.back())) FBaseWithDelim.pop_back();
    // Bases "/data" and "/data//" both become "/data/", and "/" stays "/".
    FBaseWithDelim.push_back(cDelim);
    CompileExcludes();
    FFilters.clear();
    if (FOwner.FFilterList)
      for (Integer i = 0; i < FOwner.FFilterList->GetCount(); ++i)
        if (auto f = FOwner.FFilterList->GetFileSetFilter(i)) FFilters.push_back(f);
    auto& includes = FOwner.FPatternList;
    if (!includes) return;
    for (Integer i = 0; i < includes->GetCount(); ++i) {
      if (FOwner.IsStopRequested()) return;
      // One pattern's walk meets every path once, so only a later pattern can find an entry again.
      if (i == 1) {
        // The set is filled only when a second pattern exists, so a file set with one pattern does
        // not pay for it. From here on FileFound checks and extends it.
        FCheckListed = true;
        for (Integer k = 0; k < FOwner.FFileList->Count(); ++k) FListed.insert((*FOwner.FFileList)[k]);
      }
      ProcessPattern(includes->GetFileSetPattern(i));
    }
  }

 private:
  // An exclusion with a mask drops single entries, and one without a mask stops the descent into
  // folders. SplitPattern sets at most one of anchor and fragment; a bare mask has neither and
  // applies in every folder.
  struct TExclude {
    String AnchorUpper;    // anchor with a trailing delimiter, upper-cased
    String FragmentUpper;  // upper-cased
    std::unique_ptr<TMask> Mask;  // nil: a directory exclusion
  };

  void CompileExcludes() {
    FExcludes.clear();
    FFileExcludesNeedBelow = false;
    auto& list = FOwner.FExcludePatternList;
    if (!list) return;
    for (Integer i = 0; i < list->GetCount(); ++i) {
      String anchor, fragment, mask;
      // No wildcard is added here: "obj/" must keep its empty mask to become a folder exclusion.
      SplitPattern(list->GetFileSetPattern(i)->GetExpandedItem(), false, anchor, fragment, mask);
      TExclude e;
      // The added delimiter gives the anchor the same form as the folder paths it is compared
      // with: "/obj" becomes "/OBJ/".
      if (!anchor.empty()) e.AnchorUpper = UpperCase(anchor + cDelim);
      e.FragmentUpper = UpperCase(fragment);
      if (!mask.empty()) {
        e.Mask = std::make_unique<TMask>(mask);
        // Only a mask tied to a folder needs the upper-cased folder path, so ProcessDirectory
        // skips that work when this stays false.
        if (!anchor.empty() || !fragment.empty()) FFileExcludesNeedBelow = true;
      }
      FExcludes.push_back(std::move(e));
    }
  }

  void ProcessPattern(const Ref<IZCFileSetPattern>& pattern) {
    String anchor, fragment, mask;
    SplitPattern(pattern->GetExpandedItem(), true, anchor, fragment, mask);
    String root = FOwner.FExpandedBaseDirectory;
    while (!root.empty() && IsDelim(root.back())) root.pop_back();
    // The anchor brings its own leading delimiter, so base "/data" and anchor "/src" give the root
    // "/data/src/".
    root += anchor;
    if (root.empty() || !IsDelim(root.back())) root.push_back(cDelim);
    FRoot = root;
    FFragmentUpper = UpperCase(fragment);
    FMask = TWildcardMask(mask);
    FRecurse = pattern->GetRecurse();
    FIncluded = pattern->GetIncludedAttributes();
    // Each pattern has its own mask and must be able to enter folders that an earlier pattern
    // already walked.
    FEntered.Clear();
    ProcessDirectory(String());
  }

  // Tells whether entries of a folder are reported. With the fragment "/LIB/" and recursion,
  // "/src/lib/" and "/src/lib/sub/" are both selected. Without recursion the first match must end
  // the path, so only "/src/lib/" is.
  bool FragmentSelects(const String& lead) const {
    if (FFragmentUpper.empty()) return true;
    const size_t at = FindNoCase(lead, FFragmentUpper);
    if (at == StringView::npos) return false;
    return FRecurse || at + FFragmentUpper.size() == lead.size();
  }

  // Handles one folder in two passes over a single listing: first the matching entries are
  // reported, then the subfolders are collected and entered. The relative path is "" for the root
  // and otherwise ends with a delimiter, as in "src/lib/".
  void ProcessDirectory(const String& relative) {
    if (FOwner.IsStopRequested()) return;
    const String lead = (!relative.empty() && relative.front() == cDelim) ? relative : String(1, cDelim) + relative;
    const String directory = FRoot + relative;
    TDirectoryListing listing(directory);
    // A folder that cannot be listed is passed over without an error, and the walk goes on with
    // its siblings.
    if (!listing.Ok()) return;
    if (!FEntered.Enter(listing)) return;

    if (FragmentSelects(lead)) {
      String belowUpper;
      // The cut starts at the base's last delimiter to keep it: base "/data/" and directory
      // "/data/src/" give "/SRC/", the form of an exclusion's anchor and fragment.
      if (FFileExcludesNeedBelow && directory.size() >= FBaseWithDelim.size())
        belowUpper = UpperCase(StringView(directory).substr(FBaseWithDelim.size() - 1));
      for (Integer i = 0; i < listing.Count(); ++i) {
        if (FOwner.IsStopRequested()) return;
        if (!FMask.Matches(listing.Name(i))) continue;
        if (FIncluded != TIncludedAttributes::FilesAndDirectories) {
          const bool dir = listing.IsDirectory(i);
          // DirectoriesOnly keeps folders; the other restricted setting keeps whatever is not a
          // folder.
          if (dir != (FIncluded == TIncludedAttributes::DirectoriesOnly)) continue;
        }
        FileFound(listing, i, directory, belowUpper);
      }
    }
    // A fragment may lie at any depth, so its folders have to be searched for even without
    // recursion. Only a pattern with neither recursion nor fragment ends at its root.
    if (!FRecurse && FFragmentUpper.empty()) return;
    if (FOwner.IsStopRequested()) return;

    // The paths are gathered first so that the listing can be closed before the descent.
    std::vector<String> subs;
    for (Integer i = 0; i < listing.Count(); ++i) {
      if (FOwner.IsStopRequested()) return;
      // Linked folders are listed too, each folder once (the listing rule of RTL/FindFiles).
      if (!listing.IsDirectory(i)) continue;
      // This only prevents the descent; a hidden folder whose own name matches the mask may
      // already have been reported above.
      if (!FOwner.FRecurseHiddenSystem && listing.IsHidden(i)) continue;
      subs.push_back(relative + listing.Name(i) + cDelim);
    }
    listing.Close();  // keep descriptors few however deep the tree
    for (const String& sub : subs) {
      if (FOwner.IsStopRequested()) return;
      // The test is made on subfolders alone, so a pattern's root is entered without it.
      if (!IsDirectoryExcluded(sub)) ProcessDirectory(sub);
    }
  }

  bool IsDirectoryExcluded(const String& sub) const {
    if (FExcludes.empty() || sub.empty()) return false;
    const String lead = sub.front() == cDelim ? sub : String(1, cDelim) + sub;
    for (const TExclude& e : FExcludes) {
      if (e.Mask) continue;
      // An anchor must equal the whole path, while a fragment may sit anywhere in it. The anchor
      // "/OBJ/" stops "/obj/" but not "/src/obj/"; the same text as a fragment stops both.
      if (!e.AnchorUpper.empty() && SameAsciiNoCase(lead, e.AnchorUpper)) return true;
      if (!e.FragmentUpper.empty() && FindNoCase(lead, e.FragmentUpper) != StringView::npos) return true;
    }
    return false;
  }

  // Decides on one entry of a folder by its mask, after the folder part has matched. The anchor
  // "/SRC/" covers entries directly in that folder and not in deeper ones, whereas a fragment also
  // covers everything below it.
  bool IsFileExcluded(const String& name, const String& belowUpper, const TExclude& e) const {
    if (!e.Mask) return false;
    if (!e.AnchorUpper.empty() || !e.FragmentUpper.empty()) {
      if (!e.AnchorUpper.empty() && belowUpper != e.AnchorUpper) return false;
      if (!e.FragmentUpper.empty() && StringView(belowUpper).find(e.FragmentUpper) == StringView::npos) return false;
    }
    return e.Mask->Matches(name);
  }

  void FileFound(TDirectoryListing& listing, Integer index, const String& directory, const String& belowUpper) {
    if (FOwner.IsStopRequested()) return;
    const String& name = listing.Name(index);
    if (Trim(name).empty()) return;
    String& full = FFullName;
    full.assign(directory).append(name);
    // Names on this platform differ by case, so only the same spelling is the same entry.
    if (FCheckListed && FListed.count(full)) return;
    for (const TExclude& e : FExcludes)
      if (IsFileExcluded(name, belowUpper, e)) return;
    // Only filters look at an entry's attributes, dates and size during the walk; without them the entry is
    // not examined until its size or date is asked for.
    TSearchRec rec;
    const bool examined = !FFilters.empty();
    if (examined) {
      // With filters present, an entry that cannot be examined, for instance one deleted since the
      // listing, is left out.
      if (!listing.GetSearchRec(index, rec)) return;
      // Every filter has to accept the entry; the first refusal drops it.
      for (const auto& f : FFilters)
        if (!f->TestMatch(rec, directory)) return;
    }
    auto* r = New<TFileRec>();
    r->Time = rec.Time;
    r->Size = rec.Size;
    // A pending record is completed later by ReadPendingSizes, which then adds its size to the
    // total.
    r->Pending = !examined;
    // The count before the append is the entry's position in the walk, 0 for the first. Sorting by
    // fsNone returns to this order.
    r->OriginalOrder = FOwner.FFileList->Count();
    // The list was created as the owner of its objects, so clearing or deleting it frees the
    // record as well.
    FOwner.FFileList->AddObject(full, r);
    FOwner.FTotalSize += rec.Size;
    if (!examined) FOwner.FSizesPending = true;
    if (FCheckListed) FListed.insert(full);
  }

  TZCFileSetObject& FOwner;
  String FBaseWithDelim;
  std::vector<TExclude> FExcludes;
  bool FFileExcludesNeedBelow = false;
  std::vector<Ref<IZCFileSetFilter>> FFilters;
  // Full paths already in the owner's list, kept from the second include pattern on.
  std::unordered_set<String> FListed;
  bool FCheckListed = false;
  String FFullName;  // reused for every entry
  // Per include pattern.
  String FRoot;
  String FFragmentUpper;
  TWildcardMask FMask;
  bool FRecurse = false;
  TIncludedAttributes FIncluded = TIncludedAttributes::FilesAndDirectories;
  TFolderGuard FEntered;
};

// ---- File set -----------------------------------------------------------------------------------------------

TZCFileSetObject::TZCFileSetObject() {
  FPatternList = TCoreIoC::Resolve<IZCFileSetPatternList>();
  // AddChildObject goes by this name when it decides which of the two pattern lists a child
  // replaces.
  FPatternList->SetName(u"PATTERNLIST");
  FExcludePatternList = TCoreIoC::Resolve<IZCFileSetPatternList>();
  FExcludePatternList->SetName(u"EXCLUDEPATTERNLIST");
  FFilterList = TCoreIoC::Resolve<IZCFileSetFilterList>();
  // Last: a resolve that raises leaves no list behind (the destructor does not run then).
  FFileList = new TStringList(true);
}

TZCFileSetObject::~TZCFileSetObject() { delete FFileList; }

void TZCFileSetObject::GetChildren(const TSerializeChildProc& proc) {
  TSerializableObject::GetChildren(proc);
  if (auto s = Supports<ISerializable>(FPatternList)) proc(s);
  if (auto s = Supports<ISerializable>(FExcludePatternList)) proc(s);
  if (auto s = Supports<ISerializable>(FFilterList)) proc(s);
}

void TZCFileSetObject::AddChildObject(const Ref<ISerializable>& child) {
  TSerializableObject::AddChildObject(child);
  if (auto patterns = Supports<IZCFileSetPatternList>(child)) {
    // Any pattern list with another name becomes the exclude list. The name is compared without
    // regard to case.
    if (UpperCase(patterns->GetName()) == u"PATTERNLIST")
      FPatternList = patterns;
    else
      FExcludePatternList = patterns;
  } else if (auto filters = Supports<IZCFileSetFilterList>(child)) {
    FFilterList = filters;
  }
}

HRESULT TZCFileSetObject::Get_Category(String& value) {
  value = u"FileSetObject";
  return S_OK;
}

HRESULT TZCFileSetObject::Get_Name(String& value) {
  value = FName;
  return S_OK;
}

HRESULT TZCFileSetObject::Set_Name(const String& value) {
  FName = value;
  return S_OK;
}

// Empties the list but keeps its total, so GetTotalSize still answers afterwards. Exceptions are
// turned into E_FAIL for the caller.
HRESULT TZCFileSetObject::Reset() {
  try {
    ReadPendingSizes();  // the total outlives the list
    ClearFileList();
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

void TZCFileSetObject::ClearFileList() {
  // The records go with the paths, so nothing is left to be read and the pending flag falls too.
  // The total is left alone; the refresh methods zero it themselves.
  FFileList->Clear();
  FSizesPending = false;
}

void TZCFileSetObject::ReadPendingSizes() {
  if (!FSizesPending) return;
  // Cleared before the loop, so a later call returns at once until a new walk leaves sizes
  // pending.
  FSizesPending = false;
  for (Integer i = 0; i < FFileList->Count(); ++i) {
    auto* r = static_cast<TFileRec*>(FFileList->GetObject(i));
    if (!r || !r->Pending) continue;
    r->Pending = false;
    // An entry gone since the walk keeps size 0 and no date.
    GetEntrySizeAndTime((*FFileList)[i], r->Size, r->Time);
    FTotalSize += r->Size;
  }
}

Int64 TZCFileSetObject::GetTotalSize() {
  ReadPendingSizes();
  return FTotalSize;
}

String TZCFileSetObject::GetPropertyAsString(const String& name, bool raise) {
  TClass cls = ClassOf(this);
  const TPropInfo* prop = cls ? cls->FindProperty(name) : nullptr;
  // Only published properties count. One registered as public, such as FileList, is treated like
  // an unknown name.
  if (prop && prop->Visibility() == TMemberVisibility::mvPublished) return GetPropAsString(this, prop);
  if (raise) throw Exception(u"Object does not have a property named : " + name);
  return String();
}

bool TZCFileSetObject::HasProperty(const String& name) {
  TClass cls = ClassOf(this);
  const TPropInfo* prop = cls ? cls->FindProperty(name) : nullptr;
  return prop && prop->Visibility() == TMemberVisibility::mvPublished;
}

// Without a current action nothing can stop the walk, as when Refresh is called directly.
bool TZCFileSetObject::IsStopRequested() { return FCurrentAction && FCurrentAction->IsStopSignalled(); }

// Prepares the base directory, then filters, includes and excludes, and gives up at the first
// failure. Parts prepared before that keep their new state. Without an action the base directory
// is used as written.
bool TZCFileSetObject::Prepare(const Ref<IZCActionInternal>& action) {
  if (action) {
    String expanded;
    const bool ok = action->TryExpandExpression(u"BaseDirectory", FBaseDirectory, expanded, true);
    FExpandedBaseDirectory = expanded;
    if (!ok) return false;
    action->SendMessage(u"Fileset Base directory is : " + FExpandedBaseDirectory, TStatusTag::Information);
  } else {
    FExpandedBaseDirectory = FBaseDirectory;
  }
  if (FFilterList)
    for (Integer i = 0; i < FFilterList->GetCount(); ++i)
      if (auto f = FFilterList->GetFileSetFilter(i); f && !f->Prepare(action)) return false;
  if (FPatternList)
    for (Integer i = 0; i < FPatternList->GetCount(); ++i)
      if (!FPatternList->GetFileSetPattern(i)->Prepare(action, true)) return false;
  if (FExcludePatternList)
    for (Integer i = 0; i < FExcludePatternList->GetCount(); ++i)
      if (!FExcludePatternList->GetFileSetPattern(i)->Prepare(action, false)) return false;
  return true;
}

void TZCFileSetObject::RefreshFileSet(const Ref<IZCActionInternal>& action) {
  ClearFileList();
  FTotalSize = 0;
  // The destructor clears the current action on every way out, including an exception from Prepare
  // or Refresh. Otherwise the file set would keep holding the action and go on asking it for a
  // stop.
  struct TActionHold {
    Ref<IZCActionInternal>& Slot;
    ~TActionHold() { Slot = nullptr; }
  } hold{FCurrentAction};
  FCurrentAction = action;
  if (!Prepare(action)) throw Exception(u"Failed to prepare FileSet.");
  Refresh();
  // A stopped walk leaves a partial list, which stays in discovery order.
  if (!action || !action->IsStopSignalled()) SortFileSet();
}

// Works with the base directory and patterns as the last Prepare left them, and leaves the result
// unsorted.
void TZCFileSetObject::Refresh() {
  ClearFileList();
  FTotalSize = 0;
  // An empty base would make every anchored walk start at the file-system root.
  if (Trim(FExpandedBaseDirectory).empty()) throw Exception(u"Failed to refresh FileSet: BaseDirectory is empty.");
  TWalk(*this).Run();
}

void TZCFileSetObject::SortFileSet() {
  const Integer n = FFileList->Count();
  if (n < 2) return;
  // The comparisons below see only what the records hold, so pending sizes and dates must be read
  // first.
  if (FSortBy == TFileSetSorting::fsSize || FSortBy == TFileSetSorting::fsDate) ReadPendingSizes();
  // The order is worked out on the side and then applied with exchanges, so each comparison is a plain call.
  std::vector<const String*> names(static_cast<size_t>(n));
  std::vector<const TFileRec*> recs(static_cast<size_t>(n));
  for (Integer i = 0; i < n; ++i) {
    // These pointers into the list serve the comparisons only; the exchanges that move entries
    // start after the last of them.
    names[static_cast<size_t>(i)] = &(*FFileList)[i];
    recs[static_cast<size_t>(i)] = static_cast<const TFileRec*>(FFileList->GetObject(i));
  }
  std::vector<Integer> order(static_cast<size_t>(n));
  for (Integer i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  // Descending order swaps the arguments instead of negating the result. Equal entries then
  // compare as not less in both directions, which std::sort requires. Their order among themselves
  // is not fixed.
  auto by = [&](auto compare) {
    std::sort(order.begin(), order.end(), [&](Integer a, Integer b) {
      return FSortAscending ? compare(static_cast<size_t>(a), static_cast<size_t>(b)) < 0
                            : compare(static_cast<size_t>(b), static_cast<size_t>(a)) < 0;
    });
  };
  // Only the sign is passed on, because a difference such as 5,000,000,000 bytes would not fit an
  // Integer.
  auto sign = [](Int64 d) -> Integer { return d < 0 ? -1 : (d > 0 ? 1 : 0); };
  switch (FSortBy) {
    case TFileSetSorting::fsNone:
      // Discovery order whatever the direction.
      std::sort(order.begin(), order.end(), [&](Integer a, Integer b) {
        return recs[static_cast<size_t>(a)]->OriginalOrder < recs[static_cast<size_t>(b)]->OriginalOrder;
      });
      break;
    case TFileSetSorting::fsNameNatural:
      by([&](size_t a, size_t b) { return XPSortCompareStrings(*names[a], *names[b]); });
      break;
    case TFileSetSorting::fsNameASCII:
      by([&](size_t a, size_t b) { return CompareAsciiNoCase(*names[a], *names[b]); });
      break;
    case TFileSetSorting::fsSize:
      by([&](size_t a, size_t b) { return sign(recs[a]->Size - recs[b]->Size); });
      break;
    case TFileSetSorting::fsDate:
      // The packed dates are subtracted as 64-bit numbers, so dates far apart cannot wrap around.
      by([&](size_t a, size_t b) {
        return sign(static_cast<Int64>(recs[a]->Time) - static_cast<Int64>(recs[b]->Time));
      });
      break;
  }
  // at[p]: the original entry now at position p; where[k]: the position of original entry k.
  std::vector<Integer> at(order.size()), where(order.size());
  for (Integer i = 0; i < n; ++i) at[static_cast<size_t>(i)] = where[static_cast<size_t>(i)] = i;
  FFileList->BeginUpdate();
  // Entries C, A, B have the order 1, 2, 0. Step 0 exchanges positions 0 and 1, giving A, C, B.
  // Step 1 finds entry 2 at position 2 and exchanges it with position 1, giving A, B, C. Step 2
  // finds entry 0 already in place.
  for (Integer i = 0; i < n; ++i) {
    const Integer k = order[static_cast<size_t>(i)];
    // An earlier exchange may have moved entry k, so its present position is looked up. Positions
    // below i are final, so p is at least i.
    const Integer p = where[static_cast<size_t>(k)];
    if (p == i) continue;
    // The exchange moves path and record together. Both tables must follow at once, or the next
    // step would pick the wrong position.
    FFileList->Exchange(i, p);
    const Integer displaced = at[static_cast<size_t>(i)];
    at[static_cast<size_t>(p)] = displaced;
    where[static_cast<size_t>(displaced)] = p;
    at[static_cast<size_t>(i)] = k;
    where[static_cast<size_t>(k)] = i;
  }
  FFileList->EndUpdate();
}

// All overloads end in the one that takes a quote type and separator text. Whatever an overload
// leaves out comes from the file set's own output settings.
String TZCFileSetObject::GetFileListAsString() { return GetFileListAsString(FOutputQuoting, FOutputSeparator); }
String TZCFileSetObject::GetFileListAsString(TFileSetQuoteType quote) {
  return GetFileListAsString(quote, FOutputSeparator);
}
String TZCFileSetObject::GetFileListAsString(TFileSetSepType separator) {
  return GetFileListAsString(FOutputQuoting, separator);
}
String TZCFileSetObject::GetFileListAsString(TFileSetQuoteType quote, TFileSetSepType separator) {
  return GetFileListAsString(quote, SeparatorText(separator));
}
String TZCFileSetObject::GetFileListAsString(const String& separator) {
  return GetFileListAsString(FOutputQuoting, separator);
}

String TZCFileSetObject::GetFileListAsString(TFileSetQuoteType quote, const String& separator) {
  const String q = QuoteText(quote);
  size_t total = 0;
  // Adds up the lengths first so that the text can grow without reallocation. One separator too
  // many is counted, which only reserves a little more.
  for (Integer i = 0; i < FFileList->Count(); ++i) total += (*FFileList)[i].size() + 2 * q.size() + separator.size();
  String out;
  out.reserve(total);
  for (Integer i = 0; i < FFileList->Count(); ++i) {
    // Separators stand between entries and not after the last: a and b with commas and double
    // quotes give "a","b".
    if (i > 0) out += separator;
    out += q;
    out += (*FFileList)[i];
    out += q;
  }
  return out;
}

Integer TZCFileSetObject::GetCount() { return FFileList->Count(); }

String TZCFileSetObject::GetFileName(Integer index) {
  // An index out of range gives "" here, while GetFile passes it on to the string list unchecked.
  if (index < 0 || index >= FFileList->Count()) return String();
  return (*FFileList)[index];
}

String TZCFileSetObject::GetFile(Integer index) { return FFileList->Get(index); }

Ref<IDispatch> TZCFileSetObject::GetAsIDispatch() { return ScriptDispatchOf(this); }

Variant TZCFileSetObject::GetIncludePatterns() {
  return FPatternList ? Variant::FromDispatch(FPatternList->GetDispatch()) : Variant();
}

Variant TZCFileSetObject::GetExcludePatterns() {
  return FExcludePatternList ? Variant::FromDispatch(FExcludePatternList->GetDispatch()) : Variant();
}

Variant TZCFileSetObject::GetFilters() {
  return FFilterList ? Variant::FromDispatch(FFilterList->GetDispatch()) : Variant();
}

KX_REGISTER_CLASS(TZCFileSetObject, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"fileset");
  c.Property(u"Name", &T::GetName, &T::SetName).Type(TypeInfoWideString());
  c.Property(u"BaseDirectory", &T::GetBaseDirectory, &T::SetBaseDirectory);
  c.ReadOnly(u"ExpandedBaseDirectory", &T::GetExpandedBaseDirectory);
  c.Property(u"PatternList", &T::GetPatternList, &T::SetPatternList);
  c.Property(u"ExcludePatternList", &T::GetExcludePatternList, &T::SetExcludePatternList);
  c.Property(u"FilterList", &T::GetFilterList, &T::SetFilterList);
  c.Property(u"OutputSeparator", &T::GetOutputSeparator, &T::SetOutputSeparator);
  c.Property(u"OutputQuoting", &T::GetOutputQuoting, &T::SetOutputQuoting);
  c.ReadOnly(u"Count", &T::GetCount);
  c.Property(u"RecurseHiddenSystem", &T::GetRecurseHiddenSystem, &T::SetRecurseHiddenSystem);
  c.Property(u"SortBy", &T::GetSortBy, &T::SetSortBy);
  c.Property(u"SortAscending", &T::GetSortAscending, &T::SetSortAscending);
  // These three are script views of the lists already registered above as properties, so they are
  // marked as not stored.
  c.ReadOnly(u"IncludePatterns", &T::GetIncludePatterns).Stored(false);
  c.ReadOnly(u"ExcludePatterns", &T::GetExcludePatterns).Stored(false);
  c.ReadOnly(u"Filters", &T::GetFilters).Stored(false);
  c.ReadOnly(u"FileList", &T::GetFileList).Public();
  c.ReadOnly(u"AsIDispatch", &T::GetAsIDispatch).Public();
  c.Method(u"GetFile", &T::GetFile, {u"Index"});
}

// ---- List of file sets --------------------------------------------------------------------------------------

Ref<IZCFileSet> TZCFileSetList::GetFileSet(Integer index) {
  if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
  return FItems[static_cast<size_t>(index)];
}

Ref<IZCFileSet> TZCFileSetList::GetFileSetByName(const String& name) {
  for (const auto& fs : FItems) {
    auto* obj = dynamic_cast<TZCFileSetObject*>(fs->GetObject());
    // The false argument makes a file set without a Name property yield "" instead of raising.
    const String n = obj ? obj->GetName() : fs->GetPropertyAsString(u"Name", false);
    if (AnsiSameText(n, name)) return fs;
  }
  return nullptr;
}

// ---- Design service and accessors ---------------------------------------------------------------------------

Ref<IZCFileSetList> TZCFileSetDesignServices::GetFileSetList() {
  Ref<IZCFileSetList> result = TCoreIoC::Resolve<IZCFileSetList>();
  Ref<IProjectObjectDesignService> design = ZCProjectObjectDesignServices();
  // Without a design service the caller still gets the resolved list rather than nil.
  if (!design) return result;
  Ref<IProjectObjectList> objects = design->GetObjectList(cFileSetObjectCategory);
  // Adding goes through the private list interface, while callers receive the public one.
  Ref<IZCFileSetListPrivate> target = Supports<IZCFileSetListPrivate>(result);
  const Integer n = objects ? objects->Get_Count() : 0;
  for (Integer i = 0; i < n; ++i)
    if (Ref<IZCFileSet> fileSet = Supports<IZCFileSet>(objects->ProjectObjects(i))) target->Add(fileSet);
  return result;
}

Ref<IZCFileSetDesignServices> TCoreFileSets::DesignService() { return TCoreIoC::Resolve<IZCFileSetDesignServices>(); }

Ref<IZCFileSetFilterRegistry> TCoreFileSets::FilterRegistry() { return TCoreIoC::Resolve<IZCFileSetFilterRegistry>(); }

// Only the exact class counts; a class derived from it does not.
bool TFileSetCodeCompletion::IsFileSetClass(TClass cls) { return cls && cls == ClassInfo<TZCFileSetObject>(); }

// Hides four properties by name, without regard to case. Scripts see the three lists under
// IncludePatterns, ExcludePatterns and Filters instead.
bool TFileSetCodeCompletion::ShowInCodeCompletion(const String& propertyName) {
  for (const char16_t* hidden : {u"BaseDirectory", u"PatternList", u"ExcludePatternList", u"FilterList"})
    if (AnsiSameText(propertyName, hidden)) return false;
  return true;
}

namespace {

// The core actions' registration runs this once; it stands at their step until they are built.
void RegisterScriptFunctions() {
  Ref<ICoreScriptingService> scripting = CoreScriptingService();
  scripting->RegisterMethod(ClassInfo<TZCFileSetObject>(), u"GetFile", u"File");
  // Numbering restarts at 0 for each group, so a value has meaning only together with the property
  // it is given to: 1 is spCR as well as fsNameNatural. The quote constants begin with fsqt here,
  // while the C++ names begin with qt.
  static constexpr std::pair<const char16_t*, Integer> kConstants[] = {
      {u"spCRLF", 0}, {u"spCR", 1}, {u"spLF", 2}, {u"spComma", 3}, {u"spSpace", 4}, {u"spTab", 5},
      {u"spColon", 6}, {u"spSemiColon", 7}, {u"spOther", 8}, {u"spNone", 9},
      {u"fsNone", 0}, {u"fsNameNatural", 1}, {u"fsNameASCII", 2}, {u"fsSize", 3}, {u"fsDate", 4},
      {u"fsqtDouble", 0}, {u"fsqtSingle", 1}, {u"fsqtNone", 2},
      {u"swBefore", 0}, {u"swAfter", 1}, {u"swEqual", 2},
      {u"daCreated", 0}, {u"daModified", 1}, {u"daAccessed", 2},
      {u"scLess", 0}, {u"scMore", 1}, {u"scEqual", 2},
      {u"fsuBytes", 0}, {u"fsuKBs", 1}, {u"fsuMBs", 2}, {u"fsuGBs", 3},
  };
  for (const auto& [name, value] : kConstants) scripting->RegisterConstant(name, Variant(value));
}
KX_STARTUP_SCRIPTING_STEP(TStartupStep::CoreActions, RegisterScriptFunctions);

}  // namespace

namespace {
// GetFileSetList and the design service accessor resolve their types through these registrations,
// so this step has to run before either is used.
void RegisterFileSets() {
  TSerializationRegistry::RegisterClass<TZCFileSetObject>();
  TCoreIoCRegister::RegisterType<IZCFileSet, TZCFileSetObject>(false);
  TCoreIoCRegister::RegisterType<IZCFileSetList, TZCFileSetList>(false);
  TCoreIoCRegister::RegisterType<IZCFileSetDesignServices, TZCFileSetDesignServices>(true);
}
KX_STARTUP_STEP(TStartupStep::UnitRegistrations, RegisterFileSets);
}  // namespace

}  // namespace Kestrix
