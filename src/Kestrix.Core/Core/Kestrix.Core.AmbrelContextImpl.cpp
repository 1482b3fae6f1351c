/*
 * Turns the build server's XML context file into a tree of objects that scripts and native code
 * read. LoadFromFile checks the root element, the root's LoadFromElement checks the version and
 * makes a new object for each part present, and the parts then load themselves and pass child
 * elements on to the objects they own. The minor version is handed down through the constructors.
 * Scripts reach single objects through fixed dispatch tables and lists through member numbers
 * computed from an index or a name. No lock guards the tree, so a load has to be finished before
 * scripts read it.
 */
#include "Core/Kestrix.Core.AmbrelContextImpl.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/DateUtils.h"

namespace Kestrix {

namespace {

using A = std::span<Variant>;

// The script gets a counted reference to the part itself, not a copy, so a part it holds stays
// alive when a later load puts another in its place.
Variant AsScriptObject(TZCInterfacedDispatchWrapper* object) {
  return Variant::FromDispatch(Ref<IInterface>(static_cast<IDispatch*>(object)));
}

// The first child element of that name directly under element.
TXMLNode ChildElement(const TXMLNode& element, const char16_t* name) {
  // A null element gives a null node instead of failing, so the helpers below can be called on an
  // element that may be missing.
  for (TXMLNode n = element ? element.FirstChild() : TXMLNode(); n; n = n.NextSibling())
    if (n.NodeType() == TXMLNodeType::ntElement && n.NodeName() == name) return n;
  return TXMLNode();
}

// Collects the matches in document order, which becomes the index order of the lists. Unlike
// ChildElement it does not accept a null element, so callers test theirs first.
std::vector<TXMLNode> ChildElements(const TXMLNode& element, const char16_t* name) {
  std::vector<TXMLNode> r;
  for (TXMLNode n = element.FirstChild(); n; n = n.NextSibling())
    if (n.NodeType() == TXMLNodeType::ntElement && n.NodeName() == name) r.push_back(n);
  return r;
}

// A missing child and an empty one both read as an empty text; the loaders do not tell them apart.
String ChildText(const TXMLNode& element, const char16_t* name) {
  const TXMLNode child = ChildElement(element, name);
  return child ? child.Text() : String();
}

// A decimal number with an optional sign; anything else is no number.
bool TryDecimal(const String& text, Integer& value) {
  // The digits are checked before TryStrToInt is asked, so no other notation it may accept gets
  // through. "-12" passes, "12 " and "1.5" do not.
  size_t i = (!text.empty() && (text[0] == u'-' || text[0] == u'+')) ? 1 : 0;
  // An empty text or a lone sign has no digits left to check and would otherwise pass the loop
  // below.
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < u'0' || text[k] > u'9') return false;
  // A run of digits can still be too large for an Integer, so the last word is left to
  // TryStrToInt.
  return TryStrToInt(text, value);
}

// The default stands in for a missing element as well as for a text that is no decimal number, so
// the caller picks one that means "not given".
Integer ChildInt(const TXMLNode& element, const char16_t* name, Integer def) {
  Integer v;
  return TryDecimal(ChildText(element, name), v) ? v : def;
}

// A missing element reads as false, and so does a text that is no boolean.
bool ChildBool(const TXMLNode& element, const char16_t* name) { return StrToBoolDef(ChildText(element, name), false); }

// "yyyy-mm-dd hh:nn:ss"; a missing or malformed text is the class library's conversion error.
TDateTime ChildDateTime(const TXMLNode& element, const char16_t* name) {
  // Built once, on the first call, from the process settings with the date format and both
  // separators fixed, so the local date style does not decide how a context file is read.
  static const TFormatSettings settings = [] {
    TFormatSettings s = FormatSettings();
    s.ShortDateFormat = u"yyyy-mm-dd";
    s.DateSeparator = u'-';
    s.TimeSeparator = u':';
    return s;
  }();
  const String text = ChildText(element, name);
  TDateTime value;
  // The exception is not caught by any loader here: one bad date ends the whole load and reaches
  // the caller of LoadFromFile.
  if (!TryStrToDateTime(text, value, settings))
    throw EConvertError(u"'" + text + u"' is not a valid date and time");
  return value;
}

// The data of the element's first child, which must be a CDATA section; an element without children reads
// as empty.
String CDataOf(const TXMLNode& element) {
  // A missing element is simply empty, which lets the caller try a second element name afterwards.
  if (!element) return String();
  const TXMLNode first = element.FirstChild();
  if (!first) return String();
  // Plain text in place of the CDATA section is an error, not a value; only the first child is
  // looked at.
  if (first.NodeType() != TXMLNodeType::ntCData) throw EIntfCastError(u"Interface not supported");
  return first.NodeValue();
}

}  // namespace

// An empty version counts as v0. The comparison with IntToStr refuses padded numbers: "07" parses
// to 7, but IntToStr gives "7", so it ends as the unknown version, as does "11" by the range
// check.
ContextMinorVersion ContextMinorVersionOf(const String& text) {
  if (text.empty()) return ContextMinorVersion::v0;
  Integer n;
  // Only "0" .. "10" as written make a name v0 .. v10.
  if (text.size() <= 2 && TryDecimal(text, n) && text[0] != u'-' && text[0] != u'+' && n >= 0 && n <= 10 &&
      IntToStr(n) == text)
    return static_cast<ContextMinorVersion>(n);
  return cUnknownContextMinorVersion;
}

