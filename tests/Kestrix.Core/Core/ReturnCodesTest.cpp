/*
 * Checks the fixed name that ReturnCodeToText gives each listed code, and the one common text it
 * gives numbers outside its table.
 */
#include "Core/Kestrix.Core.ReturnCodes.h"

#include "TestSupport.h"

namespace Kestrix {
namespace {

// The codes have gaps, so a simple range check would not do: 17 is followed by 21, and 9999 stands
// far from the rest. The unknown rows sit next to valid codes, such as 18, 22 and 9998.
TEST(ReturnCodes, NamesOfTheTableAndUnknownCodes) {
  const struct {
    Integer code;
    const char16_t* name;
  } cases[] = {
      {0, u"OK"},
      {1, u"BUILDFAILED"},
      {2, u"INVALIDARGS"},
      {3, u"FILENOTFOUND"},
      {4, u"EXPECTEDLOGFILE"},
      {5, u"LOGFILEPROBLEM"},
      {6, u"INVALIDPROJECT"},
      {7, u"PROJTHREADEXCEPTION"},
      {8, u"RUNABORTED"},
      {9, u"PROJECTLOADERROR"},
      {10, u"INITERROR"},
      {11, u"VALIDATIONERROR"},
      {12, u"PACKAGEERROR"},
      {13, u"REQUIREDPACKAGENOTLOADED"},
      {14, u"ERRORSETTINGVARIABLE"},
      {15, u"UNHANDLEDEXCEPTION"},
      {16, u"PARAMFILEMISSING"},
      {17, u"PARAMFILEERROR"},
      {21, u"PROJECTINFOREADONLY"},
      {23, u"EMPTYMAINACTIONLIST"},
      {25, u"NOMSXML"},
      {9999, u"TERMINATED"},
      // the gaps of the table, beyond it and below it
      {18, u"Unknown Error Code"},
      {22, u"Unknown Error Code"},
      {26, u"Unknown Error Code"},
      {-1, u"Unknown Error Code"},
      {9998, u"Unknown Error Code"},
  };
  // The code is added to the failure text because several rows expect the same name.
  for (const auto& c : cases) EXPECT_EQ(c.name, ReturnCodeToText(c.code)) << c.code;
}

}  // namespace
}  // namespace Kestrix
