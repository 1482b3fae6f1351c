// The automation object a script holds when it holds a native object: it numbers the members the exposure
// registry found for the object's class and turns each call, read and write into a reflected call,
// converting arguments and results between Variants and native values. Also the member records shared with
// the registry, the base of hand-written wrapper classes and of global wrappers.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "RTL/Reflection.h"

namespace Kestrix {

class TPropInfo;
class TMethodInfo;

// The arguments a script procedure or function takes, in the caller's natural order.
using TParamsArray = TScriptMethodArgs;

enum class TMemberType : Byte { mtRttiMember, mtScriptProc, mtScriptFunc };

// Which visibilities discovery takes, as a bit per TMemberVisibility.
using TVisibilities = Byte;
constexpr TVisibilities VisibilityBit(TMemberVisibility v) { return static_cast<TVisibilities>(1u << static_cast<int>(v)); }
constexpr TVisibilities cVisPublic = VisibilityBit(TMemberVisibility::mvPublic);
constexpr TVisibilities cVisPublished = VisibilityBit(TMemberVisibility::mvPublished);

// Replaces the visibility sets of discovery before a class's own attributes are read; an empty filter leaves
// the defaults (no methods, published properties).
struct TMemberListFilter {
  bool Active = false;
  TVisibilities Methods = 0;
  TVisibilities Properties = 0;
  static TMemberListFilter Of(TVisibilities methods, TVisibilities properties) { return {true, methods, properties}; }
};

struct TParamTypeRec {
  String Name;
  const TTypeInfo* RttiType = nullptr;
  TVarType VarType = varEmpty;
};
using TParamTypeList = std::vector<TParamTypeRec>;

// A property indexed by one argument ("Strings", "Values"...): how a wrapper reads and writes it.
class TIndexedPropertyAccessor {
 public:
  virtual ~TIndexedPropertyAccessor() = default;
  virtual void SetValue(TObject* instance, const Variant& index, const Variant& value) = 0;
  virtual Variant GetValue(TObject* instance, const Variant& index) = 0;
  virtual bool IsDefault() { return false; }
  virtual bool CanGet() { return true; }
  virtual bool CanSet() { return true; }
};
// The class of an accessor: makes a new instance.
using TIndexedPropertyAccessorClass = std::unique_ptr<TIndexedPropertyAccessor> (*)();
template <class A>
std::unique_ptr<TIndexedPropertyAccessor> NewAccessor() {
  return std::make_unique<A>();
}

// One script member: a reflected method or property, a script procedure or function, or an accessor.
struct TMemberData {
  const TMethodInfo* Method = nullptr;
  const TPropInfo* Property = nullptr;
  String Alias;
  String Key;  // the alias case folded, set when a member list takes the member
  TMemberType MemberType = TMemberType::mtRttiMember;
  TParamTypeList ParamList;
  TParamTypeList ccParamList;
  TIndexedPropertyAccessorClass AccessorClass = nullptr;
  std::unique_ptr<TIndexedPropertyAccessor> Accessor;

  const TParamTypeList& CodeCompletionParamList() const { return ccParamList.empty() ? ParamList : ccParamList; }
  std::unique_ptr<TMemberData> Clone() const;
  // Methods, script procedures and accessors are called; properties are read.
  bool IsCallable() const { return Property == nullptr; }
};

// Script name (case folded) to member, in the order the members were added; the list does not own them.
class TMemberList {
 public:
  TMemberData* Find(StringView name) const;
  bool Contains(StringView name) const { return Find(name) != nullptr; }
  // False when the name is already there.
  bool Add(TMemberData* member);
  const std::vector<TMemberData*>& Items() const { return FItems; }

  // The DISPIDs of a wrapper over the list: dense from 0 (0 only for a default accessor), so a call indexes,
  // not hashes. Made once for each kind of wrapper (over an object, over a class) and dropped by Add: a
  // wrapper is made for every script run, and numbering a large class's members cost more than the run.
  struct TNumbering {
    std::unordered_map<String, DISPID> DispIDs;
    std::vector<const TMemberData*> Members;  // by DISPID
  };
  std::shared_ptr<const TNumbering> Numbering(bool isClass) const;

