// The contract between the managed script engines and their managed hosts: the host that runs a script, the
// parameters and constants it shows the script, the console output it reports back, and the variables
// object it hands the script. Operations answer a result code; texts are wide strings, values variants.
#pragma once

#include <cstdint>

#include "RTL/System.h"

namespace Kestrix {

class Variant;
class TEvent;

struct IKXScriptParamCollection : virtual IInterface {
  KX_INTERFACE(IKXScriptParamCollection, "{BE4B10E8-617B-4E5A-B82B-866384FB7607}")
  virtual HRESULT AddParam(const String& name, const Variant& value) = 0;
  virtual HRESULT GetParamValue(const String& name, Variant& value) = 0;
};

struct IKXScriptConstantList : virtual IInterface {
  KX_INTERFACE(IKXScriptConstantList, "{00137A7C-4483-48FE-93D3-410A4CD4B2D2}")
  virtual HRESULT AddConstant(const String& name, const Variant& value) = 0;
};

struct IKXScriptCallback : virtual IInterface {
  KX_INTERFACE(IKXScriptCallback, "{5A36FE8E-B014-4C3D-8E1A-06A9878D1A2A}")
  virtual HRESULT WriteProgress(const String& activity, const String& status, Integer percent, Integer seconds,
                                Integer parent, const String& operation) = 0;
  virtual HRESULT WriteDebugLine(const String& text) = 0;
  virtual HRESULT WriteErrorLine(const String& text) = 0;
  virtual HRESULT WriteLine(const String& text) = 0;
  virtual HRESULT WriteVerboseLine(const String& text) = 0;
  virtual HRESULT WriteWarningLine(const String& text) = 0;
};

struct IKXScriptEngine : virtual IInterface {
  KX_INTERFACE(IKXScriptEngine, "{1A8F121B-28E2-4AA7-A719-82B1DA8DABC6}")
  // Runs the text with the collection's entries visible under their names, writes by-reference entries
  // back, reports console output through the callback and stops when the event is signalled.
  virtual HRESULT Execute(const String& script, const Ref<IKXScriptParamCollection>& params,
                          const Ref<IKXScriptCallback>& callback, TEvent* terminateEvent,
                          std::int16_t& success) = 0;
  virtual HRESULT GetConstants(Ref<IKXScriptConstantList>& constants) = 0;
  // The IronPython host only.
  virtual HRESULT SetLibraryPath(const String& folder) = 0;
};

struct IKXScriptVariablesAccess : virtual IInterface {
  KX_INTERFACE(IKXScriptVariablesAccess, "{7AAC9DD6-CB83-45C5-927B-5A1A8A7E7FA1}")
  virtual HRESULT SetVariable(const String& name, const Variant& value) = 0;
  virtual HRESULT GetVariable(const String& name, Variant& value) = 0;
  // Each name once, each followed by CR LF.
  virtual HRESULT GetVariableList(String& names) = 0;
};

}  // namespace Kestrix