// ---- Lists --------------------------------------------------------------------------------------------------

DISPID TAmbrelContextList::GetIDOfName(const String& name) {
  // The order decides what a name means: "count" first, then an index, then the names the derived
  // list knows. An item that is itself called "count" or "3" is therefore not reached by that
  // name. "3" gives cFirstItemID + 3.
  if (AnsiSameText(name, u"count")) return cCountID;
  // A non-negative index; one too large for a member number is no item name.
  bool digits = !name.empty();
  for (Char c : name) digits = digits && c >= u'0' && c <= u'9';
  Integer index;
  // The limit is tested by subtraction so that the sum cannot overflow. The item need not exist:
  // an index past the end still gets a number here and is refused in InvokeMethodOrGet.
  if (digits && TryStrToInt(name, index) && index <= std::numeric_limits<Integer>::max() - cFirstItemID) return cFirstItemID + index;
  return OtherIDOfName(name);
}

// Undoes the numbering of GetIDOfName. Numbers from cFirstItemID upwards belong to the items, so
// any further member a derived list answers in InvokeOther must have a number below that.
bool TAmbrelContextList::InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params) {
  if (dispID == cCountID) {
    result = Variant(ItemCount());
    return true;
  }
  if (dispID >= cFirstItemID) {
    const Integer index = dispID - cFirstItemID;
    // Checked against the present count, since looking up a name does not check the index. A false
    // result reports the member as not handled instead of raising the index error.
    if (index >= ItemCount()) return false;
    result = AsScriptObject(FItems[static_cast<size_t>(index)].get());
    return true;
  }
  return InvokeOther(dispID, result, params);
}

// Shared by the indexed getters of the derived lists, which cast the result to their own item
// type. That cast holds only as long as each list's LoadFromElement adds nothing but that type.
TFAmbrelContextBase* TAmbrelContextList::ItemAt(Integer index) const {
  if (index < 0 || index >= ItemCount()) RaiseListIndexError(index);
  return FItems[static_cast<size_t>(index)].get();
}

// ---- Versions -----------------------------------------------------------------------------------------------

void TZCAmbrelContextVersionDotNet::Init(Integer major, Integer minor, Integer build, Integer revision) {
  FMajor = major;
  FMinor = minor;
  FBuild = build;
  FRevision = revision;
}

// The table is built on the first call and shared by all instances, so its getters take the
// instance as an argument and capture nothing. They read the field at the time of the call and so
// see what the latest load stored. The other tables below work the same way.
const TDispatchTable<TZCAmbrelContextVersionDotNet>& TZCAmbrelContextVersionDotNet::DispatchMembers() {
  using S = TZCAmbrelContextVersionDotNet;
  static const TDispatchTable<S> table{
      {u"major", 201, dkProperty, 0, [](S& s, A) { return Variant(s.FMajor); }},
      {u"minor", 202, dkProperty, 0, [](S& s, A) { return Variant(s.FMinor); }},
      {u"build", 203, dkProperty, 0, [](S& s, A) { return Variant(s.FBuild); }},
      {u"revision", 204, dkProperty, 0, [](S& s, A) { return Variant(s.FRevision); }},
  };
  return table;
}

void TZCAmbrelContextVersionWindows::Init(Integer major, Integer minor, Integer release, Integer build) {
  // Takes the same four numbers in the same order as the .NET form; only the meaning of the last
  // two differs.
  FMajor = major;
  FMinor = minor;
  FRelease = release;
  FBuild = build;
}

const TDispatchTable<TZCAmbrelContextVersionWindows>& TZCAmbrelContextVersionWindows::DispatchMembers() {
  using S = TZCAmbrelContextVersionWindows;
  static const TDispatchTable<S> table{
      {u"major", 201, dkProperty, 0, [](S& s, A) { return Variant(s.FMajor); }},
      {u"minor", 202, dkProperty, 0, [](S& s, A) { return Variant(s.FMinor); }},
      {u"release", 203, dkProperty, 0, [](S& s, A) { return Variant(s.FRelease); }},
      {u"build", 204, dkProperty, 0, [](S& s, A) { return Variant(s.FBuild); }},
  };
  return table;
}

TZCAmbrelContextVersion::TZCAmbrelContextVersion(ContextMinorVersion minorVersion)
    : TAmbrelContextTableObject(minorVersion),
      FDotNet(Make<TZCAmbrelContextVersionDotNet>(minorVersion)),
      FWindows(Make<TZCAmbrelContextVersionWindows>(minorVersion)) {}

