// The JScript back-end on Duktape: one heap per back-end, a fresh global environment for every open, named
// items reached through a Proxy global object, and automation objects as callable Proxies.
#pragma once

#include "ActiveScripting/Kestrix.ActiveScripting.Backend.h"

namespace Kestrix {

// Limits of one heap.
struct TDuktapeLimits {
  // Bytes the heap may hold; an allocation beyond fails as a script error ("alloc failed").
  size_t MaxHeapBytes = size_t(512) << 20;
};

std::unique_ptr<TScriptBackend> CreateDuktapeBackend(const TDuktapeLimits& limits = {});

// UTF-16 units to Duktape's text form (CESU-8, each unit on its own, lone surrogates included) and back.
std::string DuktapeEncodeText(StringView text);
String DuktapeDecodeText(std::string_view bytes);

}  // namespace Kestrix
