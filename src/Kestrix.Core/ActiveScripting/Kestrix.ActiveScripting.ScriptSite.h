// The site of one host wrapper: it makes the language's back-end, gives it the named items in their order,
// loads and starts the script, and passes compile and run errors to the wrapper.
#pragma once

#include <span>

#include <memory>
#include <mutex>
#include <vector>

#include "ActiveScripting/Kestrix.ActiveScripting.UserVarWrapper.h"

namespace Kestrix {

class TKestrixActiveScriptSite : public TInterfacedObject {
 public:
  // The control (the wrapper) outlives the site; it is held without a counted reference.
  explicit TKestrixActiveScriptSite(IKestrixActiveScriptingControl* control);
  ~TKestrixActiveScriptSite() override;

  void SetBackendFactory(TScriptBackendFactory factory);
  bool GetFailed() const { return FFailed; }
  void SetFailed(bool value) { FFailed = value; }
  bool GetDisableDebugger() const { return FDisableDebugger; }
  // Debugging is off on this platform whatever the value (Kestrix.ActiveScripting.Global).
  void SetDisableDebugger(bool value) { FDisableDebugger = value; }

  // An item while open is added at once; a refused one is dropped again.
  void AddItem(const String& name, const Ref<IDispatch>& dispatch, bool global);
  // Only forgets the item: an open script keeps the name until it closes.
  void RemoveItem(const String& name);
  // RemoveItem of each name in turn, the forgotten items taken out in one pass.
  void RemoveItems(std::span<const String> names);
  // Forgets every item.
  void Reset();
  bool IsOpen() const { return FOpen && !FParked; }
  // Opens the script, or takes up the parked one when it is of the same language and text and nothing it was
  // opened with changed.
  void Open();
  // Done with a run: the open script is kept for the next open (the back-end decides whether it can be), with
  // only the items the open made; false, and closed with every item forgotten, otherwise.
  bool Park();
  // Done with a run whose items stay for the next one: the open script stays open when the back-end can keep
  // it so; false, with nothing changed, otherwise.
  bool Settle();
  // Closing forgets the items, unless the same items are to be opened again (in another language).
  void Close(bool forgetItems = true);
  void Eval(const String& expression, Variant& result);
  // Natural order; false when the script defines no such function.
  bool CallFunction(const String& name, std::span<Variant> args, Variant& result);
  // Line 1-based, character 0-based.
  bool CheckSyntax(const String& text, Integer& line, Integer& character, String& message);
  void InterruptScript();
  void ClearInterrupt();

  // The debug callbacks: no debug manager, so none of them has anything to give.
  HRESULT GetDocumentContextFromPosition(Cardinal sourceContext, Cardinal offset, Cardinal count,
                                         Ref<IInterface>& context);
  HRESULT GetApplication(Ref<IInterface>& application);
  HRESULT GetRootApplicationNode(Ref<IInterface>& node);
  HRESULT OnScriptErrorDebug(bool& enterDebugger, bool& callOnScriptErrorWhenContinuing);
  Cardinal SourceContext() const { return FSourceContext; }

 private:
  struct TItemInfo {
    String Name;
    Ref<IDispatch> Disp;
    bool Global = false;
    bool Added = false;
    bool UserVariables = false;
    bool Standard = false;  // one the open adds (constants, user variables, classes, global objects)
    bool Gone = false;      // forgotten by RemoveItems, taken out at its end
  };
  TItemInfo* FindItem(const String& name);
  // Lets go of a parked script before an item of a name of the open's own is added or removed.
  void Unpark();
  void StoreItem(const String& name, const Ref<IDispatch>& dispatch, bool global, bool userVariables,
                 bool standard = false);
  // The items as the back-end gets them, every one marked added: those added while closed, then the open's own.
  std::vector<TScriptItem> ItemsForBackend();
  void OnScriptError(const TScriptErrorInfo& error);
  TScriptBackend& Backend();

  IKestrixActiveScriptingControl* FScriptControl;
  TScriptBackendFactory FFactory;
  // Replaced only on the run thread; an interrupt from another thread reads it under the lock, and one that
  // comes before the back-end exists waits in the pending flag.
  std::unique_ptr<TScriptBackend> FBackend;
  std::mutex FBackendLock;
  bool FInterruptPending = false;
  String FBackendLanguage;
  bool FOpen = false;
  bool FParked = false;  // open, kept for the next open
  UInt64 FGlobalsGeneration = 0;  // the global wrapper classes and objects the open added
  bool FDisableDebugger = false;
  bool FFailed = false;
  Cardinal FSourceContext = 0;
  std::vector<TItemInfo> FItems;  // in the order they came; names compared exactly
  Integer FLastErrorLine = 0;
  Integer FLastErrorChar = 0;
  String FLastErrorMsg;
};

}  // namespace Kestrix
