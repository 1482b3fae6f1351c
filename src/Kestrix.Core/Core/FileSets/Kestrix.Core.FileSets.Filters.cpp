/*
 * Decides whether a directory entry belongs in a file set, by the text in the file, its path,
 * attributes, date or size, and keeps the filters of a file set and the known filter types.
 * Preparing a filter expands its text against an action and caches the result; the match test then
 * runs per entry on those cached values, so preparation has to come first. Filter types are found
 * by the name an instance reports, without regard to case, which is how scripts create filters
 * through the list. At startup the registry service has to be registered before the step that
 * resolves it and adds the filter classes.
 */
#include "Core/FileSets/Kestrix.Core.FileSets.Filters.h"

#include <cmath>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Patterns.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"
#include "RTL/Variants.h"

namespace Kestrix {

namespace {

constexpr const char16_t* cSearchTextLabel = u"FilterContains, Search Text";

// The expanded compare text of Contains and Path Contains; without an action the text as it stands.
bool ExpandCompareText(const Ref<IZCActionInternal>& action, const String& text, String& expanded) {
  // Without an action there is nothing to expand against, so a variable reference in the text is
  // kept literally and the call succeeds.
  if (!action) {
    expanded = text;
    return true;
  }
  String result;
  const bool ok = action->TryExpandExpression(cSearchTextLabel, text, result, false);
  // Assigned on failure too, so the caller's text from an earlier run is replaced either way; only
  // the return value tells whether the expansion worked.
  expanded = result;
  return ok;
}

// Occurrence with ASCII letters taken without case, the needle already upper-cased.
bool ContainsFolded(StringView haystack, const String& upperNeedle) {
  // Only the haystack is folded here, on each call; the needle is folded once in Prepare.
  // "Src/Main.cpp" becomes "SRC/MAIN.CPP", in which "MAIN" is found; a needle left as "Main" would
  // not be.
  return StringView(UpperCase(haystack)).find(upperNeedle) != StringView::npos;
}

}  // namespace

Ref<IDispatch> TZCFileSetFilterBase::GetDispatch() { return ScriptDispatchOf(this); }

KX_REGISTER_CLASS(TZCFileSetFilter, TSerializableObject) {}

KX_REGISTER_CLASS(TZCFileSetFilterBase, TZCFileSetFilter) { c.ReadOnly(u"FilterTypeName", &T::GetFilterTypeName); }

// ---- Contains -----------------------------------------------------------------------------------------------

bool TZCFileSetFilterContains::Prepare(const Ref<IZCActionInternal>& action) {
  const bool ok = ExpandCompareText(action, FCompareText, FExpandedCompareText);
  FSearch = FCaseSensitive ? FExpandedCompareText : UpperCase(FExpandedCompareText);
  return ok;
}

bool TZCFileSetFilterContains::TestMatch(const TSearchRec& entry, const String& directory) {
  // An empty text filters nothing out. Testing this first also spares reading every file.
  if (FExpandedCompareText.empty()) return true;
  // A directory has no text to load, so it passes whatever the search text is.
  if (entry.Attr & faDirectory) return true;
  // The two parts are joined without a delimiter, so the directory has to end with one. The whole
  // file is held in memory for the search.
  const String text = TFileReader::LoadFromFile(directory + entry.Name);
  if (FCaseSensitive) return StringView(text).find(FSearch) != StringView::npos;
  return ContainsFolded(text, FSearch);
}

KX_REGISTER_CLASS(TZCFileSetFilterContains, TZCFileSetFilterBase) {
  c.Attribute<SerializeAsAttribute>(u"fileset.filter.contains");
  c.Property(u"CompareText", &T::GetCompareText, &T::SetCompareText);
  c.Property(u"CaseSensitive", &T::GetCaseSensitive, &T::SetCaseSensitive);
}

// ---- Path Contains ------------------------------------------------------------------------------------------

TZCFileSetFilterPathContains::TZCFileSetFilterPathContains() = default;
TZCFileSetFilterPathContains::~TZCFileSetFilterPathContains() = default;

bool TZCFileSetFilterPathContains::Prepare(const Ref<IZCActionInternal>& action) {
  const bool ok = ExpandCompareText(action, FCompareText, FExpandedCompareText);
  FSearch = FCaseSensitive ? FExpandedCompareText : UpperCase(FExpandedCompareText);
  // Drops the expression built for the previous text and case setting; TestMatch would otherwise
  // go on using it, as it builds one only when none is there.
  FRegEx = nullptr;
  return ok;
}

bool TZCFileSetFilterPathContains::TestMatch(const TSearchRec& entry, const String& directory) {
  if (FExpandedCompareText.empty()) return true;
  // The search covers the directory part as well as the name, and directories are tested like
  // files, unlike in the Contains filter.
  const String input = directory + entry.Name;
  if (FIsRegExp) {
    // Built at the first entry tested and reused until the next Prepare. It takes the expanded
    // text and not FSearch, because upper-casing a pattern changes its meaning: "\d" (a digit)
    // would become "\D" (anything but a digit). Case is left to the IgnoreCase option instead.
    if (!FRegEx)
      FRegEx = RegEx::NewRegularExpression(FExpandedCompareText,
                                           FCaseSensitive ? RegExOptions() : RegExOptions(RegExOption::IgnoreCase));
    return FRegEx->IsMatch(input);
  }
  if (FCaseSensitive) return StringView(input).find(FSearch) != StringView::npos;
  return ContainsFolded(input, FSearch);
}

KX_REGISTER_CLASS(TZCFileSetFilterPathContains, TZCFileSetFilterBase) {
  c.Attribute<SerializeAsAttribute>(u"fileset.filter.pathcontains");
  c.Property(u"CompareText", &T::GetCompareText, &T::SetCompareText);
  c.Property(u"CaseSensitive", &T::GetCaseSensitive, &T::SetCaseSensitive);
  c.Property(u"IsRegExp", &T::GetIsRegExp, &T::SetIsRegexp);
}

// ---- Attributes ---------------------------------------------------------------------------------------------

void TZCFileSetFilterAttribs::SetAttribs(const String& value) {
  // Brings the value into a fixed form of four positions, R, S, H and A. An upper-case letter asks
  // for the attribute to be set, a lower-case one for it to be clear, and a dot leaves it open.
  // Order in the input does not matter, other characters are dropped and the last letter for a
  // position wins: "hR" becomes "R.h.", and "rR" becomes "R...".
  String a = u"....";
  for (Char ch : value) {
    switch (ch) {
      case u'R': case u'r': a[0] = ch; break;
      case u'S': case u's': a[1] = ch; break;
      case u'H': case u'h': a[2] = ch; break;
      case u'A': case u'a': a[3] = ch; break;
      default: break;
    }
  }
  FAttribs = a;
}

bool TZCFileSetFilterAttribs::TestMatch(const TSearchRec& entry, const String&) {
  // The bits stand in the order of the positions that SetAttribs writes; the two have to change
  // together.
  static constexpr Integer kBits[4] = {faReadOnly, faSysFile, faHidden, faArchive};
  // The size check lets a shorter FAttribs through, with the absent positions counting as open.
  for (size_t i = 0; i < 4 && i < FAttribs.size(); ++i) {
    const Char ch = FAttribs[i];
    const bool set = (entry.Attr & kBits[i]) != 0;
    // All positions have to agree. With "R.h.", a read-only file that is not hidden passes; if it
    // is hidden too, the third position rejects it.
    if (ch >= u'A' && ch <= u'Z' && !set) return false;
    if (ch >= u'a' && ch <= u'z' && set) return false;
  }
  return true;
}

KX_REGISTER_CLASS(TZCFileSetFilterAttribs, TZCFileSetFilterBase) {
  c.Attribute<SerializeAsAttribute>(u"fileset.filter.attribs");
  c.Property(u"Attribs", &T::GetAttribs, &T::SetAttribs);
}

// ---- Date/Time ----------------------------------------------------------------------------------------------

bool TZCFileSetFilterDate::Prepare(const Ref<IZCActionInternal>& action) {
  // Zero stands for "no expanded date" and makes TestMatch fall back to FTheDateTime. Clearing it
  // first keeps the date of an earlier preparation from surviving an empty text or a failure.
  FExpandedDateTime = 0;
  if (action) {
    // A lone variable reference of date type is used as it is, without a round trip through text.
    Ref<IMatch> m = RegEx::Match(Trim(FTheDateTimeAsStr), u"^(?:%|\\$\\()([^%.!)]+)(?:%|\\))$",
                                 RegExOption::IgnoreCase);
    // The pattern takes a whole text such as "%Start%" or "$(Start)" and captures "Start". A name
    // with a dot, or text around the reference, does not match and goes through the expansion
    // below.
    if (m && m->Success()) {
      const Variant v = action->GetVariableValue(m->Groups()->Item(1)->Value());
      // A variable of another type, such as a string holding a date, falls through to the
      // expansion and is parsed as text.
      if (v.VType() == varDate) {
        FExpandedDateTime = v.AsDateTime();
        return true;
      }
    }
  }
  String text;
  if (action) {
    if (!action->TryExpandExpression(u"Date/Time as string", FTheDateTimeAsStr, text, false)) return false;
  } else {
    text = FTheDateTimeAsStr;
  }
  // An empty text is no error: the expanded date stays zero and FTheDateTime applies.
  if (text.empty()) return true;
  try {
    FExpandedDateTime = StrToDateTime(text);
  } catch (const Exception& e) {
    // A text that cannot be read as a date is turned into a failed preparation, with the reason
    // sent to the action if there is one, so the exception does not leave Prepare.
    if (action) action->SendMessage(u"Error converting string to date/time: " + e.Message(), TStatusTag::Error);
    return false;
  }
  if (action) action->SendMessage(u"Date filter using date: " + DateTimeToStr(FExpandedDateTime), TStatusTag::Information);
  return true;
}

bool TZCFileSetFilterDate::TestMatch(const TSearchRec& entry, const String&) {
  // Both sides are taken to whole seconds (halves to the even second) before they are compared.
  auto toSeconds = [](double d) { return std::nearbyint(d * SecsPerDay) / SecsPerDay; };
  // Most fractions of a day, such as one second, have no exact binary form, so times less than a
  // second apart count as equal instead of being compared bit by bit.
  auto compare = [](double a, double b) {
    if (std::fabs(a - b) < 1.0 / SecsPerDay) return 0;
    return a > b ? 1 : -1;
  };
  const TDateTime d = FExpandedDateTime != 0 ? FExpandedDateTime : FTheDateTime;
  // The granularity is in seconds and applies to both sides. A date of 12:00:00 with a granularity
  // of 2 gives low 11:59:58 and high 12:00:02.
  const double window = static_cast<double>(FGranularity) / SecsPerDay;
  const double low = toSeconds(d - window), high = toSeconds(d + window);

  // -1 marks a missing time. The created and accessed times are converted to the packed form that
  // entry.Time already has, so one conversion below serves all three.
  Integer packed = -1;
  switch (FFileDateAttrib) {
    case TFileDateAttrib::daModified: packed = entry.Time; break;
    case TFileDateAttrib::daCreated: packed = FileTimeToFileDate(entry.FindData.CreationTime); break;
    case TFileDateAttrib::daAccessed: packed = FileTimeToFileDate(entry.FindData.LastAccessTime); break;
  }
  TDateTime f = -1;
  // An entry without a usable time gets the date -1, the day before the TDateTime epoch. For
  // ordinary dates it therefore passes "before" and fails "after" and "equal". The value is set
  // again here since a failed conversion may have written to f.
  if (packed == -1 || !TryFileDateToDateTime(packed, f)) f = -1;
  f = toSeconds(f);

  // The window widens "before" and "after" too. With the limits 11:59:58 and 12:00:02, a file of
  // 12:00:01 passes all three tests, while one of 12:05:00 passes only "after".
  switch (FWhen) {
    case TFilterWhen::swBefore: return compare(f, high) <= 0;
    case TFilterWhen::swAfter: return compare(f, low) >= 0;
    case TFilterWhen::swEqual: return compare(f, high) <= 0 && compare(f, low) >= 0;
  }
  return false;
}

KX_REGISTER_CLASS(TZCFileSetFilterDate, TZCFileSetFilterBase) {
  c.Attribute<SerializeAsAttribute>(u"fileset.filter.date");
  c.Property(u"TheDateTime", &T::GetTheDateTime, &T::SetTheDateTime).Type(TypeInfoDateTime());
  c.Property(u"TheDateTimeAsStr", &T::GetTheDateTimeAsStr, &T::SetTheDateTimeAsStr);
  c.Property(u"When", &T::GetWhen, &T::SetWhen);
  c.Property(u"Granularity", &T::GetGranularity, &T::SetGranularity);
  c.Property(u"FileDateAttrib", &T::GetFileDateAttrib, &T::SetFileDateAttrib);
}

// ---- Size ---------------------------------------------------------------------------------------------------

bool TZCFileSetFilterSize::TestMatch(const TSearchRec& entry, const String&) {
  double s = static_cast<double>(entry.Size);
  // The ordinal of FUnits is the number of divisions by 1024, so the order of the unit values
  // matters. The fraction is kept: 1536 bytes at ordinal 1 give 1.5, which is more than 1 and not
  // equal to it.
  for (Integer i = 0; i < static_cast<Integer>(FUnits); ++i) s /= 1024.0;
  const double limit = static_cast<double>(FSize);
  switch (FCompareBy) {
    case TSizeCompare::scLess: return s < limit;
    case TSizeCompare::scMore: return s > limit;
    case TSizeCompare::scEqual: return s == limit;
  }
  return false;
}

KX_REGISTER_CLASS(TZCFileSetFilterSize, TZCFileSetFilterBase) {
  c.Attribute<SerializeAsAttribute>(u"fileset.filter.size");
  c.Property(u"Size", &T::GetSize, &T::SetSize);
  c.Property(u"CompareBy", &T::GetCompareBy, &T::SetCompareBy);
  c.Property(u"Units", &T::GetUnits, &T::SetUnits);
}

// ---- Filter list --------------------------------------------------------------------------------------------

void TZCFileSetFilterList::GetChildren(const TSerializeChildProc& proc) {
  TSerializableObject::GetChildren(proc);
  // Filters are handed over in list order, after the inherited children; one without ISerializable
  // is passed over.
  for (const auto& f : FFilters)
    if (auto s = Supports<ISerializable>(f)) proc(s);
}

void TZCFileSetFilterList::AddChildObject(const Ref<ISerializable>& child) {
  TSerializableObject::AddChildObject(child);
  // The counterpart of GetChildren when loading: children arriving in the order they were handed
  // out restore the list order. A child that is no filter is not added here.
  if (auto f = Supports<IZCFileSetFilter>(child)) FFilters.push_back(f);
}

Ref<IZCFileSetFilter> TZCFileSetFilterList::Add(const Ref<IZCFileSetFilter>& filter) {
  FFilters.push_back(filter);
  return filter;
}

Ref<IZCFileSetFilter> TZCFileSetFilterList::GetFileSetFilter(Integer index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  return FFilters[static_cast<size_t>(index)];
}

Ref<IDispatch> TZCFileSetFilterList::GetDispatch() { return ScriptDispatchOf(this); }

Variant TZCFileSetFilterList::AddFilter(const String& typeName) {
  // The new filter is returned to the script so that its properties can be set there. With an
  // unknown type name nothing is added and the script gets the empty parameter value.
  Ref<IZCFileSetFilter> f = TCoreIoC::Resolve<IZCFileSetFilterRegistry>()->CreateFilter(typeName);
  if (!f) return EmptyParamValue();
  Add(f);
  return Variant::FromDispatch(f->GetDispatch());
}

void TZCFileSetFilterList::Delete(Integer index) {
  // An index out of range is ignored. Later filters move down by one, so a loop deleting several
  // has to run from the last index to the first.
  if (index < 0 || index >= GetCount()) return;
  FFilters.erase(FFilters.begin() + index);
}

Integer TZCFileSetFilterList::IndexOf(const Variant& filter) {
  // The cast gives null for an object that is no filter, and the answer is then -1. The search
  // compares identity: another filter with the same settings is not found.
  auto* f = dynamic_cast<IZCFileSetFilter*>(ScriptObjectOf(filter));
  if (!f) return -1;
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FFilters[i].get() == f) return static_cast<Integer>(i);
  return -1;
}

