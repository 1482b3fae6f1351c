/*
 * Turns each creator declared in the header into a typed wrapper round CreateComObject. One macro
 * line per creator supplies both bodies: Create passes its class id to a shared template, while
 * CreateRemote ignores the machine name and raises.
 */
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx_TLB.h"

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/ComObj.h"

namespace Kestrix {

namespace {
// No machine serves these objects remotely.
[[noreturn]] void RaiseRemoteNotRegistered(const char16_t* creator, const TGUID& clsid) {
  throw EOleSysError(u"Class not registered: " + String(creator) + u" " + GUIDToString(clsid), REGDB_E_CLASSNOTREG);
}

// An empty reference from CreateComObject becomes a no-interface error naming T's id, so callers
// of Create need no null check.
template <class T>
Ref<T> CreateActionCtxObject(const TGUID& clsid) {
  Ref<T> object = CreateComObject<T>(clsid);
  if (!object) RaiseNoInterface(T::IID);
  return object;
}
}  // namespace

// Inside the member bodies CLSID means the creator's own constant. The empty u"" prefix makes the
// stringized name a char16_t literal, so CoArgument yields u"CoArgument".
#define KX_ACTIONCTX_CREATE(Name, Result)                                                          \
  Ref<Result> Name::Create() { return CreateActionCtxObject<Result>(CLSID); }                      \
  Ref<Result> Name::CreateRemote(const String&) { RaiseRemoteNotRegistered(u"" #Name, CLSID); }

// Each Result must match the header's declaration, or the definition does not compile.
KX_ACTIONCTX_CREATE(CoStringsImpl, IStringsObject)
KX_ACTIONCTX_CREATE(CoPropertyImpl, IProperty)
KX_ACTIONCTX_CREATE(CoPropertyStoreImpl, IPropertyStore)
KX_ACTIONCTX_CREATE(CoCustomActionExecuteContext, ICustomActionExecuteContext)
KX_ACTIONCTX_CREATE(CoCustomActionValidateContext, ICustomActionValidateContext)
KX_ACTIONCTX_CREATE(CoArgument, ZC80CustomActionInterfaces::IArgument)
KX_ACTIONCTX_CREATE(CoCommandLineBuilder, ZC80CustomActionInterfaces::ICommandLineBuilder)
KX_ACTIONCTX_CREATE(CoVariablesList, IVariablesList)
KX_ACTIONCTX_CREATE(CoIteratorItemsImpl, IStringsObject)
KX_ACTIONCTX_CREATE(CoCustomActionDesignTimeContext, ICustomActionDesignTimeContext)
KX_ACTIONCTX_CREATE(CoCustomActionMailboxContext, ICustomActionMailboxContext)
KX_ACTIONCTX_CREATE(CoCustomActionMailbox, ICustomActionMailbox)
KX_ACTIONCTX_CREATE(CoEnvironmentBlock, ICustomEnvironmentBlock)
KX_ACTIONCTX_CREATE(CoFileReaderImpl, IFileReader)

}  // namespace Kestrix
