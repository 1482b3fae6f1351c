// Registry look-ups of the .NET tool actions: type libraries, the assembly cache and assembly folders. They
// read only and answer "" where a key or value is missing.
#pragma once

#include "RTL/System.h"

namespace ZCDotNetFrameWork::ZCDotNetUtils {

using Kestrix::Cardinal;
using Kestrix::String;

// The registered 32-bit file of a COM type library.
String FindTypLib(const String& guid, Cardinal major, Cardinal minor, Cardinal lcid);
// The folder of the global assembly cache: the registered cache location, else Mono's.
String GetGACFolder();
// The folder registered for the assembly folder that ends path.
String FindAssemblyKeyFolder(const String& path);
// The first subkey of root\keyPath whose name contains name (ignoring case), "|" read as a delimiter.
String FindAssemblyPath(const String& name, Cardinal root, const String& keyPath);

}  // namespace ZCDotNetFrameWork::ZCDotNetUtils
