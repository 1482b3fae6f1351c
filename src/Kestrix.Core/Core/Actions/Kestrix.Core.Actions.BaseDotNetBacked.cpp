#include "Core/Actions/Kestrix.Core.Actions.BaseDotNetBacked.h"

#include "Core/CLRHost/Kestrix.Core.CLRHost.Mono.h"
#include "Core/Scripting/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx_TLB.h"

namespace Kestrix {

namespace {

TCLRArgument DotNetProxy(const Ref<IInterface>& object, const char* proxyClass) {
  TCLRArgument a;
  a.Value = Variant(object);
  a.ProxyClass = proxyClass;
  return a;
}

TCLRArgument DotNetValue(const Variant& value) {
  TCLRArgument a;
  a.Value = value;
  return a;
}

TCLRArgument DotNetFlag(bool value) {
  TCLRArgument a;
  a.Value = Variant(value);
  a.ByRef = true;
  return a;
}

bool DotNetBoolean(const Variant& v) { return !v.IsEmpty() && v.AsBoolean(); }
String DotNetText(const Variant& v) { return v.IsEmpty() || v.IsNull() ? String() : v.AsString(); }

class TDotNetContract : public TInterfacedObject {
 public:
  TDotNetContract(const Ref<TCLRObject>& object, const char* contract) : FObject(object), FContract(contract) {}

