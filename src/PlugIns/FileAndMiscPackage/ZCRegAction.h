// Read, set and delete registry values and keys: a base that expands the key and value name and opens the
// key, and one subclass per operation.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "RTL/Registry.h"

namespace ZCFile {

using namespace Kestrix;

// The read has one switch over these and the write has two, for converting and for storing. A new
// type needs a case in all three.
KX_ENUM(TRegValueType, Byte, rtInteger, rtString, rtDWord, rtBoolean, rtExpandString)

// The class library's accessor with the unsigned 32-bit number values.
class TZCRegistry : public TRegistry {
 public:
  using TRegistry::TRegistry;
  Cardinal ReadDWord(const String& name);
  void WriteDWord(const String& name, Cardinal value);
};

// Execute fixes the order of work, and subclasses fill in the access rights, the operation and the
// end of the description.
class TCustomRegAction : public TZCAction {
  KX_REFLECT(TCustomRegAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  Integer GetHelpTopicID() override { return 1260; }

  // Appended straight after the key name, so an override must bring its own leading space or
  // separator.
  virtual String GetExtraDescription() { return String(); }
  // Called only with the key already open and the name expanded. The accessor belongs to Execute
  // and is destroyed when it returns, so do not keep the pointer.
  virtual bool InternalDoRegAction(TZCRegistry* registry, const String& valueName) = 0;
  // Asked for before the key is opened; wrap the result in WithView so that FRead64BitKey takes
  // effect.
  virtual Cardinal GetRegAccess() = 0;

 protected:
  // Only the write may make the key it opens.
  virtual bool CanCreateKey() { return false; }
  // Adds the 64-bit view flag to the given rights and leaves them unchanged when the option is
  // off.
  Cardinal WithView(Cardinal access) const { return FRead64BitKey ? access | KEY_WOW64_64KEY : access; }

 public:
  // Published state (the class blocks describe it).
  Cardinal FRegRoot = 0x80000002u;  // HKEY_LOCAL_MACHINE
  String FRegKey;
  TRegValueType FRegValType = TRegValueType::rtString;
  String FRegValueName;
  bool FRead64BitKey = false;
};

class TReadRegValueAction : public TCustomRegAction {
  KX_REFLECT(TReadRegValueAction)

 public:
  String GetExtraDescription() override { return u" " + FRegValueName + u" into " + FZCVariable; }
  bool InternalDoRegAction(TZCRegistry* registry, const String& valueName) override;
  Cardinal GetRegAccess() override { return WithView(KEY_READ); }
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\ReadRegValue.html"; }

  // Must name a variable that is already defined; the read does not create it.
  TVariableName FZCVariable;
};

class TSetRegValueAction : public TCustomRegAction {
  KX_REFLECT(TSetRegValueAction)

 public:
  String GetExtraDescription() override { return u" " + FRegValueName + u" => " + FRegValue; }
  bool InternalDoRegAction(TZCRegistry* registry, const String& valueName) override;
  Cardinal GetRegAccess() override { return WithView(KEY_ALL_ACCESS); }
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\SetRegValue.html"; }

  String FRegValue;
  // When false, writing to a missing key fails and the key is not made.
  bool FAllowCreateKey = false;

 protected:
  bool CanCreateKey() override { return FAllowCreateKey; }
};

class TDeleteRegValueAction : public TCustomRegAction {
  KX_REFLECT(TDeleteRegValueAction)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  // Empty for a key deletion, where the value name plays no part.
  String GetExtraDescription() override { return FDeleteKey ? String() : u" - " + FRegValueName; }
  bool InternalDoRegAction(TZCRegistry* registry, const String& valueName) override;
  Cardinal GetRegAccess() override { return WithView(KEY_ALL_ACCESS); }
  String GetQuickHelpFilename() override { return u"Plugins\\DeleteRegValue.html"; }

  // Chooses the whole key instead of one value.
  bool FDeleteKey = false;
  // Has an effect only together with FDeleteKey, and only when the key has subkeys.
  bool FRecursive = false;
};

}  // namespace ZCFile