// Splits at each dot and gives the same four numbers to both forms. "1.4.x" has the parts "1", "4"
// and "x" and becomes 1, 4, 0, 0; "1.2.3.4.5" has five parts and leaves all four at zero.
void TZCAmbrelContextVersion::SetVersionString(const String& text) {
  TStringDynArray parts;
  if (!text.empty()) {
    size_t start = 0;
    for (;;) {
      const size_t dot = text.find(u'.', start);
      // Without a further dot the part runs to the end of the text, so a trailing dot adds one
      // empty part, which counts as zero.
      parts.push_back(text.substr(start, dot == String::npos ? String::npos : dot - start));
      if (dot == String::npos) break;
      start = dot + 1;
    }
  }
  Integer n[4] = {0, 0, 0, 0};
  // A part that fails is set back to 0 explicitly, so the result does not depend on what a failed
  // conversion leaves in n[i].
  if (parts.size() <= 4)
    for (size_t i = 0; i < parts.size(); ++i)
      if (!TryDecimal(parts[i], n[i])) n[i] = 0;
  // Both objects are filled in place, not replaced, so a script that already holds one of them
  // sees the new numbers.
  FDotNet->Init(n[0], n[1], n[2], n[3]);
  FWindows->Init(n[0], n[1], n[2], n[3]);
}

const TDispatchTable<TZCAmbrelContextVersion>& TZCAmbrelContextVersion::DispatchMembers() {
  using S = TZCAmbrelContextVersion;
  static const TDispatchTable<S> table{
      {u"dotnet", 201, dkProperty, 0, [](S& s, A) { return AsScriptObject(s.FDotNet.get()); }},
      {u"windows", 202, dkProperty, 0, [](S& s, A) { return AsScriptObject(s.FWindows.get()); }},
  };
  return table;
}

// ---- Project, file, issue, user, repository, branch ------------------------------------------------------------

bool TZCAmbrelContextProject::LoadFromElement(const TXMLNode& element) {
  // A missing element leaves the fields as they were. With an element present every field is
  // written, and a missing child empties its field. The build also uses this class for its
  // configuration, which has the same three children.
  if (!element) return false;
  FID = ChildText(element, u"id");
  FName = ChildText(element, u"name");
  FSlug = ChildText(element, u"slug");
  return true;
}

const TDispatchTable<TZCAmbrelContextProject>& TZCAmbrelContextProject::DispatchMembers() {
  using S = TZCAmbrelContextProject;
  static const TDispatchTable<S> table{
      {u"id", 201, dkProperty, 0, [](S& s, A) { return Variant(s.FID); }},
      {u"name", 202, dkProperty, 0, [](S& s, A) { return Variant(s.FName); }},
      {u"slug", 203, dkProperty, 0, [](S& s, A) { return Variant(s.FSlug); }},
  };
  return table;
}

bool TZCAmbrelContextFile::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  // The child called "name" is the file name and "changeset-id" links the file to its change set;
  // all texts are taken as written, without a check.
  FChangeSetID = ChildText(element, u"changeset-id");
  FFilename = ChildText(element, u"name");
  FRelativePath = ChildText(element, u"relative-path");
  FRelativePathToFile = ChildText(element, u"relative-path-to-file");
  FRepositoryPath = ChildText(element, u"repository-path");
  FAction = ChildText(element, u"action");
  FActionName = ChildText(element, u"action-name");
  FVersion = ChildText(element, u"version");
  // The only field here that can fail: without a well-formed date the conversion error passes
  // through the file list, the change set and the build.
  FDate = ChildDateTime(element, u"date");
  return true;
}

const TDispatchTable<TZCAmbrelContextFile>& TZCAmbrelContextFile::DispatchMembers() {
  using S = TZCAmbrelContextFile;
  static const TDispatchTable<S> table{
      {u"changesetid", 201, dkProperty, 0, [](S& s, A) { return Variant(s.FChangeSetID); }},
      {u"filename", 202, dkProperty, 0, [](S& s, A) { return Variant(s.FFilename); }},
      {u"relativepath", 203, dkProperty, 0, [](S& s, A) { return Variant(s.FRelativePath); }},
      {u"relativepathtofile", 204, dkProperty, 0, [](S& s, A) { return Variant(s.FRelativePathToFile); }},
      {u"repositorypath", 205, dkProperty, 0, [](S& s, A) { return Variant(s.FRepositoryPath); }},
      {u"action", 206, dkProperty, 0, [](S& s, A) { return Variant(s.FAction); }},
      {u"actionname", 207, dkProperty, 0, [](S& s, A) { return Variant(s.FActionName); }},
      {u"version", 208, dkProperty, 0, [](S& s, A) { return Variant(s.FVersion); }},
      {u"date", 209, dkProperty, 0, [](S& s, A) { return Variant::FromDateTime(s.FDate); }},
  };
  return table;
}

bool TZCAmbrelContextIssue::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  FURL = ChildText(element, u"url");
  FName = ChildText(element, u"name");
  FUserName = ChildText(element, u"user-name");
  FUserFullname = ChildText(element, u"user-fullname");
  FParams = ChildText(element, u"params");
  return true;
}

const TDispatchTable<TZCAmbrelContextIssue>& TZCAmbrelContextIssue::DispatchMembers() {
  using S = TZCAmbrelContextIssue;
  static const TDispatchTable<S> table{
      {u"url", 201, dkProperty, 0, [](S& s, A) { return Variant(s.FURL); }},
      {u"name", 202, dkProperty, 0, [](S& s, A) { return Variant(s.FName); }},
      {u"username", 203, dkProperty, 0, [](S& s, A) { return Variant(s.FUserName); }},
      {u"userfullname", 204, dkProperty, 0, [](S& s, A) { return Variant(s.FUserFullname); }},
      {u"params", 205, dkProperty, 0, [](S& s, A) { return Variant(s.FParams); }},
  };
  return table;
}