 protected:
  Variant Call(const char* method, std::vector<TCLRArgument> args) {
    return FObject->CallInterface(FContract, method, args);
  }
  static TCLRArgument Execute(const Ref<ICustomActionExecuteContext>& c) { return DotNetProxy(c, "ExecuteContext"); }
  static TCLRArgument Validate(const Ref<ICustomActionValidateContext>& c) { return DotNetProxy(c, "ValidateContext"); }
  Ref<TCLRObject> FObject;
  const char* FContract;
};

class TDotNetCustomAction final : public TDotNetContract, public virtual ICustomAction {
 public:
  explicit TDotNetCustomAction(const Ref<TCLRObject>& object) : TDotNetContract(object, "ICustomAction") {}
  bool Validate(const Ref<ICustomActionValidateContext>& c) override {
    return DotNetBoolean(Call("Validate", {TDotNetContract::Validate(c)}));
  }
  bool Execute(const Ref<ICustomActionExecuteContext>& c) override {
    return DotNetBoolean(Call("Execute", {TDotNetContract::Execute(c)}));
  }
  bool GetCanTerminate() override { return DotNetBoolean(Call("GetCanTerminate", {})); }
  void Terminate(const Ref<ICustomActionExecuteContext>& c) override { Call("Terminate", {TDotNetContract::Execute(c)}); }
};

class TDotNetExecuteAction final : public TDotNetContract, public virtual ICustomExecuteAction {
 public:
  explicit TDotNetExecuteAction(const Ref<TCLRObject>& object) : TDotNetContract(object, "ICustomExecuteAction") {}
  String GetExecutablePath(const Ref<ICustomActionExecuteContext>& c) override {
    return DotNetText(Call("GetExecutablePath", {Execute(c)}));
  }
  bool GetCommandLine(const Ref<ICustomActionExecuteContext>& c,
                      const Ref<ZC80CustomActionInterfaces::ICommandLineBuilder>& builder) override {
    return DotNetBoolean(Call("GetCommandLine", {Execute(c), DotNetProxy(builder, "CommandLineBuilder")}));
  }
  bool BeforeExecute(const Ref<ICustomActionExecuteContext>& c,
                     const Ref<ZC80CustomActionInterfaces::ICommandLineBuilder>& builder, bool& redirectStdOut,
                     bool& redirectStdErr, bool& liveCapture, bool& hideWindow, bool& waitForCompletion) override {
    std::vector<TCLRArgument> args{Execute(c),
                                   DotNetProxy(builder, "CommandLineBuilder"),
                                   DotNetFlag(redirectStdOut),
                                   DotNetFlag(redirectStdErr),
                                   DotNetFlag(liveCapture),
                                   DotNetFlag(hideWindow),
                                   DotNetFlag(waitForCompletion)};
    const bool result = DotNetBoolean(FObject->CallInterface(FContract, "BeforeExecute", args));
    redirectStdOut = args[2].Value.AsBoolean();
    redirectStdErr = args[3].Value.AsBoolean();
    liveCapture = args[4].Value.AsBoolean();
    hideWindow = args[5].Value.AsBoolean();
    waitForCompletion = args[6].Value.AsBoolean();
    return result;
  }
  bool Validate(const Ref<ICustomActionValidateContext>& c) override {
    return DotNetBoolean(Call("Validate", {TDotNetContract::Validate(c)}));
  }
  bool InterpretResult(const Ref<ICustomActionExecuteContext>& c, Integer exitCode) override {
    return DotNetBoolean(Call("InterpretResult", {Execute(c), DotNetValue(Variant(exitCode))}));
  }
  bool OnSuccess(const Ref<ICustomActionExecuteContext>& c, Integer exitCode) override {
    return DotNetBoolean(Call("OnSuccess", {Execute(c), DotNetValue(Variant(exitCode))}));
  }
  bool OnFailure(const Ref<ICustomActionExecuteContext>& c, Integer exitCode) override {
    return DotNetBoolean(Call("OnFailure", {Execute(c), DotNetValue(Variant(exitCode))}));
  }
  void OnStdOut(const Ref<ICustomActionExecuteContext>& c, const String& text) override {
    Call("OnStdOut", {Execute(c), DotNetValue(Variant(text))});
  }
  void OnStdErr(const Ref<ICustomActionExecuteContext>& c, const String& text) override {
    Call("OnStdErr", {Execute(c), DotNetValue(Variant(text))});
  }
  String GetStartDir(const Ref<ICustomActionExecuteContext>& c) override {
    return DotNetText(Call("GetStartDir", {Execute(c)}));
  }
};

class TDotNetIteratorAction final : public TDotNetContract, public virtual ICustomIteratorAction {
 public:
  explicit TDotNetIteratorAction(const Ref<TCLRObject>& object) : TDotNetContract(object, "ICustomIteratorAction") {}
  bool Validate(const Ref<ICustomActionValidateContext>& c) override {
    return DotNetBoolean(Call("Validate", {TDotNetContract::Validate(c)}));
  }
  bool OnInitialiseIterator(const Ref<ICustomActionExecuteContext>& c, const Ref<IStringsObject>& items) override {
    return DotNetBoolean(Call("OnInitialiseIterator", {Execute(c), DotNetProxy(items, "StringsObject")}));
  }
  String OnGetCurrentValue(const Ref<ICustomActionExecuteContext>& c, const Ref<IStringsObject>& items,
                           Integer iteration) override {
    return DotNetText(
        Call("OnGetCurrentValue", {Execute(c), DotNetProxy(items, "StringsObject"), DotNetValue(Variant(iteration))}));
  }
  bool IsVariableCompulsory(const Ref<ICustomActionExecuteContext>& c) override {
    return DotNetBoolean(Call("IsVariableCompulsory", {Execute(c)}));
  }
};

Ref<IPropertyStore> DotNetContextProperties(IInterface& object) {
  if (auto* c = dynamic_cast<ICustomActionExecuteContext*>(&object)) return c->Properties();
  if (auto* c = dynamic_cast<ICustomActionValidateContext*>(&object)) return c->Properties();
  if (auto* c = dynamic_cast<ICustomActionDesignTimeContext*>(&object)) return c->Properties();
  throw Exception(u"The object has no member Properties");
}

Variant DotNetServerCall(IInterface& object, const String& member, std::span<Variant> args) {
  if (member == u"Properties") return Variant::FromDispatch(DotNetContextProperties(object));
  auto* automation = dynamic_cast<IDispatch*>(&object);
  DISPID id = DISPID_UNKNOWN;
  if (!automation || DispatchGetIDOfName(automation, member, id) < 0)
    throw Exception(u"The object has no member " + member);
  Variant result;
  TExcepInfo info;
  const HRESULT hr = DispatchInvoke(automation, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                    std::vector<Variant>(args.begin(), args.end()), &result, &info);
  if (hr < 0)
    throw Exception(info.bstrDescription.empty() ? u"The call of " + member + u" failed" : info.bstrDescription);
  return result;
}

}  // namespace

Ref<ICustomAction> DotNetCustomAction(const Ref<TCLRObject>& object) {
  return object && object->Implements("ICustomAction") ? Ref<ICustomAction>(Make<TDotNetCustomAction>(object)) : nullptr;
}

Ref<ICustomExecuteAction> DotNetExecuteAction(const Ref<TCLRObject>& object) {
  return object && object->Implements("ICustomExecuteAction")
             ? Ref<ICustomExecuteAction>(Make<TDotNetExecuteAction>(object))
             : nullptr;
}

Ref<ICustomIteratorAction> DotNetIteratorAction(const Ref<TCLRObject>& object) {
  return object && object->Implements("ICustomIteratorAction")
             ? Ref<ICustomIteratorAction>(Make<TDotNetIteratorAction>(object))
             : nullptr;
}

bool DotNetCallContract(const Ref<TCLRObject>& object, const char* contract, const char* method,
                        std::vector<TCLRArgument> args) {
  if (!object || !object->Implements(contract)) return false;
  object->CallInterface(contract, method, args);
  return true;
}

void RegisterDotNetServerCalls() { CLRServerCall.store(&DotNetServerCall); }

}  // namespace Kestrix
