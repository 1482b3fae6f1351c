// The plug-in's registration: its three action classes in palette order, with their category and icons.
#pragma once

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCProfessional {

struct TZCProfessionalActionRow {
  const char16_t* Category;
  Kestrix::TZCActionClass ActionClass;
  const char16_t* Icon;
};

// The rows registered, in registration order.
std::vector<TZCProfessionalActionRow> ActionRows();

}  // namespace ZCProfessional
