#include "RTL/LazyLibrary.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "RTL/Sha256.h"
#include "TestSupport.h"

namespace Kestrix {

// The C library, which every program has open: a lazy declaration is made here as the engine's units make
// theirs.
TLazyLibrary& TestLibc() {
  static TLazyLibrary library{"libc.so.6"};
  return library;
}
TLazyLibrary& TestMissing() {
  static TLazyLibrary library{"libkestrix-not-installed.so.0"};
  return library;
}

KX_LAZY_FUNCTION(TestLibc, labs)

namespace {

TEST(LazyLibrary, AFunctionIsResolvedOnItsFirstCallAndThenCalledDirectly) {
  EXPECT_EQ(labs(-5), 5);  // Kestrix::labs, the lazy one
  EXPECT_EQ(reinterpret_cast<void*>(labs.Get()), TestLibc().Symbol("labs"));
}

TEST(LazyLibrary, AMissingLibraryOrSymbolRaisesAnErrorNamingIt) {
  EXPECT_FALSE(TestMissing().Available());
  struct TCase {
    TLazyLibrary& library;
    const char* symbol;
    StringView start;
  } cases[] = {
      {TestMissing(), "anything", u"Library libkestrix-not-installed.so.0 could not be loaded: "},
      {TestLibc(), "kestrix_no_such_function", u"Library libc.so.6 has no kestrix_no_such_function: "},
  };
  for (const TCase& c : cases) {
    String message = u"no error";
    try {
      c.library.Symbol(c.symbol);
    } catch (const ELazyLibraryError& e) {
      message = e.Message();
    }
    EXPECT_EQ(message.rfind(c.start, 0), 0u) << ToUTF8(message);
  }
}

// The names the build settled are the libraries installed beside it.
TEST(LazyLibrary, EveryOptionalLibraryOfTheEngineOpens) {
  for (TLazyLibrary* library : {&LibXml2(), &LibXslt(), &LibZip(), &LibCrypto(), &LibPcre2()})
    EXPECT_TRUE(library->Available()) << library->Name();
}

// The object that holds an address, found by its segments: the engine's file for its own code (this program,
// which carries the engine linked in), the C library for its functions, nothing for the stack.
TEST(LazyLibrary, TheFileOfALoadedObjectIsFoundByTheAddressesItHolds) {
  const std::string engine = ToUTF8(EngineLibraryFile());
  EXPECT_TRUE(engine.ends_with("/Kestrix.Core.Tests")) << engine;
  EXPECT_EQ(ToUTF8(LibraryFileOf(reinterpret_cast<const void*>(&LoadLibraryForGood))), engine);
  EXPECT_NE(ToUTF8(LibraryFileOf(reinterpret_cast<const void*>(&::labs))).find("libc.so"), std::string::npos);
  static const int inProgram = 0;
  EXPECT_EQ(ToUTF8(LibraryFileOf(&inProgram)), engine);
  const int onStack = 0;
  EXPECT_TRUE(LibraryFileOf(&onStack).empty());
}

// Every length around the padding's edges (55, 56, 63, 64 bytes and their doubles), beside the library's digest.
TEST(Sha256, MatchesTheReferenceDigestForEveryLengthAcrossTheBlockEdges) {
  std::string data;
  for (int size = 0; size <= 200; ++size) {
    std::uint8_t ours[32], reference[32];
    unsigned int n = 0;
    Sha256(data.data(), data.size(), ours);
    ASSERT_EQ(EVP_Digest(data.data(), data.size(), reference, &n, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(ours, ours + 32), std::vector<std::uint8_t>(reference, reference + 32))
        << "length " << size;
    data += static_cast<char>('a' + size % 26);
  }
  std::uint8_t abc[32];
  Sha256("abc", 3, abc);
  EXPECT_EQ(abc[0], 0xba);  // FIPS 180-4's example: ba7816bf...f20015ad
  EXPECT_EQ(abc[31], 0xad);
}

}  // namespace
}  // namespace Kestrix
