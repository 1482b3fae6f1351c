/*
 * Registers the classes behind the interfaces of package definitions with the IoC container and
 * derives the serialization name of a property-set type. The registration is hooked to the startup
 * step for user action definitions, so code that resolves a definition by its interface depends on
 * that step having run.
 */
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.OptionsDefs.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PageDefs.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PropertyDefs.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"

namespace Kestrix {

// Names that differ only in case, blanks or full stops share one result: "My Set", "my.set" and
// "MySet" all give "propertyset.myset". An empty name leaves the bare prefix.
String UserPropertySetSerializeAs(StringView typeName) {
  String id;
  for (Char c : LowerCase(typeName))
    if (c != u' ' && c != u'.') id.push_back(c);
  return u"propertyset." + id;
}

namespace Core::Actions::Custom::Types {
// Each resolve makes a new definition.
void RegisterTypes() {
  // False asks for no shared instance: definitions hold editable state, so two packages resolving
  // the same interface must not end up with one object.
  TCoreIoCRegister::RegisterType<IZCUserActionPropertyPageDef, TZCUserActionPropertyPageDef>(false);
  TCoreIoCRegister::RegisterType<IZCUserPropPageWithScriptDef, TZCUserActionPropertyPageWithScriptDef>(false);
  TCoreIoCRegister::RegisterType<IZCUserActionPropertyPageProxyDef, TZCUserActionPropertyPageProxyDef>(false);
  TCoreIoCRegister::RegisterType<IZCUserSharedPropertyPage, TZCUserSharedPropertyPage>(false);
  TCoreIoCRegister::RegisterType<IZCUserActionControlEventDef, TZCUserActionControlEventDef>(false);
  TCoreIoCRegister::RegisterType<IZCUserActionPropertyDef, TZCUserActionPropertyDef>(false);
  TCoreIoCRegister::RegisterType<IZCUserActionEventDef, TZCUserActionEventDef>(false);
  TCoreIoCRegister::RegisterType<IZCUserActionScriptParamDef, TZCUserActionScriptParamDef>(false);
  TCoreIoCRegister::RegisterType<IZCUserActionScriptParamsDef, TZCUserActionScriptParamsDef>(false);
  TCoreIoCRegister::RegisterType<IZCUserScriptDef, TZCUserScriptDef>(false);
  TCoreIoCRegister::RegisterType<IZCUserActionDef, TZCUserActionDef>(false);
  TCoreIoCRegister::RegisterType<IZCUserOptionsDef, TZCUserOptionsDef>(false);
  TCoreIoCRegister::RegisterType<IZCUserPropertySetDef, TZCUserPropertySetDef>(false);
  TCoreIoCRegister::RegisterType<IZCUserActionPackageDef, TZCUserActionPackageDef>(false);
}
// Ties the registrations to their startup step; nothing here calls RegisterTypes directly.
KX_STARTUP_STEP(TStartupStep::UserActionDefinitions, RegisterTypes);
}  // namespace Core::Actions::Custom::Types

}  // namespace Kestrix
