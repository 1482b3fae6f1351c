// An action context for targets that run an action and look at the Error messages it sent.
#pragma once

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"

class TFuzzErrorsContext : public Kestrix::Testing::TDroppingActionContext {
 public:
  std::vector<Kestrix::String> Errors;
  void SendMessage(const Kestrix::Ref<Kestrix::IZCAction>&, const Kestrix::String& text,
                   Kestrix::TStatusTag tag) override {
    if (tag == Kestrix::TStatusTag::Error) Errors.push_back(text);
  }
};
