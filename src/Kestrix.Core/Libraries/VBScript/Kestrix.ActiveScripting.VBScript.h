// The VBScript back-end: the compiled tree of the language's compiler run by a tree-walking interpreter,
// with script classes as automation objects, late binding to the host's objects, Err and On Error. Each open
// starts fresh; only immutable tables (the built-in library) are shared between engines.
#pragma once

#include "ActiveScripting/Kestrix.ActiveScripting.Backend.h"

namespace Kestrix {

// What a script object answers once its engine has closed, and when it is called off its engine's thread.
constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108u);
constexpr HRESULT RPC_E_WRONG_THREAD = static_cast<HRESULT>(0x8001010Eu);

struct TVBScriptLimits {
  // The longest text (UTF-16 units) or array (elements) a script builds; beyond it is error 7.
  size_t MaxLength = size_t(32) << 20;
  // Calls nested at most; deeper, or a native stack nearly used up, is error 28.
  Integer MaxDepth = 3000;
};

std::unique_ptr<TScriptBackend> CreateVBScriptBackend(const TVBScriptLimits& limits = {});

}  // namespace Kestrix
