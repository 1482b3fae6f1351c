// The action package both package benchmarks read: script actions with properties, an event and a
// validation script, so that every part of the format is read.
#pragma once

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"

namespace Kestrix::Bench {

inline Ref<IZCUserActionPackageDef> MakeBenchPackage(int n, int actions) {
  Ref<IZCUserActionPackageDef> package = Make<TZCUserActionPackageDef>();
  package->SetName(u"Package " + IntToStr(n));
  package->SetDescription(u"Actions of package " + IntToStr(n) + u" & <friends>");
  package->SetCommonScript(u"JavaScript", u"function helper(a, b) { return a < b; }");
  for (int i = 0; i < actions; ++i) {
    Ref<IZCUserActionDef> action = package->NewAction(u"Action" + IntToStr(i));
    action->SetSerializeAs(u"bench.p" + IntToStr(n) + u".a" + IntToStr(i));
    action->SetActionImplType(TZCUserActionImplType::atScript);
    action->SetBaseType(i % 2 ? TZCUserActionBaseType::ExecuteProgramAction : TZCUserActionBaseType::StandardAction);
    action->RebuildScripts();  // an unchanged base kind does not rebuild them
    action->SetActionDescription(u"Does step " + IntToStr(i) + u"\r\nof the package");
    action->SetDescriptionFormat(u"{Action Name}: {Source} to {Target}");
    action->NewProperty(u"Source", TZCUserActionPropertyType::ptString, true)->SetDefaultValue(u"src/*.cpp");
    action->NewProperty(u"Target", TZCUserActionPropertyType::ptString, false);
    action->NewProperty(u"Count", TZCUserActionPropertyType::ptInteger, false);
    Ref<IZCUserActionEventDef> event = action->NewEvent(u"OnItem");
    event->AddParameter(u"Context", TZCEventParamType::ptIn);
    event->AddParameter(u"Item", TZCEventParamType::ptInOut);
    action->FindScript(u"OnValidate", false)->SetScript(u"if (Context.Source == \"\") { return false; }\r\nreturn true;");
  }
  return package;
}

}  // namespace Kestrix::Bench