// Loads the four name forms separately; none is put together from the others, so a full name that
// is missing stays empty even when first and last name are given.
bool TZCAmbrelContextUser::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  FName = ChildText(element, u"name");
  FFullName = ChildText(element, u"fullname");
  FFirstName = ChildText(element, u"first-name");
  // The element is called "last-name", while scripts and native code read it as the surname.
  FSurname = ChildText(element, u"last-name");
  return true;
}

const TDispatchTable<TZCAmbrelContextUser>& TZCAmbrelContextUser::DispatchMembers() {
  using S = TZCAmbrelContextUser;
  static const TDispatchTable<S> table{
      {u"name", 201, dkProperty, 0, [](S& s, A) { return Variant(s.FName); }},
      {u"firstname", 202, dkProperty, 0, [](S& s, A) { return Variant(s.FFirstName); }},
      {u"surname", 203, dkProperty, 0, [](S& s, A) { return Variant(s.FSurname); }},
      {u"fullname", 204, dkProperty, 0, [](S& s, A) { return Variant(s.FFullName); }},
  };
  return table;
}

bool TZCAmbrelContextRepository::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  FRepoName = ChildText(element, u"name");
  return true;
}

const TDispatchTable<TZCAmbrelContextRepository>& TZCAmbrelContextRepository::DispatchMembers() {
  using S = TZCAmbrelContextRepository;
  static const TDispatchTable<S> table{
      {u"name", 201, dkProperty, 0, [](S& s, A) { return Variant(s.FRepoName); }},
  };
  return table;
}

bool TZCAmbrelContextBranch::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  FBranchName = ChildText(element, u"name");
  FDisplayName = ChildText(element, u"display-name");
  return true;
}

const TDispatchTable<TZCAmbrelContextBranch>& TZCAmbrelContextBranch::DispatchMembers() {
  using S = TZCAmbrelContextBranch;
  static const TDispatchTable<S> table{
      {u"branchname", 201, dkProperty, 0, [](S& s, A) { return Variant(s.FBranchName); }},
      {u"displayname", 202, dkProperty, 0, [](S& s, A) { return Variant(s.FDisplayName); }},
  };
  return table;
}

// ---- Files and issues ---------------------------------------------------------------------------------------

Ref<IAmbrelContextFile> TZCAmbrelContextFiles::GetFiles(Integer index) {
  // The cast relies on LoadFromElement adding only file objects; a bad index raises the list index
  // error in ItemAt before the cast matters.
  return Ref<IAmbrelContextFile>(static_cast<TZCAmbrelContextFile*>(ItemAt(index)));
}

bool TZCAmbrelContextFiles::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  // Items are appended to what the list already holds. A list reached through the build starts
  // empty, because each change set element gets a new change set with new lists.
  for (const TXMLNode& child : ChildElements(element, u"file")) {
    Ref<TZCAmbrelContextFile> item = Make<TZCAmbrelContextFile>(FMinorVersion);
    // The result needs no test, since ChildElements returns only existing elements and a missing
    // element is the one case that gives false.
    item->LoadFromElement(child);
    FItems.push_back(item);
  }
  return true;
}

Ref<IAmbrelContextIssue> TZCAmbrelContextIssues::GetIssues(Integer index) {
  return Ref<IAmbrelContextIssue>(static_cast<TZCAmbrelContextIssue*>(ItemAt(index)));
}

bool TZCAmbrelContextIssues::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  // Only elements directly under this one and named "issue" count; others are passed over without
  // an error. As with the files, items are appended.
  for (const TXMLNode& child : ChildElements(element, u"issue")) {
    Ref<TZCAmbrelContextIssue> item = Make<TZCAmbrelContextIssue>(FMinorVersion);
    item->LoadFromElement(child);
    FItems.push_back(item);
  }
  return true;
}

// ---- Change sets --------------------------------------------------------------------------------------------

TZCAmbrelContextChangeSet::TZCAmbrelContextChangeSet(ContextMinorVersion minorVersion)
    : TAmbrelContextTableObject(minorVersion),
      FBranch(Make<TZCAmbrelContextBranch>(minorVersion)),
      FRepo(Make<TZCAmbrelContextRepository>(minorVersion)),
      FFiles(Make<TZCAmbrelContextFiles>(minorVersion)),
      FIssues(Make<TZCAmbrelContextIssues>(minorVersion)),
      FUser(Make<TZCAmbrelContextUser>(minorVersion)) {}

