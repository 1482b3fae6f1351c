#include "Libraries/ZC80ActionCtx/ZC80ActionCtx_TLB.h"

#include "Core/Scripting/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/ComObj.h"

namespace Kestrix {

namespace {
// What creating an object of an unregistered class gives under COM.
[[noreturn]] void RaiseClassNotRegistered(const char16_t* creator, const TGUID& clsid) {
  throw EOleSysError(u"Class not registered: " + String(creator) + u" " + GUIDToString(clsid), REGDB_E_CLASSNOTREG);
}
}  // namespace

#define KX_NOT_REGISTERED_CREATE(Name, Result) \
  Ref<Result> Name::Create() { RaiseClassNotRegistered(u"" #Name, CLSID); }
#define KX_NOT_REGISTERED_REMOTE(Name, Result) \
  Ref<Result> Name::CreateRemote(const String&) { RaiseClassNotRegistered(u"" #Name, CLSID); }
#define KX_NOT_REGISTERED(Name, Result)  \
  KX_NOT_REGISTERED_CREATE(Name, Result) \
  KX_NOT_REGISTERED_REMOTE(Name, Result)

// Made in process by ZC80ActionCtx.cpp; no machine serves them remotely.
KX_NOT_REGISTERED_REMOTE(CoStringsImpl, IStringsObject)
KX_NOT_REGISTERED_REMOTE(CoPropertyStoreImpl, IPropertyStore)

KX_NOT_REGISTERED(CoPropertyImpl, IProperty)
KX_NOT_REGISTERED(CoCustomActionExecuteContext, IDispatch)
KX_NOT_REGISTERED(CoCustomActionValidateContext, IDispatch)
KX_NOT_REGISTERED(CoArgument, IDispatch)
KX_NOT_REGISTERED(CoCommandLineBuilder, IDispatch)
KX_NOT_REGISTERED(CoVariablesList, IDispatch)
KX_NOT_REGISTERED(CoIteratorItemsImpl, IStringsObject)
KX_NOT_REGISTERED(CoCustomActionDesignTimeContext, IDispatch)
KX_NOT_REGISTERED(CoCustomActionMailboxContext, IDispatch)
KX_NOT_REGISTERED(CoCustomActionMailbox, IDispatch)
KX_NOT_REGISTERED(CoEnvironmentBlock, IDispatch)
KX_NOT_REGISTERED(CoFileReaderImpl, IDispatch)

}  // namespace Kestrix
