// The plug-in's registration: its action classes in palette order, with their categories and icons.
#pragma once

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCDotNetFrameWork {

struct TZCDotNetActionRow {
  const char16_t* Category;
  Kestrix::TZCActionClass ActionClass;
  const char16_t* Icon;
};

// The rows registered, in registration order.
std::vector<TZCDotNetActionRow> ActionRows();

}  // namespace ZCDotNetFrameWork
