/*
 * Hands the plug-in's actions to the host's action service. The register hook walks the table that
 * ActionRows builds and passes on the category, class and icon of each row, so a further action
 * needs its header and a row there but no change to the loop.
 */
#include "ZCProfessionalReg.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.PluginAPI.h"
#include "ZCFileDependencyAction.h"
#include "ZCOstinelEncryptPkgAction.h"
#include "ZCSpellCheckAction.h"

namespace ZCProfessional {

std::vector<TZCProfessionalActionRow> ActionRows() {
  return {
      {u"Files & Directories", ActionClassOf<TFileDependencyAction>(), u"FILEDEP"},
      {u"Misc", ActionClassOf<TZCSpellCheckAction>(), u"HSPELL"},
      {u"Misc", ActionClassOf<TZCOstinelEncryptPkgAction>(), u"HEXPORTZCAP"},
  };
}

namespace {

void RegisterProfessionalPlugin(const Ref<IPackageLoadContext>&) {
  for (const TZCProfessionalActionRow& row : ActionRows())
    ActionService()->RegisterAction(row.Category, row.ActionClass, row.Icon);
  // Property pages are the editor's: this host has none to give.
}

// Nothing to set up or tear down; the plug-in macros below still name both functions.
void InitProfessionalPlugin() {}
void FinalizeProfessionalPlugin() {}

}  // namespace
}  // namespace ZCProfessional

KX_PLUGIN_INITIALIZE(ZCProfessional::InitProfessionalPlugin)
KX_PLUGIN_REGISTER(ZCProfessional::RegisterProfessionalPlugin)
KX_PLUGIN_FINALIZE(ZCProfessional::FinalizeProfessionalPlugin)
