// The environment given to a started program: the current process environment with the caller's overrides;
// and the one guarded door to the process environment itself.
#pragma once

#include <string>

#include "RTL/System.h"

namespace Kestrix {

// Every run in the process shares one environment, and the C library's getenv/setenv are not safe against each
// other, so every read and write of it goes through here, under one process-wide lock. Names are UTF-16 and
// case-sensitive; values are stored as UTF-8.
struct KX_API TProcessEnvironment {
  TProcessEnvironment() = delete;
  static bool TryGet(StringView name, String& value);
  // The empty text when the variable is absent.
  static String Get(StringView name);
  // False with errno set when the system refuses the name or the value.
  static bool Set(StringView name, StringView value);
  static bool Remove(StringView name);
  // A copy of every "name=value" entry, taken under the lock.
  static TStringDynArray Snapshot();
  // getenv for code that works in UTF-8: a copy of the value, taken under the lock; false when absent.
  static bool TryGetUTF8(const char* name, std::string& value);
};

class TStrings;

// Names are compared case-sensitively, as the system's environment does here: setting "path" adds a variable
// of that name and leaves PATH alone.
struct IEnvironmentBlock : virtual IInterface {
  KX_INTERFACE_NOGUID(IEnvironmentBlock)
  virtual void Clear() = 0;
  virtual void LoadCurrentEnvironmentBlock() = 0;
  virtual void AddOrSet(const String& name, const String& value) = 0;
  // Every entry that contains "=" is split at the first "=" and passed to AddOrSet.
  virtual void ApplyValues(const TStrings* values) = 0;
  // Whether a variable of that name was there to remove.
  virtual bool RemoveVariable(const String& name) = 0;
  // The block handed to the program: every entry in UTF-8 followed by a NUL, then one more NUL.
  virtual const TBytes& GetEnvironmentBlock() = 0;
  // The entries as lines separated by CR LF.
  virtual String GetEnvironmentBlockText() = 0;
};

class TEnvBlock : public TInterfacedObject, public virtual IEnvironmentBlock {
 public:
  void Clear() override;
  void LoadCurrentEnvironmentBlock() override;
  void AddOrSet(const String& name, const String& value) override;
  void ApplyValues(const TStrings* values) override;
  bool RemoveVariable(const String& name) override;
  const TBytes& GetEnvironmentBlock() override;
  String GetEnvironmentBlockText() override;

  const TStringDynArray& Entries() const { return FEntries; }

 private:
  Integer IndexOfName(StringView name) const;
  TStringDynArray FEntries;  // name=value
  bool FChanged = false;
  TBytes FBlock;
};

struct TEnvironmentBlockFactory {
  // A block loaded with the current environment, then the given overrides applied.
  static Ref<IEnvironmentBlock> Create(const TStrings* values);
};

}  // namespace Kestrix
