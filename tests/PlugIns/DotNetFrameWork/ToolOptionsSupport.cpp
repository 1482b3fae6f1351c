#include "ToolOptionsSupport.h"

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"

namespace ZCDotNetFrameWork::Testing {

using namespace Kestrix;

namespace {

TObject* ToolOptionObject(const String& category, const String& name) {
  const Ref<IZCOptionsObject> options = OptionsService()->LookupOptionsObject(category, name);
  return options ? options->GetImplementation() : nullptr;
}

}  // namespace

TScopedToolOption::TScopedToolOption(const String& category, const String& name, const String& property,
                                     const String& value)
    : FCategory(category), FName(name), FProperty(property) {
  TObject* options = ToolOptionObject(category, name);
  FPrevious = GetPropAsString(options, property);
  SetPropAsString(options, property, value);
}

TScopedToolOption::~TScopedToolOption() { SetPropAsString(ToolOptionObject(FCategory, FName), FProperty, FPrevious); }

}  // namespace ZCDotNetFrameWork::Testing
