// Constant tables of the engine and the flag that tells it whether it runs inside the interactive host.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

inline constexpr StringView cCurrentProjectFileExtensionSet[] = {u".lmp5", u".lmx5", u".lmz5"};
inline constexpr StringView cOldProjectFileExtensionsSet[] = {u".lmp4", u".lmz4", u".lmp3", u".lmz3",
                                                              u".lmp2", u".lmz2", u".lmz",  u".lmp"};
inline constexpr StringView cOtherProjectFileExtensionsSet[8] = {u".lmpInf", u".lm5lck", u".log5"};

// The interactive host sets the flag once at start; nothing clears it.
void SetIsIDE(bool Value);
bool _ISIDE();

}  // namespace Kestrix
