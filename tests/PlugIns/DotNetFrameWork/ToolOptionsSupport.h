// The tools outside the framework are found through option objects: tests point them at stand-ins and put the
// previous paths back afterwards.
#pragma once

#include "RTL/System.h"

namespace ZCDotNetFrameWork::Testing {

using Kestrix::String;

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
