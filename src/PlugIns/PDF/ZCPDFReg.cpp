/*
 * Makes the PDF actions known to the host. The host's register hook walks the rows of ActionRows
 * and passes each to the action service.
 */
#include "ZCPDFReg.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.PluginAPI.h"
#include "ZCPDFConvertPDFToOtherAction.h"
#include "ZCPDFConvertToPDFAction.h"
#include "ZCPDFEditAction.h"
#include "ZCPDFMergeAction.h"

namespace ZCPDF {

// One row per action: category, action class and icon name. A new action needs a row here to be
// registered.
std::vector<TZCPDFActionRow> ActionRows() {
  return {
      {u"PDF", ActionClassOf<TZCPDFMergeAction>(), u"PDF_MERGE"},
      {u"PDF", ActionClassOf<TZCPDFConvertToPDFAction>(), u"PDF_CONVERTTO"},
      {u"PDF", ActionClassOf<TZCPDFEditAction>(), u"PDF_EDIT"},
      {u"PDF", ActionClassOf<TZCPDFConvertPDFToOtherAction>(), u"PDF_CONVERT"},
  };
}

namespace {

void RegisterPDFPlugin(const Ref<IPackageLoadContext>&) {
  for (const TZCPDFActionRow& row : ActionRows()) ActionService()->RegisterAction(row.Category, row.ActionClass, row.Icon);
  // Property pages are the editor's: this host has none to give.
}

// There is nothing to set up or tear down, yet the plug-in macros below each need a function to
// name.
void InitPDFPlugin() {}
void FinalizePDFPlugin() {}

}  // namespace
}  // namespace ZCPDF

KX_PLUGIN_INITIALIZE(ZCPDF::InitPDFPlugin)
KX_PLUGIN_REGISTER(ZCPDF::RegisterPDFPlugin)
KX_PLUGIN_FINALIZE(ZCPDF::FinalizePDFPlugin)
