// The process-wide service of the user-defined action packages, as far as the options use it.
#pragma once

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"

namespace Kestrix {

struct IZCCustomActionServices : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCCustomActionServices)
  // The options page of the loaded package that declares the id (ignoring case); nil when none does.
  virtual Ref<IZCUserOptionsDef> GetOptionsDef(const String& optionTypeID) = 0;
};

struct TCoreCustomActions {
  TCoreCustomActions() = delete;
  // From the service registry (the registry's error when no package service is registered).
  static Ref<IZCCustomActionServices> Services();
};

}  // namespace Kestrix
