/*
 * Builds the list of property sets of the project being edited and offers the same call to scripts
 * through a dispatch table. GetPropertySetList reads the design-service slot on each call, walks
 * that project's objects in the property-set category and copies those of the wanted types into a
 * list resolved from the container. With no design service, or no such objects, the list comes
 * back without additions rather than as nil.
 */
#include "Core/PropertySets/Kestrix.Core.PropertySets.Design.h"

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Classes.h"

namespace Kestrix {

Ref<IPropertySetList> TPropertySetDesignService::GetPropertySetList(const String& ATypes) {
  Ref<IPropertySetList> result = TCoreIoC::Resolve<IPropertySetList>();
  Ref<IProjectObjectDesignService> design = ZCProjectObjectDesignServices();
  if (!design) return result;
  Ref<IProjectObjectList> objects = design->GetObjectList(cPropertySetObjectCategory);
  // A nil object list counts as zero objects.
  const Integer n = objects ? objects->Get_Count() : 0;
  if (n == 0) return result;
  Ref<IZCPropertySetListPrivate> target = Supports<IZCPropertySetListPrivate>(result);
  TStringList types;
  // Blanks split items, so "Win32 Version Info" without its quote marks becomes three names and
  // matches no built-in type.
  types.SetCommaText(ATypes);
  for (Integer i = 0; i < n; ++i) {
    Ref<IPropertySet> set = Supports<IPropertySet>(objects->ProjectObjects(i));
    // One object of the category without the interface ends the whole call; nothing is returned
    // for the sets already added.
    if (!set) throw EInvalidCast(u"Interface not supported");
    if (ATypes.empty() || types.IndexOf(set->TypeName()) >= 0) target->Add(set);
  }
  return result;
}

const TDispatchTable<TPropertySetDesignService>& TPropertySetDesignService::DispatchMembers() {
  using S = TPropertySetDesignService;
  using A = std::span<Variant>;
  static const TDispatchTable<S> table{
      {u"GetPropertySetList", 200, dkMethod, 1,
       [](S& s, A a) { return Variant::FromDispatch(s.GetPropertySetList(VarToStr(a[0]))); }},
  };
  return table;
}

namespace Core::PropertySets::Design {
// The design service as a singleton.
void RegisterTypes() { TCoreIoCRegister::RegisterType<IPropertySetDesignService, TPropertySetDesignService>(true); }
KX_STARTUP_STEP(TStartupStep::PropertySetDesignService, RegisterTypes);
}  // namespace Core::PropertySets::Design

}  // namespace Kestrix
