/*
 * Checks that the loaded plug-in registered its actions in the order of the table, and that each
 * can be looked up by stored ID and by display name. The rows are shared by both tests, so a new
 * action needs its row at the place where it is registered.
 */
#include <gtest/gtest.h>

#include "ZCFileTestSupport.h"
#include "ZCProfessionalTestSupport.h"

namespace ZCProfessional::Testing {
namespace {

struct TRow {
  const char16_t* Category;
  const char16_t* ClassName;
  const char16_t* StoredID;
  const char16_t* ActionName;
};

const TRow kRows[] = {
    {u"Files & Directories", u"TFileDependencyAction", u"action.file.dependency", u"File Dependency"},
    {u"Misc", u"TZCSpellCheckAction", u"action.spellcheck", u"Spelling Check"},
    {u"Misc", u"TZCOstinelEncryptPkgAction", u"action.ostinel.package.encrypt", u"Encrypt ActionPackage"},
};

TEST(ZCProfessionalRegistration, TheLoadedPluginRegisteredThreeActionsInOrder) {
  std::vector<String> expected;
  // The category comes from the row, since the actions are spread over two categories.
  for (const TRow& row : kRows) expected.push_back(String(row.Category) + u"|" + row.ClassName);
  EXPECT_EQ(expected, RegisteredActions(u"ZCProfessional"));
}

TEST(ZCProfessionalRegistration, EachActionIsFoundByItsStoredIDAndDisplayName) {
  for (const TRow& row : kRows) ExpectFoundByIDAndName(row.StoredID, row.ClassName, row.ActionName);
}

}  // namespace
}  // namespace ZCProfessional::Testing
