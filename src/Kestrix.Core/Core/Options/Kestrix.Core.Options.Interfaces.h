// The contracts between option objects and the stores that hold their values: a reader to load from and a
// writer to save to, both addressing values in the store's current section.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

class TStrings;

// Which file an option lives in: the per-user or the per-machine options file.
enum TZCOptionType : Byte { ktUser = 0, ktMachine = 1 };

struct IZCOptionStore : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCOptionStore)
  // Makes Key the current section; Erase removes everything the section holds.
  virtual void SetKey(StringView Key, bool Erase) = 0;
  // Nests: the current section goes onto the key stack and current + "_" + Key becomes current.
  virtual void PushKey(StringView Key, bool Erase) = 0;
  virtual void PopKey() = 0;
  virtual TZCOptionType GetOptionType() = 0;
  virtual bool HasKey(StringView Key) = 0;
  virtual void Commit() = 0;
};

struct IZCOptionsReader : virtual IZCOptionStore {
  KX_INTERFACE_NOGUID(IZCOptionsReader)
  virtual bool ReadBool(StringView Name, bool Default) = 0;
  virtual TDateTime ReadDate(StringView Name, TDateTime Default) = 0;
  virtual TDateTime ReadDateTime(StringView Name, TDateTime Default) = 0;
  virtual double ReadFloat(StringView Name, double Default) = 0;
  virtual Integer ReadInteger(StringView Name, Integer Default) = 0;
  virtual String ReadString(StringView Name, StringView Default) = 0;
  virtual TDateTime ReadTime(StringView Name, TDateTime Default) = 0;
  // The value names of the current section.
  virtual void ReadCurrentSectionNames(TStrings* List) = 0;
  // Every section name of the file.
  virtual void GetSectionNames(TStrings* List) = 0;
  virtual bool ValueExists(StringView Name) = 0;
};

struct IZCOptionsWriter : virtual IZCOptionStore {
  KX_INTERFACE_NOGUID(IZCOptionsWriter)
  virtual void WriteBool(StringView Name, bool Value) = 0;
  virtual void WriteDate(StringView Name, TDateTime Value) = 0;
  virtual void WriteDateTime(StringView Name, TDateTime Value) = 0;
  virtual void WriteFloat(StringView Name, double Value) = 0;
  virtual void WriteInteger(StringView Name, Integer Value) = 0;
  virtual void WriteString(StringView Name, StringView Value) = 0;
  virtual void WriteTime(StringView Name, TDateTime Value) = 0;
  // The full path of the store's file; empty when it has none.
  virtual String GetFilename() = 0;
};

// One group of settings.
struct IZCOptionsObject : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCOptionsObject)
  virtual TObject* GetImplementation() = 0;
  virtual String GetOptionsName() = 0;
  virtual String GetScriptOptionsName() = 0;
  virtual String GetOptionsCategory() = 0;
  virtual void SaveOptions(const Ref<IZCOptionsWriter>& writer) = 0;
  virtual void LoadOptions(const Ref<IZCOptionsReader>& reader) = 0;
  virtual bool IsModified() = 0;
  virtual bool GetWasUpgraded() = 0;
  virtual void SetWasUpgraded(bool value) = 0;
  virtual TZCOptionType GetOptionType() = 0;
  virtual String GetOptionKey() = 0;
  virtual String GetOldVersionOptionKey() = 0;
  virtual String GetSearchKeyWords() = 0;
};

// A fresh store on the user or machine options file.
Ref<IZCOptionsReader> NewOptionsReader(TZCOptionType OptionType);
Ref<IZCOptionsWriter> NewOptionsWriter(TZCOptionType OptionType);

}  // namespace Kestrix
