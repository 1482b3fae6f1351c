/*
 * Builds the list of .NET frameworks present on the machine and answers look-ups of their folders
 * and tools. A refresh finds the framework root, loads the XML table and makes an entry for each
 * Framework element whose directory exists below that root. An entry reads its element and the
 * registry while it is constructed, so later look-ups need neither. Entries also point weakly at
 * their list, which lets one pass a tool request on to its backup framework. The accessor at the
 * end creates the one service and refreshes it on first use.
 */
#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Service.h"

#include <mutex>

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"

namespace Kestrix {

TLockedValue<String> MonoFrameworkRoot{String(u"/usr/lib/mono/")};

namespace {

constexpr const char16_t* cDotNetProduct = u"Lumacron";

// Searches direct children only and compares names exactly. An empty node, which tests false,
// stands for no match.
TXMLNode DotNetChild(const TXMLNode& element, StringView name) {
  for (TXMLNode child = element.FirstChild(); child; child = child.NextSibling())
    if (child.NodeType() == TXMLNodeType::ntElement && child.NodeName() == name) return child;
  return TXMLNode();
}

String DotNetChildText(const TXMLNode& element, StringView name) {
  const TXMLNode child = DotNetChild(element, name);
  return child ? child.Text() : String();
}

String DotNetRegistryString(const String& key, const String& value) {
  String result;
  return RegGetString(HKEY_LOCAL_MACHINE, key + u"\\" + value, result) ? result : String();
}

// One "SDKInstallPath" candidate: the value it names, "" when key or value is missing.
String DotNetSDKCandidate(const TXMLNode& candidate, bool is64) {
  const TXMLNode key = DotNetChild(candidate, u"Key");
  if (!key) return String();
  String path = key.Text();
  // The 64-bit look-up uses the same key text with the x64 attribute appended to it.
  if (is64) path += key.GetAttribute(u"x64");
  return DotNetRegistryString(path, DotNetChildText(candidate, u"Value"));
}

// The first candidate naming an existing folder, else the last one's value; with our own "SDKDirectory" (a
// folder below the root) when no candidate names a folder; "Bin/" below it when that exists.
String DotNetSDKFolder(const TXMLNode& element, const String& root, bool is64) {
  String result;
  for (TXMLNode child = element.FirstChild(); child; child = child.NextSibling()) {
    if (child.NodeType() != TXMLNodeType::ntElement || child.NodeName() != u"SDKInstallPath") continue;
    result = DotNetSDKCandidate(child, is64);
    if (!result.empty() && TPathUtils::DirectoryExists(result)) break;
  }
  if (result.empty() || !TPathUtils::DirectoryExists(result)) {
    const String own = DotNetChildText(element, u"SDKDirectory");
    // The 64-bit call passes an empty root, so this fallback serves the 32-bit folder only.
    if (!own.empty() && !root.empty() && TPathUtils::DirectoryExists(root + own)) result = root + own;
  }
  if (!result.empty()) {
    const String bin = TPathUtils::IncludeTrailingDelimiter(result) + u"Bin";
    if (TPathUtils::DirectoryExists(bin)) result = bin + u"/";
  }
  return result;
}

// The registry's root, else Mono's when it holds a framework; with a trailing delimiter, "" when none.
String DotNetFrameworkRoot() {
  const String installed = DotNetRegistryString(u"Software\\Microsoft\\.NETFramework", u"InstallRoot");
  // A root from the registry is taken without a check that it exists; Refresh later drops the
  // entries whose own directory is missing.
  if (!installed.empty()) return TPathUtils::IncludeTrailingDelimiter(installed);
  const String mono = TPathUtils::IncludeTrailingDelimiter(MonoFrameworkRoot.Get());
  // The file proves that a framework is there; the root folder alone would not.
  if (!mono.empty() && TPathUtils::FileExists(mono + u"4.5/mscorlib.dll")) return mono;
  return String();
}

// Both failures raise with the path in the message, so a document that is returned has been
// loaded.
Ref<TXMLDocument> LoadDotNetTable() {
  const String path = TPathUtils::GetAppPath() + u"DotNetConfig.xml";
  if (!TPathUtils::FileExists(path))
    throw Exception(u".NET Configuration File " + path + u" not found. You may need to reinstall " + cDotNetProduct);
  Ref<TXMLDocument> doc = NewXMLDocument();
  if (!doc->Load(path))
    throw Exception(u"Error loading .NET configuration file " + path + u": " + doc->ParseError().Reason + u"\r\n" +
                    u"You may need to reinstall " + cDotNetProduct);
  return doc;
}

}  // namespace

// The list owns this entry, so the entry holds it weakly; a strong pointer would form a cycle that
// keeps both alive.
TZCDotNetFrameWork::TZCDotNetFrameWork(const TXMLNode& element, const String& root, const String& location,
                                       const String& location64,
                                       const std::shared_ptr<TZCDotNetFrameWorkList>& list)
    : FFrameWorkLocation(location), FFrameWork64Location(location64), FList(list) {
  FFrameWorkVersion = element.GetAttribute(u"version");
  const TXMLNode clr = DotNetChild(element, u"CLRVersion");
  // Without a CLRVersion element the folder's own name serves, so a location ending in
  // "/v2.0.50727" gives "v2.0.50727".
  FCLRVersion = clr ? clr.Text() : TPathUtils::ExtractFileName(location);
  FVersionInt = StrToInt(element.GetAttribute(u"integer"));
  FCustomActionDir = DotNetChildText(element, u"CustomActionDirectory");
  FBackupFramework = DotNetChildText(element, u"BackupFramework");
  FSDKLocation = DotNetSDKFolder(element, root, false);
  if (!FFrameWork64Location.empty()) FSDK64Location = DotNetSDKFolder(element, String(), true);
}

String TZCDotNetFrameWork::GetToolPath(const String& AToolName, TZCDotNetToolType AToolType,
                                       TZCDotNetArchitectureVer AArchitecture) {
  std::vector<const TZCDotNetFrameWork*> visited;
  return ToolPath(AToolName, AToolType, AArchitecture, visited);
}

String TZCDotNetFrameWork::ToolPath(const String& AToolName, TZCDotNetToolType AToolType,
                                    TZCDotNetArchitectureVer AArchitecture,
                                    std::vector<const TZCDotNetFrameWork*>& visited) {
  // Recorded before the backup is looked up, so an entry that names itself as its backup is
  // stopped too.
  visited.push_back(this);
  // A kind without a folder has no tool: never "/" + the tool's name.
  const auto inFolder = [&](const String& folder) {
    return folder.empty() ? String() : TPathUtils::IncludeTrailingDelimiter(folder) + AToolName;
  };
  switch (AToolType) {
    case ttFramework: {
      const String path = inFolder(AArchitecture == ta32 ? FFrameWorkLocation : FFrameWork64Location);
      // A missing file counts like a missing folder, but only when a backup is named. Without one
      // the path is returned although no such file exists.
      if ((path.empty() || !TPathUtils::FileExists(path)) && !FBackupFramework.empty()) {
        // The lock fails once a refresh has replaced the list and nothing else holds it; the entry
        // then answers with its own path.
        if (auto list = FList.lock()) {
          for (const Ref<TZCDotNetFrameWork>& entry : *list) {
            if (!AnsiSameText(entry->FFrameWorkVersion, FBackupFramework)) continue;
            // Two entries naming each other stop at the first one met again.
            for (const TZCDotNetFrameWork* seen : visited)
              if (seen == entry.get()) return path;
            return entry->ToolPath(AToolName, AToolType, AArchitecture, visited);
          }
        }
      }
      return path;
    }
    // An SDK tool has no backup look-up, and its path is returned without a check that the file
    // exists.
    case ttSDK:
      return inFolder(AArchitecture == ta32 ? FSDKLocation : FSDK64Location);
    default:
      return String();
  }
}

TDotNetFrameWorkInfoService::TDotNetFrameWorkInfoService()
    : FFrameWorkList(std::make_shared<TZCDotNetFrameWorkList>()) {}

std::shared_ptr<TZCDotNetFrameWorkList> TDotNetFrameWorkInfoService::List() const {
  std::lock_guard<std::mutex> g(FLock);
  return FFrameWorkList;
}

Integer TDotNetFrameWorkInfoService::GetInstalledFrameWorkCount() {
  std::lock_guard<std::mutex> g(FLock);
  return static_cast<Integer>(FFrameWorkList->size());
}

// The returned reference keeps the entry alive after the lock is released, even when a refresh
// swaps the list.
Ref<IZCDotNetFrameWork> TDotNetFrameWorkInfoService::GetFrameWork(Integer index) {
  std::lock_guard<std::mutex> g(FLock);
  if (index < 0 || index >= static_cast<Integer>(FFrameWorkList->size()))
    throw EListError(Format(u"List index out of bounds (%d)", {index}));
  return (*FFrameWorkList)[index];
}

Ref<IZCDotNetFrameWork> TDotNetFrameWorkInfoService::GetFrameWorkByVersion(const String& version) {
  std::lock_guard<std::mutex> g(FLock);
  for (const Ref<TZCDotNetFrameWork>& entry : *FFrameWorkList)
    if (AnsiSameText(entry->GetFrameWorkVersion(), version)) return entry;
  return nullptr;
}

Ref<IZCDotNetFrameWork> TDotNetFrameWorkInfoService::GetHighestFramework() {
  std::lock_guard<std::mutex> g(FLock);
  Ref<TZCDotNetFrameWork> best;
  // With the numbers 20, 45 and 45 the second entry wins, because a later equal is not greater.
  for (const Ref<TZCDotNetFrameWork>& entry : *FFrameWorkList)
    if (entry->GetFrameWorkVersionBigInt() > (best ? best->GetFrameWorkVersionBigInt() : 0)) best = entry;
  return best;
}

// The empty list is published before anything is read. A refresh that ends early or raises
// therefore leaves only entries read in this run, not older ones.
void TDotNetFrameWorkInfoService::Refresh() {
  auto list = std::make_shared<TZCDotNetFrameWorkList>();
  {
    std::lock_guard<std::mutex> g(FLock);
    FFrameWorkList = list;
  }
  const String root = DotNetFrameworkRoot();
  // Without a root the table is not loaded, so a missing configuration file goes unreported here.
  if (root.empty()) return;
  // No WOW64 here: there is no second registry view, so no 64-bit root.
  const String root64;
  Ref<TXMLDocument> doc = LoadDotNetTable();
  for (const TXMLNode& element : doc->SelectNodes(u"//Framework")) {
    const String directory = DotNetChildText(element, u"Directory");
    const String location = root + directory;
    String location64 = root64.empty() ? String() : root64 + directory;
    if (!location64.empty() && !TPathUtils::DirectoryExists(location64)) location64.clear();
    if (!TPathUtils::DirectoryExists(location)) continue;
    // The constructor reads the registry and the file system, so it runs outside the lock; only
    // the append needs it.
    Ref<TZCDotNetFrameWork> entry = Make<TZCDotNetFrameWork>(element, root, location, location64, list);
    std::lock_guard<std::mutex> g(FLock);
    list->push_back(entry);
  }
}

namespace {
std::once_flag gDotNetServiceOnce;
std::once_flag gDotNetRefreshOnce;
Ref<TDotNetFrameWorkInfoService> gDotNetService;
}  // namespace

Ref<IDotNetFrameWorkInfoService> DotNetFrameWorkInfoService() {
  std::call_once(gDotNetServiceOnce, [] { gDotNetService = Make<TDotNetFrameWorkInfoService>(); });
  std::exception_ptr failure;
  std::call_once(gDotNetRefreshOnce, [&] {
    // An exception that left the callable would make call_once run it again on the next call.
    // Catching it marks the refresh as done, and the failure is rethrown below to the one caller
    // that ran it.
    try {
      gDotNetService->Refresh();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
  return gDotNetService;
}

}  // namespace Kestrix
