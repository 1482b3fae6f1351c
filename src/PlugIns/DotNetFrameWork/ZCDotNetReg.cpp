/*
 * Registers the .NET actions and tool options of the plug-in with the host. A table lists each
 * action class with its palette category and icon name, and the register hook walks that table
 * once, handing each row to the action service, then calls one registration function for each tool
 * that has an option object. The table is exposed through the header, so other code can read the
 * same list without registering anything. The init and finalize hooks do nothing, and the macros
 * at the end hand all three hooks to the host.
 */
#include "ZCDotNetReg.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.PluginAPI.h"
#include "ZCASPNetCompilerAction.h"
#include "ZCAssemblyInfoToPropertySetAction.h"
#include "ZCAssemblyInfoUpdaterAction.h"
#include "ZCBorlandCSBuilderProjCompilerAction.h"
#include "ZCCSProjCompilerAction.h"
#include "ZCCSharpCompilerAction.h"
#include "ZCDotNetASPdotNETIISRegAction.h"
#include "ZCDotNetGACAction.h"
#include "ZCDotNetRegSvcsAction.h"
#include "ZCDotNetRegasmAction.h"
#include "ZCDotNetComRefAction.h"
#include "ZCFxCopAction.h"
#include "ZCFxCopOptions.h"
#include "ZCNAnt.h"
#include "ZCNAntOptions.h"
#include "ZCNUnitAction.h"
#include "ZCNUnitOptions.h"
#include "ZCMSBuildAction.h"
#include "ZCJSharpDotNetCompilerAction.h"
#include "ZCJSharpProjCompilerAction.h"
#include "ZCVBDotNetCompilerAction.h"
#include "ZCVBProjCompilerAction.h"
#include "ZCDotNetSNAction.h"
#include "ZCDotNetALAction.h"
#include "ZCDotNetMageAction.h"
#include "ZCDotNetTLBExpAction.h"
#include "ZCDotNetTLBImpAction.h"
#include "ZCNGen20BaseAction.h"
#include "ZCMSILAssembler.h"
#include "ZCResgenAction.h"
#include "ZCNDocAction.h"
#include "ZCNDocOptions.h"
#include "ZCSandCastleActions.h"
#include "ZCSandCastleOptions.h"
#include "ZCDotfuscatorAction.h"
#include "ZCDotfuscatorOptions.h"
#include "ZCDemeanorAction.h"
#include "ZCDemeanorOptions.h"
#include "ZCXenoCodeAction.h"
#include "ZCXenoCodeOptions.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

