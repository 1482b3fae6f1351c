// The four built-in property-set types: Win32 version numbers and information, .NET assembly numbers and
// information.
#pragma once

#include "Core/PropertySets/Kestrix.Core.PropertySets.Base.h"

namespace Kestrix {

// The numeric Win32 version with its link and update options. It is also the base of the
// information type, which reads these protected fields to build its product version.
class TZCWin32VersionNumberPropertySetObject : public TZCPropertySetObject {
  KX_REFLECT(TZCWin32VersionNumberPropertySetObject)

 public:
  // Static, so the type registry can ask for the name through the class data without creating a
  // set.
  static String GetTypeName() { return cWin32VersionNumbersTypeName; }
  // Major.Minor.Release.Build.
  String ToString() override;

  // These accessors only read; values are changed by name through the properties registered in the
  // source file.
  Integer MajorVersion() const { return FMajor; }
  Integer MinorVersion() const { return FMinor; }
  Integer ReleaseVersion() const { return FRelease; }
  Integer BuildVersion() const { return FBuild; }
  bool LinkProductVersion() const { return FLinkProductVersion; }

 protected:
  // Gives the static name through a virtual call. A derived type must override this as well as
  // hide GetTypeName, since the call here is bound to this class and would return the parent's
  // name.
  String InternalGetTypeName() override { return GetTypeName(); }
  void InternalReset() override;
  // Leaves out LinkProductVersion, AutoUpdateFileVersionString and AutoUpdateProductVersionString.
  void ExcludeOptions(TStrings* list) override;

  // The declaration order is not the version order; ToString puts the release before the build.
  Integer FMajor = 0;
  Integer FBuild = 0;
  Integer FRelease = 0;
  Integer FMinor = 0;
  // Consulted by the derived type's GetProductVersion, not by this class.
  bool FLinkProductVersion = true;
  bool FAutoUpdateFileVersionString = true;
  bool FAutoUpdateProductVersionString = true;
};

// Adds the texts and file flags to the inherited numbers, so one set carries both.
class TZCWin32VersionInfoPropertySet : public TZCWin32VersionNumberPropertySetObject {
  KX_REFLECT(TZCWin32VersionInfoPropertySet)

 public:
  // Hides the alias names as soon as the set is created.
  TZCWin32VersionInfoPropertySet();
  static String GetTypeName() { return cWin32VersionInfoTypeName; }
  String GetPropertyAlias(const String& name) override;

  // The four numbers joined by full stops while LinkProductVersion is set, else the stored text.
  String GetProductVersion() const;
  // Stores the text even while LinkProductVersion is set; it then shows up only after the link is
  // switched off.
  void SetProductVersion(const String& value) { FProductVersion = value; }

 protected:
  String InternalGetTypeName() override { return GetTypeName(); }
  void InternalReset() override;

 private:
  // Read only while the product version is not linked to the numbers.
  String FProductVersion;
  String FCompanyName;
  String FFileDescription;
  String FInternalName;
  String FLegalCopyright;
  String FLegalTrademarks;
  String FOriginalFilename;
  String FProductName;
  String FProductVersionString;
  String FFileVersionString;
  String FCompileDate;
  bool FFileFlagDebug = false;
  bool FFileFlagPrivate = false;
  bool FFileFlagPreRelease = false;
  bool FFileFlagSpecial = false;
  bool FFileTypeDLL = false;
  bool FFileTypeDRV = false;
  bool FFileTypeVXD = false;
  Cardinal FFileSubType = 0;
  String FSpecialBuildDetails;
  bool FIncludeCompileDate = true;
};

// Holds two sets of four numbers, one for the assembly and one for the file, kept in step by the
// setters while the link is on.
class KX_API TZCDotNetVersionNumberPropertySetObject : public TZCPropertySetObject {
  KX_REFLECT(TZCDotNetVersionNumberPropertySetObject)

 public:
  static String GetTypeName() { return cDotNetAssemblyNumbersTypeName; }
  // Major.Minor.Build.Revision.
  String ToString() override;

  // Setting one of the four assembly numbers also sets the file number while LinkFileVersion is set.
  Integer GetMajorVersion() const { return FMajor; }
  // Code that changes an assembly number should use the setter, as writing FMajor directly leaves
  // the file number behind.
  void SetMajorVersion(Integer value);
  Integer GetMinorVersion() const { return FMinor; }
  void SetMinorVersion(Integer value);
  Integer GetBuildVersion() const { return FBuild; }
  void SetBuildVersion(Integer value);
  Integer GetRevisionVersion() const { return FRevision; }
  void SetRevisionVersion(Integer value);

 protected:
  String InternalGetTypeName() override { return GetTypeName(); }
  void InternalReset() override;

  Integer FMajor = 0;
  Integer FBuild = 0;
  Integer FMinor = 0;
  Integer FRevision = 0;
  // The file numbers may differ from the assembly numbers, either with the link off or when
  // written directly.
  Integer FFileMajor = 0;
  Integer FFileBuild = 0;
  Integer FFileMinor = 0;
  Integer FFileRevision = 0;
  // On by default, so a new set's file numbers follow its assembly numbers from the first write.
  bool FLinkFileVersion = true;
};

// Adds only texts; the numbers and their linking are inherited unchanged.
class KX_API TZCDotNetVersionInfoPropertySetObject : public TZCDotNetVersionNumberPropertySetObject {
  KX_REFLECT(TZCDotNetVersionInfoPropertySetObject)

 public:
  static String GetTypeName() { return cDotNetAssemblyInfoTypeName; }

 protected:
  String InternalGetTypeName() override { return GetTypeName(); }
  // Must call the inherited reset, as the numbers belong to the base class.
  void InternalReset() override;

 private:
  String FTitle;
  String FDescription;
  String FCopyright;
  String FTrademark;
  String FProduct;
  String FCompany;
  String FInformationalVersion;
};

}  // namespace Kestrix