Variant TZCFileSetFilterList::GetFilter(Integer index) {
  if (index < 0 || index >= GetCount()) return EmptyParamValue();
  return Variant::FromDispatch(FFilters[static_cast<size_t>(index)]->GetDispatch());
}

KX_REGISTER_CLASS(TZCFileSetFilterList, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"fileset.filterlist");
  c.ReadOnly(u"Count", &T::GetCount);
  c.Method(u"AddFilter", &T::AddFilter, {u"TypeName"});
  c.Method(u"Clear", &T::ScriptClear);
  c.Method(u"Delete", &T::Delete, {u"Index"});
  c.Method(u"IndexOf", &T::IndexOf, {u"Filter"});
  c.Method(u"GetFilter", &T::GetFilter, {u"Index"});
}

// ---- Filter registry ----------------------------------------------------------------------------------------

String TZCFileSetFilterRegistry::TypeNameOf(TClass filterClass) {
  // The type name comes from an instance method, so a probe object has to be created to read it.
  // An empty result means the class cannot be registered.
  if (!filterClass || !filterClass->CanCreate()) return String();
  TObject* obj = filterClass->Create();
  auto* f = dynamic_cast<IZCFileSetFilter*>(obj);
  if (!f) {
    // No reference has been taken on this object, so it has to be freed by hand.
    obj->Free();
    return String();
  }
  Ref<IZCFileSetFilter> hold(f);  // frees the probe when it goes
  return hold->GetTypeName();
}

