// An interop assembly imported from a COM type library by the SDK's TLBImp.
#pragma once

#include <memory>

#include "ZCDotNetAction.h"

namespace Kestrix {
// Enough for the pointer member below; code that uses the list itself includes RTL/Classes.h.
class TStringList;
}

namespace ZCDotNetFrameWork {

// Fixes the tool and where it is looked for, leaving settings and arguments to the derived class.
class TTLBImportBaseAction : public TZCDotNetAction {
  KX_REFLECT(TTLBImportBaseAction)

 public:
  TZCDotNetToolType GetDotNetToolType() override { return ttSDK; }
  String GetDotNetTool() override { return u"TLBImp.exe"; }
};

// Holds the settings of one import. The text fields may contain expressions, which are expanded
// only when the command line is built.
class TTLBImportAction : public TTLBImportBaseAction {
  KX_REFLECT(TTLBImportAction)

 public:
  TTLBImportAction();
  ~TTLBImportAction() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetTLBImport.html"; }
  Integer GetHelpTopicID() override { return 2720; }

  // The list stays owned by the action: callers may edit it in place but must not delete it or
  // keep it longer than the action.
  TStrings* GetReferences();
  void SetReferences(TStrings* value);

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  // Published state (the class block describes it).
  String FTypeLibraryName;
  String FAssemblyOutFile;
  String FNamespace;
  String FAsmVersion;
  String FPublicKeyFile;
  String FKeyFile;
  String FKeyContainer;
  bool FDelaySign = false;
  bool FAllowUnsafe = false;
  bool FNoLogo = false;
  bool FSilent = false;
  bool FVerbose = false;
  bool FPrimary = false;
  bool FSysArray = false;
  // Adds the fixed switch /transform:DispRet; no other transform can be chosen.
  bool FTransform = false;
  bool FStrictRef = false;
  // Picks one type library inside the file; it is joined to FTypeLibraryName, not passed as an
  // option of its own.
  String FResourceID;

 private:
  // One referenced assembly per line; SetReferences changes its contents, never the pointer.
  std::unique_ptr<TStringList> FReferences;
};

}  // namespace ZCDotNetFrameWork
