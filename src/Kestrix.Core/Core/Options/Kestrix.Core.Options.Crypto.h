// The encryption options: which algorithm every option object encrypts its stored secrets with.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"

namespace Kestrix {

struct ICryptoOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(ICryptoOptions)
  virtual TCryptoAlgorithm GetDefaultCryptoAlgorithm() = 0;
  virtual void SetDefaultCryptoAlgorithm(TCryptoAlgorithm value) = 0;
};

// Keeps no value of its own: it reads and sets the algorithm of all option objects, so loading it switches
// the algorithm for every one of them. The options list loads it first.
class TCryptoOptionsObject : public TZCOptionsObject, public virtual ICryptoOptions {
 public:
  TCryptoOptionsObject();

  static String GetName() { return u"Encryption"; }
  static String GetCategory() { return u"Lumacron"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TCryptoOptionsObject>(); }
  String GetOptionKey() override { return u"Lumacron\\Encryption"; }
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;

  TCryptoAlgorithm GetDefaultCryptoAlgorithm() override;
  void SetDefaultCryptoAlgorithm(TCryptoAlgorithm value) override;
};

// Nil when the group is not registered.
Ref<ICryptoOptions> CryptoOptions();

}  // namespace Kestrix
