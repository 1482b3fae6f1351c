/*
 * Gives scripts and native callers access to a project's file sets. The service picks the file
 * sets out of the project-object lists and hands each one out in a wrapper that forwards to the
 * engine's object. Look-ups by name or index search the project's own list and then the root
 * project's, while GetFileSetList covers the own list alone. The acquire calls also claim the
 * object from the project-object service, and each successful one should be paired with
 * ReleaseFileSet. Dispatch tables map script names and numbers to these methods.
 */
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"

#include "Core/Kestrix.Core.IoC.h"

namespace Kestrix {

namespace {

// The file sets of a project-object list, in list order.
void AddFileSets(const Ref<IZCProjectObjectListPrvIntf>& list, IZCFileSetListPrivate* out) {
  Ref<IProjectObjectList> objects = Supports<IProjectObjectList>(list);
  // A list without the public list interface contributes no file sets and raises no error.
  if (!objects) return;
  const Integer n = objects->Get_Count();
  for (Integer i = 0; i < n; ++i) {
    Ref<IProjectObject> obj = objects->ProjectObjects(i);
    // Both tests must pass: the category, with case ignored, and then the file-set interface. An
    // object with the right category but no such interface is skipped.
    if (!AnsiSameText(ProjectObjectCategory(obj.get()), cFileSetObjectCategory)) continue;
    if (Ref<IZCFileSet> fs = Supports<IZCFileSet>(obj)) out->Add(fs);
  }
}

Ref<IFileSet> Wrap(const Ref<IZCFileSet>& fileSet) {
  // Keeps a failed look-up null. The wrapper's methods use FFileSet without a check, so a wrapper
  // must not be built around null.
  if (!fileSet) return nullptr;
  return Ref<IFileSet>(New<TZCFileSetWrapperImpl>(fileSet));
}

}  // namespace

// ---- One file set -------------------------------------------------------------------------------------------

void TZCFileSetWrapperImpl::Refresh() { FFileSet->Refresh(); }
String TZCFileSetWrapperImpl::Get_ExpandedBaseDirectory() { return FFileSet->GetExpandedBaseDirectory(); }

String TZCFileSetWrapperImpl::GetFileListEx(Integer quoteType, Integer separatorType) {
  // Scripts pass plain numbers that follow the order of the enum members, counted from 0: quote
  // type 1 with separator type 3 is qtSingle with spComma. The inner cast keeps only the low byte,
  // so 256 is taken as 0.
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

const TDispatchTable<TZCFileSetWrapperImpl>& TZCFileSetWrapperImpl::DispatchMembers() {
  using S = TZCFileSetWrapperImpl;
  using A = std::span<Variant>;
  using I = std::span<const Variant>;
  // Built once, on the first call, and shared by all wrappers. The number after the member kind is
  // the argument count and has to cover each index the handler reads, as with 2 for a[0] and a[1].
  // An entry with a second handler can also be assigned to; the numeric ids must stay unique
  // within the table.
  static const TDispatchTable<S> table{
      {u"Refresh", 201, dkMethod, 0, [](S& s, A) { s.Refresh(); return Variant(); }},
      {u"ExpandedBaseDirectory", 202, dkProperty, 0, [](S& s, A) { return Variant(s.Get_ExpandedBaseDirectory()); }},
      {u"GetFileListEx", 203, dkMethod, 2,
       [](S& s, A a) { return Variant(s.GetFileListEx(a[0].AsInteger(), a[1].AsInteger())); }},
      {u"GetTotalSize", 204, dkMethod, 0, [](S& s, A) { return s.GetTotalSize(); }},
      {u"GetFileList", 205, dkMethod, 0, [](S& s, A) { return Variant(s.GetFileList()); }},
      {u"OutputSeparatorType", 206, dkProperty, 0, [](S& s, A) { return Variant(s.Get_OutputSeparatorType()); },
       [](S& s, const Variant& v, I) { s.Set_OutputSeparatorType(v.AsInteger()); }},
      {u"OutputQuoteType", 207, dkProperty, 0, [](S& s, A) { return Variant(s.Get_OutputQuoteType()); },
       [](S& s, const Variant& v, I) { s.Set_OutputQuoteType(v.AsInteger()); }},
      {u"Name", 208, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Name()); }},
      {u"Count", 209, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Count()); }},
      {u"FileName", 210, dkProperty, 1, [](S& s, A a) { return Variant(s.FileName(a[0].AsInteger())); }},
      {u"IsEmpty", 211, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Count() == 0); }},
  };
  return table;
}

// ---- The list handed out ------------------------------------------------------------------------------------

Ref<IFileSet> TZCFileSetListImpl::FindFileSetByName(const String& name) {
  // With duplicate names the first in list order wins; case is ignored.
  for (const auto& fs : FItems)
    if (AnsiSameText(fs->Get_Name(), name)) return fs;
  return nullptr;
}

Ref<IFileSet> TZCFileSetListImpl::FileSets(Integer index) {
  // A bad index gives null here instead of the error raised by the engine's own list.
  if (index < 0 || index >= Get_Count()) return nullptr;
  return FItems[static_cast<size_t>(index)];
}

