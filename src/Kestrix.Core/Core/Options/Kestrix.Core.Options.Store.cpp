#include "Core/Options/Kestrix.Core.Options.Store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <vector>

#include "Core/Classes/Kestrix.Core.Classes.FileMutex.h"
#include "Core/Kestrix.Core.Utils.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/Encoding.h"
#include "RTL/IniFiles.h"

namespace Kestrix {

namespace {

constexpr Cardinal cUserLoadTimeout = 40000;
constexpr Cardinal cMachineLoadTimeout = 10000;
constexpr Cardinal cCommitTimeout = 20000;

constexpr const char16_t* cLineBreakMark = u"{[CRLF]}";

// A line break of any kind would end the value's line in the file and turn the rest into a key of its own,
// so lone CRs and LFs are stored with the mark as well (they read back as CR LF).
String EncodeLineBreaks(StringView value) {
  String r;
  r.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const Char c = value[i];
    if (c != u'\r' && c != u'\n') {
      r += c;
      continue;
    }
    if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') ++i;
    r += cLineBreakMark;
  }
  return r;
}

// Opening a file that is there but cannot be read gives an empty image; a commit must not write that over it.
void CheckReadable(const String& fileName) {
  const std::string name = ToUTF8(fileName);
  struct stat st{};
  if (stat(name.c_str(), &st) != 0) return;
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EIniFileException(u"Unable to read " + fileName);
  close(fd);
}

}  // namespace

// The process's image of one options file: the file as last read, with every change made by this process
// since then. The changes are also kept in order, so that a commit can make them again on the file as it is
// on disk at that moment instead of writing this process's older copy over what other processes saved.
class TZCOptionsImage : public TInterfacedObject {
 public:
  TZCOptionsImage(String fileName, Cardinal loadTimeout) : FFileName(std::move(fileName)) {
    TFileMutex mutex;
    mutex.SetTimeOut(loadTimeout);
    mutex.Acquire(FFileName);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(ToUTF8(FFileName)).parent_path(), ec);
    FView = Load();
  }

  const String& FileName() const { return FFileName; }

  template <class F>
  auto Read(F f) {
    std::lock_guard<std::mutex> g(FLock);
    return f(*FView);
  }

  void Write(const void* owner, StringView section, StringView name, StringView value) {
    std::lock_guard<std::mutex> g(FLock);
    FJournal.push_back(TChange{owner, FNextChange++, String(section), String(name), String(value), false});
    Apply(*FView, FJournal.back());
  }

  void Erase(const void* owner, StringView section) {
    std::lock_guard<std::mutex> g(FLock);
    FJournal.push_back(TChange{owner, FNextChange++, String(section), String(), String(), true});
    Apply(*FView, FJournal.back());
  }

  // Changes made from now on come after the mark.
  UInt64 Mark() {
    std::lock_guard<std::mutex> g(FLock);
    return FNextChange;
  }

  // Under the file's lock: read the file again, make this process's changes on it, replace the file. The
  // image takes what was written; a failure leaves the file, the image and the pending changes as they were.
  // With nothing pending the file is left alone: a file this process cannot write fails no commit that has
  // nothing to write.
  void Commit() {
    if (!Pending()) return;
    TFileMutex mutex;
    mutex.SetTimeOut(cCommitTimeout);
    mutex.Acquire(FFileName);
    std::lock_guard<std::mutex> g(FLock);
    if (FJournal.empty()) return;
    CheckReadable(FFileName);
    auto fresh = Load();
    for (const auto& change : FJournal) Apply(*fresh, change);
    fresh->UpdateFile();
    FView = std::move(fresh);
    FJournal.clear();
  }

  // Drops the changes of a store whose work failed (those made after the mark): the image becomes the file
  // plus the changes that remain pending.
  void Withdraw(const void* owner, UInt64 mark = 0) {
    std::lock_guard<std::mutex> g(FLock);
    const auto removed =
        std::erase_if(FJournal, [owner, mark](const TChange& c) { return c.Owner == owner && c.Seq >= mark; });
    if (removed == 0) return;
    auto fresh = Load();
    for (const auto& change : FJournal) Apply(*fresh, change);
    FView = std::move(fresh);
  }

  // The changes of a store that is gone stay pending for the next commit; no later store may withdraw them.
  void Orphan(const void* owner) {
    std::lock_guard<std::mutex> g(FLock);
    for (auto& change : FJournal)
      if (change.Owner == owner) change.Owner = nullptr;
  }

 private:
  struct TChange {
    const void* Owner;
    UInt64 Seq;
    String Section;
    String Name;
    String Value;
    bool Erase;
  };

  std::unique_ptr<TMemIniFile> Load() const {
    auto ini = std::make_unique<TMemIniFile>(FFileName, TEncoding::UTF8());
    ini->SetAutoSave(false);
    return ini;
  }

  static void Apply(TMemIniFile& ini, const TChange& change) {
    if (change.Erase)
      ini.EraseSection(change.Section);
    else
      ini.WriteString(change.Section, change.Name, change.Value);
  }

  bool Pending() {
    std::lock_guard<std::mutex> g(FLock);
    return !FJournal.empty();
  }

  const String FFileName;
  std::mutex FLock;
  std::unique_ptr<TMemIniFile> FView;
  std::vector<TChange> FJournal;
  UInt64 FNextChange = 1;
};

