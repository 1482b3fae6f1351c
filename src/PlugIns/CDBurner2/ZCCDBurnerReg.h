// The plug-in's registration: its action classes in palette order, with their categories and icons.
#pragma once

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCCDBurner {

struct TZCCDBurnerActionRow {
  const char16_t* Category;
  Kestrix::TZCActionClass ActionClass;
  const char16_t* Icon;
  // A row without a class runs this registration at its place instead.
  void (*Register)() = nullptr;
};

std::vector<TZCCDBurnerActionRow> ActionRows();

}  // namespace ZCCDBurner
