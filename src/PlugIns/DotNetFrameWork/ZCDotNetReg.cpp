#include "ZCDotNetReg.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.PluginAPI.h"
#include "ZCASPNetCompilerAction.h"
#include "ZCDotNetASPdotNETIISRegAction.h"
#include "ZCDotNetGACAction.h"
#include "ZCDotNetRegSvcsAction.h"
#include "ZCDotNetRegasmAction.h"
#include "ZCDotNetSNAction.h"
#include "ZCDotNetALAction.h"
#include "ZCDotNetMageAction.h"
#include "ZCDotNetTLBExpAction.h"
#include "ZCDotNetTLBImpAction.h"
#include "ZCNGen20BaseAction.h"
#include "ZCMSILAssembler.h"
#include "ZCResgenAction.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

std::vector<TZCDotNetActionRow> ActionRows() {
  // The seven tools of the first palette come first; every further tool action of the package follows them,
  // in the order of its kind, so that projects can use all of them.
  return {
      {u".Net Tools", ActionClassOf<TASPIISRegGeneric>(), u"RUNASPNETREGIIS"},
      {u".Net Tools", ActionClassOf<TASPNetCompilerAction>(), u"ASPNETCOMPILER"},
      {u".Net Tools", ActionClassOf<TGACInstallAction>(), u"GACINSTALL"},
      {u".Net Tools", ActionClassOf<TGACUninstallAction>(), u"GACUNINSTALL"},
      {u".Net Tools", ActionClassOf<TGACListAction>(), u"GACLIST"},
      {u".Net Tools", ActionClassOf<TZCRegasmAction>(), u"RUNREGASM"},
      {u".Net Tools", ActionClassOf<TRegsvcsAction>(), u"REGSVCS"},
      {u".Net Tools", ActionClassOf<TSNGenericSN>(), u"RUNSN"},
      {u".Net Tools", ActionClassOf<TSNGenerateKeyPair>(), u"SNGENERATEKEYPAIR"},
      {u".Net Tools", ActionClassOf<TSNVerifyAssembly>(), u"SNVERIFY"},
      {u".Net Tools", ActionClassOf<TSNInstallKeyPair>(), u"SNINSTALLKEYPAIR"},
      {u".Net Tools", ActionClassOf<TSNExtractPublicKey>(), u"SNEXTRACTPUBLICKEY"},
      {u".Net Tools", ActionClassOf<TSNResignAssembly>(), u"SNRESIGN"},
      {u".Net Tools", ActionClassOf<TALGenericAL>(), u"RUNAL"},
      {u".Net Tools", ActionClassOf<TZCMageAction>(), u"MAGE"},
      {u".Net Tools", ActionClassOf<TTLBExportAction>(), u"TLBEXPORT"},
      {u".Net Tools", ActionClassOf<TTLBImportAction>(), u"TLBIMPORT"},
      {u".Net Tools", ActionClassOf<TZCNGen20InstallAction>(), u"NGENINSTALL"},
      {u".Net Tools", ActionClassOf<TZCNGen20UninstallAction>(), u"NGENUNINSTALL"},
      {u".Net Tools", ActionClassOf<TZCNGen20UpdateAction>(), u"NGENUPDATE"},
      {u".Net Tools", ActionClassOf<TZCMSILAssemblerAction>(), u"MSILASSEMBLER"},
      {u".Net Tools", ActionClassOf<TZCResGenAction>(), u"RESGEN"},
  };
}

namespace {

void DotNetRegisterPlugin(const Ref<IPackageLoadContext>&) {
  for (const TZCDotNetActionRow& row : ActionRows())
    ActionService()->RegisterAction(row.Category, row.ActionClass, row.Icon);
  // Property pages are the editor's: this host has none to give.
}

void DotNetInitPlugin() {}
void DotNetFinalizePlugin() {}

}  // namespace
}  // namespace ZCDotNetFrameWork

KX_PLUGIN_INITIALIZE(ZCDotNetFrameWork::DotNetInitPlugin)
KX_PLUGIN_REGISTER(ZCDotNetFrameWork::DotNetRegisterPlugin)
KX_PLUGIN_FINALIZE(ZCDotNetFrameWork::DotNetFinalizePlugin)
