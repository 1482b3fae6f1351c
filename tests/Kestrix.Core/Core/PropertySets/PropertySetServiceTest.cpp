/*
 * Checks the registry that creates property sets by type name and the service that finds sets
 * among a project's objects. Sets made through the registry go into a project's list together with
 * an object that is no set, and are then looked up by type, name and index. Matching ignores
 * letter case, and an index counts property sets only. With a root project behind it, the service
 * also finds the root's sets, but the lists it returns hold only its own. The last test repeats
 * these lookups through IDispatch.
 */
#include <gtest/gtest.h>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.List.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Service.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Custom.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Service.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Versions.h"
#include "Kestrix.Core/Core/ProjectObjects/ProjectObjectsTestSupport.h"
#include "Kestrix.Core/Libraries/ScriptDispatch/DispatchTestSupport.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "PropertySetsTestSupport.h"
#include "RTL/Classes.h"

namespace Kestrix {

namespace {

Ref<IZCPropertySetTypeRegistry> Registry() { return TPropertySetServices::TypeRegistry(); }

// Expects a registered type, because the name is set without a check for null.
Ref<IPropertySet> NewSet(const String& typeName, const String& name) {
  Ref<IPropertySet> set = Registry()->CreatePropertySet(typeName);
  set->Set_Name(name);
  return set;
}

using Testing::TTestProject;

// One set of each built-in type, with a file set between them that the service must pass over.
class TNotASet : public TWeakReferencedObject, public virtual IProjectObject {
 public:
  HRESULT Get_Category(String& value) override {
    value = cFileSetObjectCategory;
    return S_OK;
  }
  // The service tests ask for this name and expect to find no set.
  HRESULT Get_Name(String& value) override {
    value = u"Files";
    return S_OK;
  }
  HRESULT Set_Name(const String&) override { return S_OK; }
  HRESULT Reset() override { return S_OK; }
};

// The order of adding is what the tests count on: the object that is no set takes position 1 in
// the list, yet the sets must still be numbered 0 to 3.
Ref<TTestProject> ProjectWithOneSetOfEachType() {
  Ref<TTestProject> project = Make<TTestProject>();
  project->Add(NewSet(u"Win32 Version Numbers", u"W32Numbers"));
  project->List->AddObject(Make<TNotASet>());
  project->Add(NewSet(u"Win32 Version Info", u"W32Info"));
  project->Add(NewSet(u".Net Assembly Numbers", u"NetNumbers"));
  project->Add(NewSet(u".Net Assembly Info", u"NetInfo"));
  return project;
}

std::vector<String> SetNames(IPropertySetList* list) {
  std::vector<String> names;
  for (Integer i = 0; i < list->Get_Count(); ++i) names.push_back(ProjectObjectName(list->PropertySets(i).get()));
  return names;
}

using Testing::Call;

}  // namespace

TEST(PropertySetTypeRegistry, TypesInRegistrationOrder) {
  // Comes before the first call to Registry, so that the types registered here go into a registry
  // of this test's own.
  Testing::TScopedPropertySetTypes scope;
  Ref<IZCPropertySetTypeRegistry> registry = Registry();
  Ref<Testing::TTestPropertySetDef> first = Make<Testing::TTestPropertySetDef>(u"Registry Order First");
  Ref<Testing::TTestPropertySetDef> second = Make<Testing::TTestPropertySetDef>(u"Registry Order Second");
  registry->RegisterCustomPropertySet(first);
  registry->RegisterCustomPropertySet(second);
  // A second registration of a name is ignored.
  registry->RegisterCustomPropertySet(Make<Testing::TTestPropertySetDef>(u"registry order FIRST"));
  // A built-in type registered again is ignored as well, and the list below shows it once.
  registry->RegisterPropertySetClass(PropertySetClass<TZCWin32VersionInfoPropertySet>());

  TStringList types;
  // Proves that the call clears the list it is given before filling it.
  types.Add(u"stale");
  registry->GetPropertySetTypes(&types);
  // The built-in types come first, then the custom ones in the order of registration.
  EXPECT_EQ(types.ToStringArray(),
            (TStringDynArray{u"Win32 Version Numbers", u"Win32 Version Info", u".Net Assembly Numbers",
                             u".Net Assembly Info", u"Registry Order First", u"Registry Order Second"}));
  // Each name should carry its registration as the object beside it. With six entries, the count
  // minus 2 is index 4, "Registry Order First".
  auto* reg = dynamic_cast<TZCPropertySetTypeReg*>(types.Objects(types.Count() - 2));
  ASSERT_NE(reg, nullptr);
  // This is the first definition, not the one registered later under the same name in other
  // letters.
  EXPECT_EQ(reg->APropertySetDef, Ref<IZCUserPropertySetDef>(first));
  EXPECT_EQ(reg->ATypeName, u"Registry Order First");

  EXPECT_EQ(registry->GetPropertySetDef(u"REGISTRY ORDER FIRST"), Ref<IZCUserPropertySetDef>(first));
  // A built-in type has no definition, so the answer is null, the same as for an unknown name.
  EXPECT_EQ(registry->GetPropertySetDef(u"Win32 Version Info"), nullptr);
  EXPECT_EQ(registry->GetPropertySetDef(u"Unknown"), nullptr);
  // The custom class reads back under the type's serialization name.
  EXPECT_EQ(TSerializationRegistry::FindClass(u"propertyset.registryordersecond"),
            ClassInfo<TZCCustomPropertySetObject>());
}

TEST(PropertySetTypeRegistry, CreatesByTypeNameInAnyLetterCase) {
  Testing::TScopedPropertySetTypes scope;
  Ref<IZCPropertySetTypeRegistry> registry = Registry();
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"win32 version numbers", u"Win32 Version Numbers"},
      {u"WIN32 VERSION INFO", u"Win32 Version Info"},
      {u".NET assembly numbers", u".Net Assembly Numbers"},
      {u".net Assembly INFO", u".Net Assembly Info"}};
  for (const auto& [asked, typeName] : cases) {
    Ref<IPropertySet> set = registry->CreatePropertySet(asked);
    ASSERT_TRUE(set) << StringToUTF8(asked);
    EXPECT_EQ(set->TypeName(), typeName);
  }
  // Part of a type name is not enough, and an unknown type gives null, not an exception.
  EXPECT_EQ(registry->CreatePropertySet(u"Win32 Version"), nullptr);

  Ref<Testing::TTestPropertySetDef> def = Make<Testing::TTestPropertySetDef>(u"Create Case Custom");
  def->Add(u"Version", TZCUserActionPropertyType::ptString, u"1.0");
  registry->RegisterCustomPropertySet(def);
  Ref<IPropertySet> custom = registry->CreatePropertySet(u"create case CUSTOM");
  ASSERT_TRUE(custom);
  // The set reports the name as it was registered, not as it was asked for.
  EXPECT_EQ(custom->TypeName(), u"Create Case Custom");
  EXPECT_EQ(custom->GetPropertyAsString(u"Version", true), u"1.0");
}

