// The objects that carry native class descriptions to the managed bridge, and the managed factory's own
// interface. Every operation answers a result code (S_OK, or E_UNEXPECTED when it fails inside) and gives its
// value through its last parameter; Booleans are -1 (true) and 0 (false); class handles are 32-bit.
#pragma once

#include <cstdint>

#include "RTL/System.h"

namespace Kestrix {

class Variant;
struct IDispatch;

using WordBool = std::int16_t;
constexpr WordBool cWordTrue = -1;
constexpr WordBool cWordFalse = 0;

struct IReadOnlyCollection : virtual IInterface {
  KX_INTERFACE(IReadOnlyCollection, "{3725D07C-93A1-4DED-9D76-F680D6625DFB}")
  virtual HRESULT Get_Count(Integer& count) = 0;
  // The item as an interface variant.
  virtual HRESULT GetItem(Integer index, Variant& item) = 0;
};

struct INativeParameterInfo : virtual IInterface {
  KX_INTERFACE(INativeParameterInfo, "{1C5408DE-E2BD-4845-80EA-9FBFC6E8AA33}")
  virtual HRESULT Get_TypeName(String& value) = 0;
  virtual HRESULT Get_InParam(WordBool& value) = 0;
  virtual HRESULT Get_OutParam(WordBool& value) = 0;
  virtual HRESULT Get_ClassAddr(Cardinal& value) = 0;
};

struct INativeMethodInfo : virtual IInterface {
  KX_INTERFACE(INativeMethodInfo, "{43AEA3C2-CA63-4F27-8D76-72E72BEF3847}")
  virtual HRESULT Get_Name(String& value) = 0;
  virtual HRESULT Get_ResultTypeName(String& value) = 0;
  // Of INativeParameterInfo.
  virtual HRESULT Get_Parameters(Ref<IReadOnlyCollection>& value) = 0;
  virtual HRESULT Get_ResultClassAddr(Cardinal& value) = 0;
};

struct INativePropertyInfo : virtual IInterface {
  KX_INTERFACE(INativePropertyInfo, "{ACB31F67-3A39-4DBE-929F-0CCC0459508B}")
  virtual HRESULT Get_Name(String& value) = 0;
  virtual HRESULT Get_TypeName(String& value) = 0;
  virtual HRESULT Get_CanGet(WordBool& value) = 0;
  virtual HRESULT Get_CanSet(WordBool& value) = 0;
  virtual HRESULT Get_ClassAddr(Cardinal& value) = 0;
};

struct INativeClassInfo : virtual IInterface {
  KX_INTERFACE(INativeClassInfo, "{FD9F7AC4-F3B8-4D83-907B-1E22D34ED870}")
  // Of INativeMethodInfo.
  virtual HRESULT Get_Methods(Ref<IReadOnlyCollection>& value) = 0;
  // Of INativePropertyInfo.
  virtual HRESULT Get_Properties(Ref<IReadOnlyCollection>& value) = 0;
  virtual HRESULT Get_ClassName(String& value) = 0;
};

struct INativeClassInfoFactory : virtual IInterface {
  KX_INTERFACE(INativeClassInfoFactory, "{97F9E5B7-F88D-4598-A68D-39297D70A8C9}")
  virtual HRESULT GetNativeClassInfo(Cardinal classHandle, Ref<INativeClassInfo>& value) = 0;
};

// The managed factory of proxies.
struct IWrapperFactory : virtual IInterface {
  KX_INTERFACE(IWrapperFactory, "{9B91F8C2-82FF-42FC-86E8-DBC3E75C0052}")
  virtual HRESULT WrapNativeObject(const Ref<IDispatch>& object, Cardinal classHandle, Variant& proxy) = 0;
  virtual HRESULT SetClassInfoFactory(const Ref<INativeClassInfoFactory>& factory) = 0;
};

}  // namespace Kestrix
