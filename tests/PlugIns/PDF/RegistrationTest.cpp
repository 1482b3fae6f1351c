/*
 * Checks that the loaded PDF plug-in registered its actions with the expected class names, stored
 * IDs and display names. Both tests walk the same table, so the order of its rows is also the
 * registration order that is expected.
 */
#include <gtest/gtest.h>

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
  std::vector<String> expected;
  // An entry is the category, a bar and the class name, as in PDF|TZCPDFMergeAction.
  for (const TRow& row : kRows) expected.push_back(String(u"PDF|") + row.ClassName);
  EXPECT_EQ(expected, RegisteredActions(u"ZCPDF"));
}

TEST(ZCPDFRegistration, EachActionIsFoundByItsStoredIDAndDisplayName) {
  for (const TRow& row : kRows) ExpectFoundByIDAndName(row.StoredID, row.ClassName, row.ActionName);
}

}  // namespace
}  // namespace ZCPDF::Testing
