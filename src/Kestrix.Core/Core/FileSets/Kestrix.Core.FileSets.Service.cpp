#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"

#include "Core/Kestrix.Core.IoC.h"

namespace Kestrix {

namespace {

// The file sets of a project-object list, in list order.
void AddFileSets(const Ref<IZCProjectObjectListPrvIntf>& list, IZCFileSetListPrivate* out) {
  Ref<IProjectObjectList> objects = Supports<IProjectObjectList>(list);
  if (!objects) return;
  const Integer n = objects->Get_Count();
  for (Integer i = 0; i < n; ++i) {
    Ref<IProjectObject> obj = objects->ProjectObjects(i);
    if (!AnsiSameText(ProjectObjectCategory(obj.get()), cFileSetObjectCategory)) continue;
    if (Ref<IZCFileSet> fs = Supports<IZCFileSet>(obj)) out->Add(fs);
  }
}

Ref<IFileSet> Wrap(const Ref<IZCFileSet>& fileSet) {
  if (!fileSet) return nullptr;
  return Ref<IFileSet>(New<TZCFileSetWrapperImpl>(fileSet));
}

}  // namespace

// ---- One file set -------------------------------------------------------------------------------------------

void TZCFileSetWrapperImpl::Refresh() { FFileSet->Refresh(); }
String TZCFileSetWrapperImpl::Get_ExpandedBaseDirectory() { return FFileSet->GetExpandedBaseDirectory(); }

String TZCFileSetWrapperImpl::GetFileListEx(Integer quoteType, Integer separatorType) {
  return FFileSet->GetFileListAsString(static_cast<TFileSetQuoteType>(static_cast<Byte>(quoteType)),
                                       static_cast<TFileSetSepType>(static_cast<Byte>(separatorType)));
}

Variant TZCFileSetWrapperImpl::GetTotalSize() { return Variant(FFileSet->GetTotalSize()); }
String TZCFileSetWrapperImpl::GetFileList() { return FFileSet->GetFileListAsString(); }

Integer TZCFileSetWrapperImpl::Get_OutputSeparatorType() { return static_cast<Integer>(FFileSet->GetOutputSeparator()); }
void TZCFileSetWrapperImpl::Set_OutputSeparatorType(Integer value) {
  FFileSet->SetOutputSeparator(static_cast<TFileSetSepType>(static_cast<Byte>(value)));
}
Integer TZCFileSetWrapperImpl::Get_OutputQuoteType() { return static_cast<Integer>(FFileSet->GetOutputQuoting()); }
void TZCFileSetWrapperImpl::Set_OutputQuoteType(Integer value) {
  FFileSet->SetOutputQuoting(static_cast<TFileSetQuoteType>(static_cast<Byte>(value)));
}

String TZCFileSetWrapperImpl::Get_Name() { return ProjectObjectName(FFileSet.get()); }
Integer TZCFileSetWrapperImpl::Get_Count() { return FFileSet->GetCount(); }
String TZCFileSetWrapperImpl::FileName(Integer index) { return FFileSet->GetFileName(index); }

DISPID TZCFileSetWrapperImpl::GetIDOfName(const String& name) {
  return FindDispatchName(name, {{u"Refresh", 201},
                                 {u"ExpandedBaseDirectory", 202},
                                 {u"GetFileListEx", 203},
                                 {u"GetTotalSize", 204},
                                 {u"GetFileList", 205},
                                 {u"OutputSeparatorType", 206},
                                 {u"OutputQuoteType", 207},
                                 {u"Name", 208},
                                 {u"Count", 209},
                                 {u"FileName", 210},
                                 {u"IsEmpty", 211}});
}

bool TZCFileSetWrapperImpl::InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params) {
  switch (dispID) {
    case 201:
      Refresh();
      result = Variant();
      return true;
    case 202:
      result = Variant(Get_ExpandedBaseDirectory());
      return true;
    case 203:
      if (params.size() < 2) return false;
      result = Variant(GetFileListEx(params[0].AsInteger(), params[1].AsInteger()));
      return true;
    case 204:
      result = GetTotalSize();
      return true;
    case 205:
      result = Variant(GetFileList());
      return true;
    case 206:
      result = Variant(Get_OutputSeparatorType());
      return true;
    case 207:
      result = Variant(Get_OutputQuoteType());
      return true;
    case 208:
      result = Variant(Get_Name());
      return true;
    case 209:
      result = Variant(Get_Count());
      return true;
    case 210:
      if (params.empty()) return false;
      result = Variant(FileName(params[0].AsInteger()));
      return true;
    case 211:
      result = Variant(Get_Count() == 0);
      return true;
    default:
      return false;
  }
}

bool TZCFileSetWrapperImpl::InvokePropertyPut(DISPID dispID, const Variant& value, std::span<const Variant>) {
  if (dispID == 206) {
    Set_OutputSeparatorType(value.AsInteger());
    return true;
  }
  if (dispID == 207) {
    Set_OutputQuoteType(value.AsInteger());
    return true;
  }
  return false;
}

// ---- The list handed out ------------------------------------------------------------------------------------

Ref<IFileSet> TZCFileSetListImpl::FindFileSetByName(const String& name) {
  for (const auto& fs : FItems)
    if (AnsiSameText(fs->Get_Name(), name)) return fs;
  return nullptr;
}

Ref<IFileSet> TZCFileSetListImpl::FileSets(Integer index) {
  if (index < 0 || index >= Get_Count()) return nullptr;
  return FItems[static_cast<size_t>(index)];
}

DISPID TZCFileSetListImpl::GetIDOfName(const String& name) {
  return FindDispatchName(name, {{u"Count", 201}, {u"FindFileSetByName", 202}, {u"FileSets", 203}});
}

