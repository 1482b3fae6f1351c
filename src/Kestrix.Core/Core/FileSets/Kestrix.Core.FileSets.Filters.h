// File-set filters: the five filter types with their settings, preparation and tests, the stored filter
// list, and the registry that creates filters by type name.
#pragma once

#include <vector>

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"

namespace Kestrix {

class Variant;
struct IRegularExpression;

// The abstract filter: its type name, test, description and preparation are those of IZCFileSetFilter.
class TZCFileSetFilter : public TSerializableObject, public virtual IZCFileSetFilter {
  // The class adds no members and declares none of the filter interface's methods, so it stays
  // abstract; a concrete filter gets its dispatch from TZCFileSetFilterBase and supplies the name,
  // test, description and preparation itself.
  KX_REFLECT(TZCFileSetFilter)
};

class TZCFileSetFilterBase : public TZCFileSetFilter {
  KX_REFLECT(TZCFileSetFilterBase)

 public:
  // Not virtual itself: it forwards to the virtual GetTypeName, so a call through this base still
  // answers with the concrete filter's name, for example "Size".
  String GetFilterTypeName() { return GetTypeName(); }
  Ref<IDispatch> GetDispatch() override;
};

// The setters only store the raw settings and leave FExpandedCompareText and FSearch alone. A text
// or case setting changed after Prepare therefore does not reach those two fields until the filter
// is prepared again.
class TZCFileSetFilterContains : public TZCFileSetFilterBase, public virtual IZCFileSetFilterContains {
  KX_REFLECT(TZCFileSetFilterContains)

 public:
  // Static so that the name can be had without an instance. GetTypeName forwards to it, which
  // keeps the class-level and the instance-level name the same; the other filter types follow the
  // same pair.
  static String TypeName() { return u"Contains"; }
  String GetTypeName() override { return TypeName(); }
  // Directories pass: only files have contents to search.
  bool TestMatch(const TSearchRec& entry, const String& directory) override;
  String GetFilterInfo() override { return u"Select files that contain a particular text string"; }
  bool Prepare(const Ref<IZCActionInternal>& action) override;

  String GetCompareText() override { return FCompareText; }
  void SetCompareText(const String& value) override { FCompareText = value; }
  bool GetCaseSensitive() override { return FCaseSensitive; }
  void SetCaseSensitive(bool value) override { FCaseSensitive = value; }

 private:
  String FCompareText;
  bool FCaseSensitive = false;
  // Kept apart from FCompareText so that GetCompareText still returns the setting as it was
  // entered, not the result of one preparation.
  String FExpandedCompareText;
  String FSearch;  // the expanded text, upper-cased unless the search is case-sensitive
};

// Keeps the same split between entered text and prepared text as the contents filter, and adds a
// compiled expression that is derived state too. None of the setters resets that expression, so
// changed settings need a new Prepare before the next test.
class TZCFileSetFilterPathContains : public TZCFileSetFilterBase, public virtual IZCFileSetFilterPathContains {
  KX_REFLECT(TZCFileSetFilterPathContains)

 public:
  // Constructor and destructor are only declared here because IRegularExpression is just
  // forward-declared in this header; code that creates or releases the FRegEx member belongs where
  // the full type is known.
  TZCFileSetFilterPathContains();
  ~TZCFileSetFilterPathContains() override;
  static String TypeName() { return u"Path Contains"; }
  String GetTypeName() override { return TypeName(); }
  bool TestMatch(const TSearchRec& entry, const String& directory) override;
  String GetFilterInfo() override { return u"Select files where the path contains a particular text string"; }
  bool Prepare(const Ref<IZCActionInternal>& action) override;

  String GetCompareText() override { return FCompareText; }
  void SetCompareText(const String& value) override { FCompareText = value; }
  bool GetCaseSensitive() override { return FCaseSensitive; }
  void SetCaseSensitive(bool value) override { FCaseSensitive = value; }
  bool GetIsRegExp() override { return FIsRegExp; }
  // The spelling differs from GetIsRegExp but repeats the interface. Renaming it here alone would
  // break the override.
  void SetIsRegexp(bool value) override { FIsRegExp = value; }

 private:
  String FCompareText;
  bool FCaseSensitive = false;
  bool FIsRegExp = false;
  String FExpandedCompareText;
  String FSearch;
  // Compiled on the first test after a preparation, with the match limits of the expression layer.
  Ref<IRegularExpression> FRegEx;
};

class TZCFileSetFilterAttribs : public TZCFileSetFilterBase, public virtual IZCFileSetFilterAttribs {
  KX_REFLECT(TZCFileSetFilterAttribs)

 public:
  static String TypeName() { return u"Attributes"; }
  String GetTypeName() override { return TypeName(); }
  bool TestMatch(const TSearchRec& entry, const String& directory) override;
  String GetFilterInfo() override { return u"Select files that match certain attributes"; }
  // The attribute text is used as it stands, so there is nothing to expand; the action is ignored
  // and preparation succeeds even without one.
  bool Prepare(const Ref<IZCActionInternal>&) override { return true; }

  // Returns the text after SetAttribs has arranged it by position, which need not equal the string
  // that was passed in.
  String GetAttribs() override { return FAttribs; }
  // Positions 1 to 4 are read-only, system, hidden and archive; R, S, H and A in either case go to their
  // position as given, every other character is ignored.
  void SetAttribs(const String& value) override;

