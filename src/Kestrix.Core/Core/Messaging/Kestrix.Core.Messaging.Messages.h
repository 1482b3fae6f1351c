// Run message records: plain value structures whose first field is the message id. A sender fills one and
// posts it on a message channel; the channel hands a copy to every subscribed dispatcher.
#pragma once

#include <array>

#include "RTL/Variants.h"

namespace Kestrix {

enum class TVariableScope : Byte;  // Core/Variables/Kestrix.Core.Variables.Interfaces.h

using TMessageFiller = std::array<Byte, 12>;

// A variable was set, appended to or reset. Carries no time stamp; the value is already masked by the sender.
struct TCoreVariableChangeMessage {
  static constexpr Cardinal ID = 5190;

  Cardinal MsgID = 0;
  TMessageFiller Dummy{};
  String Name;
  Variant Value;
  TVariableScope VariableScope{};
  bool IsReset = false;
  String ProjectID;

  static TCoreVariableChangeMessage Create(const String& AName, const Variant& AValue, TVariableScope AScope,
                                           bool AIsReset, const String& AProjectID) {
    TCoreVariableChangeMessage m;
    m.MsgID = ID;
    m.Name = AName;
    m.Value = AValue;
    m.VariableScope = AScope;
    m.IsReset = AIsReset;
    m.ProjectID = AProjectID;
    return m;
  }
};

}  // namespace Kestrix