namespace {

// The user and machine images, made on first use and freed when the library is unloaded.
struct TImages {
  std::mutex Monitor;
  Ref<TZCOptionsImage> Image[2];
};

TImages& Images() {
  static TImages images;
  return images;
}

Ref<TZCOptionsImage> ImageOf(TZCOptionType kind) {
  const String fileName = kind == ktUser ? GetProductUserIniFileName() : GetProductIniFileName();
  TImages& images = Images();
  std::lock_guard<std::mutex> g(images.Monitor);
  Ref<TZCOptionsImage>& image = images.Image[kind];
  // One image per file: when the product location moved, the new file gets an image of its own.
  if (!image || image->FileName() != fileName)
    image = Make<TZCOptionsImage>(fileName, kind == ktUser ? cUserLoadTimeout : cMachineLoadTimeout);
  return image;
}

}  // namespace

TZCOptionsStore::TZCOptionsStore(TZCOptionType AOptionType)
    : FOptionType(AOptionType),
      FKeyStack(std::make_unique<TStringList>()),
      FUncaughtAtCreate(std::uncaught_exceptions()) {
  if (AOptionType == ktUser || AOptionType == ktMachine) FIni = ImageOf(AOptionType);
}

TZCOptionsStore::~TZCOptionsStore() {
  if (!FIni) return;
  try {
    if (std::uncaught_exceptions() > FUncaughtAtCreate) {
      // Released because the work it was part of failed: a half-written save must not reach the file.
      FIni->Withdraw(this);
      return;
    }
    if (FModified) Commit();
  } catch (...) {
    // a release is silent
  }
  FIni->Orphan(this);
}

const String& TZCOptionsStore::CurrentSection() const {
  if (FCurrentSection.empty()) throw Exception(u"Key Name not set!");
  return FCurrentSection;
}

void TZCOptionsStore::EraseCurrent() {
  if (!FIni || FCurrentSection.empty()) return;
  FIni->Erase(this, FCurrentSection);
  FModified = true;
}

void TZCOptionsStore::SetKey(StringView Key, bool Erase) {
  FCurrentSection = Key;
  if (Erase) EraseCurrent();
}

void TZCOptionsStore::PushKey(StringView Key, bool Erase) {
  if (FCurrentSection.empty()) {
    FCurrentSection = Key;
  } else {
    FKeyStack->Insert(0, FCurrentSection);
    FCurrentSection += u"_";
    FCurrentSection += Key;
  }
  if (Erase) EraseCurrent();
}

void TZCOptionsStore::PopKey() {
  if (FKeyStack->Count() == 0) {
    FCurrentSection.clear();
    return;
  }
  FCurrentSection = FKeyStack->Get(0);
  FKeyStack->Delete(0);
}

bool TZCOptionsStore::HasKey(StringView Key) {
  return FIni && FIni->Read([&](TMemIniFile& ini) { return ini.SectionExists(Key); });
}

void TZCOptionsStore::Commit() {
  if (FIni) FIni->Commit();
  FModified = false;
}

