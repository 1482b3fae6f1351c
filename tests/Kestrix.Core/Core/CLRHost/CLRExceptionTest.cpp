#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"

#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(CLRException, CarriesTheManagedDetailAndClonesWithAnAddedText) {
  const ECLRException e(u"Object reference not set", u"at Foo.Bar()", u"Foo", u"System.NullReferenceException");
  EXPECT_EQ(u"ECLRException", String(e.ClassName()));
  const ECLRException more = e.Clone(u"in script Run");
  EXPECT_EQ(u"Object reference not set in script Run", more.Message());
  EXPECT_EQ(u"at Foo.Bar()", more.StackTrace());
  EXPECT_EQ(u"Foo", more.Source());
  EXPECT_EQ(u"System.NullReferenceException", more.ToString());
  EXPECT_EQ(u"Object reference not set", e.Clone(u"").Message());
  // Caught as the class library's base exception, as every error of the system is.
  EXPECT_EQ(u"Object reference not set", Testing::MessageOf([&] { throw e; }));
}

}  // namespace
}  // namespace Kestrix
