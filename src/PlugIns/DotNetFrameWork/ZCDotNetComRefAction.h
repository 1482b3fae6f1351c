// Pointing a COM reference of a Visual Studio project file at the type library the registry now holds for a
// ProgID: its GUID and highest registered version.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

class TZCDotNetComReferenceFixAction : public TZCAction {
  KX_REFLECT(TZCDotNetComReferenceFixAction)

 public:
  bool Execute() override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\ComRefAction.html"; }
  Integer GetHelpTopicID() override { return 4220; }

  // The older format's reference path by extension, "%s" standing for the name as an XPath literal; empty
  // for a project kind this action does not know.
  static String ProjectTypeFromFileExt(const String& fileName);
  // The build-engine format's reference path.
  static String GetMSBuildString();

 public:
  // Published state (the class block describes it).
  String FProgID;
  String FReferenceName;
  String FProjectFile;

 private:
  // The highest registered version under the type library's key, as decimal texts; false after its Errors.
  bool FindCurrentVersion(const String& guid, String& major, String& minor);
};

// text as an XPath string literal, whatever quotes it holds.
String XPathLiteral(const String& text);

}  // namespace ZCDotNetFrameWork
