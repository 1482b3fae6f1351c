/*
 * Checks how the four built-in property-set types list, convert, accept, link and hide their
 * properties, mostly through the IPropertySet interface and not the concrete classes. A test asks
 * Create for a fresh set by type name, so values written in one test do not reach another.
 * Property values travel as text in both directions, and the larger tests walk a table of cases
 * with a scoped trace that names the failing row. The closing tests leave the sets themselves and
 * check the type-name texts, a base class without a text form, and the names under which the
 * classes are found for serialization.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Core/PropertySets/Kestrix.Core.PropertySets.Custom.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Versions.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "PropertySetsTestSupport.h"
#include "RTL/Classes.h"

namespace Kestrix {

namespace {

// A type name the registry cannot create is reported with its text, but the function still returns
// what it got. An EXPECT does not end the test, and the fatal ASSERT form cannot be used in a
// function that returns a value.
Ref<IPropertySet> Create(const String& typeName) {
  Ref<IPropertySet> set = TPropertySetServices::TypeRegistry()->CreatePropertySet(typeName);
  EXPECT_TRUE(set) << StringToUTF8(typeName);
  return set;
}

// Copies the list into a vector, so that one EXPECT_EQ compares names and order together and
// prints both sides when they differ.
std::vector<String> Names(IStringsObject* list) {
  std::vector<String> out;
  for (Integer i = 0; i < list->Get_Count(); ++i) out.push_back(list->Get_Item(i));
  return out;
}

}  // namespace

TEST(PropertySet, PropertyListsOfEachType) {
  struct Case {
    const char16_t* TypeName;
    const char16_t* List;
    // Null means that leaving out the options changes nothing, and the check then falls back to
    // List. The Win32 types drop LinkProductVersion and the two AutoUpdate flags, while the .NET
    // types keep LinkFileVersion in both lists.
    const char16_t* ListWithoutOptions;
  };
  const Case cases[] = {
      {u"Win32 Version Numbers",
       u"AutoUpdateFileVersionString,AutoUpdateProductVersionString,BuildVersion,LinkProductVersion,MajorVersion,"
       u"MinorVersion,Name,ReleaseVersion",
       u"BuildVersion,MajorVersion,MinorVersion,Name,ReleaseVersion"},
      {u"Win32 Version Info",
       u"AutoUpdateFileVersionString,AutoUpdateProductVersionString,BuildVersion,CompanyName,CompileDate,"
       u"FileDescription,FileFlagDebug,FileFlagPreRelease,FileFlagPrivate,FileFlagSpecial,FileSubType,FileTypeDLL,"
       u"FileTypeDRV,FileTypeVXD,FileVersionString,IncludeCompileDate,InternalName,LegalCopyright,LegalTrademarks,"
       u"LinkProductVersion,MajorVersion,MinorVersion,Name,OriginalFilename,ProductName,ProductVersion,"
       u"ProductVersionString,ReleaseVersion,SpecialBuildDetails",
       u"BuildVersion,CompanyName,CompileDate,FileDescription,FileFlagDebug,FileFlagPreRelease,FileFlagPrivate,"
       u"FileFlagSpecial,FileSubType,FileTypeDLL,FileTypeDRV,FileTypeVXD,FileVersionString,IncludeCompileDate,"
       u"InternalName,LegalCopyright,LegalTrademarks,MajorVersion,MinorVersion,Name,OriginalFilename,ProductName,"
       u"ProductVersion,ProductVersionString,ReleaseVersion,SpecialBuildDetails"},
      {u".Net Assembly Numbers",
       u"BuildVersion,FileBuildVersion,FileMajorVersion,FileMinorVersion,FileRevisionVersion,LinkFileVersion,"
       u"MajorVersion,MinorVersion,Name,RevisionVersion",
       nullptr},
      {u".Net Assembly Info",
       u"BuildVersion,Company,Copyright,Description,FileBuildVersion,FileMajorVersion,FileMinorVersion,"
       u"FileRevisionVersion,InformationalVersion,LinkFileVersion,MajorVersion,MinorVersion,Name,Product,"
       u"RevisionVersion,Title,Trademark",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.TypeName));
    Ref<IPropertySet> set = Create(c.TypeName);
    EXPECT_EQ(set->TypeName(), c.TypeName);
    // The plain call must agree with the extended call given false. The names come in alphabetical
    // order, and the comparison is on the whole text, so a new property has to be put in its
    // sorted place in the table.
    EXPECT_EQ(set->GetPropertyList(), c.List);
    EXPECT_EQ(set->GetPropertyListEx(false), c.List);
    EXPECT_EQ(set->GetPropertyListEx(true), c.ListWithoutOptions ? c.ListWithoutOptions : c.List);
    // The member names must be the same names in the same order as the text list. SetCommaText
    // splits the expected text so that the two can be compared name by name.
    TStringList expected;
    expected.SetCommaText(c.List);
    EXPECT_EQ(Names(set->Get_GetMemberNames().get()), expected.ToStringArray());
    String category;
    EXPECT_EQ(set->Get_Category(category), S_OK);
    EXPECT_EQ(category, u"PropertySetObject");
  }
}

// Value serves twice: it is what a newly created set must hold and what Reset must bring back.
TEST(PropertySet, ResetValues) {
  struct Case {
    const char16_t* TypeName;
    const char16_t* Property;
    const char16_t* Value;
  };
  const Case cases[] = {
      {u"Win32 Version Numbers", u"MajorVersion", u"0"},
      {u"Win32 Version Numbers", u"LinkProductVersion", u"True"},
      {u"Win32 Version Numbers", u"AutoUpdateProductVersionString", u"True"},
      {u"Win32 Version Info", u"ReleaseVersion", u"0"},
      {u"Win32 Version Info", u"ProductVersion", u"0.0.0.0"},
      {u"Win32 Version Info", u"CompanyName", u""},
      {u"Win32 Version Info", u"FileFlagPreRelease", u"False"},
      {u"Win32 Version Info", u"FileTypeVXD", u"False"},
      {u"Win32 Version Info", u"FileSubType", u"0"},
      {u"Win32 Version Info", u"IncludeCompileDate", u"True"},
      {u".Net Assembly Numbers", u"RevisionVersion", u"0"},
      {u".Net Assembly Numbers", u"FileRevisionVersion", u"0"},
      {u".Net Assembly Numbers", u"LinkFileVersion", u"True"},
      {u".Net Assembly Info", u"InformationalVersion", u""},
      {u".Net Assembly Info", u"LinkFileVersion", u"True"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.TypeName) + u" " + c.Property));
    Ref<IPropertySet> set = Create(c.TypeName);
    // Asking for an exception on unknown names matters here. Without it a misspelt property would
    // read as an empty text, and the rows that expect an empty value would pass for the wrong
    // reason.
    EXPECT_EQ(set->GetPropertyAsString(c.Property, true), c.Value);
    // A changed value comes back after a reset.
    set->SetPropertyAsString(c.Property, c.Value == String(u"True") ? u"False" : u"7", true);
    // The text written just before differs from the starting value in each row: True is replaced
    // by False and anything else by 7. MajorVersion, for example, is read as 0, set to 7 and must
    // be 0 again.
    EXPECT_EQ(set->Reset(), S_OK);
    EXPECT_EQ(set->GetPropertyAsString(c.Property, true), c.Value);
  }
}

TEST(PropertySet, CanAcceptValue) {
  struct Case {
    const char16_t* TypeName;
    const char16_t* Property;
    const char16_t* Value;
    bool Accepted;
    // The type name is reported for refused values too: 1.5 is no valid MajorVersion, yet the
    // answer still says Integer. It is empty when the name is unknown or not published.
    const char16_t* ValueType;
  };
  const Case cases[] = {
      {u"Win32 Version Numbers", u"MajorVersion", u"1.5", false, u"Integer"},
      {u"Win32 Version Numbers", u"MajorVersion", u"15", true, u"Integer"},
      {u"Win32 Version Numbers", u"MajorVersion", u"$1F", true, u"Integer"},
      {u"Win32 Version Numbers", u"MajorVersion", u"", false, u"Integer"},
      {u"Win32 Version Numbers", u"LinkProductVersion", u"true", true, u"Boolean"},
      {u"Win32 Version Numbers", u"LinkProductVersion", u"yes", false, u"Boolean"},
      {u"Win32 Version Numbers", u"Name", u"anything at all", true, u"String"},
      {u"Win32 Version Numbers", u"NoSuchProperty", u"1", false, u""},
      {u"Win32 Version Numbers", u"Category", u"x", false, u""},  // public, not published
      {u"Win32 Version Info", u"IncludeCompileDate", u"", true, u"Boolean"},
      {u"Win32 Version Info", u"FileSubType", u"12", true, u"Integer"},
      {u"Win32 Version Info", u"FileSubType", u"twelve", false, u"Integer"},
      {u"Win32 Version Info", u"ProductVersion", u"1.2.3.4", true, u"String"},
      {u".Net Assembly Numbers", u"FileBuildVersion", u"-3", true, u"Integer"},
      {u".Net Assembly Info", u"Title", u"", true, u"String"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.TypeName) + u" " + c.Property + u" '" + c.Value + u"'"));
    Ref<IPropertySet> set = Create(c.TypeName);
    // Starts with a text that no row expects, so the rows with an empty type name prove that the
    // method clears the variable and does not just leave it alone.
    String valueType = u"untouched";
    EXPECT_EQ(set->CanAcceptValue(c.Property, c.Value, valueType), c.Accepted);
    EXPECT_EQ(valueType, c.ValueType);
  }
}

// While the link is on, as it is in a new set, ProductVersion is read as the four numbers joined
// in the order major, minor, release, build: 1, 2, 3 and 4 give 1.2.3.4.
TEST(PropertySet, LinkedProductVersion) {
  Ref<IPropertySet> set = Create(u"Win32 Version Info");
  set->SetPropertyAsString(u"MajorVersion", u"1", true);
  set->SetPropertyAsString(u"MinorVersion", u"2", true);
  set->SetPropertyAsString(u"ReleaseVersion", u"3", true);
  set->SetPropertyAsString(u"BuildVersion", u"4", true);
  // This write is hidden by the link but not lost: the same 9.9 appears at the end, once the link
  // is switched off.
  set->SetPropertyAsString(u"ProductVersion", u"9.9", true);
  EXPECT_EQ(set->GetPropertyAsString(u"ProductVersion", true), u"1.2.3.4");
  EXPECT_EQ(set->ToString(), u"1.2.3.4");
  set->SetPropertyAsString(u"LinkProductVersion", u"false", true);
  EXPECT_EQ(set->GetPropertyAsString(u"ProductVersion", true), u"9.9");
}

// The .NET link works differently from the Win32 one. Writing an assembly number carries it over
// to the matching file number, but the file number can still be changed on its own while the link
// is on, and that change does not travel back.
TEST(PropertySet, LinkedDotNetFileVersion) {
  Ref<IPropertySet> set = Create(u".Net Assembly Numbers");
  set->SetPropertyAsString(u"MinorVersion", u"7", true);
  EXPECT_EQ(set->GetPropertyAsString(u"FileMinorVersion", true), u"7");
  set->SetPropertyAsString(u"FileMinorVersion", u"8", true);
  EXPECT_EQ(set->GetPropertyAsString(u"MinorVersion", true), u"7");
  EXPECT_EQ(set->GetPropertyAsString(u"FileMinorVersion", true), u"8");
  // With the link off, the 5 written to BuildVersion stays there and FileBuildVersion keeps its
  // starting 0.
  set->SetPropertyAsString(u"LinkFileVersion", u"False", true);
  set->SetPropertyAsString(u"BuildVersion", u"5", true);
  EXPECT_EQ(set->GetPropertyAsString(u"FileBuildVersion", true), u"0");
  EXPECT_EQ(set->ToString(), u"0.7.5.0");
  EXPECT_EQ(Create(u".Net Assembly Info")->ToString(), u"0.0.0.0");
}

// Exclusion closes a property to reading, writing, listing and value checks, but leaves the stored
// number in place. The 3 is therefore written before the name is excluded, to be found again in
// the text form at the end.
TEST(PropertySet, ExcludedPropertiesAreRefusedEverywhere) {
  Ref<IPropertySet> set = Create(u"Win32 Version Numbers");
  set->SetPropertyAsString(u"MajorVersion", u"3", true);
  // The lower-case spelling shows that excluded names are matched without regard to case.
  set->Get_ExcludedProperties()->Add(u"majorversion");
  EXPECT_FALSE(set->HasProperty(u"MajorVersion"));
  // Reading an excluded property throws with either flag. For an unknown name, by contrast, false
  // gives an empty text.
  for (bool raise : {false, true}) {
    try {
      set->GetPropertyAsString(u"MajorVersion", raise);
      ADD_FAILURE() << "no exception";
    } catch (const EPropertySetException& e) {
      // The message has the spelling MajorVersion, not the lower-case one from the exclusion list.
      EXPECT_EQ(e.Message(), u"Property MajorVersion is excluded from this property set.");
    }
  }
  set->SetPropertyAsString(u"MajorVersion", u"4", true);  // ignored
  String valueType;
  EXPECT_FALSE(set->CanAcceptValue(u"MajorVersion", u"4", valueType));
  EXPECT_EQ(valueType, u"");
  EXPECT_EQ(set->GetPropertyList().find(u"MajorVersion"), String::npos);
  EXPECT_EQ(set->GetPropertyListEx(true), u"BuildVersion,MinorVersion,Name,ReleaseVersion");
  // The text form still uses the stored number of the excluded property. Its first part is 3 and
  // not 4, which also proves that the write above was dropped.
  EXPECT_EQ(set->ToString(), u"3.0.0.0");
}

// Reading an unknown name throws or gives an empty text, as the flag says, but writing one is
// silent even with the flag set to true.
TEST(PropertySet, ReadingAndWritingUnknownNames) {
  Ref<IPropertySet> set = Create(u"Win32 Version Numbers");
  EXPECT_EQ(set->GetPropertyAsString(u"Nothing", false), u"");
  try {
    set->GetPropertyAsString(u"Nothing", true);
    ADD_FAILURE() << "no exception";
  } catch (const EPropertySetException& e) {
    EXPECT_EQ(e.Message(), u"Object does not have a property named : Nothing");
  }
  set->SetPropertyAsString(u"Nothing", u"1", true);  // nothing happens, nothing is reported
  EXPECT_TRUE(set->HasProperty(u"name"));
  EXPECT_FALSE(set->HasProperty(u"Nothing"));
  // The interface's own setter and the text access by name reach the same value, and the name is
  // found in any case.
  EXPECT_EQ(set->Set_Name(u"Version"), S_OK);
  EXPECT_EQ(set->GetPropertyAsString(u"NAME", true), u"Version");
}

TEST(PropertySet, AliasesAndHiddenNames) {
  Ref<IPropertySet> info = Create(u"Win32 Version Info");
  // The alias lookup ignores case, and a name without an alias, such as CompanyName, comes back
  // unchanged.
  const std::pair<const char16_t*, const char16_t*> aliases[] = {{u"FileTypeDLL", u"DLL"},
                                                                 {u"filetypedll", u"DLL"},
                                                                 {u"FileFlagDebug", u"DebugBuild"},
                                                                 {u"FileFlagSpecial", u"SpecialBuild"},
                                                                 {u"FileFlagPrivate", u"PrivateBuild"},
                                                                 {u"FileFlagPreRelease", u"PreReleaseBuild"},
                                                                 {u"CompanyName", u"CompanyName"}};
  for (const auto& [name, alias] : aliases) EXPECT_EQ(info->GetPropertyAlias(name), alias);
  // Aliases belong to the type: the numbers-only set has none for this name and returns it as
  // given.
  EXPECT_EQ(Create(u"Win32 Version Numbers")->GetPropertyAlias(u"FileTypeDLL"), u"FileTypeDLL");

  // Hidden names leave the lists only.
  auto* obj = dynamic_cast<TZCPropertySetObject*>(Supports<IPropertySetPrivate>(info)->GetImplementation());
  // HideProperty is called on the implementing class, so the test goes from the interface to the
  // object behind it. The check is fatal because the pointer is used on the next line.
  ASSERT_NE(obj, nullptr);
  obj->HideProperty(u"CompanyName");
  EXPECT_EQ(info->GetPropertyList().find(u"CompanyName"), String::npos);
  info->SetPropertyAsString(u"CompanyName", u"Lumacron", true);
  EXPECT_EQ(info->GetPropertyAsString(u"CompanyName", true), u"Lumacron");
  // A set taken straight from the type registry has no property store.
  EXPECT_EQ(Supports<IPropertySetPrivate>(info)->GetPropertyStore(), nullptr);
}

// Each type name stands in quotes because it contains spaces, which keeps the text usable as comma
// text.
TEST(PropertySet, FamilyTexts) {
  EXPECT_EQ(GetWin32PropertySetsStrs(), u"\"Win32 Version Numbers\",\"Win32 Version Info\"");
  EXPECT_EQ(GetDotNetPropertySetStrs(), u"\".Net Assembly Numbers\",\".Net Assembly Info\"");
}

// The local class supplies just a type name, so ToString ends up in the base class, which throws
// and does not return an empty text.
TEST(PropertySet, BaseHasNoTextForm) {
  class TPlainSet : public TZCPropertySetObject {
   protected:
    String InternalGetTypeName() override { return u"Plain"; }
  };
  Ref<IPropertySet> set = Make<TPlainSet>();
  try {
    set->ToString();
    ADD_FAILURE() << "no exception";
  } catch (const EPropertySetException& e) {
    EXPECT_EQ(e.Message(), u"ToString not implemented");
  }
}

// The four built-in types are found under dotted names that differ from their class names, the
// custom type under its class name in lower case. Changing a name here would make lookups with the
// old name fail.
TEST(PropertySet, SerializationNames) {
  const std::pair<const char16_t*, TClass> names[] = {
      {u"propertyset.win32.numbers", ClassInfo<TZCWin32VersionNumberPropertySetObject>()},
      {u"propertyset.win32.info", ClassInfo<TZCWin32VersionInfoPropertySet>()},
      {u"propertyset.dotnet.numbers", ClassInfo<TZCDotNetVersionNumberPropertySetObject>()},
      {u"propertyset.dotnet.info", ClassInfo<TZCDotNetVersionInfoPropertySetObject>()},
      {u"tzccustompropertysetobject", ClassInfo<TZCCustomPropertySetObject>()}};
  for (const auto& [name, cls] : names) EXPECT_EQ(TSerializationRegistry::FindClass(name), cls) << StringToUTF8(name);
}

}  // namespace Kestrix
