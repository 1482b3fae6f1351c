// The interfaces of file sets, their pattern lists and filters, and the types their settings use.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

class TStrings;
class TStringList;
struct TSearchRec;

KX_ENUM(TFileSetSepType, Byte, spCRLF, spCR, spLF, spComma, spSpace, spTab, spColon, spSemiColon, spOther, spNone)
KX_ENUM(TFileSetQuoteType, Byte, qtDouble, qtSingle, qtNone)
KX_ENUM(TFileSetSorting, Byte, fsNone, fsNameNatural, fsNameASCII, fsSize, fsDate)

KX_ENUM(TFilterWhen, Byte, swBefore, swAfter, swEqual)
KX_ENUM(TFileDateAttrib, Byte, daCreated, daModified, daAccessed)
KX_ENUM(TSizeCompare, Byte, scLess, scMore, scEqual)
KX_ENUM(TFileSizeUnits, Byte, fsuBytes, fsuKBs, fsuMBs, fsuGBs)

// ---- Patterns -----------------------------------------------------------------------------------------------

struct IZCFileSetPattern : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCFileSetPattern)
  virtual bool GetRecurse() = 0;
  virtual void SetRecurse(bool value) = 0;
  virtual String GetItem() = 0;
  virtual void SetItem(const String& value) = 0;
  virtual String GetComment() = 0;
  virtual void SetComment(const String& value) = 0;
  virtual String GetExpandedItem() = 0;
  // The pattern as scripts see it, from the scripting service; it does not own the pattern.
  virtual Ref<IDispatch> GetDispatch() = 0;
  // Expands Item for the action (as it stands without one); false when it expands to nothing or fails.
  virtual bool Prepare(const Ref<IZCActionInternal>& action, bool include) = 0;
  virtual bool GetDirectoriesOnly() = 0;
  virtual void SetDirectoriesOnly(bool value) = 0;
  virtual TIncludedAttributes GetIncludedAttributes() = 0;
  virtual void SetIncludedAttributes(TIncludedAttributes value) = 0;
};

struct IZCFileSetPatternList : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCFileSetPatternList)
  virtual Integer GetCount() = 0;
  // EListError for an index out of range.
  virtual Ref<IZCFileSetPattern> GetFileSetPattern(Integer index) = 0;
  virtual void Clear() = 0;
  // A new pattern with the default settings, appended.
  virtual Ref<IZCFileSetPattern> AddFileSetPattern() = 0;
  virtual String GetName() = 0;
  virtual void SetName(const String& value) = 0;
  virtual Ref<IDispatch> GetDispatch() = 0;
};

// ---- Filters ------------------------------------------------------------------------------------------------

struct IZCFileSetFilter : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCFileSetFilter)
  // directory is the entry's folder with a trailing delimiter.
  virtual bool TestMatch(const TSearchRec& entry, const String& directory) = 0;
  virtual String GetTypeName() = 0;
  virtual String GetFilterInfo() = 0;
  virtual bool Prepare(const Ref<IZCActionInternal>& action) = 0;
  virtual Ref<IDispatch> GetDispatch() = 0;
};

struct IZCFileSetFilterContains : virtual IZCFileSetFilter {
  KX_INTERFACE_NOGUID(IZCFileSetFilterContains)
  virtual String GetCompareText() = 0;
  virtual void SetCompareText(const String& value) = 0;
  virtual bool GetCaseSensitive() = 0;
  virtual void SetCaseSensitive(bool value) = 0;
};

struct IZCFileSetFilterPathContains : virtual IZCFileSetFilter {
  KX_INTERFACE_NOGUID(IZCFileSetFilterPathContains)
  virtual String GetCompareText() = 0;
  virtual void SetCompareText(const String& value) = 0;
  virtual bool GetCaseSensitive() = 0;
  virtual void SetCaseSensitive(bool value) = 0;
  virtual bool GetIsRegExp() = 0;
  virtual void SetIsRegexp(bool value) = 0;
};

struct IZCFileSetFilterAttribs : virtual IZCFileSetFilter {
  KX_INTERFACE_NOGUID(IZCFileSetFilterAttribs)
  virtual String GetAttribs() = 0;
  virtual void SetAttribs(const String& value) = 0;
};

struct IZCFileSetFilterDate : virtual IZCFileSetFilter {
  KX_INTERFACE_NOGUID(IZCFileSetFilterDate)
  virtual TDateTime GetTheDateTime() = 0;
  virtual void SetTheDateTime(TDateTime value) = 0;
  virtual TFilterWhen GetWhen() = 0;
  virtual void SetWhen(TFilterWhen value) = 0;
  virtual Cardinal GetGranularity() = 0;
  virtual void SetGranularity(Cardinal value) = 0;
  virtual String GetTheDateTimeAsStr() = 0;
  virtual void SetTheDateTimeAsStr(const String& value) = 0;
  virtual TFileDateAttrib GetFileDateAttrib() = 0;
  virtual void SetFileDateAttrib(TFileDateAttrib value) = 0;
};

struct IZCFileSetFilterSize : virtual IZCFileSetFilter {
  KX_INTERFACE_NOGUID(IZCFileSetFilterSize)
  virtual TSizeCompare GetCompareBy() = 0;
  virtual Cardinal GetSize() = 0;
  virtual TFileSizeUnits GetUnits() = 0;
  virtual void SetCompareBy(TSizeCompare value) = 0;
  virtual void SetSize(Cardinal value) = 0;
  virtual void SetUnits(TFileSizeUnits value) = 0;
};