void TZCFileSetFilterRegistry::GetFilterTypes(TStrings* list) {
  if (!list) return;
  list->BeginUpdate();
  list->Clear();
  // Names come in registration order and replace what the list held. The update bracket keeps the
  // list from signalling each single change.
  for (const auto& [name, cls] : FFilters) list->Add(name);
  list->EndUpdate();
}

Ref<IZCFileSetFilter> TZCFileSetFilterRegistry::CreateFilter(const String& typeName) {
  for (const auto& [name, cls] : FFilters) {
    if (!AnsiSameText(name, typeName)) continue;
    TObject* obj = cls->Create();
    // The returned reference takes over the new object; on the path below nothing holds it, so it
    // is freed. The search can stop at the first name, as RegisterFilter admits a name only once.
    if (auto* f = dynamic_cast<IZCFileSetFilter*>(obj)) return Ref<IZCFileSetFilter>(f);
    obj->Free();
    return nullptr;
  }
  return nullptr;
}

TZCFileSetFilterFrameClass TZCFileSetFilterRegistry::GetFrameClass(const String& typeName) {
  for (const auto& [name, cls] : FFrames)
    if (AnsiSameText(name, typeName)) return cls;
  // Frames are kept apart from the filters, so a registered filter type may have no frame; the
  // caller then gets null.
  return nullptr;
}