// Fills the texts first and then hands each child element to the object made for it in the
// constructor. A failing comment or date ends the load before the nested objects are touched.
bool TZCAmbrelContextChangeSet::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  FRepoChangeSetID = ChildText(element, u"repo-changeset-id");
  // An absent or empty comment goes on to the second spelling below; a comment that holds
  // something other than CDATA raises at once.
  FComment = CDataOf(ChildElement(element, u"comment"));
  // Some servers spell the element with three m.
  if (FComment.empty()) FComment = CDataOf(ChildElement(element, u"commment"));
  FTriggeredBuild = ChildBool(element, u"triggered-build");
  FCreated = ChildDateTime(element, u"created");
  // A missing child element arrives as a null node, for which these loaders return false and
  // change nothing. The object then stays empty but is still there for readers.
  FFiles->LoadFromElement(ChildElement(element, u"files"));
  FIssues->LoadFromElement(ChildElement(element, u"issues"));
  FBranch->LoadFromElement(ChildElement(element, u"branch"));
  FRepo->LoadFromElement(ChildElement(element, u"repository"));
  FUser->LoadFromElement(ChildElement(element, u"changeset-user"));
  return true;
}

const TDispatchTable<TZCAmbrelContextChangeSet>& TZCAmbrelContextChangeSet::DispatchMembers() {
  using S = TZCAmbrelContextChangeSet;
  static const TDispatchTable<S> table{
      {u"repochangesetid", 201, dkProperty, 0, [](S& s, A) { return Variant(s.FRepoChangeSetID); }},
      {u"comment", 202, dkProperty, 0, [](S& s, A) { return Variant(s.FComment); }},
      {u"created", 203, dkProperty, 0, [](S& s, A) { return Variant::FromDateTime(s.FCreated); }},
      {u"repository", 204, dkProperty, 0, [](S& s, A) { return AsScriptObject(s.FRepo.get()); }},
      {u"branch", 205, dkProperty, 0, [](S& s, A) { return AsScriptObject(s.FBranch.get()); }},
      {u"files", 206, dkProperty, 0, [](S& s, A) { return AsScriptObject(s.FFiles.get()); }},
      {u"issues", 207, dkProperty, 0, [](S& s, A) { return AsScriptObject(s.FIssues.get()); }},
      {u"triggeredbuild", 208, dkProperty, 0, [](S& s, A) { return Variant(s.FTriggeredBuild); }},
  };
  return table;
}

Ref<IAmbrelContextChangeSet> TZCAmbrelContextChangeSets::GetChangeSets(Integer index) {
  return Ref<IAmbrelContextChangeSet>(static_cast<TZCAmbrelContextChangeSet*>(ItemAt(index)));
}

bool TZCAmbrelContextChangeSets::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  // A second load replaces the change sets, whereas the file and issue lists add to theirs. Items
  // a script still holds live on outside the list.
  FItems.clear();
  for (const TXMLNode& child : ChildElements(element, u"changeset")) {
    // Each change set gets its own files, issues, branch, repository and user, so nothing is
    // shared between two of them even when they name the same user or branch.
    Ref<TZCAmbrelContextChangeSet> item = Make<TZCAmbrelContextChangeSet>(FMinorVersion);
    item->LoadFromElement(child);
    FItems.push_back(item);
  }
  return true;
}

// ---- Build --------------------------------------------------------------------------------------------------

TZCAmbrelContextBuild::TZCAmbrelContextBuild(ContextMinorVersion minorVersion)
    : TAmbrelContextTableObject(minorVersion),
      FChangeSets(Make<TZCAmbrelContextChangeSets>(minorVersion)),
      FProject(Make<TZCAmbrelContextProject>(minorVersion)),
      FConfig(Make<TZCAmbrelContextProject>(minorVersion)),
      FVersion(Make<TZCAmbrelContextVersion>(minorVersion)) {}

// The root calls this on a new build and puts it in place only after it has returned, so a build
// left half filled by an exception does not become visible.
bool TZCAmbrelContextBuild::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  // -1 marks an id or a build number that is missing or no number, which keeps it apart from a
  // real 0. The two durations below fall back to 0 instead.
  FID = ChildInt(element, u"id", -1);
  FBuildNumber = ChildInt(element, u"build-number", -1);
  FVersionString = ChildText(element, u"version");
  // Must follow the line that reads the text. The version object splits it into numbers, so an
  // element with version "2.5" gives major 2, minor 5 and zeros for the rest.
  FVersion->SetVersionString(FVersionString);
  FElasped = ChildInt(element, u"elapsed", 0);
  FHasNewChanges = ChildBool(element, u"has-new-changes");
  FPriority = ChildText(element, u"priority");
  // A required element: when it is missing or malformed the load ends here with the conversion
  // error, before project, configuration and change sets are read.
  FStartedAt = ChildDateTime(element, u"started-at");
  FTimeOnQueue = ChildInt(element, u"time-on-queue", 0);
  FStartedBy = ChildText(element, u"started-by");
  FWorkspacePath = ChildText(element, u"workspace-path");
  // The three nested parts were made empty by the constructor and keep that state when their
  // element is absent, so readers get an empty object and not nil.
  if (TXMLNode n = ChildElement(element, u"project")) FProject->LoadFromElement(n);
  if (TXMLNode n = ChildElement(element, u"configuration")) FConfig->LoadFromElement(n);
  if (TXMLNode n = ChildElement(element, u"changesets")) FChangeSets->LoadFromElement(n);
  return true;
}

