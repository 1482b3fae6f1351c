#include "ZCCDBurnerReg.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.PluginAPI.h"
#include "ZCCDBurnerAction.h"
#include "ZCCDBurnerBurnISOAction.h"
#include "ZCCDBurnerCheckDiscAction.h"
#include "ZCCDBurnerCreateISOAction.h"
#include "ZCCDBurnerEraseCDRWAction.h"
#include "ZCCDBurnerOptions.h"
#include "ZCCDDisc.h"

namespace ZCCDBurner {

std::vector<TZCCDBurnerActionRow> ActionRows() {
  // The order is the palette's.
  return {
      {u"CD/DVD Burning", ActionClassOf<TZCCDBurnCDAction>(), u"BURNCD"},
      {u"CD/DVD Burning", ActionClassOf<TZCCDCreateISOAction>(), u"CREATEISO"},
      {u"CD/DVD Burning", ActionClassOf<TZCCDBurnISOAction>(), u"BURNISO"},
      {u"CD/DVD Burning", ActionClassOf<TZCCDCheckReadyAction>(), u"CDREADY"},
      {u"CD/DVD Burning", ActionClassOf<TZCCDEraseCDRWAction>(), u"ERASECDRW"},
      {nullptr, nullptr, nullptr, &RegisterOptions},
  };
}

namespace {

void RegisterPlugin(const Ref<IPackageLoadContext>&) {
  // The disc layer is resolved on the first disc action; nothing of libburn loads before.
  RegisterDiscMaster();
  for (const TZCCDBurnerActionRow& row : ActionRows()) {
    if (row.ActionClass) ActionService()->RegisterAction(row.Category, row.ActionClass, row.Icon);
    if (row.Register) row.Register();
  }
  // Property and option pages are the editor's: this host has none to give.
}

void InitPlugin() {}
void FinalizePlugin() {}

}  // namespace
}  // namespace ZCCDBurner

KX_PLUGIN_INITIALIZE(ZCCDBurner::InitPlugin)
KX_PLUGIN_REGISTER(ZCCDBurner::RegisterPlugin)
KX_PLUGIN_FINALIZE(ZCCDBurner::FinalizePlugin)
