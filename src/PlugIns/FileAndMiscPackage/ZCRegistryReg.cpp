#include "ZCRegistryReg.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "RTL/Variants.h"
#include "ZCRegAction.h"

namespace ZCFile::ZCRegistryReg {

void RegisterActions(bool isIDE) {
  ActionService()->RegisterAction(u"Registry & Ini", ActionClassOf<TReadRegValueAction>(), u"ZCREADREG");
  ActionService()->RegisterAction(u"Registry & Ini", ActionClassOf<TSetRegValueAction>(), u"ZCSETREG");
  ActionService()->RegisterAction(u"Registry & Ini", ActionClassOf<TDeleteRegValueAction>(), u"ZCDELREG");
  // Value types as one-byte unsigned numbers, root keys as 32-bit unsigned ones (never negative in a script).
  const std::pair<const char16_t*, TRegValueType> types[] = {
      {u"rtInteger", TRegValueType::rtInteger},   {u"rtString", TRegValueType::rtString},
      {u"rtDWord", TRegValueType::rtDWord},       {u"rtBoolean", TRegValueType::rtBoolean},
      {u"rtExpandString", TRegValueType::rtExpandString}};
  for (const auto& [name, type] : types) CoreScriptingService()->RegisterConstant(name, Variant(static_cast<Byte>(type)));
  const std::pair<const char16_t*, Cardinal> roots[] = {
      {u"HKEY_CLASSES_ROOT", 0x80000000u}, {u"HKEY_CURRENT_USER", 0x80000001u}, {u"HKEY_LOCAL_MACHINE", 0x80000002u},
      {u"HKEY_USERS", 0x80000003u},        {u"HKEY_CURRENT_CONFIG", 0x80000005u}};
  for (const auto& [name, root] : roots) CoreScriptingService()->RegisterConstant(name, Variant(root));
  // The root-key editor and the registry page belong to the editor, which this host does not have.
  (void)isIDE;
}

}  // namespace ZCFile::ZCRegistryReg
