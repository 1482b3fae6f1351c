#include "Windows/Kestrix.Windows.CredApi.h"

#include <initializer_list>

namespace Kestrix {

namespace {

struct TCodePair {
  Cardinal Win32;   // 0: none
  Cardinal Status;  // 0: none
};

bool Matches(Cardinal code, std::initializer_list<TCodePair> pairs, std::initializer_list<Cardinal> others = {}) {
  for (const TCodePair& p : pairs) {
    if (p.Win32 && (code == p.Win32 || code == HResultFromWin32(p.Win32))) return true;
    if (p.Status && (code == p.Status || code == HResultFromNT(p.Status))) return true;
  }
  for (Cardinal o : others)
    if (code == o) return true;
  return false;
}

}  // namespace

bool CREDUIP_IS_USER_PASSWORD_ERROR(Cardinal status) {
  return Matches(status,
                 {{1326, 0xC000006Du},   // logon failure
                  {5, 0xC0000022u},      // access denied
                  {86, 0xC000006Au}},    // invalid / wrong password
                 {0x8009030Eu, 0x8009030Cu});  // no credentials, logon denied (security package results)
}

bool CREDUIP_IS_DOWNGRADE_ERROR(Cardinal status) { return Matches(status, {{1265, 0xC0000388u}}); }

bool CREDUIP_IS_EXPIRED_ERROR(Cardinal status) {
  return Matches(status, {{1330, 0xC0000071u},   // password expired
                          {1907, 0xC0000224u},   // password must change
                          {2242, 0}});           // network password expired
}

bool CREDUI_IS_AUTHENTICATION_ERROR(Cardinal status) {
  return CREDUIP_IS_USER_PASSWORD_ERROR(status) || CREDUIP_IS_DOWNGRADE_ERROR(status) ||
         CREDUIP_IS_EXPIRED_ERROR(status);
}

bool CREDUI_NO_PROMPT_AUTHENTICATION_ERROR(Cardinal status) {
  return Matches(status, {{1935, 0xC0000413u},   // authentication firewall failed
                          {1331, 0xC0000072u},   // account disabled
                          {1327, 0xC000006Eu},   // account restriction
                          {1909, 0xC0000234u},   // account locked out
                          {1793, 0xC0000193u},   // account expired
                          {1385, 0xC000015Bu}});  // logon type not granted
}

}  // namespace Kestrix
