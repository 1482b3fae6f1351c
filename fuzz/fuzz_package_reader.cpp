// Feeds arbitrary bytes to the action package reader, as a plain stream and, encrypted with the package key, as
// a ".pkgx" file. A package that reads saves, and what it saved reads again and saves to the same bytes. Any
// crash, hang, leak or an error that is not the engine's own exception with a message is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInputFile.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "RTL/Classes.h"

using namespace Kestrix;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string SavedBytes(IZCUserActionPackageDef* package) {
  TMemoryStream stream;
  Check(package->SaveToStream(&stream, String()));
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// Saving raises a version that increments itself; without that flag two saves must agree.
void CheckSavesAgain(IZCUserActionPackageDef* package) {
  for (Integer i = 0; i < package->GetActionCount(); ++i) package->GetAction(i)->SetAutoIncVer(false);
  std::string first;
  try {
    first = SavedBytes(package);
  } catch (const Exception& e) {
    Check(!e.Message().empty());  // a page layout that does not parse refuses the save
    return;
  }
  Ref<IZCUserActionPackageDef> again = Make<TZCUserActionPackageDef>();
  TMemoryStream stream;
  stream.WriteBuffer(first.data(), static_cast<Integer>(first.size()));
  String error;
  try {
    Check(again->LoadFromStreamAs(u"again.pkg", &stream, String(), error));
  } catch (const Exception&) {
    std::abort();  // what the writer made must read again
  }
  Check(SavedBytes(again.get()) == first);
}

template <class F>
void ReadPackage(F load) {
  Ref<IZCUserActionPackageDef> package = Make<TZCUserActionPackageDef>();
  String error;
  bool ok = false;
  try {
    ok = load(package.get(), error);
  } catch (const Exception& e) {
    Check(!e.Message().empty());
    return;
  }
  Check(ok || !error.empty());
  if (ok) CheckSavesAgain(package.get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadPackage([&](IZCUserActionPackageDef* package, String& error) {
    TMemoryStream stream;
    if (size) stream.WriteBuffer(data, static_cast<Integer>(size));
    return package->LoadFromStreamAs(u"fuzz.pkg", &stream, String(), error);
  });
  TMemoryStream plain, cipher;
  if (size) plain.WriteBuffer(data, static_cast<Integer>(size));
  plain.SetPosition(0);
  TCryptoUtils::EncryptStream(&plain, &cipher, GetPackageKey());
  const std::string& file = WriteFuzzInputFile("fuzz_package_reader", cipher.Memory(),
                                               static_cast<size_t>(cipher.Size()), ".pkgx");
  ReadPackage([&](IZCUserActionPackageDef* package, String& error) {
    return package->LoadFromFile(FromUTF8(file), error);
  });
  return 0;
}
