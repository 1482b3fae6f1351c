// What the PDF targets share: the ZCPDF plug-in loaded through the package loader, its actions run against a
// context that drops every message, and the check that a failed run left nothing under its output's name.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "FuzzInputFile.h"
#include "FuzzTempFolder.h"
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"

namespace FuzzPDF {

using namespace Kestrix;

inline void LoadPlugin() {
  InitCore();
  if (!CorePackageLoaderService()->LoadPackage(FromUTF8(ZCPDF_LIBRARY), NewPackageLoadContext(false))) std::abort();
}

inline Ref<IZCAction> NewAction(const char16_t* name) {
  TZCActionClass cls = ActionService()->FindActionClass(name);
  if (!cls) std::abort();
  return cls->Create();
}

inline void Set(const Ref<IZCAction>& action, const char16_t* property, const String& value) {
  SetPropAsString(action->GetObjectImplmentation(), property, value);
}

inline bool Run(const Ref<IZCAction>& action) {
  auto context = Make<Testing::TDroppingActionContext>();
  action->StartAction(Ref<IZCActionContext>(context.get()));
  const bool ok = action->DoExecute();
  action->EndAction(ok);
  return ok;
}

// A name in the process's temporary folder for the target's output, removed before each run.
inline std::string OutputName(const char* stem, const char* suffix) {
  std::string name = FuzzTempFolder() + "/" + stem + "_out" + suffix;
  ::unlink(name.c_str());
  return name;
}

// A failed run must leave no file under the output's name.
inline void CheckNothingLeft(bool ok, const std::string& output) {
  if (!ok && ::access(output.c_str(), F_OK) == 0) std::abort();
}

// A small valid document to stand beside the fuzzed one.
inline const char* kFuzzPDFPage =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>endobj\n"
    "4 0 obj<</Length 38>>stream\nBT /F1 12 Tf 20 100 Td (Fuzz) Tj ET\nendstream endobj\n"
    "5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

}  // namespace FuzzPDF