bool TZCFileSetListImpl::InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params) {
  switch (dispID) {
    case 201:
      result = Variant(Get_Count());
      return true;
    case 202:
      if (params.empty()) return false;
      result = Variant::FromDispatch(FindFileSetByName(VarToStr(params[0])));
      return true;
    case 203:
      if (params.empty()) return false;
      result = Variant::FromDispatch(FileSets(params[0].AsInteger()));
      return true;
    default:
      return false;
  }
}

// ---- The service --------------------------------------------------------------------------------------------

TZCFileSetServiceImpl::TZCFileSetServiceImpl(const Ref<IZCProjectObjectListPrvIntf>& list,
                                             const Ref<IZCProject>& rootProject,
                                             const Ref<IProjectObjectService>& projectObjectService)
    : FProjObjList(list), FRootProject(rootProject) {
  if (projectObjectService) FProjectObjSvc = MakeWeak<IProjectObjectService>(projectObjectService);
}

Ref<IProjectObjectService> TZCFileSetServiceImpl::ProjectObjectService() {
  return FProjectObjSvc ? FProjectObjSvc->Data() : nullptr;
}

Ref<IZCFileSetList> TZCFileSetServiceImpl::Candidates() {
  Ref<IZCFileSetList> result = TCoreIoC::Resolve<IZCFileSetList>();
  Ref<IZCFileSetListPrivate> target = Supports<IZCFileSetListPrivate>(result);
  AddFileSets(FProjObjList, target.get());
  if (FRootProject)
    if (Ref<IGetProjectObjListPriv> root = Supports<IGetProjectObjListPriv>(FRootProject))
      AddFileSets(root->GetProjObjListPriv(), target.get());
  return result;
}

Ref<IFileSetList> TZCFileSetServiceImpl::GetFileSetList() {
  Ref<TZCFileSetListImpl> list = Make<TZCFileSetListImpl>();
  Ref<IZCFileSetList> own = TCoreIoC::Resolve<IZCFileSetList>();
  AddFileSets(FProjObjList, Supports<IZCFileSetListPrivate>(own).get());
  for (Integer i = 0; i < own->GetCount(); ++i) list->Add(Wrap(own->GetFileSet(i)));
  return list;
}

Ref<IFileSet> TZCFileSetServiceImpl::GetFileSetByName(const String& name) {
  return Wrap(Candidates()->GetFileSetByName(name));
}

Ref<IFileSet> TZCFileSetServiceImpl::GetFileSetByIndex(Integer index) {
  Ref<IZCFileSetList> c = Candidates();
  if (index < 0 || index >= c->GetCount()) return nullptr;
  return Wrap(c->GetFileSet(index));
}

Integer TZCFileSetServiceImpl::GetFileSetIndex(const String& name) {
  Ref<IZCFileSetList> c = Candidates();
  for (Integer i = 0; i < c->GetCount(); ++i)
    if (AnsiSameText(ProjectObjectName(c->GetFileSet(i).get()), name)) return i;
  return -1;
}

Ref<IFileSet> TZCFileSetServiceImpl::Acquire(const Ref<IZCFileSet>& fileSet) {
  if (!fileSet) return nullptr;
  Ref<IProjectObjectService> svc = ProjectObjectService();
  if (!svc) return nullptr;
  Ref<IProjectObject> acquired = svc->AquireProjectObject(ProjectObjectName(fileSet.get()), cFileSetObjectCategory);
  if (!acquired) return nullptr;
  try {
    Ref<IZCFileSet> held = Supports<IZCFileSet>(acquired);
    if (!held) {
      svc->ReleaseObject(acquired);
      return nullptr;
    }
    return Wrap(held);
  } catch (...) {
    svc->ReleaseObject(acquired);
    throw;
  }
}

Ref<IFileSet> TZCFileSetServiceImpl::AquireFileSetByName(const String& name) {
  return Acquire(Candidates()->GetFileSetByName(name));
}

Ref<IFileSet> TZCFileSetServiceImpl::AquireFileSetByIndex(Integer index) {
  Ref<IZCFileSetList> c = Candidates();
  if (index < 0 || index >= c->GetCount()) return nullptr;
  return Acquire(c->GetFileSet(index));
}

void TZCFileSetServiceImpl::ReleaseFileSet(const Ref<IFileSet>& fileSet) {
  Ref<IProjectObjectService> svc = ProjectObjectService();
  if (!svc || !fileSet) return;
  // Our script object stands for the file set it holds; that is what was acquired.
  Ref<IProjectObject> object;
  if (auto* wrapper = dynamic_cast<TZCFileSetWrapperImpl*>(fileSet.get()))
    object = Supports<IProjectObject>(wrapper->FileSet());
  else
    object = Supports<IProjectObject>(fileSet);
  if (object) svc->ReleaseObject(object);
}

DISPID TZCFileSetServiceImpl::GetIDOfName(const String& name) {
  return FindDispatchName(name, {{u"GetFileSetList", 200},
                                 {u"GetFileSetByName", 201},
                                 {u"GetFileSetByIndex", 202},
                                 {u"GetFileSetIndex", 203}});
}

bool TZCFileSetServiceImpl::InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params) {
  switch (dispID) {
    case 200:
      result = Variant::FromDispatch(GetFileSetList());
      return true;
    case 201:
      if (params.empty()) return false;
      result = Variant::FromDispatch(GetFileSetByName(VarToStr(params[0])));
      return true;
    case 202:
      if (params.empty()) return false;
      result = Variant::FromDispatch(GetFileSetByIndex(params[0].AsInteger()));
      return true;
    case 203:
      if (params.empty()) return false;
      result = Variant(GetFileSetIndex(VarToStr(params[0])));
      return true;
    default:
      return false;
  }
}

}  // namespace Kestrix
