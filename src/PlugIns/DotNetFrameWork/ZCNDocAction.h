// Running the NDoc console program on a project file, a list of assemblies or a searched folder, with the
// chosen documenter and that documenter's property overrides.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "RTL/Classes.h"
#include "ZCNDocOptions.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

KX_ENUM(TNDocMode, Byte, ndocUseProjectFile, ndocAssemblies, ndocFindAssemblies)
KX_ENUM(TDocumenter, Byte, docDefault, docHtmlHelp2, docJavaDoc, docLaTeX, docLinearHtml, docMSDN, docMSDN2003, docXML,
        docVSDotNet2003)

class TZCNDocAction : public TZCExecuteAbstractAction {
  KX_REFLECT(TZCNDocAction)

 public:
  TZCNDocAction();
  void Loaded() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\NDoc.html"; }
  Integer GetHelpTopicID() override { return 2770; }

  // Appends "Name=" for every built-in documenter property a list lacks; other rows stay as they are.
  void InitProperties();

  TStrings* GetHtmlHelp2Props() { return &FProps[0]; }
  void SetHtmlHelp2Props(TStrings* value) { AssignProps(0, value); }
  TStrings* GetLaTeXProps() { return &FProps[1]; }
  void SetLaTeXProps(TStrings* value) { AssignProps(1, value); }
  TStrings* GetMSDNProps() { return &FProps[2]; }
  void SetMSDNProps(TStrings* value) { AssignProps(2, value); }
  TStrings* GetMSDN2003Props() { return &FProps[3]; }
  void SetMSDN2003Props(TStrings* value) { AssignProps(3, value); }
  TStrings* GetLinearHtmlProps() { return &FProps[4]; }
  void SetLinearHtmlProps(TStrings* value) { AssignProps(4, value); }
  TStrings* GetJavaDocProps() { return &FProps[5]; }
  void SetJavaDocProps(TStrings* value) { AssignProps(5, value); }
  TStrings* GetXMLProps() { return &FProps[6]; }
  void SetXMLProps(TStrings* value) { AssignProps(6, value); }
  TStrings* GetVSDotNet2003Props() { return &FProps[7]; }
  void SetVSDotNet2003Props(TStrings* value) { AssignProps(7, value); }
  TStrings* GetAssemblies() { return &FAssemblies; }
  void SetAssemblies(TStrings* value);

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetExecutable() override;
  String GetStartingDir(const String& executable) override;

 public:
  // Published state (the class block describes it).
  TNDocMode FNDocMode = TNDocMode::ndocUseProjectFile;
  TDocumenter FDocumenter = TDocumenter::docDefault;
  String FProjectFile;
  String FFindDirectory;
  String FMaximumDepth;
  bool FVerbose = false;
  String FNamespaceSummFile;
  TNDocVersion FNDocVersion = TNDocVersion::NDoc12;

 private:
  void AssignProps(size_t index, TStrings* value);
  // The documenter's name and rows on the command line; false when a text does not expand.
  bool AddDocumenter(ICommandLineBuilder* builder, bool withRows);
  bool AddCommonTail(ICommandLineBuilder* builder);

  TStringList FProps[8];
  TStringList FAssemblies;
};

}  // namespace ZCDotNetFrameWork
