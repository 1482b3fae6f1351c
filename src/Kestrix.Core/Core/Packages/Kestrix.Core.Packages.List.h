// The three package lists of the options store: the known packages (plug-in libraries and user-defined
// package files, each with a description), the disabled ones (this user's) and the user-defined package
// files that were removed, so that the packages folder does not bring them back.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

struct IZCPackagesList : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCPackagesList)
  // Appends what the options store holds.
  virtual void Load() = 0;
  // Rewrites the three sections; known names below the program folder are written relative to it.
  virtual void Save() = 0;
  virtual String GetValue(Integer index) = 0;  // the description
  virtual String GetName(Integer index) = 0;   // the full path
  virtual Integer GetCount() = 0;
  virtual void AddKnownPackage(const String& file, const String& description, bool enabled) = 0;
  virtual void RemoveKnownPackage(Integer index) = 0;
  virtual void EnablePackage(const String& file) = 0;
  virtual void DisablePackage(const String& file) = 0;
  virtual void Clear() = 0;
  virtual bool IsEnabledByIndex(Integer index) = 0;
  virtual bool IsEnabled(const String& file) = 0;
  virtual bool IsKnown(const String& file) = 0;
  virtual Integer KnownPackageIndex(const String& file) = 0;
  virtual bool IsRemovedActionDefPackage(const String& file) = 0;
  virtual void AddRemovedActionDefPackage(const String& file) = 0;
};

// A new, empty list; Load fills it.
KX_API Ref<IZCPackagesList> GetPackagesList();

// A package name as stored made absolute: one not starting with "/" lies below the program folder.
String PackagePathToAbsolute(const String& file);
// The part after the last folder separator ("/" or "\").
String PackageFileName(const String& path);
// The file name's extension with its dot, as written; empty when it has none.
String PackageFileExt(const String& path);

}  // namespace Kestrix