const TDispatchTable<TZCAmbrelContextBuild>& TZCAmbrelContextBuild::DispatchMembers() {
  using S = TZCAmbrelContextBuild;
  // The misspelt names are the ones scripts use.
  static const TDispatchTable<S> table{
      {u"id", 201, dkProperty, 0, [](S& s, A) { return Variant(s.FID); }},
      {u"buildnumber", 202, dkProperty, 0, [](S& s, A) { return Variant(s.FBuildNumber); }},
      {u"elasped", 203, dkProperty, 0, [](S& s, A) { return Variant(s.FElasped); }},
      {u"hasnewchnages", 204, dkProperty, 0, [](S& s, A) { return Variant(s.FHasNewChanges); }},
      {u"priority", 205, dkProperty, 0, [](S& s, A) { return Variant(s.FPriority); }},
      {u"startedat", 206, dkProperty, 0, [](S& s, A) { return Variant::FromDateTime(s.FStartedAt); }},
      {u"timeonqueue", 207, dkProperty, 0, [](S& s, A) { return Variant(s.FTimeOnQueue); }},
      {u"startedby", 208, dkProperty, 0, [](S& s, A) { return Variant(s.FStartedBy); }},
      {u"worlspacepath", 209, dkProperty, 0, [](S& s, A) { return Variant(s.FWorkspacePath); }},
      {u"changesets", 210, dkProperty, 0, [](S& s, A) { return AsScriptObject(s.FChangeSets.get()); }},
      {u"project", 211, dkProperty, 0, [](S& s, A) { return AsScriptObject(s.FProject.get()); }},
      {u"version", 212, dkProperty, 0, [](S& s, A) { return AsScriptObject(s.FVersion.get()); }},
  };
  return table;
}

// ---- Build repositories -------------------------------------------------------------------------------------

bool TZCAmbrelContextBuildRepo::LoadFromElement(const TXMLNode& element) {
  // All five values are texts and none is required, so a repository element without children still
  // makes an entry, with empty fields.
  if (!element) return false;
  FName = ChildText(element, u"name");
  FBranchDisplayName = ChildText(element, u"branch-display-name");
  FBranch = ChildText(element, u"branch");
  FType = ChildText(element, u"type");
  FURL = ChildText(element, u"url");
  return true;
}

const TDispatchTable<TZCAmbrelContextBuildRepo>& TZCAmbrelContextBuildRepo::DispatchMembers() {
  using S = TZCAmbrelContextBuildRepo;
  static const TDispatchTable<S> table{
      {u"reponame", 201, dkProperty, 0, [](S& s, A) { return Variant(s.FName); }},
      {u"branchdisplayname", 202, dkProperty, 0, [](S& s, A) { return Variant(s.FBranchDisplayName); }},
      {u"branch", 203, dkProperty, 0, [](S& s, A) { return Variant(s.FBranch); }},
      {u"repotype", 204, dkProperty, 0, [](S& s, A) { return Variant(s.FType); }},
      {u"url", 205, dkProperty, 0, [](S& s, A) { return Variant(s.FURL); }},
  };
  return table;
}

Ref<IAmbrelContextBuildRepo> TZCAmbrelContextBuildRepos::GetRepo(Integer index) {
  return Ref<IAmbrelContextBuildRepo>(static_cast<TZCAmbrelContextBuildRepo*>(ItemAt(index)));
}

bool TZCAmbrelContextBuildRepos::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  // The entries keep document order, so index 0 is the first repository the server listed.
  for (const TXMLNode& child : ChildElements(element, u"build-repository")) {
    Ref<TZCAmbrelContextBuildRepo> item = Make<TZCAmbrelContextBuildRepo>(FMinorVersion);
    if (!item->LoadFromElement(child)) break;
    FItems.push_back(item);
  }
  return true;
}

// ---- Agent properties ---------------------------------------------------------------------------------------

bool TZCAmbrelContextAgentProperty::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  FPropertyName = ChildText(element, u"name");
  FNamespace = ChildText(element, u"namespace");
  // Anything but a text read as true, including a missing element, makes the property one that was
  // not supplied by the user.
  FIsUserSupplied = ChildBool(element, u"is-user-supplied");
  FValue = element.Text();
  return true;
}

const TDispatchTable<TZCAmbrelContextAgentProperty>& TZCAmbrelContextAgentProperty::DispatchMembers() {
  using S = TZCAmbrelContextAgentProperty;
  static const TDispatchTable<S> table{
      {u"propertyname", 201, dkProperty, 0, [](S& s, A) { return Variant(s.FPropertyName); }},
      {u"namespace", 202, dkProperty, 0, [](S& s, A) { return Variant(s.FNamespace); }},
      {u"value", 203, dkProperty, 0, [](S& s, A) { return Variant(s.FValue); }},
      {u"isusersupplied", 204, dkProperty, 0, [](S& s, A) { return Variant(s.FIsUserSupplied); }},
  };
  return table;
}

Ref<IAmbrelContextAgentProperty> TZCAmbrelContextAgentProperties::GetAgentProperty(Integer index) {
  return Ref<IAmbrelContextAgentProperty>(static_cast<TZCAmbrelContextAgentProperty*>(ItemAt(index)));
}

