// The tools outside the framework are found through option objects: tests point them at stand-ins and put the
// previous paths back afterwards.
#pragma once

#include <vector>

#include "RTL/System.h"

namespace Kestrix {
struct IZCAction;
}

namespace ZCDotNetFrameWork::Testing {

using Kestrix::String;

// The errors the action's validation reports, as "label=message", and its verdict.
std::vector<String> ToolValidationErrors(const Kestrix::Ref<Kestrix::IZCAction>& action, bool& valid);

// Sets a text property of the registered option object of that category and name while it lives.
class TScopedToolOption {
 public:
  TScopedToolOption(const String& category, const String& name, const String& property, const String& value);
  ~TScopedToolOption();
  TScopedToolOption(const TScopedToolOption&) = delete;
  TScopedToolOption& operator=(const TScopedToolOption&) = delete;

 private:
  String FCategory, FName, FProperty, FPrevious;
};

}  // namespace ZCDotNetFrameWork::Testing