// Builds the table afresh and returns it by value, so a caller may change its copy without
// touching what gets registered. The braces fill the struct by position: category, action class,
// icon. Category and icon have the same type, so swapping them would still compile. Both are
// pointers to string literals, which stay valid after the vector is gone. A new action needs its
// header included above and a row here; its place in the list decides when it is registered, for
// example RUNASPNETREGIIS first and XENOCODE last.
std::vector<TZCDotNetActionRow> ActionRows() {
  // The seven tools of the first palette come first; every further tool action of the package follows them,
  // so that projects can use all of them: the SDK tools (strong names and the linker, manifests, type
  // libraries, native images, the IL assembler), the compilers and project compilers, MSBuild, AssemblyInfo,
  // the test and build tools, resources, analysis, documentation and the obfuscators.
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
      {u".Net Tools", ActionClassOf<TZCCSharpCompilerAction>(), u"CSHARPCOMPILER"},
      {u".Net Tools", ActionClassOf<TZCVBDotNetCompilerAction>(), u"VBDOTNETCOMPILER"},
      {u".Net Tools", ActionClassOf<TZCJSharpCompilerAction>(), u"JSHARPCOMPILER"},
      {u".Net Tools", ActionClassOf<TZCCSProjCompilerAction>(), u"CSHARPPROJECTCOMPILER"},
      {u".Net Tools", ActionClassOf<TZCVBProjCompilerAction>(), u"VBDOTNETPROJECTCOMPILER"},
      {u".Net Tools", ActionClassOf<TZCJSProjCompilerAction>(), u"JSHARPPROJECTCOMPILER"},
      {u".Net Tools", ActionClassOf<TZCBorlandCSBuilderProjCompilerAction>(), u"BORLANDCSBUILDERPROJCOMPILER"},
      {u".Net Tools", ActionClassOf<TMSBuildAction>(), u"MSBUILD"},
      {u".Net Tools", ActionClassOf<TZCAssemblyInfoUpdaterAction>(), u"ASSEMBLYUPATER"},
      {u".Net Tools", ActionClassOf<TAssemblyInfoToPropSetAction>(), u"ASSEMBLYINFOPROPSET"},
      {u".Net Tools", ActionClassOf<TZCNUnitAction>(), u"NUNIT"},
      {u".Net Tools", ActionClassOf<TNAntAction>(), u"NANTICON"},
      {u".Net Tools", ActionClassOf<TZCResGenAction>(), u"RESGEN"},
      {u".Net Tools", ActionClassOf<TZCFxCopAction>(), u"FXCOPICON"},
      {u".Net Tools", ActionClassOf<TZCDotNetComReferenceFixAction>(), u"COMREFFIX"},
      {u".Net Tools", ActionClassOf<TZCNDocAction>(), u"NDOC"},
      {u".Net Tools", ActionClassOf<TZCSandCastleMRefBuilderAction>(), u"SANDCASTLEMREFBUILDER"},
      {u".Net Tools", ActionClassOf<TZCSandCastleBuildAssemblerAction>(), u"SANDCASTLEBUILDASSEMBLER"},
      {u".Net Tools", ActionClassOf<TZCSandCastleXslTransformAction>(), u"SANDCASTLEXSLTRANSFORM"},
      {u".Net Tools", ActionClassOf<TZCDotfuscatorAction>(), u"DOTFUSCATOR"},
      {u".Net Tools", ActionClassOf<TZCDemeanorAction>(), u"DEMEANOR"},
      {u".Net Tools", ActionClassOf<TZCXenoCodeAction>(), u"XENOCODE"},
  };
}

namespace {

// Does all the registration work of the plug-in. The load context stays unnamed because nothing
// here uses it: the actions go through ActionService() and the options through free functions.
void DotNetRegisterPlugin(const Ref<IPackageLoadContext>&) {
  // The vector is a temporary, but a range-based for keeps it alive until the loop ends, so each
  // row reference is good for its whole pass. Rows are visited front to back, which makes table
  // order the registration order. The action service must therefore be available before the host
  // calls this hook.
  for (const TZCDotNetActionRow& row : ActionRows())
    ActionService()->RegisterAction(row.Category, row.ActionClass, row.Icon);
  // The tools outside the framework keep their paths in option objects of their own.
  RegisterNUnitOptions();
  RegisterNAntOptions();
  RegisterFxCopOptions();
  RegisterNDocOptions();
  // One call serves the Sandcastle tools together, although they fill three rows of the table.
  RegisterSandCastleOptions();
  RegisterDotfuscatorOptions();
  RegisterDemeanorOptions();
  RegisterXenoCodeOptions();
  // Property pages are the editor's: this host has none to give.
}

// Nothing has to be prepared before registration, since the table is built on demand and no state
// is kept in this namespace.
void DotNetInitPlugin() {}
// Empty because the hooks own nothing that needs freeing; the registered actions and options are
// not withdrawn here.
void DotNetFinalizePlugin() {}

}  // namespace
}  // namespace ZCDotNetFrameWork

// The macros stand outside the namespace, hence the qualified names. The three functions sit in an
// unnamed namespace and are visible only in this translation unit, so these lines cannot be moved
// to another source file without giving the functions external linkage.
KX_PLUGIN_INITIALIZE(ZCDotNetFrameWork::DotNetInitPlugin)
KX_PLUGIN_REGISTER(ZCDotNetFrameWork::DotNetRegisterPlugin)
KX_PLUGIN_FINALIZE(ZCDotNetFrameWork::DotNetFinalizePlugin)