bool TZCAmbrelContextAgentProperties::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  for (const TXMLNode& child : ChildElements(element, u"agent-property")) {
    Ref<TZCAmbrelContextAgentProperty> item = Make<TZCAmbrelContextAgentProperty>(FMinorVersion);
    if (!item->LoadFromElement(child)) break;
    FItems.push_back(item);
    // The entry is taken after the push, so ItemCount() - 1 is the new item's position. Of two
    // properties whose names differ only in case the later one takes over the name, while both
    // stay reachable by index.
    FAgentPropertiesIndex[AnsiLowerCase(item->GetPropertyName())] = ItemCount() - 1;
  }
  return true;
}

// Lets a script read a property as a member named after it. If "Path" is the third property, it is
// stored as "path" with 2, and asking for "PATH" gives cFirstItemID + 2, the number the index "2"
// would give. InvokeMethodOrGet then needs no extra case. An unknown name gives -1.
DISPID TZCAmbrelContextAgentProperties::OtherIDOfName(const String& name) {
  auto it = FAgentPropertiesIndex.find(AnsiLowerCase(name));
  return it == FAgentPropertiesIndex.end() ? -1 : cFirstItemID + it->second;
}

// ---- Variables ----------------------------------------------------------------------------------------------

bool TZCAmbrelContextVariable::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  // Unlike an agent property, whose name is a child element, a variable carries its name as an
  // attribute. Without it the load stops with an exception, as the variable could not be entered
  // in the name index.
  if (!element.HasAttribute(u"name")) throw EArgumentOutOfRangeException(u"name attribute missing from variable");
  FName = element.GetAttribute(u"name");
  String value = element.Text();
  // The text carries markers in place of semicolons, line breaks and double quotes; they are
  // turned back here so that readers get the real value. a@@SEMICOLON@@b becomes a;b. Text without
  // markers passes unchanged.
  value = StringReplaceAll(value, u"@@SEMICOLON@@", u";");
  value = StringReplaceAll(value, u"!!@ZC@CRLF@!!", u"\r\n");
  FValue = StringReplaceAll(value, u"@@DQ@@", u"\"");
  return true;
}

const TDispatchTable<TZCAmbrelContextVariable>& TZCAmbrelContextVariable::DispatchMembers() {
  using S = TZCAmbrelContextVariable;
  static const TDispatchTable<S> table{
      {u"name", 201, dkProperty, 0, [](S& s, A) { return Variant(s.FName); }},
      {u"value", 202, dkProperty, 0, [](S& s, A) { return Variant(s.FValue); }},
  };
  return table;
}

Ref<IDispatch> TZCAmbrelContextVariables::GetVariable(Integer index) {
  // Gives nil where the other lists' indexed getters raise the index error, so callers have to
  // test the result.
  if (index < 0 || index >= ItemCount()) return nullptr;
  return Ref<IDispatch>(FItems[static_cast<size_t>(index)].get());
}

Ref<IDispatch> TZCAmbrelContextVariables::GetVariableByName(const String& name) {
  // The key is lowered in the same way as when the index was filled; the two must stay alike or
  // names with capitals would no longer be found.
  auto it = FVariablesIndex.find(AnsiLowerCase(name));
  return it == FVariablesIndex.end() ? nullptr : GetVariable(it->second);
}

bool TZCAmbrelContextVariables::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  for (const TXMLNode& child : ChildElements(element, u"variable")) {
    Ref<TZCAmbrelContextVariable> item = Make<TZCAmbrelContextVariable>(FMinorVersion);
    item->LoadFromElement(child);
    FItems.push_back(item);
    // Repeated names are allowed: each variable stays in the list, and the name points to the last
    // one, because the assignment overwrites the earlier position.
    FVariablesIndex[AnsiLowerCase(item->GetName())] = ItemCount() - 1;
  }
  return true;
}

// A variable's own name is not a member here, as it is for an agent property; scripts pass the
// name to this one method. The number must match the one InvokeOther tests and stay below
// cFirstItemID.
DISPID TZCAmbrelContextVariables::OtherIDOfName(const String& name) {
  return AnsiSameText(name, u"getvariablebyname") ? 202 : -1;
}

bool TZCAmbrelContextVariables::InvokeOther(DISPID dispID, Variant& result, std::span<Variant> params) {
  // A call without an argument is not handled; arguments after the first are ignored.
  if (dispID != 202 || params.size() < 1) return false;
  // The argument is turned into text first, so a value that is not a string can serve as a name.
  // An unknown name still counts as handled and gives a nil object.
  result = Variant::FromDispatch(GetVariableByName(VarToStr(params[0])));
  return true;
}

// ---- Root ---------------------------------------------------------------------------------------------------

TZCAmbrelContext::TZCAmbrelContext()
    : FBuild(Make<TZCAmbrelContextBuild>(ContextMinorVersion::v0)),
      FRepos(Make<TZCAmbrelContextBuildRepos>(ContextMinorVersion::v0)),
      FAgentProperties(Make<TZCAmbrelContextAgentProperties>(ContextMinorVersion::v0)),
      FVariables(Make<TZCAmbrelContextVariables>(ContextMinorVersion::v0)) {}

