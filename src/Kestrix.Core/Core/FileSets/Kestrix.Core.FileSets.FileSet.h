// The file set: a named selection of files by base directory, include and exclude patterns and filters, the
// directory walk that fills its list, its sorting and text forms; the list of file sets, the design-time
// service and the accessors.
#pragma once

#include <vector>

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"

namespace Kestrix {

class Variant;
class TStringList;

// One listed entry; the file list owns it. A walk without filters lists names only: Time and Size are read
// when the file set first needs them (its total size, a sort by size or date), Pending until then.
class TFileRec : public TObject {
 public:
  Integer Time = 0;         // last-write time, packed local file date
  Int64 Size = 0;
  Int64 OriginalOrder = 0;  // the entry's discovery position
  bool Pending = false;
};

// Splits a pattern item into anchor (a directory below the base, from a leading delimiter), fragment (a
// directory part that may match at any depth, with a delimiter on both sides) and mask. Both "/" and "\"
// separate; the parts come back with "/".
void SplitPattern(StringView pattern, bool addWildcard, String& anchor, String& fragment, String& mask);

class KX_API TZCFileSetObject : public TSerializableObject, public virtual IZCFileSet {
  KX_REFLECT(TZCFileSetObject)

 public:
  TZCFileSetObject();
  ~TZCFileSetObject() override;

  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;

  // The project-object identity: category "FileSetObject" and the name. They never raise.
  HRESULT Get_Category(String& value) override;
  HRESULT Get_Name(String& value) override;
  HRESULT Set_Name(const String& value) override;
  // Empties the list; the total size stays until the next refresh.
  HRESULT Reset() override;

  TObject* GetObject() override { return this; }
  String GetPropertyAsString(const String& name, bool raise) override;
  bool HasProperty(const String& name) override;
  // Prepares for the action (texts as they stand without one), walks and sorts. A failed preparation
  // raises "Failed to prepare FileSet.".
  void RefreshFileSet(const Ref<IZCActionInternal>& action) override;
  // Walks again with the values of the last preparation, unsorted.
  void Refresh() override;
  TStringList* GetFileList() override { return FFileList; }
  Ref<IZCFileSetPatternList> GetPatternList() override { return FPatternList; }
  void SetPatternList(const Ref<IZCFileSetPatternList>& value) override { FPatternList = value; }
  Ref<IZCFileSetPatternList> GetExcludePatternList() override { return FExcludePatternList; }
  void SetExcludePatternList(const Ref<IZCFileSetPatternList>& value) override { FExcludePatternList = value; }
  Ref<IZCFileSetFilterList> GetFilterList() override { return FFilterList; }
  void SetFilterList(const Ref<IZCFileSetFilterList>& value) override { FFilterList = value; }
  String GetBaseDirectory() override { return FBaseDirectory; }
  void SetBaseDirectory(const String& value) override { FBaseDirectory = value; }
  String GetExpandedBaseDirectory() override { return FExpandedBaseDirectory; }
  TFileSetQuoteType GetOutputQuoting() override { return FOutputQuoting; }
  TFileSetSepType GetOutputSeparator() override { return FOutputSeparator; }
  void SetOutputQuoting(TFileSetQuoteType value) override { FOutputQuoting = value; }
  void SetOutputSeparator(TFileSetSepType value) override { FOutputSeparator = value; }
  String GetFileListAsString() override;
  String GetFileListAsString(TFileSetQuoteType quote) override;
  String GetFileListAsString(TFileSetSepType separator) override;
  String GetFileListAsString(TFileSetQuoteType quote, TFileSetSepType separator) override;
  String GetFileListAsString(TFileSetQuoteType quote, const String& separator) override;
  String GetFileListAsString(const String& separator) override;
  Int64 GetTotalSize() override;
  bool GetRecurseHiddenSystem() override { return FRecurseHiddenSystem; }
  void SetRecurseHiddenSystem(bool value) override { FRecurseHiddenSystem = value; }
  Integer GetCount() override;
  String GetFileName(Integer index) override;
  bool GetSortAscending() override { return FSortAscending; }
  TFileSetSorting GetSortBy() override { return FSortBy; }
  void SetSortAscending(bool value) override { FSortAscending = value; }
  void SetSortBy(TFileSetSorting value) override { FSortBy = value; }

  // The entry at index; the string list's index error out of range. Scripts call it "File".
  String GetFile(Integer index);
  // The file set as scripts see it, from the scripting service; it does not own the file set.
  Ref<IDispatch> GetAsIDispatch();
  Variant GetIncludePatterns();
  Variant GetExcludePatterns();
  Variant GetFilters();

  String GetName() const { return FName; }
  void SetName(const String& value) { FName = value; }
  void SortFileSet();

 private:
  class TWalk;
  bool Prepare(const Ref<IZCActionInternal>& action);
  bool IsStopRequested();
  void ClearFileList();
  void ReadPendingSizes();

  String FName;
  String FBaseDirectory;
  TStringList* FFileList = nullptr;
  Ref<IZCFileSetPatternList> FPatternList;
  Ref<IZCFileSetPatternList> FExcludePatternList;
  Ref<IZCFileSetFilterList> FFilterList;
  TFileSetQuoteType FOutputQuoting = TFileSetQuoteType::qtDouble;
  TFileSetSepType FOutputSeparator = TFileSetSepType::spComma;
  String FExpandedBaseDirectory;
  bool FRecurseHiddenSystem = false;
  Int64 FTotalSize = 0;  // without the entries still Pending
  bool FSizesPending = false;
  bool FSortAscending = false;
  TFileSetSorting FSortBy = TFileSetSorting::fsNone;
  Ref<IZCActionInternal> FCurrentAction;
};

class TZCFileSetList : public TInterfacedObject, public virtual IZCFileSetList, public virtual IZCFileSetListPrivate {
 public:
  Integer GetCount() override { return static_cast<Integer>(FItems.size()); }
  Ref<IZCFileSet> GetFileSet(Integer index) override;
  Ref<IZCFileSet> GetFileSetByName(const String& name) override;
  void Add(const Ref<IZCFileSet>& fileSet) override { FItems.push_back(fileSet); }

 private:
  std::vector<Ref<IZCFileSet>> FItems;
};

class TZCFileSetDesignServices : public TInterfacedObject, public virtual IZCFileSetDesignServices {
 public:
  Ref<IZCFileSetList> GetFileSetList() override;
};

class TCoreFileSets {
 public:
  static Ref<IZCFileSetDesignServices> DesignService();
  static Ref<IZCFileSetFilterRegistry> FilterRegistry();
};

class TFileSetCodeCompletion {
 public:
  static bool IsFileSetClass(TClass cls);
  static bool ShowInCodeCompletion(const String& propertyName);
};

}  // namespace Kestrix
