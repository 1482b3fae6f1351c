/*
 * Covers XML objects from the single object up to the design-time list. An object carries a
 * document and reports a type name; a registry maps type names to classes; the design service
 * lists the objects of the edited project, optionally by type. The tests replace the registry and
 * the design service through scoped objects, so each replacement ends with its test.
 */
#include <gtest/gtest.h>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Design.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "Core/XMLObject/Kestrix.Core.XMLObject.Interfaces.h"
#include "Kestrix.Core/Core/ProjectObjects/DesignSlot.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// Differs from the base in its type name only. The static function serves registration and the
// override serves the instance, so both have to give the same text.
class TTestSchemaXMLObject : public TZCXMLObject {
 public:
  static String GetTypeName() { return u"SchemaXMLObject"; }

 protected:
  String InternalGetTypeName() override { return GetTypeName(); }
};

// Another class under the base type name, in another case.
struct TLowerCaseBase {
  static String GetTypeName() { return u"basexmlobject"; }
};

Ref<IZCXMLObject> NewXMLObject(const String& name, bool schema = false) {
  // The temporary from Make lives until the end of the full expression, long enough for the new
  // reference to take its own hold on the object.
  Ref<TZCXMLObject> object = schema ? Ref<TZCXMLObject>(Make<TTestSchemaXMLObject>().get()) : Make<TZCXMLObject>();
  object->SetName(name);
  return Ref<IZCXMLObject>(object.get());
}

TEST(XMLObject, AnXMLObjectIsAProjectObjectWhoseResetKeepsItsDocument) {
  Ref<IZCXMLObject> object = NewXMLObject(u"Config");
  Ref<TXMLDocument> doc = NewXMLDocument();
  ASSERT_TRUE(doc->LoadXML(u"<a/>"));
  object->SetXMLObject(doc);
  String text;
  EXPECT_EQ(object->Get_Category(text), S_OK);
  EXPECT_EQ(text, u"XMLObject");
  EXPECT_EQ(object->Get_Name(text), S_OK);
  EXPECT_EQ(text, u"Config");
  EXPECT_EQ(object->TypeName(), u"BaseXMLObject");
  EXPECT_EQ(object->Reset(), S_OK);
  // Compares the document reference itself, so a reset that swapped in an equal copy would fail.
  EXPECT_EQ(object->GetXMLObject(), doc);
  EXPECT_EQ(NewXMLObject(u"S", true)->TypeName(), u"SchemaXMLObject");
}

TEST(XMLObject, TheRegistryKeepsTheFirstClassOfATypeName) {
  TCoreIoC::TScopedOverride<IZCXMLObjectTypeRegistry> registry(
      true, [r = Ref<IZCXMLObjectTypeRegistry>(Make<TZCXMLObjectTypeRegistry>().get())] { return r; });
  TXMLObjectTypeRegistry::RegisterXMLObjectClass(XMLObjectClass<TZCXMLObject>());
  // Static because the registry keeps the pointer it is given, and the data must outlive it.
  static const TZCXMLObjectClassData lower{ClassInfo<TTestSchemaXMLObject>(), &TLowerCaseBase::GetTypeName};
  // "basexmlobject" equals "BaseXMLObject" when case is ignored, so this registration is dropped
  // and the final count is 2, not 3.
  TXMLObjectTypeRegistry::RegisterXMLObjectClass(&lower);
  TXMLObjectTypeRegistry::RegisterXMLObjectClass(XMLObjectClass<TTestSchemaXMLObject>());
  TZCXMLObjectClassList classes;
  TXMLObjectTypeRegistry::GetClassList(classes);
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].first, u"BaseXMLObject");
  EXPECT_EQ(classes[1].first, u"SchemaXMLObject");
  EXPECT_EQ(TXMLObjectTypeRegistry::GetClass(u"BASEXMLOBJECT"), XMLObjectClass<TZCXMLObject>());
  EXPECT_EQ(TXMLObjectTypeRegistry::GetClass(u"Missing"), nullptr);
}

TEST(XMLObject, TheStartUpRegistersTheBaseClass) {
  // No override is active here, so the lookup depends on registration done at start-up.
  EXPECT_EQ(TXMLObjectTypeRegistry::GetClass(u"BaseXMLObject"), XMLObjectClass<TZCXMLObject>());
}

TEST(XMLObject, TheDesignServiceListsTheEditedProjectsXMLObjectsByType) {
  // With no design service installed the result is an empty list, not null, so its count can be
  // read directly.
  EXPECT_EQ(TXMLObjectDesignService::GetXMLObjectList(String())->GetCount(), 0);
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  TScopedDesignService slot(Ref<IProjectObjectDesignService>(Make<TZCProjectObjectDesignServiceImpl>(project).get()));
  EXPECT_EQ(TXMLObjectDesignService::GetXMLObjectList(String())->GetCount(), 0);
  project->GetProjectObjectService()->RegisterObject(NewXMLObject(u"Config"));
  project->GetProjectObjectService()->RegisterObject(NewXMLObject(u"Schema", true));
  Ref<IZCXMLObjectList> all = TXMLObjectDesignService::GetXMLObjectList(String());
  ASSERT_EQ(all->GetCount(), 2);
  EXPECT_EQ(all->FindXMLObjectByName(u"CONFIG"), all->GetXMLObject(0));
  EXPECT_FALSE(all->FindXMLObjectByName(u"Other"));
  EXPECT_EQ(MessageOf<EListError>([&] { all->GetXMLObject(2); }), u"List index out of bounds (2)");
  // Filters by type name: "Schema" is left out because its type is "SchemaXMLObject".
  Ref<IZCXMLObjectList> base = TXMLObjectDesignService::GetXMLObjectList(u"BaseXMLObject");
  ASSERT_EQ(base->GetCount(), 1);
  EXPECT_EQ(base->GetXMLObject(0)->GetName(), u"Config");
}

}  // namespace
}  // namespace Kestrix::Testing
