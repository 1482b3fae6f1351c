/*
 * Offers the encryption algorithm shared by the option objects as an option group of its own.
 * Saving writes the algorithm's ordinal and loading turns it back into an algorithm. A startup
 * step registers the class with the options service, after which CryptoOptions can find the object
 * by category and name.
 */
#include "Core/Options/Kestrix.Core.Options.Crypto.h"

#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Reflection.h"

namespace Kestrix {

KX_REGISTER_CLASS(TCryptoOptionsObject, TZCOptionsObject) {}

TCryptoOptionsObject::TCryptoOptionsObject() { FOptionType = ktUser; }

void TCryptoOptionsObject::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  writer->WriteInteger(u"DefaultCryptoAlgorithm", static_cast<Integer>(DefaultCryptoAlgorithm()));
}

void TCryptoOptionsObject::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  // A missing value reads as 0. The result is assigned directly, not through
  // SetDefaultCryptoAlgorithm, so loading does not call SetModified.
  const Integer stored = reader->ReadInteger(u"DefaultCryptoAlgorithm", 0);
  // An ordinal this version does not know reads as the load default.
  AssignDefaultCryptoAlgorithm(stored == static_cast<Integer>(TCryptoAlgorithm::AES256) ? TCryptoAlgorithm::AES256
                                                                                        : TCryptoAlgorithm::Blowfish);
}

TCryptoAlgorithm TCryptoOptionsObject::GetDefaultCryptoAlgorithm() { return DefaultCryptoAlgorithm(); }

void TCryptoOptionsObject::SetDefaultCryptoAlgorithm(TCryptoAlgorithm value) {
  // Setting the algorithm already in use must not mark the group as modified.
  if (DefaultCryptoAlgorithm() == value) return;
  AssignDefaultCryptoAlgorithm(value);
  SetModified(true);
}

namespace {
// The encryption options, with the options service in place.
void RegisterOptionsCrypto() { OptionsService()->RegisterOptionsClass(OptionsClassOf<TCryptoOptionsObject>(), u"LOGOPT"); }
}  // namespace

KX_STARTUP_STEP(TStartupStep::CryptoOptions, RegisterOptionsCrypto);

Ref<ICryptoOptions> CryptoOptions() {
  return Supports<ICryptoOptions>(
      OptionsService()->LookupOptionsObject(TCryptoOptionsObject::GetCategory(), TCryptoOptionsObject::GetName()).get());
}

}  // namespace Kestrix
