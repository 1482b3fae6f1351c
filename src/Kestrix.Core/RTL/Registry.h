// The class library's registry accessor: one open key below a root key, its values read and written by type.
// It stands on the engine's registry store, which hands itself over at start-up (this layer cannot call up);
// the class registry of RTL/ComObj.h reads and writes its keys through the same backend.
// Key paths are names separated by "\"; "/" is an ordinary character of a key name. There are no registry
// views here, so the access mask is kept but changes nothing.
#pragma once

#include <cstdint>

#include "RTL/SysUtils.h"

namespace Kestrix {

class TStrings;

KX_DECLARE_EXCEPTION(ERegistryException)

// What the accessor needs of a store: the registry store's operations, by root key and key path.
struct TRegistryBackend {
  using TRoot = std::uintptr_t;
  bool (*KeyExists)(TRoot root, const String& key);
  bool (*CreateKey)(TRoot root, const String& key);
  bool (*WriteValue)(TRoot root, const String& key, const String& name, Cardinal type, const TBytes& data);
  bool (*ReadValue)(TRoot root, const String& key, const String& name, Cardinal& type, TBytes& data);
  bool (*DeleteValue)(TRoot root, const String& key, const String& name);
  // The key with its values; fails when it has subkeys.
  bool (*DeleteKey)(TRoot root, const String& key);
  // The key with every subkey and value, all or nothing.
  bool (*DeleteTree)(TRoot root, const String& key);
  bool (*EnumKeyNames)(TRoot root, const String& key, TStringDynArray& names);
  // Why the last failed call on this thread failed when the store itself could not be used (empty otherwise),
  // and the file that holds a root's keys.
  String (*LastError)();
  String (*StoreFile)(TRoot root);
  // Changes whenever a write to the root's store commits, from this process or another: what caches of the
  // store's data compare.
  UInt64 (*DataVersion)(TRoot root);
};

// Filled by the store's start-up step; until then every key fails to open. Nil: no backend.
void SetRegistryBackend(const TRegistryBackend* backend) noexcept;
const TRegistryBackend* GetRegistryBackend() noexcept;

// Text as the registry keeps it: UTF-16 little-endian with its terminator, read back up to the first one.
TBytes RegistryTextBytes(const String& value);
String RegistryBytesText(const TBytes& data);

constexpr Cardinal KEY_READ = 131097;
constexpr Cardinal KEY_ALL_ACCESS = 983103;
constexpr Cardinal KEY_WOW64_64KEY = 0x0100;

class KX_API TRegistry {
 public:
  using TRoot = TRegistryBackend::TRoot;
  explicit TRegistry(Cardinal access = KEY_ALL_ACCESS) : FAccess(access) {}
  virtual ~TRegistry() = default;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  TRoot GetRootKey() const { return FRootKey; }
  // Closes the open key.
  void SetRootKey(TRoot value);
  Cardinal GetAccess() const { return FAccess; }
  void SetAccess(Cardinal value) { FAccess = value; }
  // The open key's path below the root; empty while none is open.
  const String& GetCurrentPath() const { return FCurrentPath; }

  // A key starting with "\" is taken from the root, any other from the open key. False when it does not
  // exist and canCreate is off, or when it cannot be made.
  bool OpenKey(const String& key, bool canCreate);
  void CloseKey();
  bool KeyExists(const String& key);
  bool HasSubKeys();
  bool ValueExists(const String& name);
  void GetKeyNames(TStrings* list);
  // Deletes the key with all its subkeys and values; nothing is deleted when that fails.
  bool DeleteKey(const String& key);
  bool DeleteValue(const String& name);

  // The reads raise ERegistryException "Failed to get data for '<name>'" for a value that is not there and
  // "Invalid data type for '<name>'" for one of another type. An empty name is the key's default value.
  String ReadString(const String& name);
  Integer ReadInteger(const String& name);
  bool ReadBool(const String& name) { return ReadInteger(name) != 0; }
  // The writes raise "Failed to set data for '<name>'".
  void WriteString(const String& name, const String& value);
  void WriteExpandString(const String& name, const String& value);
  void WriteInteger(const String& name, Integer value);
  void WriteBool(const String& name, bool value) { WriteInteger(name, value ? 1 : 0); }

  // The store's own reason for the last failure on this thread, empty when the store was usable; and the
  // file behind the root key.
  String StoreError() const;
  String StoreFile() const;

 protected:
  // The value's registry type and bytes; raises "Failed to get data for '<name>'" when it is not there.
  Cardinal GetData(const String& name, TBytes& data);
  void PutData(const String& name, Cardinal type, const TBytes& data);
  void CheckOpen() const;

 private:
  String Resolve(const String& key) const;
  TRoot FRootKey = 0x80000001u;  // HKEY_CURRENT_USER, as the class library starts
  Cardinal FAccess;
  String FCurrentPath;
  bool FOpen = false;
};

}  // namespace Kestrix
