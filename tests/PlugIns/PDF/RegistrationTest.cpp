#include <gtest/gtest.h>

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "RTL/TypInfo.h"
#include "PDFTestSupport.h"

namespace ZCPDF::Testing {
namespace {

struct TRow {
  const char16_t* ClassName;
  const char16_t* StoredID;
  const char16_t* ActionName;
};

const TRow kRows[] = {
    {u"TZCPDFMergeAction", u"action.pdf.merge", u"PDF Merge Files"},
    {u"TZCPDFConvertToPDFAction", u"action.pdf.convert.to", u"Convert to PDF"},
    {u"TZCPDFEditAction", u"action.pdf.edit", u"PDF Insert Text"},
    {u"TZCPDFConvertPDFToOtherAction", u"action.pdf.convert.from", u"Convert PDF"},
};

TEST(ZCPDFRegistration, TheLoadedPluginRegisteredFourActionsUnderPDFInOrder) {
  Ref<ICoreActionServiceEx> service = Supports<ICoreActionServiceEx>(ActionService());
  ASSERT_TRUE(service);
  std::vector<String> registered;
  for (const auto& category : service->GetCategories())
    for (const auto& info : category->GetActions())
      if (info->GetPackage().find(u"ZCPDF") != String::npos)
        registered.push_back(category->GetName() + u"|" + info->GetClassName());
  std::vector<String> expected;
  for (const TRow& row : kRows) expected.push_back(String(u"PDF|") + row.ClassName);
  EXPECT_EQ(expected, registered);
}

TEST(ZCPDFRegistration, EachActionIsFoundByItsStoredIDAndDisplayName) {
  for (const TRow& row : kRows) {
    SCOPED_TRACE(StringToUTF8(row.ClassName));
    TClass cls = TSerializationRegistry::FindClass(row.StoredID);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->ClassName(), row.ClassName);
    Ref<IZCAction> action = NewAction(row.ActionName);
    ASSERT_TRUE(action);
    EXPECT_EQ(ClassNameOf(action->GetObjectImplmentation()), row.ClassName);
  }
}

}  // namespace
}  // namespace ZCPDF::Testing