TEST(PropertySetTypeRegistry, ARegistrationWithoutAClassIsRefused) {
  Testing::TScopedPropertySetTypes scope;
  // Static, so the data outlives the test body, since the registry is given only its address.
  static const TZCPropertySetClassData classless{nullptr, [] { return String(u"Classless Type"); }};
  Ref<IZCPropertySetTypeRegistry> registry = Registry();
  // Registering the type raises nothing. The error comes when a set is created, and unlike an
  // unknown type this one raises instead of giving null.
  registry->RegisterPropertySetClass(&classless);
  try {
    registry->CreatePropertySet(u"Classless Type");
    ADD_FAILURE() << "no exception";
  } catch (const EPropertySetException& e) {
    EXPECT_EQ(e.Message(), u"Invalid property set type : Classless Type");
  }
}

TEST(PropertySetService, TypeFilters) {
  Ref<TTestProject> project = ProjectWithOneSetOfEachType();
  // The null root limits the service to the project's own list.
  Ref<TZCPropertySetServiceImpl> service =
      Make<TZCPropertySetServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(project->List), nullptr);
  struct Case {
    String Filter;
    std::vector<String> Names;
  };
  // A filter is a list of type names separated by commas or blanks, with quotes around a name that
  // contains blanks. The row with two quoted names in other letter case finds W32Info and NetInfo.
  // An empty filter lets all four sets through.
  const Case cases[] = {
      {GetWin32PropertySetsStrs(), {u"W32Numbers", u"W32Info"}},
      {GetDotNetPropertySetStrs(), {u"NetNumbers", u"NetInfo"}},
      {u"\"Win32 Version Info\"", {u"W32Info"}},
      {u"\"win32 version info\", \".NET ASSEMBLY INFO\"", {u"W32Info", u"NetInfo"}},
      {u"Win32 Version Info", {}},  // the blanks split the name into three items
      {u"", {u"W32Numbers", u"W32Info", u"NetNumbers", u"NetInfo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Filter));
    EXPECT_EQ(SetNames(service->GetPropertySetList(c.Filter).get()), c.Names);
  }
}

TEST(PropertySetService, FindsByNameAndIndex) {
  Ref<TTestProject> project = ProjectWithOneSetOfEachType();
  Ref<TZCPropertySetServiceImpl> service =
      Make<TZCPropertySetServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(project->List), nullptr);
  EXPECT_EQ(ProjectObjectName(service->GetPropertySetByName(u"w32info").get()), u"W32Info");
  // An object of this name is in the list, but it is not a property set, so the service returns
  // null.
  EXPECT_EQ(service->GetPropertySetByName(u"Files"), nullptr);
  // NetInfo is at position 4 of the project's list, but its index is 3 because the object that is
  // no set is not counted.
  EXPECT_EQ(service->GetPropertySetIndex(u"NETINFO"), 3);
  EXPECT_EQ(service->GetPropertySetIndex(u"Files"), -1);
  EXPECT_EQ(ProjectObjectName(service->GetPropertySetByIndex(2).get()), u"NetNumbers");
  // With four sets, 4 is the first index past the end. Here an index out of range gives null and
  // does not raise.
  EXPECT_EQ(service->GetPropertySetByIndex(4), nullptr);
  EXPECT_EQ(service->GetPropertySetByIndex(-1), nullptr);
}