struct IZCFileSetFilterList : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCFileSetFilterList)
  // Appends the filter and returns it.
  virtual Ref<IZCFileSetFilter> Add(const Ref<IZCFileSetFilter>& filter) = 0;
  virtual Integer GetCount() = 0;
  virtual void Clear() = 0;
  // Nil for an index out of range.
  virtual Ref<IZCFileSetFilter> GetFileSetFilter(Integer index) = 0;
  virtual Ref<IDispatch> GetDispatch() = 0;
};

// A filter type's editor frame; its operations belong to the editor forms that supply frames.
struct IZCFileSetFilterFrame : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCFileSetFilterFrame)
};

using TZCFileSetFilterFrameClass = TClass;

struct IZCFileSetFilterRegistry : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCFileSetFilterRegistry)
  // The list becomes the registered type names, in registration order.
  virtual void GetFilterTypes(TStrings* list) = 0;
  // A new filter of the class registered under that name (case ignored), nil when there is none.
  virtual Ref<IZCFileSetFilter> CreateFilter(const String& typeName) = 0;
  virtual TZCFileSetFilterFrameClass GetFrameClass(const String& typeName) = 0;
  // The first registration of a type name wins.
  virtual void RegisterFilter(TClass filterClass) = 0;
  virtual void RegisterFrame(TClass filterClass, TZCFileSetFilterFrameClass frameClass) = 0;
};

// ---- File sets ----------------------------------------------------------------------------------------------

// A file set is a run-time project object of category "FileSetObject".
struct IZCFileSet : virtual IProjectObject {
  KX_INTERFACE_NOGUID(IZCFileSet)
  virtual TObject* GetObject() = 0;
  // Raises "Object does not have a property named : <name>" when asked to and there is no such property.
  virtual String GetPropertyAsString(const String& name, bool raise) = 0;
  virtual bool HasProperty(const String& name) = 0;
  virtual void RefreshFileSet(const Ref<IZCActionInternal>& action) = 0;
  virtual void Refresh() = 0;
  virtual TStringList* GetFileList() = 0;
  virtual Ref<IZCFileSetPatternList> GetPatternList() = 0;
  virtual void SetPatternList(const Ref<IZCFileSetPatternList>& value) = 0;
  virtual Ref<IZCFileSetPatternList> GetExcludePatternList() = 0;
  virtual void SetExcludePatternList(const Ref<IZCFileSetPatternList>& value) = 0;
  virtual Ref<IZCFileSetFilterList> GetFilterList() = 0;
  virtual void SetFilterList(const Ref<IZCFileSetFilterList>& value) = 0;
  virtual String GetBaseDirectory() = 0;
  virtual void SetBaseDirectory(const String& value) = 0;
  virtual String GetExpandedBaseDirectory() = 0;
  virtual TFileSetQuoteType GetOutputQuoting() = 0;
  virtual TFileSetSepType GetOutputSeparator() = 0;
  virtual void SetOutputQuoting(TFileSetQuoteType value) = 0;
  virtual void SetOutputSeparator(TFileSetSepType value) = 0;
  virtual String GetFileListAsString() = 0;
  virtual String GetFileListAsString(TFileSetQuoteType quote) = 0;
  virtual String GetFileListAsString(TFileSetSepType separator) = 0;
  virtual String GetFileListAsString(TFileSetQuoteType quote, TFileSetSepType separator) = 0;
  virtual String GetFileListAsString(TFileSetQuoteType quote, const String& separator) = 0;
  virtual String GetFileListAsString(const String& separator) = 0;
  virtual Int64 GetTotalSize() = 0;
  virtual bool GetRecurseHiddenSystem() = 0;
  virtual void SetRecurseHiddenSystem(bool value) = 0;
  virtual Integer GetCount() = 0;
  // An empty text for an index out of range.
  virtual String GetFileName(Integer index) = 0;
  virtual bool GetSortAscending() = 0;
  virtual TFileSetSorting GetSortBy() = 0;
  virtual void SetSortAscending(bool value) = 0;
  virtual void SetSortBy(TFileSetSorting value) = 0;
};

struct IZCFileSetList : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCFileSetList)
  virtual Integer GetCount() = 0;
  // EListError for an index out of range.
  virtual Ref<IZCFileSet> GetFileSet(Integer index) = 0;
  // The first file set of that name (case ignored), nil when there is none.
  virtual Ref<IZCFileSet> GetFileSetByName(const String& name) = 0;
};

// The engine-side look-up of a project's file sets, offered by the project and by its proxy.
struct IZCFileSetService : virtual IInterface {
  KX_INTERFACE(IZCFileSetService, "{645FD313-9BAB-4B0E-836A-9C0D67631314}")
  // A new list of the project's file sets, in project-object order.
  virtual Ref<IZCFileSetList> GetFileSetList() = 0;
  // Nil when there is none of that name.
  virtual Ref<IZCFileSet> GetFileSetByName(const String& name) = 0;
  // Positions count in the whole project-object list; -1 when there is none of that name.
  virtual Integer GetFileSetIndex(const String& name) = 0;
  virtual Ref<IZCFileSet> GetFileSetByIndex(Integer index) = 0;
};

struct IZCFileSetListPrivate : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCFileSetListPrivate)
  virtual void Add(const Ref<IZCFileSet>& fileSet) = 0;
};

struct IZCFileSetDesignServices : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCFileSetDesignServices)
  virtual Ref<IZCFileSetList> GetFileSetList() = 0;
};

}  // namespace Kestrix
