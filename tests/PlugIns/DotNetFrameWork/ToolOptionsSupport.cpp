/*
 * Lets tests change registered tool options as text and collect an action's validation errors.
 * TScopedToolOption finds its object by category and name, saves the property's old value before
 * writing the new one, and looks the object up again on destruction to restore it.
 */
#include "ToolOptionsSupport.h"

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "RTL/Classes.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"

namespace ZCDotNetFrameWork::Testing {

using namespace Kestrix;

namespace {

// Gives null when the lookup finds nothing. The local reference ends on return, so the pointer
// relies on another owner keeping the object alive.
TObject* ToolOptionObject(const String& category, const String& name) {
  const Ref<IZCOptionsObject> options = OptionsService()->LookupOptionsObject(category, name);
  return options ? options->GetImplementation() : nullptr;
}

}  // namespace

// Each call uses a new sink, so earlier errors never mix in. The action's object must be a
// TZCAction.
std::vector<String> ToolValidationErrors(const Ref<IZCAction>& action, bool& valid) {
  Ref<IZCActionValidationError> sink = Make<TZCActionValidationError>(u"a", u"d", u"l", u"Default", 0);
  valid = dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->Validate(sink);
  std::vector<String> errors;
  for (Integer i = 0; i < sink->GetErrors()->Count(); ++i) errors.push_back(sink->GetErrors()->Strings(i));
  return errors;
}

TScopedToolOption::TScopedToolOption(const String& category, const String& name, const String& property,
                                     const String& value)
    : FCategory(category), FName(name), FProperty(property) {
  TObject* options = ToolOptionObject(category, name);
  FPrevious = GetPropAsString(options, property);
  SetPropAsString(options, property, value);
}

// Scopes on one property must end in reverse order: with A replaced by B, then by C, the inner
// scope restores B and the outer A.
TScopedToolOption::~TScopedToolOption() { SetPropAsString(ToolOptionObject(FCategory, FName), FProperty, FPrevious); }

}  // namespace ZCDotNetFrameWork::Testing
