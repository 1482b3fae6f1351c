// The file sets of a run as scripts and user-defined actions reach them: the service each project and project
// proxy owns, the list it hands out, and the script object of one file set.
#pragma once

#include <vector>

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"

namespace Kestrix {

template <class T>
struct IWeakReference;

// One file set as scripts see it.
struct IFileSet : virtual IDispatch {
  KX_INTERFACE_NOGUID(IFileSet)
  // Walks again with the values of the last preparation, unsorted.
  virtual void Refresh() = 0;
  virtual String Get_ExpandedBaseDirectory() = 0;
  virtual String GetFileListEx(Integer quoteType, Integer separatorType) = 0;
  virtual Variant GetTotalSize() = 0;  // a 64-bit integer
  virtual String GetFileList() = 0;
  virtual Integer Get_OutputSeparatorType() = 0;
  virtual void Set_OutputSeparatorType(Integer value) = 0;  // stores the low byte
  virtual Integer Get_OutputQuoteType() = 0;
  virtual void Set_OutputQuoteType(Integer value) = 0;
  virtual String Get_Name() = 0;
  virtual Integer Get_Count() = 0;
  // An empty text for an index out of range.
  virtual String FileName(Integer index) = 0;
};

struct IFileSetList : virtual IDispatch {
  KX_INTERFACE_NOGUID(IFileSetList)
  virtual Integer Get_Count() = 0;
  // The first whose name equals name ignoring case; nil when none.
  virtual Ref<IFileSet> FindFileSetByName(const String& name) = 0;
  // Nil for an index out of range.
  virtual Ref<IFileSet> FileSets(Integer index) = 0;
};

struct IFileSetListPrivate : virtual IInterface {
  KX_INTERFACE_NOGUID(IFileSetListPrivate)
  virtual void Add(const Ref<IFileSet>& fileSet) = 0;
};

struct IFileSetService : virtual IDispatch {
  KX_INTERFACE_NOGUID(IFileSetService)
  // The own list's file sets only.
  virtual Ref<IFileSetList> GetFileSetList() = 0;
  // These look at the own list's file sets, then (for a proxy) the root project's.
  virtual Ref<IFileSet> GetFileSetByName(const String& name) = 0;
  virtual Ref<IFileSet> GetFileSetByIndex(Integer index) = 0;
  virtual Integer GetFileSetIndex(const String& name) = 0;
  // Exclusive use through the project-object service; every file set handed out is given back with
  // ReleaseFileSet by the same thread.
  virtual Ref<IFileSet> AquireFileSetByName(const String& name) = 0;
  virtual Ref<IFileSet> AquireFileSetByIndex(Integer index) = 0;
  virtual void ReleaseFileSet(const Ref<IFileSet>& fileSet) = 0;
};

class TZCFileSetWrapperImpl : public TZCTableDispatchWrapper<TZCFileSetWrapperImpl>, public virtual IFileSet {
 public:
  static const TDispatchTable<TZCFileSetWrapperImpl>& DispatchMembers();
  explicit TZCFileSetWrapperImpl(const Ref<IZCFileSet>& fileSet) : FFileSet(fileSet) {}
  const Ref<IZCFileSet>& FileSet() const { return FFileSet; }

  void Refresh() override;
  String Get_ExpandedBaseDirectory() override;
  String GetFileListEx(Integer quoteType, Integer separatorType) override;
  Variant GetTotalSize() override;
  String GetFileList() override;
  Integer Get_OutputSeparatorType() override;
  void Set_OutputSeparatorType(Integer value) override;
  Integer Get_OutputQuoteType() override;
  void Set_OutputQuoteType(Integer value) override;
  String Get_Name() override;
  Integer Get_Count() override;
  String FileName(Integer index) override;

 private:
  Ref<IZCFileSet> FFileSet;
};

class TZCFileSetListImpl : public TZCTableDispatchWrapper<TZCFileSetListImpl>,
                           public virtual IFileSetList,
                           public virtual IFileSetListPrivate {
 public:
  static const TDispatchTable<TZCFileSetListImpl>& DispatchMembers();
  Integer Get_Count() override { return static_cast<Integer>(FItems.size()); }
  Ref<IFileSet> FindFileSetByName(const String& name) override;
  Ref<IFileSet> FileSets(Integer index) override;
  void Add(const Ref<IFileSet>& fileSet) override { FItems.push_back(fileSet); }

 private:
  std::vector<Ref<IFileSet>> FItems;
};

class TZCFileSetServiceImpl : public TZCTableDispatchWrapper<TZCFileSetServiceImpl>, public virtual IFileSetService {
 public:
  static const TDispatchTable<TZCFileSetServiceImpl>& DispatchMembers();
  // rootProject is nil for a project's own service; projectObjectService is the owner's, held weakly.
  TZCFileSetServiceImpl(const Ref<IZCProjectObjectListPrvIntf>& list, const Ref<IZCProject>& rootProject,
                        const Ref<IProjectObjectService>& projectObjectService);

  Ref<IFileSetList> GetFileSetList() override;
  Ref<IFileSet> GetFileSetByName(const String& name) override;
  Ref<IFileSet> GetFileSetByIndex(Integer index) override;
  Integer GetFileSetIndex(const String& name) override;
  // Nil when there is no such file set or the project-object service is gone. The file set handed out is
  // a script object over the acquired file set; ReleaseFileSet releases the file set behind it.
  Ref<IFileSet> AquireFileSetByName(const String& name) override;
  Ref<IFileSet> AquireFileSetByIndex(Integer index) override;
  void ReleaseFileSet(const Ref<IFileSet>& fileSet) override;

 private:
  // The own list's file sets, then the root project's; a name held by both is listed twice.
  Ref<IZCFileSetList> Candidates();
  Ref<IFileSet> Acquire(const Ref<IZCFileSet>& fileSet);
  Ref<IProjectObjectService> ProjectObjectService();

  Ref<IZCProjectObjectListPrvIntf> FProjObjList;
  Ref<IWeakReference<IProjectObjectService>> FProjectObjSvc;
  Ref<IZCProject> FRootProject;
};

}  // namespace Kestrix
