/*
 * Keeps the list of changed files behind a run and fills it from a trigger XML file, from the
 * change sets of an Ambrel build, or entry by entry through Add. Both loads build a new vector
 * without the lock and then move it in under the exclusive lock, so a reader sees either the old
 * list or the new one. An entry has only const fields and needs no lock once it is handed out.
 * Scripts reach the list and its entries by name through the two dispatch tables, and the list's
 * handlers go through the locking methods.
 */
#include "Core/Kestrix.Core.TriggerFiles.h"

#include <filesystem>
#include <mutex>

#include "Core/Kestrix.Core.AmbrelContext.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"

namespace Kestrix {

// ---- One entry ----------------------------------------------------------------------------------------------

TZCTriggerFileInfo::TZCTriggerFileInfo(String fileName, String version, String userName, String action,
                                       String comment)
    : FFileName(std::move(fileName)),
      FVersion(std::move(version)),
      FUserName(std::move(userName)),
      FComment(std::move(comment)),
      FAction(std::move(action)) {}

// The version is not part of this text; an entry reads like "src/a.txt|Modified|user|comment".
String TZCTriggerFileInfo::ToString() { return FFileName + u"|" + FAction + u"|" + FUserName + u"|" + FComment; }

String TZCTriggerFileInfo::ToXMLString() {
  String r = u"<FileModificationItem name=\"" + EscapeForXML(FFileName, true, false) + u"\"><values>";
  const std::pair<const char16_t*, const String*> fields[] = {
      {u"Version", &FVersion}, {u"Action", &FAction}, {u"User", &FUserName}, {u"Comment", &FComment}};
  // Empty fields are left out. LoadFromFile reads a missing value as an empty string, so nothing
  // is lost when the element is read back.
  for (const auto& [type, value] : fields)
    if (!value->empty()) r += u"<value type=\"" + String(type) + u"\">" + EscapeForXML(*value, false, false) + u"</value>";
  return r + u"</values></FileModificationItem>";
}

const TDispatchTable<TZCTriggerFileInfo>& TZCTriggerFileInfo::DispatchMembers() {
  using S = TZCTriggerFileInfo;
  using A = std::span<Variant>;
  static const TDispatchTable<S> table{
      {u"ToString", 100, dkMethod, 0, [](S& s, A) { return Variant(s.ToString()); }},
      {u"FileName", 101, dkProperty, 0, [](S& s, A) { return Variant(s.FFileName); }},
      {u"Version", 102, dkProperty, 0, [](S& s, A) { return Variant(s.FVersion); }},
      {u"UserName", 103, dkProperty, 0, [](S& s, A) { return Variant(s.FUserName); }},
      {u"Comment", 104, dkProperty, 0, [](S& s, A) { return Variant(s.FComment); }},
      {u"Action", 105, dkProperty, 0, [](S& s, A) { return Variant(s.FAction); }},
  };
  return table;
}

// ---- The list -----------------------------------------------------------------------------------------------

const TDispatchTable<TZCTriggerFiles>& TZCTriggerFiles::DispatchMembers() {
  using S = TZCTriggerFiles;
  using A = std::span<Variant>;
  static const TDispatchTable<S> table{
      {u"Item", 100, dkMethod, 1,
       [](S& s, A a) {
         // When no dispatch interface comes back, the script receives a default Variant instead of
         // an error.
         Ref<IDispatch> item = Supports<IDispatch>(s.GetItem(a[0].AsInteger()));
         return item ? Variant::FromDispatch(Ref<IInterface>(item.get())) : Variant();
       }},
      {u"Count", 101, dkProperty, 0, [](S& s, A) { return Variant(s.GetCount()); }},
      {u"ToString", 102, dkMethod, 0, [](S& s, A) { return Variant(s.ToString()); }},
      {u"FileName", 103, dkProperty, 0, [](S& s, A) { return Variant(s.GetFileName()); }},
      {u"TriggerName", 104, dkProperty, 0, [](S& s, A) { return Variant(s.GetTriggerName()); }},
  };
  return table;
}

Integer TZCTriggerFiles::GetCount() {
  std::shared_lock g(FLock);
  return static_cast<Integer>(FItems.size());
}

Ref<IZCTriggerFileInfo> TZCTriggerFiles::GetItem(Integer index) {
  std::shared_lock g(FLock);
  // Indexes start at 0: with three entries, 0 to 2 are valid, while -1 and 3 give null. A caller
  // looping up to an earlier GetCount must expect null too, because a load may have shortened the
  // list in between.
  if (index < 0 || index >= static_cast<Integer>(FItems.size())) return nullptr;
  return FItems[static_cast<size_t>(index)];
}

String TZCTriggerFiles::GetFileName() {
  std::shared_lock g(FLock);
  return FFileName;
}

String TZCTriggerFiles::GetTriggerName() {
  std::shared_lock g(FLock);
  return FTriggerName;
}

namespace {

// The text of the first values/value element of that type.
String ValueOfType(const TXMLNode& item, StringView type) {
  for (const TXMLNode& value : item.SelectNodes(u"values/value"))
    if (value.GetAttribute(u"type") == type) return value.Text();
  return String();
}

}  // namespace

bool TZCTriggerFiles::LoadFromFile(const String& fileName) {
  std::error_code ec;
  // A missing file or a folder returns here with the present list untouched, unlike a file that
  // fails to load, which empties the list below. The error_code overload keeps a failed file query
  // from raising.
  if (!std::filesystem::is_regular_file(std::filesystem::path(ToUTF8(fileName)), ec)) return false;
  Ref<TXMLDocument> doc = NewXMLDocument();
  if (!doc->Load(fileName)) {
    std::unique_lock g(FLock);
    FItems.clear();
    return false;
  }
  // Collected in a local vector, so readers are held up only for the final move, and an exception
  // while reading leaves the old list whole.
  std::vector<Ref<IZCTriggerFileInfo>> items;
  const TXMLNode root = doc->DocumentElement();
  for (const TXMLNode& item : doc->SelectNodes(u"TriggerOutput/ArrayOfModifications/FileModificationItem"))
    items.push_back(Make<TZCTriggerFileInfo>(item.GetAttribute(u"name"), ValueOfType(item, u"Version"),
                                             ValueOfType(item, u"User"), ValueOfType(item, u"Action"),
                                             ValueOfType(item, u"Comment")));
  std::unique_lock g(FLock);
  FItems = std::move(items);
  FFileName = fileName;
  if (root && root.HasAttribute(u"TriggerName")) FTriggerName = root.GetAttribute(u"TriggerName");
  return true;
}

bool TZCTriggerFiles::LoadFromAmbrelContext(IAmbrelContext* context) {
  if (!context) return false;
  Ref<IAmbrelContextBuild> build = context->GetBuild();
  if (!build) return false;
  Ref<IAmbrelContextChangeSets> changeSets = build->GetChangesSet();
  if (!changeSets) return false;
  std::vector<Ref<IZCTriggerFileInfo>> items;
  for (Integer i = 0; i < changeSets->GetCount(); ++i) {
    Ref<IAmbrelContextChangeSet> set = changeSets->GetChangeSets(i);
    if (!set) continue;
    const String version = set->GetRepoChangeSetID();
    const String comment = set->GetComment();
    String user;
    // The full name is preferred, then the short name; a change set without a user gives an empty
    // string.
    if (Ref<IAmbrelContextUser> u = set->GetUser()) user = u->GetFullname().empty() ? u->GetName() : u->GetFullname();
    Ref<IAmbrelContextFiles> files = set->GetFiles();
    // Each file of a change set becomes an entry of its own with the same version, user and
    // comment, so a set of three files adds three entries. A set without a file list adds none.
    for (Integer f = 0; files && f < files->GetCount(); ++f)
      if (Ref<IAmbrelContextFile> file = files->GetFiles(f))
        items.push_back(Make<TZCTriggerFileInfo>(file->GetRelativePathToFile(), version, user, file->GetActionName(), comment));
  }
  std::unique_lock g(FLock);
  // Having no change sets still counts as success and leaves an empty list. The file name and
  // trigger name of an earlier LoadFromFile stay as they were.
  FItems = std::move(items);
  return true;
}

void TZCTriggerFiles::Add(const String& fileName, const String& version, const String& userName,
                          const String& action, const String& comment) {
  Ref<IZCTriggerFileInfo> item = Make<TZCTriggerFileInfo>(fileName, version, userName, action, comment);
  std::unique_lock g(FLock);
  FItems.push_back(std::move(item));
}

String TZCTriggerFiles::ToString() {
  std::vector<Ref<IZCTriggerFileInfo>> items;
  {
    std::shared_lock g(FLock);
    // Copies only the counted references under the lock; the text is put together afterwards, so a
    // long list does not hold up a load.
    items = FItems;
  }
  String r;
  for (const auto& item : items) r += item->ToString() + u"\r\n";
  return r;
}

namespace Core::TriggerFiles {

Ref<IZCTriggerFiles> TriggerFiles() {
  static const Ref<IZCTriggerFiles> instance(Make<TZCTriggerFiles>());
  return instance;
}

}  // namespace Core::TriggerFiles

}  // namespace Kestrix