// The getters fetch the part at each call, so a script that asks again after a load gets the new
// object, while one it kept from before still shows the old values. The constructor made all
// parts, so none is nil before the first load.
const TDispatchTable<TZCAmbrelContext>& TZCAmbrelContext::DispatchMembers() {
  using S = TZCAmbrelContext;
  static const TDispatchTable<S> table{
      {u"build", 201, dkProperty, 0, [](S& s, A) { return AsScriptObject(s.FBuild.get()); }},
      {u"repos", 202, dkProperty, 0, [](S& s, A) { return AsScriptObject(s.FRepos.get()); }},
      {u"agentproperties", 203, dkProperty, 0, [](S& s, A) { return AsScriptObject(s.FAgentProperties.get()); }},
      {u"isrunningunderambrel", 204, dkProperty, 0, [](S& s, A) { return Variant(s.GetIsRunningUnderAmbrel()); }},
  };
  return table;
}

// Names and reads both go to the same table, which keeps the numbers given out here valid for
// InvokeMethodOrGet.
DISPID TZCAmbrelContext::GetIDOfName(const String& name) { return DispatchMembers().IDOfName(name); }

bool TZCAmbrelContext::InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params) {
  return DispatchMembers().Get(*this, dispID, result, params);
}

void TZCAmbrelContext::VersionFailure(const String& errors) {
  // Forgets the file, so that a refused one is not held as the current context. The parts from an
  // earlier load stay as they are.
  FFilename.clear();
  FErrors = errors;
}

// False only says that no XML could be read. A file with the wrong root or version gives true and
// leaves its message in FErrors, so a caller who needs to know whether the content was taken must
// look further than the result.
bool TZCAmbrelContext::LoadFromFile(const String& fileName) {
  std::error_code ec;
  // The form with an error code reports a path that cannot be examined as "not a file" instead of
  // throwing.
  if (!std::filesystem::is_regular_file(std::filesystem::path(ToUTF8(fileName)), ec)) return false;
  Ref<TXMLDocument> doc = NewXMLDocument();
  if (!doc->Load(fileName)) return false;
  const TXMLNode root = doc->DocumentElement();
  // A well-formed file of another kind is no context: the run is not taken as one the server started.
  if (!root || root.NodeName() != u"context") {
    // A document without a root element is reported with an empty name, since there is no node to
    // ask.
    VersionFailure(u"Expected a context root element but found " + (root ? root.NodeName() : String()));
    return true;
  }
  // Set before the elements are read because a version failure in LoadFromElement clears it again;
  // set afterwards, it would bring back the name of a refused file.
  FFilename = fileName;
  // The result is not passed on: a refusal has already been recorded by VersionFailure.
  LoadFromElement(root);
  return true;
}

// The version is checked before any part is touched, so a refused element leaves the tree as it
// was.
bool TZCAmbrelContext::LoadFromElement(const TXMLNode& element) {
  if (!element) return false;
  if (!element.HasAttribute(u"context-major-version")) {
    VersionFailure(u"Unknown contextVersion - possibly a ambrel/zelcor version mismatch");
    return false;
  }
  const String major = element.GetAttribute(u"context-major-version");
  // Compared as text, so only "2" exactly is accepted; "2.0" or "02" is refused like any other
  // version.
  if (major != u"2") {
    VersionFailure(u"Expected Ambrel Context version [2] but file is version [" + major + u"].");
    return false;
  }
  // An unknown minor version is not refused. It is passed to the new parts as the unknown value,
  // and loading goes on.
  const ContextMinorVersion minor = ContextMinorVersionOf(element.GetAttribute(u"context-minor-version"));
  // A context without content is accepted and leaves all parts unchanged.
  if (!element.HasChildNodes()) return true;
  // Each part present replaces the one held; a part that is absent keeps what an earlier load left.
  if (TXMLNode n = ChildElement(element, u"build")) {
    // Filled before it takes the place of the held build, so an exception during its load leaves
    // the old one in use. The parts below follow the same order, each on its own: those already
    // exchanged stay exchanged if a later one raises.
    Ref<TZCAmbrelContextBuild> build = Make<TZCAmbrelContextBuild>(minor);
    build->LoadFromElement(n);
    FBuild = build;
  }
  if (TXMLNode n = ChildElement(element, u"build-repositories")) {
    Ref<TZCAmbrelContextBuildRepos> repos = Make<TZCAmbrelContextBuildRepos>(minor);
    // The list appends, so loading into a new object is what keeps repositories of an earlier
    // context out of this one.
    repos->LoadFromElement(n);
    FRepos = repos;
  }
  if (TXMLNode n = ChildElement(element, u"agent-properties")) {
    // A new object also starts with an empty name index, so no name can point to a position in the
    // former list.
    Ref<TZCAmbrelContextAgentProperties> properties = Make<TZCAmbrelContextAgentProperties>(minor);
    properties->LoadFromElement(n);
    FAgentProperties = properties;
  }
  if (TXMLNode n = ChildElement(element, u"variables")) {
    Ref<TZCAmbrelContextVariables> variables = Make<TZCAmbrelContextVariables>(minor);
    variables->LoadFromElement(n);
    FVariables = variables;
    // Without the attribute the flag keeps the value of an earlier load; an attribute that is no
    // boolean turns it off.
    if (n.HasAttribute(u"autoLoadVariables")) FAutoLoadVariables = StrToBoolDef(n.GetAttribute(u"autoLoadVariables"), false);
  }
  return true;
}

}  // namespace Kestrix
