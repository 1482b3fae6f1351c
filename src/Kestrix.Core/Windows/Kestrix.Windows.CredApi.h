// The classification of logon error codes that credential prompts use: each routine tests a code against its
// list of Win32 error codes and NT status codes, in their plain forms and as result codes (Win32 codes as
// failures of the Win32 facility, NT status codes with the NT flag bit set).
#pragma once

#include "RTL/System.h"

namespace Kestrix {

bool CREDUIP_IS_USER_PASSWORD_ERROR(Cardinal status);
bool CREDUIP_IS_DOWNGRADE_ERROR(Cardinal status);
bool CREDUIP_IS_EXPIRED_ERROR(Cardinal status);
bool CREDUI_IS_AUTHENTICATION_ERROR(Cardinal status);
bool CREDUI_NO_PROMPT_AUTHENTICATION_ERROR(Cardinal status);

constexpr Cardinal HResultFromWin32(Cardinal code) {
  return static_cast<Integer>(code) <= 0 ? code : (code & 0xFFFFu) | 0x80070000u;
}
constexpr Cardinal HResultFromNT(Cardinal status) { return status | 0x10000000u; }

}  // namespace Kestrix