TEST(PropertySetService, AProxysServiceSeesTheRootsSetsButDoesNotListThem) {
  Ref<TTestProject> root = Make<TTestProject>();
  root->Add(NewSet(u"Win32 Version Numbers", u"RootSet"));
  Ref<TZCProjectObjectList> own = Make<TZCProjectObjectList>();
  own->AddObject(NewSet(u"Win32 Version Numbers", u"OwnSet"));
  Ref<TZCPropertySetServiceImpl> service =
      Make<TZCPropertySetServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(own), Ref<IZCProject>(root.get()));

  EXPECT_EQ(ProjectObjectName(service->GetPropertySetByName(u"rootset").get()), u"RootSet");
  EXPECT_EQ(service->GetPropertySetIndex(u"OwnSet"), 0);
  // Numbering runs on from the own list into the root's: one own set takes 0, so the root's first
  // set is 1.
  EXPECT_EQ(service->GetPropertySetIndex(u"RootSet"), 1);
  EXPECT_EQ(ProjectObjectName(service->GetPropertySetByIndex(1).get()), u"RootSet");
  // The list leaves the root's set out, so its length is no limit for GetPropertySetByIndex: one
  // set is listed, yet index 1 is valid.
  EXPECT_EQ(SetNames(service->GetPropertySetList(u"").get()), std::vector<String>{u"OwnSet"});
}

