// The one reader and writer of the options files. Each file is read into memory once per process and shared
// by every store of its kind; Commit puts this process's changes into the file as it is on disk then, under
// the file's cross-process lock, and replaces the file in one step.
#pragma once

#include <memory>

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"

namespace Kestrix {

class TStringList;
class TZCOptionsImage;

class TZCOptionsStore : public TInterfacedObject, public virtual IZCOptionsReader, public virtual IZCOptionsWriter {
 public:
  explicit TZCOptionsStore(TZCOptionType AOptionType);
  ~TZCOptionsStore() override;

  void SetKey(StringView Key, bool Erase) override;
  void PushKey(StringView Key, bool Erase) override;
  void PopKey() override;
  TZCOptionType GetOptionType() override { return FOptionType; }
  bool HasKey(StringView Key) override;
  void Commit() override;

  bool ReadBool(StringView Name, bool Default) override;
  TDateTime ReadDate(StringView Name, TDateTime Default) override;
  TDateTime ReadDateTime(StringView Name, TDateTime Default) override;
  double ReadFloat(StringView Name, double Default) override;
  Integer ReadInteger(StringView Name, Integer Default) override;
  String ReadString(StringView Name, StringView Default) override;
  TDateTime ReadTime(StringView Name, TDateTime Default) override;
  void ReadCurrentSectionNames(TStrings* List) override;
  void GetSectionNames(TStrings* List) override;
  bool ValueExists(StringView Name) override;

  void WriteBool(StringView Name, bool Value) override;
  void WriteDate(StringView Name, TDateTime Value) override;
  void WriteDateTime(StringView Name, TDateTime Value) override;
  void WriteFloat(StringView Name, double Value) override;
  void WriteInteger(StringView Name, Integer Value) override;
  void WriteString(StringView Name, StringView Value) override;
  void WriteTime(StringView Name, TDateTime Value) override;
  String GetFilename() override;

  // A point in this store's writes, and the withdrawal of every write it made after that point: an option
  // object that fails half-way through its save leaves its section as the file has it.
  UInt64 Mark();
  void WithdrawSince(UInt64 mark);

 private:
  const String& CurrentSection() const;  // raises while no section is current
  String ReadValue(StringView Name, StringView Default);
  void WriteValue(StringView Name, StringView Value);
  void EraseCurrent();

  Ref<TZCOptionsImage> FIni;
  String FCurrentSection;
  TZCOptionType FOptionType;
  std::unique_ptr<TStringList> FKeyStack;  // the most recently pushed section first
  bool FModified = false;
  int FUncaughtAtCreate;  // exceptions in flight when the store was made
};

}  // namespace Kestrix
