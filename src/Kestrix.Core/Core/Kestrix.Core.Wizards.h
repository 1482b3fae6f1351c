// The wizard service: project wizards (supplied by the user-interface host) ask the host through these
// class functions to insert actions, define variables and mark the project modified. Each forwards to the
// service the host installed and has a fixed answer while none is installed.
#pragma once

#include <typeinfo>
#include <vector>

#include "RTL/SysUtils.h"

namespace Kestrix {

// A class as a value: the identity of the most derived class.
using TClassRef = const std::type_info*;

struct IWizard : virtual IInterface {
  KX_INTERFACE(IWizard, "{44AD6164-6C60-46B8-8221-47BE0173BCD2}")
  // Runs the wizard; what it does is the host's.
  virtual void Execute() = 0;
};

struct IWizardService : virtual IInterface {
  KX_INTERFACE(IWizardService, "{8221CDCF-BA6D-4887-9DF1-AB7D6BFEAD48}")
  virtual TClassRef GetActionClass(StringView actionName) = 0;
  virtual Integer InsertActionsInCurrentList(const std::vector<Ref<IInterface>>& aList, Integer actionCount) = 0;
  virtual void DefineProjectVariable(StringView aName, StringView groupName, StringView defaultValue) = 0;
  virtual void RegisterWizardClass(TClassRef aClass, StringView aMenuText, StringView aMenuHint,
                                   StringView aBitmapResourceID, bool aRequiresProject) = 0;
  virtual std::vector<TObject*> GetActionsOfType(TClassRef aClass) = 0;
  virtual void MarkSelectedProjectAsModified() = 0;
};

// Holds the service the host installed (nil until then).
struct TWizardServiceImpl {
  static Ref<IWizardService> Service();
  static void SetService(Ref<IWizardService> service);
};

struct TCoreWizardService {
  // Without a service: the root object class.
  static TClassRef GetActionClass(StringView actionName);
  // Without a service: 0.
  static Integer InsertActionsInCurrentList(const std::vector<Ref<IInterface>>& aList, Integer actionCount);
  static void DefineProjectVariable(StringView aName, StringView groupName, StringView defaultValue);
  static void RegisterWizardClass(TClassRef aClass, StringView aMenuText, StringView aMenuHint,
                                  StringView aBitmapResourceID, bool aRequiresProject);
  // Without a service: no objects.
  static std::vector<TObject*> GetActionsOfType(TClassRef aClass);
  static void MarkSelectedProjectAsModified();
};

}  // namespace Kestrix