TEST(PropertySetService, ScriptNamesAndCalls) {
  Ref<TTestProject> project = ProjectWithOneSetOfEachType();
  Ref<TZCPropertySetServiceImpl> service =
      Make<TZCPropertySetServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(project->List), nullptr);
  IDispatch* d = service.get();
  // PropertySets is a name of the returned list and not of the service, so here it resolves to -1.
  const std::pair<const char16_t*, DISPID> names[] = {{u"GetPropertySetList", 101},
                                                      {u"getpropertysetbyname", 102},
                                                      {u"GetPropertySetIndex", 103},
                                                      {u"GETPROPERTYSETBYINDEX", 104},
                                                      {u"PropertySets", -1}};
  for (const auto& [name, id] : names) {
    DISPID got = 0;
    DispatchGetIDOfName(d, name, got);
    EXPECT_EQ(got, id) << StringToUTF8(name);
  }

  // The filter lets the two Win32 sets through, and the result is an object the script can call in
  // turn.
  Variant list = Call(d, u"GetPropertySetList", {Variant(GetWin32PropertySetsStrs())});
  EXPECT_EQ(VarType(list), varDispatch);
  Ref<IDispatch> listObject = Supports<IDispatch>(list.AsInterface());
  ASSERT_TRUE(listObject);
  // Get_Count is not a script name on this list, though the project object list accepts it.
  const std::pair<const char16_t*, DISPID> listNames[] = {
      {u"Count", 201}, {u"FindPropertySetByName", 202}, {u"propertysets", 203}, {u"Get_Count", -1}};
  for (const auto& [name, id] : listNames) {
    DISPID got = 0;
    DispatchGetIDOfName(listObject.get(), name, got);
    EXPECT_EQ(got, id) << StringToUTF8(name);
  }
  EXPECT_EQ(Call(listObject.get(), u"Count", {}).AsInteger(), 2);
  Ref<IPropertySet> found =
      Supports<IPropertySet>(Call(listObject.get(), u"FindPropertySetByName", {Variant(u"W32INFO")}).AsInterface());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->TypeName(), u"Win32 Version Info");
  // NetInfo is in the project but was filtered out, so the list does not find it.
  EXPECT_FALSE(Call(listObject.get(), u"FindPropertySetByName", {Variant(u"NetInfo")}).AsInterface());
  // The index counts within the filtered list, where W32Info is second.
  EXPECT_EQ(ProjectObjectName(
                Supports<IPropertySet>(Call(listObject.get(), u"PropertySets", {Variant(1)}).AsInterface()).get()),
            u"W32Info");
  // An index out of range raises on the list, while the service's own lookup by index, further
  // down, gives a null interface.
  Call(listObject.get(), u"PropertySets", {Variant(2)}, DISP_E_EXCEPTION);

  // The sets are handed out as themselves.
  Variant byName = Call(d, u"GetPropertySetByName", {Variant(u"NetNumbers")});
  EXPECT_EQ(Supports<IPropertySet>(byName.AsInterface()), service->GetPropertySetByName(u"NetNumbers"));
  Variant index = Call(d, u"GetPropertySetIndex", {Variant(u"NetInfo")});
  EXPECT_EQ(VarType(index), varInteger);
  EXPECT_EQ(index.AsInteger(), 3);
  // The text "0" is converted to an index.
  EXPECT_EQ(
      ProjectObjectName(Supports<IPropertySet>(Call(d, u"GetPropertySetByIndex", {Variant(u"0")}).AsInterface()).get()),
      u"W32Numbers");
  EXPECT_FALSE(Call(d, u"GetPropertySetByIndex", {Variant(9)}).AsInterface());
  // A call without its argument ends in E_FAIL and not in DISP_E_EXCEPTION.
  Call(d, u"GetPropertySetByName", {}, E_FAIL);
}

}  // namespace Kestrix