String TZCOptionsStore::ReadValue(StringView Name, StringView Default) {
  const String& section = CurrentSection();
  if (!FIni) return String(Default);
  return FIni->Read([&](TMemIniFile& ini) { return ini.ReadString(section, Name, Default); });
}

bool TZCOptionsStore::ReadBool(StringView Name, bool Default) { return ReadInteger(Name, Default ? 1 : 0) != 0; }

Integer TZCOptionsStore::ReadInteger(StringView Name, Integer Default) {
  const String& section = CurrentSection();
  if (!FIni) return Default;
  return FIni->Read([&](TMemIniFile& ini) { return ini.ReadInteger(section, Name, Default); });
}

double TZCOptionsStore::ReadFloat(StringView Name, double Default) {
  double value = 0;
  return TryStrToFloat(ReadValue(Name, u""), value) ? value : Default;
}

TDateTime TZCOptionsStore::ReadDate(StringView Name, TDateTime Default) {
  TDateTime value = 0;
  return TryStrToDate(ReadValue(Name, u""), value) ? value : Default;
}

TDateTime TZCOptionsStore::ReadDateTime(StringView Name, TDateTime Default) {
  TDateTime value = 0;
  return TryStrToDateTime(ReadValue(Name, u""), value) ? value : Default;
}

TDateTime TZCOptionsStore::ReadTime(StringView Name, TDateTime Default) {
  TDateTime value = 0;
  return TryStrToTime(ReadValue(Name, u""), value) ? value : Default;
}

String TZCOptionsStore::ReadString(StringView Name, StringView Default) {
  return StringReplaceAll(ReadValue(Name, Default), cLineBreakMark, u"\r\n");
}

void TZCOptionsStore::ReadCurrentSectionNames(TStrings* List) {
  if (!List) throw EAssertionFailed(u"List must not be nil");
  const String& section = CurrentSection();
  if (!FIni) {
    List->Clear();
    return;
  }
  FIni->Read([&](TMemIniFile& ini) { ini.ReadSection(section, *List); });
}

void TZCOptionsStore::GetSectionNames(TStrings* List) {
  if (!List) throw EAssertionFailed(u"List must not be nil");
  if (!FIni) {
    List->Clear();
    return;
  }
  FIni->Read([&](TMemIniFile& ini) { ini.ReadSections(*List); });
}

bool TZCOptionsStore::ValueExists(StringView Name) {
  const String& section = CurrentSection();
  if (Name.empty() || !FIni) return false;
  return FIni->Read([&](TMemIniFile& ini) { return ini.ValueExists(section, Name); });
}

void TZCOptionsStore::WriteValue(StringView Name, StringView Value) {
  if (Name.empty()) return;
  const String& section = CurrentSection();
  if (!FIni) return;
  FIni->Write(this, section, Name, Value);
  FModified = true;
}

void TZCOptionsStore::WriteBool(StringView Name, bool Value) { WriteValue(Name, Value ? u"1" : u"0"); }

void TZCOptionsStore::WriteDate(StringView Name, TDateTime Value) { WriteValue(Name, DateToStr(Value)); }

void TZCOptionsStore::WriteDateTime(StringView Name, TDateTime Value) { WriteValue(Name, DateTimeToStr(Value)); }

void TZCOptionsStore::WriteFloat(StringView Name, double Value) { WriteValue(Name, FloatToStr(Value)); }

void TZCOptionsStore::WriteInteger(StringView Name, Integer Value) { WriteValue(Name, IntToStr(Value)); }

void TZCOptionsStore::WriteString(StringView Name, StringView Value) { WriteValue(Name, EncodeLineBreaks(Value)); }

void TZCOptionsStore::WriteTime(StringView Name, TDateTime Value) { WriteValue(Name, TimeToStr(Value)); }

UInt64 TZCOptionsStore::Mark() { return FIni ? FIni->Mark() : 0; }

void TZCOptionsStore::WithdrawSince(UInt64 mark) {
  if (FIni) FIni->Withdraw(this, mark);
}

String TZCOptionsStore::GetFilename() { return FIni ? FIni->FileName() : String(); }

}  // namespace Kestrix
