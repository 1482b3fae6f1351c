// What user code is given as an action: the information object over any action (the .NET-backed actions
// create it), the events list and the package option object, and the private operations the information
// objects share. Each holds its action weakly: a call after the action is gone fails with E_UNEXPECTED
// "The action is no longer available".
#pragma once

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx_TLB.h"

namespace Kestrix {

class TZCAction;
struct IZCAction;
struct IZCTimeoutAction;
struct IZCCustomActionEvents;
template <class T>
struct IWeakReference;

[[noreturn]] void RaiseActionInfoGone();

// Every operation of the action's two information interfaces by its exact name (compared with case), each
// numbered 200 and up in the interfaces' order; a call runs the operation of that name with the in arguments
// in order and answers its out value (the Try-expansions answer the success flag and write the text into
// their fourth argument).
class KX_API TZCActionInfo : public TZCTableDispatchWrapper<TZCActionInfo>, public virtual IActionInfoPrivate {
 public:
  static const TDispatchTable<TZCActionInfo>& DispatchMembers();
  TZCActionInfo(TZCAction* action, const Ref<IPropertyStore>& propertyStore);
  ~TZCActionInfo() override;

  // IActionInfoPrivate
  void PrivateSendLogMessage(const String& text, Integer statusTag) override;
  void PrivateSendProgressMessage(const String& text, Integer percent) override;
  bool PrivateExecuteScriptEvent(const String& eventName) override;
  String PrivateExpandExpression(const String& expression, bool flag) override;
  bool PrivateTryExpandExpression(const String& propertyName, const String& expression, bool required,
                                  String& text) override;
  Ref<IInterface> GetScriptEvents() override;
  void PrivateSendValidationErrorMessage(const String& propertyText, const String& message) override;
  Ref<IVariablesList> PrivateGetVariablesList(bool flag) override;
  void PrivateSetVariable(const String& name, const Variant& value) override;
  Ref<IInterface> PrivateGetOptionsObject(const String& category, const String& name) override;
  bool PrivateTryExpandExpressionValidate(const String& propertyName, const String& expression, bool required,
                                          String& text) override;
  String DecryptString(const String& text) override;
  String EncryptString(const String& text) override;
  Variant PrivateGetVariable(const String& name) override;
  bool Get_IsStopSignalled() override;
  void PrivateStartMessageGroup(const String& title) override;
  void PrivateEndMessageGroup() override;
  void PrivateSendOptionsValidationError(const String& message) override;
  void PrivateSendStringMetric(const String& category, const String& metric, const String& value) override;
  void PrivateSendIntegerMetric(const String& category, const String& metric, Integer value) override;
  void PrivateSetLogTitle(const String& title) override;

  // E_UNEXPECTED once the action is gone.
  HRESULT Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                 Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) override;

  // The action, or E_UNEXPECTED once it is gone.
  TZCAction& Action();
  Ref<IZCTimeoutAction> TimeoutSupport();
  Ref<ICustomEnvironmentBlock> EnvironmentBlock();

 protected:
  DISPID GetIDOfName(const String& name) override;

 private:
  Ref<IWeakReference<IZCAction>> FAction;
  TZCAction* FActionObject;  // read only while FAction says it lives
  Ref<IPropertyStore> FPropertyStore;
  Ref<ICustomEnvironmentBlock> FEnvironmentBlock;
};

// The private operations both information objects share.
namespace ActionInfoOps {
bool ExecuteScriptEvent(TZCAction& action, const Ref<IPropertyStore>& store, const String& eventName);
bool TryExpandExpressionValidate(TZCAction& action, const String& propertyName, const String& expression,
                                 bool required, String& text);
Ref<IVariablesList> VariablesList(TZCAction& action, bool flag);
// An empty text when the value cannot be stored as it is.
void SetVariable(TZCAction& action, const String& name, const Variant& value);
Ref<IInterface> OptionsObject(const String& category, const String& name);
void SendOptionsValidationError(TZCAction& action, const String& message);
// Nil for an action without user events.
Ref<IInterface> ScriptEvents(TZCAction& action);
}  // namespace ActionInfoOps

}  // namespace Kestrix
