// The registry here is a store of our own: one SQLite database per root key, below the per-user application
// data folder for HKEY_CURRENT_USER and below the common one for the machine-wide roots. Keys and value names
// compare ignoring case; values keep the registry's types and byte forms. A database is created by its first
// write; reads of a store that does not exist simply find nothing.
#pragma once

#include <cstdint>

#include "RTL/System.h"

namespace Kestrix {

struct TRegistryBackend;

using HKEY = std::uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

constexpr Cardinal REG_NONE = 0;
constexpr Cardinal REG_SZ = 1;
constexpr Cardinal REG_EXPAND_SZ = 2;
constexpr Cardinal REG_BINARY = 3;
constexpr Cardinal REG_DWORD = 4;
constexpr Cardinal REG_DWORD_BIG_ENDIAN = 5;
constexpr Cardinal REG_LINK = 6;
constexpr Cardinal REG_MULTI_SZ = 7;
constexpr Cardinal REG_QWORD = 11;

// Every operation returns false on any failure (unknown root, missing key or value, a store that cannot be
// opened or written), except a damaged store: EDatabaseError "The registry database is damaged: …" naming the
// file, as no call could succeed on it. Key paths are names separated by backslashes, relative to the root; an
// empty path is the root key itself. Writers in several processes are serialised by the database, so none
// loses another's values. Each store is opened once per process and its statements are prepared once.
struct KX_API TRegistryStore {
  static String DatabaseFile(HKEY root);
  static bool KeyExists(HKEY root, const String& key);
  static bool CreateKey(HKEY root, const String& key);
  static bool WriteValue(HKEY root, const String& key, const String& name, Cardinal type, const TBytes& data);
  static bool ReadValue(HKEY root, const String& key, const String& name, Cardinal& type, TBytes& data);
  static bool DeleteValue(HKEY root, const String& key, const String& name);
  // Deletes subKey of key with its values; fails when subKey has subkeys of its own.
  static bool DeleteKey(HKEY root, const String& key, const String& subKey);
  // Deletes the key with all its subkeys and values in one transaction: on any failure nothing is deleted.
  static bool DeleteTree(HKEY root, const String& key);
  // Value names in the order they were first written; subkey names in alphabetical order ignoring case.
  static bool EnumValueNames(HKEY root, const String& key, TStringDynArray& names);
  static bool EnumKeyNames(HKEY root, const String& key, TStringDynArray& names);
  // Why the last call on this thread failed when the store itself could not be opened or written (the
  // system's or the database's text); empty when the store was usable.
  static String LastError();
  // A number that changes whenever a write to the root's store commits, from this process or another; one
  // pragma read, no key query. 0 for an unknown root.
  static UInt64 DataVersion(HKEY root);
  // These calls as the class library's registry backend (RTL/Registry.h); the start-up installs it.
  static const TRegistryBackend* Backend() noexcept;
};

}  // namespace Kestrix