const TDispatchTable<TZCFileSetListImpl>& TZCFileSetListImpl::DispatchMembers() {
  using S = TZCFileSetListImpl;
  using A = std::span<Variant>;
  static const TDispatchTable<S> table{
      {u"Count", 201, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Count()); }},
      {u"FindFileSetByName", 202, dkMethod, 1,
       [](S& s, A a) { return Variant::FromDispatch(s.FindFileSetByName(VarToStr(a[0]))); }},
      {u"FileSets", 203, dkProperty, 1, [](S& s, A a) { return Variant::FromDispatch(s.FileSets(a[0].AsInteger())); }},
  };
  return table;
}

// ---- The service --------------------------------------------------------------------------------------------

TZCFileSetServiceImpl::TZCFileSetServiceImpl(const Ref<IZCProjectObjectListPrvIntf>& list,
                                             const Ref<IZCProject>& rootProject,
                                             const Ref<IProjectObjectService>& projectObjectService)
    : FProjObjList(list), FRootProject(rootProject) {
  // Held weakly, so this object does not keep the project-object service alive.
  if (projectObjectService) FProjectObjSvc = MakeWeak<IProjectObjectService>(projectObjectService);
}

Ref<IProjectObjectService> TZCFileSetServiceImpl::ProjectObjectService() {
  // The result can be null, either because no service was given or because it is gone by now, so
  // callers check it on each use.
  return FProjectObjSvc ? FProjectObjSvc->Data() : nullptr;
}

// Builds a new list on each call. Own file sets come first, so one of them hides a root file set
// of the same name, and the order fixes the indexes: with two own and three root file sets, the
// own ones are 0 and 1 and the root ones 2 to 4.
Ref<IZCFileSetList> TZCFileSetServiceImpl::Candidates() {
  Ref<IZCFileSetList> result = TCoreIoC::Resolve<IZCFileSetList>();
  Ref<IZCFileSetListPrivate> target = Supports<IZCFileSetListPrivate>(result);
  AddFileSets(FProjObjList, target.get());
  if (FRootProject)
    if (Ref<IGetProjectObjListPriv> root = Supports<IGetProjectObjListPriv>(FRootProject))
      AddFileSets(root->GetProjObjListPriv(), target.get());
  return result;
}

// Leaves out the root project, so its count is no upper limit for GetFileSetByIndex. With two own
// and three root file sets this list holds two, yet index 4 is valid there.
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
  // Checked first because GetFileSet raises an error for an index out of range, while callers here
  // expect null.
  if (index < 0 || index >= c->GetCount()) return nullptr;
  return Wrap(c->GetFileSet(index));
}

// Counts in the same order as GetFileSetByIndex, so the result can be passed straight to it. As
// the candidates are collected anew each time, an index holds only while the project lists stay
// unchanged.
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
  // Asks by name and category, not by object, so the file set handed out is the one the service
  // returns, which need not be the instance passed in.
  Ref<IProjectObject> acquired = svc->AquireProjectObject(ProjectObjectName(fileSet.get()), cFileSetObjectCategory);
  if (!acquired) return nullptr;
  // From here on the object is claimed. A path that does not hand it to the caller has to release
  // it, whether the interface is absent or building the wrapper throws.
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
  // An unknown name arrives in Acquire as null and comes back as null, with nothing claimed.
  return Acquire(Candidates()->GetFileSetByName(name));
}

Ref<IFileSet> TZCFileSetServiceImpl::AquireFileSetByIndex(Integer index) {
  Ref<IZCFileSetList> c = Candidates();
  if (index < 0 || index >= c->GetCount()) return nullptr;
  return Acquire(c->GetFileSet(index));
}

void TZCFileSetServiceImpl::ReleaseFileSet(const Ref<IFileSet>& fileSet) {
  Ref<IProjectObjectService> svc = ProjectObjectService();
  // Without a service or a file set there is nothing to give back, so the call quietly does
  // nothing.
  if (!svc || !fileSet) return;
  // Our script object stands for the file set it holds; that is what was acquired.
  Ref<IProjectObject> object;
  // Releasing the wrapper itself would pass the service an object it never handed out. An IFileSet
  // of another class is released directly, provided it is a project object.
  if (auto* wrapper = dynamic_cast<TZCFileSetWrapperImpl*>(fileSet.get()))
    object = Supports<IProjectObject>(wrapper->FileSet());
  else
    object = Supports<IProjectObject>(fileSet);
  if (object) svc->ReleaseObject(object);
}

const TDispatchTable<TZCFileSetServiceImpl>& TZCFileSetServiceImpl::DispatchMembers() {
  using S = TZCFileSetServiceImpl;
  using A = std::span<Variant>;
  // Only the four look-ups are listed by name; acquiring and releasing are left to callers that
  // use the methods directly.
  static const TDispatchTable<S> table{
      {u"GetFileSetList", 200, dkMethod, 0, [](S& s, A) { return Variant::FromDispatch(s.GetFileSetList()); }},
      {u"GetFileSetByName", 201, dkMethod, 1,
       [](S& s, A a) { return Variant::FromDispatch(s.GetFileSetByName(VarToStr(a[0]))); }},
      {u"GetFileSetByIndex", 202, dkMethod, 1,
       [](S& s, A a) { return Variant::FromDispatch(s.GetFileSetByIndex(a[0].AsInteger())); }},
      {u"GetFileSetIndex", 203, dkMethod, 1, [](S& s, A a) { return Variant(s.GetFileSetIndex(VarToStr(a[0]))); }},
  };
  return table;
}

}  // namespace Kestrix
