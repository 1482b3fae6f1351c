#include "Core/Kestrix.Core.Startup.h"

#include <functional>

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/Kestrix.Core.AntiRecursionStack.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Variable.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Registry.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

// The test program starts through InitCore alone, as a host does: what the units register must be there.
TEST(Startup, InitCoreRegistersEveryUnitOnce) {
  ASSERT_TRUE(CoreInitialized());
  InitCore();  // a second call registers nothing twice
  EXPECT_TRUE(CoreInitialized());

  const std::pair<const char*, std::function<bool()>> services[] = {
      {"IProcess", [] { return bool(TProcess::NewProcess()); }},
      {"IVariable", [] { return bool(TCoreIoC::Resolve<IVariable>()); }},
      {"IVariableNameSpace", [] { return bool(TCoreIoC::Resolve<IVariableNameSpace>()); }},
      {"IZCAntiRecursionStack", [] { return bool(TAntiRecursionStack::CreateStack()); }},
      {"IZCFileSet", [] { return bool(TCoreIoC::Resolve<IZCFileSet>()); }},
      {"IZCFileSetList", [] { return bool(TCoreIoC::Resolve<IZCFileSetList>()); }},
      {"IZCFileSetPatternList", [] { return bool(TCoreIoC::Resolve<IZCFileSetPatternList>()); }},
      {"IZCFileSetFilterList", [] { return bool(TCoreIoC::Resolve<IZCFileSetFilterList>()); }},
      {"IZCFileSetDesignServices", [] { return bool(TCoreIoC::Resolve<IZCFileSetDesignServices>()); }},
      {"IPropertySetList", [] { return bool(TCoreIoC::Resolve<IPropertySetList>()); }},
  };
  for (const auto& [name, resolves] : services) EXPECT_TRUE(resolves()) << name;

  // The registries that later steps fill, in the order their steps register.
  TStringList types;
  TCoreIoC::Resolve<IZCFileSetFilterRegistry>()->GetFilterTypes(&types);
  EXPECT_EQ(5, types.Count());
  TPropertySetServices::TypeRegistry()->GetPropertySetTypes(&types);
  EXPECT_EQ((TStringDynArray{u"Win32 Version Numbers", u"Win32 Version Info", u".Net Assembly Numbers",
                             u".Net Assembly Info"}),
            types.ToStringArray());

  for (const char16_t* stored : {u"TSerializableObject", u"variable", u"TVariableNamespace", u"TTargetParamValueList",
                                 u"fileset", u"fileset.patternlist", u"fileset.filter.date", u"propertyset.win32.info"})
    EXPECT_TRUE(TSerializationRegistry::FindClass(stored)) << StringToUTF8(stored);
}

}  // namespace
}  // namespace Kestrix