 private:
  String FAttribs;
};

// The moment can be given as a value or as text. The two are separate fields, and setting one
// neither converts nor clears the other; FExpandedDateTime is a third field that no setter
// touches.
class TZCFileSetFilterDate : public TZCFileSetFilterBase, public virtual IZCFileSetFilterDate {
  KX_REFLECT(TZCFileSetFilterDate)

 public:
  static String TypeName() { return u"Date/Time"; }
  String GetTypeName() override { return TypeName(); }
  bool TestMatch(const TSearchRec& entry, const String& directory) override;
  String GetFilterInfo() override { return u"Select files that match a certain date/time"; }
  bool Prepare(const Ref<IZCActionInternal>& action) override;

  TDateTime GetTheDateTime() override { return FTheDateTime; }
  void SetTheDateTime(TDateTime value) override { FTheDateTime = value; }
  TFilterWhen GetWhen() override { return FWhen; }
  void SetWhen(TFilterWhen value) override { FWhen = value; }
  Cardinal GetGranularity() override { return FGranularity; }
  void SetGranularity(Cardinal value) override { FGranularity = value; }
  String GetTheDateTimeAsStr() override { return FTheDateTimeAsStr; }
  void SetTheDateTimeAsStr(const String& value) override { FTheDateTimeAsStr = value; }
  TFileDateAttrib GetFileDateAttrib() override { return FFileDateAttrib; }
  void SetFileDateAttrib(TFileDateAttrib value) override { FFileDateAttrib = value; }

  // Not part of IZCFileSetFilterDate, so only code that holds the concrete class can read it. It
  // is 0 in a new filter.
  TDateTime ExpandedDateTime() const { return FExpandedDateTime; }

 private:
  TDateTime FExpandedDateTime = 0;
  TDateTime FTheDateTime = 0;
  String FTheDateTimeAsStr;
  TFilterWhen FWhen = TFilterWhen::swBefore;
  Cardinal FGranularity = 0;
  TFileDateAttrib FFileDateAttrib = TFileDateAttrib::daCreated;
};

// The limit is the pair of FSize and FUnits: 3 with fsuMBs means three megabytes, and GetSize
// returns the 3, not a byte count.
class TZCFileSetFilterSize : public TZCFileSetFilterBase, public virtual IZCFileSetFilterSize {
  KX_REFLECT(TZCFileSetFilterSize)

 public:
  static String TypeName() { return u"Size"; }
  String GetTypeName() override { return TypeName(); }
  bool TestMatch(const TSearchRec& entry, const String& directory) override;
  String GetFilterInfo() override { return u"Select files that are of a certain size"; }
  bool Prepare(const Ref<IZCActionInternal>&) override { return true; }

  TSizeCompare GetCompareBy() override { return FCompareBy; }
  Cardinal GetSize() override { return FSize; }
  TFileSizeUnits GetUnits() override { return FUnits; }
  void SetCompareBy(TSizeCompare value) override { FCompareBy = value; }
  void SetSize(Cardinal value) override { FSize = value; }
  void SetUnits(TFileSizeUnits value) override { FUnits = value; }

 private:
  // Counts units, not bytes. A setting of 5 with fsuGBs is already more bytes than a 32-bit
  // Cardinal can hold, so scaling to bytes needs a 64-bit type.
  Cardinal FSize = 0;
  TSizeCompare FCompareBy = TSizeCompare::scLess;
  TFileSizeUnits FUnits = TFileSizeUnits::fsuBytes;
};

// Serves three users: the serializer through the child methods, native code through the interface,
// and scripts through the Variant methods.
class TZCFileSetFilterList : public TSerializableObject, public virtual IZCFileSetFilterList {
  KX_REFLECT(TZCFileSetFilterList)

 public:
  TZCFileSetFilterList() = default;

  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;

  Ref<IZCFileSetFilter> Add(const Ref<IZCFileSetFilter>& filter) override;
  Integer GetCount() override { return static_cast<Integer>(FFilters.size()); }
  void Clear() override { FFilters.clear(); }
  // By its interface this gives nil for a bad index, whereas the pattern list raises an error, so
  // callers must check the result.
  Ref<IZCFileSetFilter> GetFileSetFilter(Integer index) override;
  Ref<IDispatch> GetDispatch() override;

  // Script methods. Out-of-range indexes and unknown type names give the empty optional-parameter value, or
  // do nothing.
  Variant AddFilter(const String& typeName);
  void ScriptClear() { Clear(); }
  void Delete(Integer index);
  Integer IndexOf(const Variant& filter);
  Variant GetFilter(Integer index);

 private:
  // Position in the vector is the index that callers use, so deleting a filter moves the later
  // ones down by one.
  std::vector<Ref<IZCFileSetFilter>> FFilters;
};

// Keeps classes rather than instances, and CreateFilter makes a new filter from the class found
// under the name.
class TZCFileSetFilterRegistry : public TInterfacedObject, public virtual IZCFileSetFilterRegistry {
 public:
  void GetFilterTypes(TStrings* list) override;
  Ref<IZCFileSetFilter> CreateFilter(const String& typeName) override;
  TZCFileSetFilterFrameClass GetFrameClass(const String& typeName) override;
  void RegisterFilter(TClass filterClass) override;
  void RegisterFrame(TClass filterClass, TZCFileSetFilterFrameClass frameClass) override;

 private:
  static String TypeNameOf(TClass filterClass);
  // A vector and not a map, because GetFilterTypes has to list the names in registration order.
  std::vector<std::pair<String, TClass>> FFilters;
  // Kept apart from FFilters, so a filter type can be registered without having an editor frame.
  std::vector<std::pair<String, TClass>> FFrames;
};

}  // namespace Kestrix