void TZCFileSetFilterRegistry::RegisterFilter(TClass filterClass) {
  const String name = TypeNameOf(filterClass);
  if (name.empty()) return;
  // The first class registered under a name stays; a later one whose name differs at most in case
  // is silently ignored.
  for (const auto& entry : FFilters)
    if (AnsiSameText(entry.first, name)) return;
  FFilters.emplace_back(name, filterClass);
}

void TZCFileSetFilterRegistry::RegisterFrame(TClass filterClass, TZCFileSetFilterFrameClass frameClass) {
  // The frame is stored under the name the filter class reports, so that class need not have been
  // registered before its frame.
  const String name = TypeNameOf(filterClass);
  if (name.empty()) return;
  for (const auto& entry : FFrames)
    if (AnsiSameText(entry.first, name)) return;
  FFrames.emplace_back(name, frameClass);
}

namespace Core::FileSets::Filters {

// The filter classes in the serialization registry; the filter list (new per resolve) and the filter
// registry (one) in the service registry.
void RegisterTypes() {
  TSerializationRegistry::RegisterClasses({ClassInfo<TZCFileSetFilterList>(), ClassInfo<TZCFileSetFilterContains>(),
                                           ClassInfo<TZCFileSetFilterPathContains>(),
                                           ClassInfo<TZCFileSetFilterAttribs>(), ClassInfo<TZCFileSetFilterDate>(),
                                           ClassInfo<TZCFileSetFilterSize>()});
  TCoreIoCRegister::RegisterType<IZCFileSetFilterList, TZCFileSetFilterList>(false);
  TCoreIoCRegister::RegisterType<IZCFileSetFilterRegistry, TZCFileSetFilterRegistry>(true);
}
KX_STARTUP_STEP(TStartupStep::FileSetFilterTypes, RegisterTypes);

// Contains, Path Contains, Attributes, Date/Time and Size, in that order.
void RegisterFilterTypes() {
  // This relies on the registry being a single shared instance: with a new one per resolve, the
  // classes added here would be lost to later callers.
  Ref<IZCFileSetFilterRegistry> r = TCoreIoC::Resolve<IZCFileSetFilterRegistry>();
  r->RegisterFilter(ClassInfo<TZCFileSetFilterContains>());
  r->RegisterFilter(ClassInfo<TZCFileSetFilterPathContains>());
  r->RegisterFilter(ClassInfo<TZCFileSetFilterAttribs>());
  r->RegisterFilter(ClassInfo<TZCFileSetFilterDate>());
  r->RegisterFilter(ClassInfo<TZCFileSetFilterSize>());
}
KX_STARTUP_STEP(TStartupStep::FileSetFilterClasses, RegisterFilterTypes);

namespace {
void RegisterScriptFunctions() {
  Ref<ICoreScriptingService> scripting = CoreScriptingService();
  // These names have to match the methods declared in the class registration of the filter list
  // above.
  for (const char16_t* m : {u"AddFilter", u"Clear", u"Delete", u"IndexOf", u"GetFilter"})
    scripting->RegisterMethod(ClassInfo<TZCFileSetFilterList>(), m, String());
}
KX_STARTUP_SCRIPTING_STEP(TStartupStep::FileSetFilterScriptFunctions, RegisterScriptFunctions);
}  // namespace

}  // namespace Core::FileSets::Filters

}  // namespace Kestrix
