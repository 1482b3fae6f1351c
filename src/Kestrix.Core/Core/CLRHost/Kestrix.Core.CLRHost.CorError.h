// The runtime's result codes that the engine tells apart.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

// These literals have the top bit set and are therefore unsigned; the cast to the signed HRESULT
// makes them negative, which is what a failure test such as hr < 0 relies on.
constexpr HRESULT COR_E_APPDOMAINUNLOADED = static_cast<HRESULT>(0x80131014u);
constexpr HRESULT COR_E_CANNOTUNLOADAPPDOMAIN = static_cast<HRESULT>(0x80131015u);
constexpr HRESULT COR_E_FILENOTFOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT COR_E_FILELOAD = static_cast<HRESULT>(0x80131621u);
constexpr HRESULT COR_E_TYPELOAD = static_cast<HRESULT>(0x80131522u);
constexpr HRESULT COR_E_MISSINGMETHOD = static_cast<HRESULT>(0x80131513u);
constexpr HRESULT COR_E_TARGETINVOCATION = static_cast<HRESULT>(0x80131604u);

}  // namespace Kestrix
