// The stored include and exclude patterns of a file set and their lists.
#pragma once

#include <vector>

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"

namespace Kestrix {

class Variant;

class TZCFileSetPattern : public TSerializableObject, public virtual IZCFileSetPattern {
  KX_REFLECT(TZCFileSetPattern)

 public:
  TZCFileSetPattern() = default;

  bool GetRecurse() override { return FRecurse; }
  void SetRecurse(bool value) override { FRecurse = value; }
  String GetItem() override { return FItem; }
  void SetItem(const String& value) override { FItem = value; }
  String GetComment() override { return FComment; }
  void SetComment(const String& value) override { FComment = value; }
  String GetExpandedItem() override { return FExpandedItem; }
  bool Prepare(const Ref<IZCActionInternal>& action, bool include) override;
  bool GetDirectoriesOnly() override { return FIncludedAttributes == TIncludedAttributes::DirectoriesOnly; }
  void SetDirectoriesOnly(bool value) override;
  TIncludedAttributes GetIncludedAttributes() override { return FIncludedAttributes; }
  void SetIncludedAttributes(TIncludedAttributes value) override { FIncludedAttributes = value; }

  Ref<IDispatch> GetDispatch() override;

 private:
  bool FRecurse = false;
  String FComment;
  String FItem;
  String FExpandedItem;
  TIncludedAttributes FIncludedAttributes = TIncludedAttributes::FilesAndDirectories;
};

class TZCFileSetPatternList : public TSerializableObject, public virtual IZCFileSetPatternList {
  KX_REFLECT(TZCFileSetPatternList)

 public:
  TZCFileSetPatternList() = default;

  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;

  Integer GetCount() override { return static_cast<Integer>(FPatterns.size()); }
  Ref<IZCFileSetPattern> GetFileSetPattern(Integer index) override;
  void Clear() override { FPatterns.clear(); }
  Ref<IZCFileSetPattern> AddFileSetPattern() override;
  String GetName() override { return FName; }
  void SetName(const String& value) override { FName = value; }

  Ref<IDispatch> GetDispatch() override;

  // Script methods. Out-of-range indexes give the empty optional-parameter value, or do nothing.
  Variant AddPattern();
  void ScriptClear() { Clear(); }
  void Delete(Integer index);
  Integer IndexOf(const Variant& pattern);
  Variant GetPattern(Integer index);

 private:
  String FName;
  std::vector<Ref<IZCFileSetPattern>> FPatterns;
};

// The value a script gets for a missing optional parameter.
Variant EmptyParamValue();
// A native object as scripts see it, from the scripting service (not owning it), and back.
Ref<IDispatch> ScriptDispatchOf(TObject* object);
TObject* ScriptObjectOf(const Variant& value);

}  // namespace Kestrix