 private:
  std::vector<TMemberData*> FItems;
  std::unordered_map<String, TMemberData*> FByName;
  mutable std::mutex FNumberingLock;
  mutable std::shared_ptr<const TNumbering> FNumbering[2];
};

struct IDispatchWrapper : virtual IInterface {
  KX_INTERFACE(IDispatchWrapper, "{CA279CED-4DB1-427F-AF8A-FE08BCEBB511}")
  virtual TObject* GetObject() = 0;
};

// The generic wrapper: never frees the object it wraps.
class TDispatchWrapper : public TDispatchObject, public virtual IDispatchWrapper {
 public:
  // source is the object, or nil for a class wrapper (constructors and class methods).
  TDispatchWrapper(TObject* source, const TMemberList* memberList, bool isClass);

  TObject* GetObject() override { return FSource; }
  // The native object behind the wrapper: the wrapped object, or a hand-written wrapper's own target.
  virtual TObject* WrappedObject() { return FSource; }
  bool IsMethod(DISPID dispID) override;
  // Native methods take exactly their parameters; script procedures and accessors cannot tell.
  int MinArgCount(DISPID dispID) override;
  // Count 0 with E_NOTIMPL.
  HRESULT GetTypeInfoCount(Integer& count) override;
  HRESULT GetIDsOfNames(const TGUID& iid, const String* names, Integer nameCount, LCID localeID,
                        DISPID* dispIDs) override;
  HRESULT Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                 Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) override;

 protected:
  // A hand-written wrapper wraps itself once it is built.
  void Number(TObject* source, const TMemberList* memberList, bool isClass);
  TDispatchWrapper() = default;

 private:
  HRESULT GetOrCall(DISPID dispID, Variant& result, std::span<Variant> args, TDispParams& params);
  HRESULT Put(DISPID dispID, TDispParams& params);
  Variant PropertyValue(const TMemberData& member);
  Variant ExecuteMethod(const TMemberData& member, std::span<Variant> args);
  Variant ExecuteScriptMethod(const TMemberData& member, std::span<Variant> args);

  std::shared_ptr<const TMemberList::TNumbering> FNumbering;  // none: no members
  const TMemberData* MemberOf(DISPID dispID) const {
    return FNumbering && dispID >= 0 && static_cast<size_t>(dispID) < FNumbering->Members.size()
               ? FNumbering->Members[dispID]
               : nullptr;
  }
  TObject* FSource = nullptr;

 public:
  // A counted object a script made through a constructor lives as long as its wrapper.
  Ref<IInterface> FKeepAlive;
};

// The base of hand-written wrapper classes: a wrapper exposes its own members and keeps its target in fields
// of its own.
class TBaseWrapper : public TDispatchWrapper {
 public:
  TObject* GetObject() override { return this; }

 protected:
  TBaseWrapper() = default;
  // Numbers the members the registry finds for the wrapper's own class with this filter.
  void WrapSelf(const TMemberListFilter& filter);
};

// A hand-written wrapper class: its class and how to make one over an object.
using TCreateWrapperFunc = Ref<IDispatch> (*)(TObject* instance, const TMemberListFilter& filter, bool ownsObject);
struct TDispatchWrapperClass {
  TClass Class = nullptr;
  TCreateWrapperFunc CreateWrapper = nullptr;
  explicit operator bool() const { return CreateWrapper != nullptr; }
};

// The base of script global wrappers: every public method of a class registered with RegisterGlobalWrapper
// becomes a global function of every script engine, called on an instance made by the class's virtual
// constructor.
class TGlobalWrapper : public TBaseWrapper {
 public:
  TGlobalWrapper() = default;
  // Numbers its public methods; a host calls it once the instance is made.
  void CreateGlobalWrapper();
};

// The native object a Variant carries: what a wrapper wraps (a list wrapper its list), else the object behind
// the interface; nil for anything else. Native code that sends an object through a Variant gets it back.
TObject* ObjectBehindVariant(const Variant& value);

// Variant type codes of reflected parameter types; varEmpty for a type scripts cannot pass.
TVarType FindVarType(const TTypeInfo* type);

}  // namespace Kestrix
