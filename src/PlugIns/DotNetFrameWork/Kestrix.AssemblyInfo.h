// The assembly attributes of a .NET source file (Pascal, C#, VB.NET, managed C++, J#, F# or any text in the C#
// manner): read them, change the ones present, add missing ones inside a marked region, and let a callback
// watch and change every value. It knows nothing of actions.
#pragma once

#include <memory>
#include <vector>

#include "RTL/System.h"

namespace Kestrix {
// Forward declarations are enough because this header uses these types only through pointers,
// references and smart pointers, which keeps their headers out of each file that includes it.
class TStrings;
class TKestrixStringList;
struct IRegularExpression;
}  // namespace Kestrix

namespace ZCDotNetFrameWork {

using namespace Kestrix;

// alNil is the value FLanguage starts with, before a language has been set.
enum TKestrixAssemblyInfoLanguage : Byte { alPascal, alCSharp, alVB, alCPP, alOther, alJSharp, alFSharp, alNil };

struct IKestrixAssemblyInfoUpdater;

// Implemented by an action that hands itself to SetCallBack, so the updater can report back
// without knowing what an action is.
struct IKestrixAssemblyInfoCallBack : virtual IInterface {
  KX_INTERFACE_NOGUID(IKestrixAssemblyInfoCallBack)
  virtual void OnProcessFile(const String& fileName, const Ref<IKestrixAssemblyInfoUpdater>& updater) = 0;
  virtual void AssemblyInfoProcessMessage(const String& msg) = 0;
  // entryValue is passed by reference so that the callback can replace it: the updater action
  // writes a script's result into it, while the property set action only reads it.
  virtual void AssemblyInfoProcessEntry(const String& fileName, const String& entryName, String& entryValue) = 0;
};

// An updater can serve several files: the updater action sets the callback once, then calls
// AddEntry and ProcessFile again for each file.
struct IKestrixAssemblyInfoUpdater : virtual IInterface {
  KX_INTERFACE_NOGUID(IKestrixAssemblyInfoUpdater)
  virtual void SetCallBack(const Ref<IKestrixAssemblyInfoCallBack>& callBack) = 0;
  virtual void AddEntry(const String& name, const String& value, bool isQuoted) = 0;
  virtual void RemoveEntry(const String& name) = 0;
  // Hands out a plain pointer without passing ownership, so the caller must keep its own reference
  // to the updater while using it.
  virtual TObject* GetImplementation() = 0;
  // The three flags sit side by side and are easy to swap. A pure read passes false, true, false;
  // an update passes the backup option, false and the update-only option.
  virtual bool ProcessFile(const String& fileName, bool backupFile, bool readOnly, bool updateOnly) = 0;
};

struct IKestrixTestableAssemblyInfoUpdater : virtual IKestrixAssemblyInfoUpdater {
  KX_INTERFACE_NOGUID(IKestrixTestableAssemblyInfoUpdater)
  virtual void SetLanguage(const String& fileName) = 0;
  // The caller's list receives the result.
  virtual bool TestFile(TStrings* lines, const String& fileName, bool updateOnly) = 0;
  virtual bool TestLine(const String& text, const String& fileName, bool updateOnly) = 0;
};

class TKestrixAssemblyInfo : public TInterfacedObject, public virtual IKestrixTestableAssemblyInfoUpdater {
 public:
  TKestrixAssemblyInfo();
  // Declared here but not defined inline, because FFile points to a type that is incomplete in
  // this header and unique_ptr needs the complete type to delete it.
  ~TKestrixAssemblyInfo() override;

  // The updater keeps its own reference to the callback, so a callback that also stored the
  // updater would form a cycle in which neither is released.
  void SetCallBack(const Ref<IKestrixAssemblyInfoCallBack>& callBack) override { FCallBack = callBack; }
  void AddEntry(const String& name, const String& value, bool isQuoted) override;
  void RemoveEntry(const String& name) override;
  TObject* GetImplementation() override { return this; }
  bool ProcessFile(const String& fileName, bool backupFile, bool readOnly, bool updateOnly) override;
  void SetLanguage(const String& fileName) override;
  bool TestFile(TStrings* lines, const String& fileName, bool updateOnly) override;
  bool TestLine(const String& text, const String& fileName, bool updateOnly) override;

  TKestrixAssemblyInfoLanguage GetLanguage() const { return FLanguage; }
  // Changes the language alone; the file extension, quote character and the other
  // language-dependent strings stay as they were.
  void SetLanguageValue(TKestrixAssemblyInfoLanguage value) { FLanguage = value; }
  const String& GetFileExt() const { return FFileExt; }
  void SetFileExt(const String& value) { FFileExt = value; }
  const String& GetQuoteChar() const { return FQuoteChar; }
  const String& GetAssembly() const { return FAssembly; }
  void SetAssembly(const String& value) { FAssembly = value; }
  const String& GetFirstChar() const { return FFirstChar; }
  const String& GetLastChar() const { return FLastChar; }
  bool GetIsCurrentLineQuoted() const { return FIsCurrentLineQuoted; }
  void SetIsCurrentLineQuoted(bool value) { FIsCurrentLineQuoted = value; }

 private:
  struct TEntry {
    String Name, Value;
    bool Quoted = false;
  };
  bool ProcessLines();
  bool ReadLine(const String& line, String& name, String& value, String& begin, String& end);
  bool ProcessEntry(const String& name, String& value);
  String BuildLine(const String& name, const String& value, const String& begin, const String& end,
                   const String& prefix);
  bool AddNewEntries();
  void CheckInsertLine(Integer index);
  void Insert(const String& line);
  void Message(const String& text);
  Integer FindEntry(const String& name) const;

  std::unique_ptr<TKestrixStringList> FFile;
  String FFileName;
  TKestrixAssemblyInfoLanguage FLanguage = alNil;
  String FFileExt;
  String FQuoteChar;
  String FAssembly;
  String FFirstChar;
  String FLastChar;
  bool FIsCurrentLineQuoted = true;
  bool FIsCurrentLineVerbatim = false;
  // Starts at -1, which is not a valid line index, so it cannot be mistaken for the first line, 0.
  Integer FInsertLine = -1;
  Ref<IRegularExpression> FRegEx;
  Ref<IRegularExpression> FCommentRegEx;
  std::vector<TEntry> FNewEntries;
  String FOpenComment;
  String FCloseComment;
  Ref<IKestrixAssemblyInfoCallBack> FCallBack;
};

Ref<IKestrixAssemblyInfoUpdater> NewAssemblyInfoUpdater();

}  // namespace ZCDotNetFrameWork
