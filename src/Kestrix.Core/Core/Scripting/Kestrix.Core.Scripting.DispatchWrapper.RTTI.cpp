/*
 * Describes native classes for managed code. GetClassInfo looks in the cache and, on a miss,
 * builds a TClassInfoImpl, which reads the exposure registry and copies names, type names and
 * class handles into small method, parameter and property objects. Classes are passed to managed
 * code as numbers from ClassHandleOf, which ClassOfHandle turns back. A change to a class reaches
 * ClassInfoCacheForget through a hook, so that the next request builds a new description. The
 * handle tables and the cache have separate locks.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.DispatchWrapper.RTTI.h"

#include <mutex>
#include <unordered_map>

#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

namespace {

// Guards both tables, which must grow together: a class's number in gHandleOfClass is its index in
// gClassHandles plus 1. No entry is removed, so a handle once given keeps its class.
std::mutex gClassHandlesLock;
std::vector<TClass> gClassHandles;                  // handle - 1 -> class; guarded by gClassHandlesLock
std::unordered_map<TClass, Cardinal> gHandleOfClass;  // guarded by gClassHandlesLock

// Gives the managed name for a native type. Enumerations go out as Int32, so their own names are
// lost; missing type information and kinds without a case of their own become Object.
String RttiTypeName(const TTypeInfo* type) {
  if (!type) return u"Object";
  switch (type->Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkEnumeration:
      return u"Int32";
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
      return u"Char";
    case TTypeKind::tkFloat:
      return u"Double";
    case TTypeKind::tkSet:
      return u"Byte";
    case TTypeKind::tkClass:
      // A class type without a ClassType falls back to its declared name. RttiClassHandle gives it
      // 0, so GetIsClass answers false for it.
      return type->ClassType() ? type->ClassType()->ClassName() : type->Name;
    case TTypeKind::tkMethod:
      return String();
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString:
      return u"String";
    default:
      return u"Object";
  }
}

Cardinal RttiClassHandle(const TTypeInfo* type) {
  return type && type->Kind == TTypeKind::tkClass ? ClassHandleOf(type->ClassType()) : 0;
}

class TTypeInfoImpl : public TInterfacedObject, public virtual ITypeInfo {
 public:
  // Asking for the handle adds the class to the handle tables if it is new, so describing one
  // class also numbers the classes its members mention.
  explicit TTypeInfoImpl(const TTypeInfo* type) : FClass(RttiClassHandle(type)), FName(RttiTypeName(type)) {}
  String GetName() override { return FName; }
  Cardinal GetClassAddress() override { return FClass; }
  bool GetIsClass() override { return FClass != 0; }
  String ToString() override { return FName; }

 private:
  Cardinal FClass;
  String FName;
};

class TParameterInfoImpl : public TInterfacedObject, public virtual IParameterInfo {
 public:
  // A var parameter counts as in and out, an out parameter as out alone, and one with neither flag
  // as in alone.
  explicit TParameterInfoImpl(const TParamInfo& param)
      : FName(param.Name),
        FInParam(!param.Flags.Contains(TParamFlag::pfOut)),
        FOutParam(param.Flags.Contains(TParamFlag::pfOut) || param.Flags.Contains(TParamFlag::pfVar)),
        FTypeName(RttiTypeName(param.ParamType)),
        FClassAddress(RttiClassHandle(param.ParamType)) {}
  String GetName() override { return FName; }
  String GetTypeName() override { return FTypeName; }
  bool GetInParam() override { return FInParam; }
  bool GetOutParam() override { return FOutParam; }
  Cardinal GetClassAddress() override { return FClassAddress; }
  String ToString() override {
    // The text shows direction only: an out parameter prints as var, and a plain value parameter
    // prints as const.
    const String modifier = FOutParam ? u"var " : FInParam ? u"const " : u"";
    return modifier + FName + u" : " + FTypeName;
  }

 private:
  String FName;
  bool FInParam;
  bool FOutParam;
  String FTypeName;
  Cardinal FClassAddress;
};

class TMethodInfoImpl : public TInterfacedObject, public virtual IMethodInfo {
 public:
  TMethodInfoImpl(const TMethodInfo& method, String name) : FName(std::move(name)) {
    // A method without a return type leaves FReturnType nil, which is also how ToString tells a
    // procedure from a function.
    if (method.ReturnType()) FReturnType = Make<TTypeInfoImpl>(method.ReturnType());
    // Self is the instance the method runs on, not an argument the caller passes, so it is kept
    // out of the parameter list.
    for (const TParamInfo& p : method.Params())
      if (!SameText(p.Name, u"Self")) FParameters.push_back(Make<TParameterInfoImpl>(p));
  }
  String GetName() override { return FName; }
  const std::vector<Ref<IParameterInfo>>& GetParameters() override { return FParameters; }
  Ref<ITypeInfo> GetReturnType() override { return FReturnType; }
  // A method IndexOf with a string parameter S and an integer result reads "function IndexOf(const
  // S : String) : Int32;". Without parameters the brackets are dropped, as in "procedure Clear;".
  String ToString() override {
    String text = (FReturnType ? u"function " : u"procedure ") + FName;
    if (!FParameters.empty()) {
      text += u"(";
      for (size_t i = 0; i < FParameters.size(); ++i) text += (i ? u", " : u"") + FParameters[i]->ToString();
      text += u")";
    }
    return text + (FReturnType ? u" : " + FReturnType->GetName() + u";" : String(u";"));
  }

 private:
  std::vector<Ref<IParameterInfo>> FParameters;
  Ref<ITypeInfo> FReturnType;
  String FName;
};

class TPropertyInfoImpl : public TInterfacedObject, public virtual IPropertyInfo {
 public:
  TPropertyInfoImpl(const TPropInfo& prop, String name)
      : FCanSet(prop.IsWritable()),
        FCanGet(prop.IsReadable()),
        FClassAddress(RttiClassHandle(prop.PropType())),
        FTypeName(RttiTypeName(prop.PropType())),
        FName(std::move(name)) {}
  bool GetCanSet() override { return FCanSet; }
  bool GetCanGet() override { return FCanGet; }
  String GetTypeName() override { return FTypeName; }
  Cardinal GetClassAddress() override { return FClassAddress; }
  String GetName() override { return FName; }
  String ToString() override { return u"Property " + FName + u" : " + FTypeName + u";"; }

 private:
  bool FCanSet;
  bool FCanGet;
  Cardinal FClassAddress;
  String FTypeName;
  String FName;
};

class TClassInfoImpl : public TInterfacedObject, public virtual IClassInfo {
 public:
  explicit TClassInfoImpl(TClass cls) {
    const TDispatchWrapperClass wrapper = TDispatchWrapperData::GetWrapperClass(cls);
    // From here on the members are those of the wrapper class if there is one, while the cache
    // still files the result under cls.
    FClass = wrapper && wrapper.Class ? wrapper.Class : cls;
    std::vector<const TMemberData*> members;
    TDispatchWrapperData::GetRegisteredMethodsForClass(FClass, members);
    for (const TMemberData* m : members) {
      // Registered members that carry no method have no signature to describe and are passed over.
      if (!m->Method) continue;
      // An overload that managed code calls by another name comes first.
      if (const auto* overload = m->Method->GetAttribute<DotNetAddOverLoadAttribute>())
        if (const TMethodInfo* other = m->Method->Parent()->FindMethod(overload->OverloadName))
          FMethods.push_back(Make<TMethodInfoImpl>(*other, overload->Alias));
      // The method itself is listed even when the overload named by its attribute was not found;
      // then it is the only entry for this member.
      FMethods.push_back(Make<TMethodInfoImpl>(*m->Method, m->Alias));
    }
    std::vector<std::pair<String, const TPropInfo*>> props;
    TDispatchWrapperData::GetPropertiesForClass(FClass, props);
    for (const auto& [name, prop] : props) FProperties.push_back(Make<TPropertyInfoImpl>(*prop, name));
  }
  const std::vector<Ref<IPropertyInfo>>& GetProperties() override { return FProperties; }
  const std::vector<Ref<IMethodInfo>>& GetMethods() override { return FMethods; }
  TClass GetClass() override { return FClass; }
  String GetClassName() override { return FClass->ClassName(); }
  String ToString() override {
    String text = u"type\r\n " + GetClassName() + u" = class\r\n public\r\n";
    for (const auto& m : FMethods) text += u"  " + m->ToString() + u"\r\n";
    text += u" published\r\n";
    for (const auto& p : FProperties) text += u"  " + p->ToString() + u"\r\n";
    return text + u" end;\r\n";
  }

 private:
  TClass FClass = nullptr;
  std::vector<Ref<IPropertyInfo>> FProperties;
  std::vector<Ref<IMethodInfo>> FMethods;
};

// Registration happens while packages load, beside runs that describe classes: a lock of its own keeps the
// table whole. A description is built outside it.
class TClassInfoCache : public TInterfacedObject, public virtual IClassInfoCache {
 public:
  Ref<IClassInfo> GetClassInfo(TClass cls) override {
    if (!cls) return nullptr;
    {
      // The inner scope releases FLock before the description is built. Building calls
      // ClassHandleOf, which takes the handle lock, so the two locks are not held together.
      std::lock_guard<std::mutex> g(FLock);
      auto it = FCache.find(cls);
      if (it != FCache.end()) return it->second;
    }
    Ref<IClassInfo> info = Make<TClassInfoImpl>(cls);
    std::lock_guard<std::mutex> g(FLock);
    // Two threads can miss at once and each build a description. emplace keeps the one stored
    // first and both callers get that one; the other is dropped.
    return FCache.emplace(cls, info).first->second;
  }
  void Remove(TClass cls) override {
    // Only the table entry goes. A caller that still holds a Ref to the old description can go on
    // reading it.
    std::lock_guard<std::mutex> g(FLock);
    FCache.erase(cls);
  }

 private:
  std::mutex FLock;
  std::unordered_map<TClass, Ref<IClassInfo>> FCache;
};

void ClassInfoCacheForget(TClass cls) {
  // Nothing to forget before the cache is registered (and inside a test's empty registry).
  if (TCoreIoC::RegistrationSerial<IClassInfoCache>() == 0) return;
  ClassInfoCache()->Remove(cls);
}

// The type must resolve to one shared object: with an instance per request, ClassInfoCacheForget
// would clear a table other than the one GetClassInfo filled.
void RegisterClassInfoCache() {
  TCoreIoCRegister::RegisterType<IClassInfoCache, TClassInfoCache>(true);
  TDispatchWrapperData::SetClassChangedHook(&ClassInfoCacheForget);
}

}  // namespace

KX_STARTUP_STEP(TStartupStep::ClassInfoCache, RegisterClassInfoCache);

Cardinal ClassHandleOf(TClass cls) {
  if (!cls) return 0;
  std::lock_guard<std::mutex> g(gClassHandlesLock);
  // The new number is used only if the class is not yet known. With 3 classes in the table a new
  // one gets 4 and is pushed at index 3; a known class keeps its number and nothing is pushed.
  auto [it, added] = gHandleOfClass.emplace(cls, static_cast<Cardinal>(gClassHandles.size() + 1));
  if (added) gClassHandles.push_back(cls);
  return it->second;
}

TClass ClassOfHandle(Cardinal handle) {
  std::lock_guard<std::mutex> g(gClassHandlesLock);
  // The range test guards the subtraction: Cardinal is unsigned, so 0 - 1 would wrap round to a
  // huge index.
  return handle >= 1 && handle <= gClassHandles.size() ? gClassHandles[handle - 1] : nullptr;
}

Ref<IClassInfoCache> ClassInfoCache() { return TCoreIoC::Resolve<IClassInfoCache>(); }

}  // namespace Kestrix
