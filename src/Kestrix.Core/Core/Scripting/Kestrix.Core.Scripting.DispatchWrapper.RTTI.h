// Read-only descriptions of what managed code may call on a native class: its registered methods with their
// parameter and result types, and its published properties. Built once per class from the exposure registry
// and kept until a method is registered for the class.
#pragma once

#include <vector>

#include "RTL/System.h"

namespace Kestrix {

class TClassInfo;

// Managed code names a native class by a 32-bit handle: the class's place in one process-wide table,
// counted from 1; 0 stands for no class. A pointer does not fit in 32 bits.
Cardinal ClassHandleOf(const TClassInfo* cls);
// Nil for 0 and for a handle no class was given.
const TClassInfo* ClassOfHandle(Cardinal handle);

struct ITypeInfo : virtual IInterface {
  KX_INTERFACE(ITypeInfo, "{32B20F78-95CC-4864-803B-673D1B78F22D}")
  virtual String GetName() = 0;
  virtual Cardinal GetClassAddress() = 0;
  virtual bool GetIsClass() = 0;
  virtual String ToString() = 0;
};

struct IParameterInfo : virtual IInterface {
  KX_INTERFACE(IParameterInfo, "{FE863B3E-4B18-40B0-B079-2F8D975C3EFA}")
  virtual String GetName() = 0;
  virtual String GetTypeName() = 0;
  // const, var or no modifier.
  virtual bool GetInParam() = 0;
  // out or var.
  virtual bool GetOutParam() = 0;
  virtual Cardinal GetClassAddress() = 0;
  virtual String ToString() = 0;
};

struct IMethodInfo : virtual IInterface {
  KX_INTERFACE(IMethodInfo, "{4E9F048D-2AD7-4201-834B-01A073353AA3}")
  // The script name the method is registered under.
  virtual String GetName() = 0;
  virtual const std::vector<Ref<IParameterInfo>>& GetParameters() = 0;
  // Nil for a procedure.
  virtual Ref<ITypeInfo> GetReturnType() = 0;
  virtual String ToString() = 0;
};

struct IPropertyInfo : virtual IInterface {
  KX_INTERFACE(IPropertyInfo, "{2DB49BC5-9221-43E7-954A-A3D0960F9FF3}")
  virtual bool GetCanSet() = 0;
  virtual bool GetCanGet() = 0;
  virtual String GetTypeName() = 0;
  virtual Cardinal GetClassAddress() = 0;
  virtual String GetName() = 0;
  virtual String ToString() = 0;
};

struct IClassInfo : virtual IInterface {
  KX_INTERFACE(IClassInfo, "{406A83AB-07C8-4556-879A-F42F23B22199}")
  // In the order the exposure registry lists them (declaration order, nearer classes first).
  virtual const std::vector<Ref<IPropertyInfo>>& GetProperties() = 0;
  virtual const std::vector<Ref<IMethodInfo>>& GetMethods() = 0;
  // The class described: the wrapper class when one is registered for the class asked for.
  virtual const TClassInfo* GetClass() = 0;
  virtual String GetClassName() = 0;
  virtual String ToString() = 0;
};

struct IClassInfoCache : virtual IInterface {
  KX_INTERFACE(IClassInfoCache, "{9AEE8A36-DA62-4D6B-9609-B7DCA3EB3A55}")
  // Nil for no class; built on the first request and kept under the class asked for.
  virtual Ref<IClassInfo> GetClassInfo(const TClassInfo* cls) = 0;
  virtual void Remove(const TClassInfo* cls) = 0;
};

// The process-wide cache from the service registry.
Ref<IClassInfoCache> ClassInfoCache();

}  // namespace Kestrix
