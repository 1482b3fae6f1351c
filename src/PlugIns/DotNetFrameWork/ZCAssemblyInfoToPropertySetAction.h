// Reads the assembly attributes of one AssemblyInfo source file (never writing it) into a property set.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.PropertySetActions.h"
#include "Kestrix.AssemblyInfo.h"

namespace ZCDotNetFrameWork {

class TAssemblyInfoToPropSetAction : public TPropertySetBaseAction, public virtual IKestrixAssemblyInfoCallBack {
  KX_REFLECT(TAssemblyInfoToPropSetAction)

 public:
  bool DoPropertySetOperation(const Ref<IPropertySet>& set) override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 4755; }

  void OnProcessFile(const String&, const Ref<IKestrixAssemblyInfoUpdater>&) override {}
  void AssemblyInfoProcessMessage(const String& msg) override;
  void AssemblyInfoProcessEntry(const String& fileName, const String& entryName, String& entryValue) override;

 public:
  // Published state (the class block describes it).
  String FAssemblyInfoPath;
  bool FFailIncompleteVersion = true;
  bool FFailNoProperties = true;

 private:
  void ReadFile();
  void ReadVersion(const String& value, bool fileVersion);
  void AssignTo(const Ref<IPropertySet>& set);
  // The values collected during one run.
  std::unique_ptr<TStringList> FValues;
};

}  // namespace ZCDotNetFrameWork
