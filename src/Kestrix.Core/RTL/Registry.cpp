/*
 * Gives typed access to a tree of keys and values through a table of function pointers that
 * SetRegistryBackend installs. A TRegistry holds a root, a current path and an open flag; Resolve
 * turns a caller's key into a full path from these, and the backend does the storage work. Typed
 * reads and writes convert to or from bytes and go through GetData and PutData, which throw on
 * failure, while opening, the existence tests and the deletions report false. Values can be
 * reached only after OpenKey has succeeded.
 */
#include "RTL/Registry.h"

#include <atomic>

#include "RTL/Classes.h"
#include "RTL/Encoding.h"

namespace Kestrix {

namespace {

constexpr Cardinal cRegSz = 1;
constexpr Cardinal cRegExpandSz = 2;
constexpr Cardinal cRegDWord = 4;

// The pointer is borrowed and never freed here, so the table must outlive its use. The release
// store pairs with the acquire load: a thread that sees the pointer also sees the table contents
// written before it was installed.
std::atomic<const TRegistryBackend*> gRegistryBackend{nullptr};

const TRegistryBackend* RegistryBackend() { return GetRegistryBackend(); }

String RegistryJoin(const String& a, const String& b) {
  // Skipping an empty side keeps the path free of a stray separator: an empty parent and "App"
  // give "App".
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + u"\\" + b;
}

String RegistryTrim(const String& key) {
  size_t from = 0, to = key.size();
  while (from < to && key[from] == u'\\') ++from;
  while (to > from && key[to - 1] == u'\\') --to;
  return key.substr(from, to - from);
}

[[noreturn]] void RegistryFail(const char16_t* text, const String& name) {
  throw ERegistryException(String(text) + u" '" + name + u"'");
}

}  // namespace

void SetRegistryBackend(const TRegistryBackend* backend) noexcept {
  gRegistryBackend.store(backend, std::memory_order_release);
}

const TRegistryBackend* GetRegistryBackend() noexcept { return gRegistryBackend.load(std::memory_order_acquire); }

TBytes RegistryTextBytes(const String& value) {
  TBytes data = TEncoding::Unicode()->GetBytes(value);
  // The two zero bytes are the UTF-16 terminator: "AB" becomes 41 00 42 00 00 00, and empty text
  // still yields two bytes.
  data.insert(data.end(), 2, 0);
  return data;
}

String RegistryBytesText(const TBytes& data) {
  // A stray odd byte at the end is no character.
  String text = TEncoding::Unicode()->GetString(data.data(), data.size() & ~size_t{1});
  const size_t nul = text.find(u'\0');
  // Drops the terminator and whatever follows it; text stored without one is kept whole.
  if (nul != String::npos) text.resize(nul);
  return text;
}

void TRegistry::SetRootKey(TRoot value) {
  // The current path belongs to the old root, so it must not survive the change.
  CloseKey();
  FRootKey = value;
}

String TRegistry::Resolve(const String& key) const {
  // "\A\B\" gives "A\B" whatever is open. With "A\B" open, "C" gives "A\B\C" and an empty key
  // gives the open key itself.
  if (!key.empty() && key.front() == u'\\') return RegistryTrim(key);
  return RegistryJoin(FOpen ? FCurrentPath : String(), RegistryTrim(key));
}

bool TRegistry::OpenKey(const String& key, bool canCreate) {
  const TRegistryBackend* b = RegistryBackend();
  if (!b) return false;
  const String path = Resolve(key);
  if (!b->KeyExists(FRootKey, path) && (!canCreate || !b->CreateKey(FRootKey, path))) return false;
  // Path and flag change only after success, so a failed call leaves the earlier key open.
  FCurrentPath = path;
  FOpen = true;
  return true;
}

void TRegistry::CloseKey() {
  FCurrentPath.clear();
  FOpen = false;
}

void TRegistry::CheckOpen() const {
  if (!FOpen || !RegistryBackend()) throw ERegistryException(u"No registry key is open");
}

bool TRegistry::KeyExists(const String& key) {
  const TRegistryBackend* b = RegistryBackend();
  return b && b->KeyExists(FRootKey, Resolve(key));
}

bool TRegistry::HasSubKeys() {
  TStringDynArray names;
  return FOpen && RegistryBackend() && RegistryBackend()->EnumKeyNames(FRootKey, FCurrentPath, names) &&
         !names.empty();
}

void TRegistry::GetKeyNames(TStrings* list) {
  // Cleared before any test, so the caller gets an empty list, not stale names, when no key is
  // open.
  list->Clear();
  TStringDynArray names;
  if (FOpen && RegistryBackend() && RegistryBackend()->EnumKeyNames(FRootKey, FCurrentPath, names))
    for (const String& name : names) list->Add(name);
}

bool TRegistry::DeleteKey(const String& key) {
  const TRegistryBackend* b = RegistryBackend();
  const String path = Resolve(key);
  // An empty path is the root itself, as from "\" or from an empty key with none open; it is
  // refused so that a whole root cannot be deleted.
  if (!b || path.empty()) return false;
  // The open key itself, or one below it, goes with the tree: nothing stays open inside it.
  if (FOpen && (FCurrentPath == path || FCurrentPath.starts_with(path + u"\\"))) CloseKey();
  return b->DeleteTree(FRootKey, path);
}

bool TRegistry::ValueExists(const String& name) {
  Cardinal type = 0;
  TBytes data;
  return FOpen && RegistryBackend() && RegistryBackend()->ReadValue(FRootKey, FCurrentPath, name, type, data);
}

bool TRegistry::DeleteValue(const String& name) {
  return FOpen && RegistryBackend() && RegistryBackend()->DeleteValue(FRootKey, FCurrentPath, name);
}

Cardinal TRegistry::GetData(const String& name, TBytes& data) {
  CheckOpen();
  Cardinal type = 0;
  if (!RegistryBackend()->ReadValue(FRootKey, FCurrentPath, name, type, data))
    RegistryFail(u"Failed to get data for", name);
  return type;
}

void TRegistry::PutData(const String& name, Cardinal type, const TBytes& data) {
  CheckOpen();
  if (!RegistryBackend()->WriteValue(FRootKey, FCurrentPath, name, type, data))
    RegistryFail(u"Failed to set data for", name);
}

String TRegistry::ReadString(const String& name) {
  TBytes data;
  const Cardinal type = GetData(name, data);
  if (type != cRegSz && type != cRegExpandSz) RegistryFail(u"Invalid data type for", name);
  return RegistryBytesText(data);
}

Integer TRegistry::ReadInteger(const String& name) {
  TBytes data;
  // GetData must run first because it fills data, and the size test guards the four indexed reads
  // below.
  if (GetData(name, data) != cRegDWord || data.size() != 4) RegistryFail(u"Invalid data type for", name);
  // Lowest byte first: 78 56 34 12 reads as 0x12345678. Assembling in unsigned arithmetic lets FF
  // FF FF FF come back as -1.
  return static_cast<Integer>(static_cast<Cardinal>(data[0]) | static_cast<Cardinal>(data[1]) << 8 |
                              static_cast<Cardinal>(data[2]) << 16 | static_cast<Cardinal>(data[3]) << 24);
}

void TRegistry::WriteString(const String& name, const String& value) { PutData(name, cRegSz, RegistryTextBytes(value)); }

void TRegistry::WriteExpandString(const String& name, const String& value) {
  PutData(name, cRegExpandSz, RegistryTextBytes(value));
}

void TRegistry::WriteInteger(const String& name, Integer value) {
  const auto v = static_cast<Cardinal>(value);
  PutData(name, cRegDWord,
          {static_cast<Byte>(v), static_cast<Byte>(v >> 8), static_cast<Byte>(v >> 16), static_cast<Byte>(v >> 24)});
}

String TRegistry::StoreError() const {
  const TRegistryBackend* b = RegistryBackend();
  return b ? b->LastError() : String(u"No registry store is available");
}

String TRegistry::StoreFile() const {
  const TRegistryBackend* b = RegistryBackend();
  return b ? b->StoreFile(FRootKey) : String();
}

}  // namespace Kestrix
