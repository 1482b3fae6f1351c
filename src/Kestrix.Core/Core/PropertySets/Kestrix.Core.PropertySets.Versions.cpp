/*
 * Registers the properties of the four built-in types by name, binding each to a field or to a
 * getter and setter, and supplies their defaults and text forms. Each information type extends its
 * numbers type and adds descriptive texts. The two families link versions differently: Win32 works
 * out the product version when it is read, while .NET copies an assembly number to its file number
 * when it is written. The InternalReset overrides put back the same values as the field
 * initializers in the header, so the two must be changed together.
 */
#include "Core/PropertySets/Kestrix.Core.PropertySets.Versions.h"

#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

String JoinNumbers(Integer a, Integer b, Integer c, Integer d) {
  return IntToStr(a) + u"." + IntToStr(b) + u"." + IntToStr(c) + u"." + IntToStr(d);
}

}  // namespace

// ---- Win32 version numbers ------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TZCWin32VersionNumberPropertySetObject, TZCPropertySetObject) {
  // The name this type is serialized under; data saved with it would no longer match if the text
  // changed.
  c.Attribute<SerializeAsAttribute>(u"propertyset.win32.numbers");
  // The numbers are bound straight to their fields, so writing one has no side effect;
  // ProductVersion picks up the change at its next read.
  c.Property(u"MajorVersion", &T::FMajor);
  c.Property(u"MinorVersion", &T::FMinor);
  c.Property(u"ReleaseVersion", &T::FRelease);
  c.Property(u"BuildVersion", &T::FBuild);
  c.Property(u"LinkProductVersion", &T::FLinkProductVersion);
  c.Property(u"AutoUpdateFileVersionString", &T::FAutoUpdateFileVersionString);
  c.Property(u"AutoUpdateProductVersionString", &T::FAutoUpdateProductVersionString);
}

String TZCWin32VersionNumberPropertySetObject::ToString() { return JoinNumbers(FMajor, FMinor, FRelease, FBuild); }

void TZCWin32VersionNumberPropertySetObject::InternalReset() {
  FMajor = 0;
  FMinor = 0;
  FRelease = 0;
  FBuild = 0;
  // The three options go back to true, not false.
  FLinkProductVersion = true;
  FAutoUpdateFileVersionString = true;
  FAutoUpdateProductVersionString = true;
}

void TZCWin32VersionNumberPropertySetObject::ExcludeOptions(TStrings* list) {
  for (const char16_t* name :
       {u"LinkProductVersion", u"AutoUpdateFileVersionString", u"AutoUpdateProductVersionString"}) {
    // A name may already be missing from the list, in which case there is nothing to delete.
    const Integer i = list->IndexOf(name);
    if (i >= 0) list->Delete(i);
  }
}

// ---- Win32 version information --------------------------------------------------------------------------------

KX_REGISTER_CLASS(TZCWin32VersionInfoPropertySet, TZCWin32VersionNumberPropertySetObject) {
  c.Attribute<SerializeAsAttribute>(u"propertyset.win32.info");
  // Goes through accessors because the value read may be worked out from the numbers instead of
  // the stored text.
  c.Property(u"ProductVersion", &T::GetProductVersion, &T::SetProductVersion);
  c.Property(u"CompanyName", &T::FCompanyName);
  c.Property(u"FileDescription", &T::FFileDescription);
  c.Property(u"InternalName", &T::FInternalName);
  c.Property(u"LegalCopyright", &T::FLegalCopyright);
  c.Property(u"LegalTrademarks", &T::FLegalTrademarks);
  c.Property(u"OriginalFilename", &T::FOriginalFilename);
  c.Property(u"ProductName", &T::FProductName);
  c.Property(u"CompileDate", &T::FCompileDate);
  c.Property(u"FileVersionString", &T::FFileVersionString);
  c.Property(u"ProductVersionString", &T::FProductVersionString);
  c.Property(u"SpecialBuildDetails", &T::FSpecialBuildDetails);
  c.Property(u"FileFlagDebug", &T::FFileFlagDebug);
  c.Property(u"FileFlagSpecial", &T::FFileFlagSpecial);
  c.Property(u"FileFlagPrivate", &T::FFileFlagPrivate);
  c.Property(u"FileFlagPreRelease", &T::FFileFlagPreRelease);
  c.Property(u"FileTypeDRV", &T::FFileTypeDRV);
  c.Property(u"FileTypeDLL", &T::FFileTypeDLL);
  c.Property(u"FileTypeVXD", &T::FFileTypeVXD);
  c.Property(u"FileSubType", &T::FFileSubType);
  c.Property(u"IncludeCompileDate", &T::FIncludeCompileDate);
}

namespace {
// The short names GetPropertyAlias gives for the file flags; the set hides them from its lists.
struct TWin32Alias {
  const char16_t* Name;
  const char16_t* Alias;
};
// FileTypeDRV and FileTypeVXD have no entry, so GetPropertyAlias returns those names unchanged.
constexpr TWin32Alias cWin32Aliases[] = {{u"FileTypeDLL", u"DLL"},
                                         {u"FileFlagDebug", u"DebugBuild"},
                                         {u"FileFlagSpecial", u"SpecialBuild"},
                                         {u"FileFlagPrivate", u"PrivateBuild"},
                                         {u"FileFlagPreRelease", u"PreReleaseBuild"}};
}  // namespace

TZCWin32VersionInfoPropertySet::TZCWin32VersionInfoPropertySet() {
  // Hides the aliases, not the real property names, which stay visible.
  for (const TWin32Alias& a : cWin32Aliases) HideProperty(a.Alias);
}

// Maps one way only, ignoring case: "filetypedll" gives "DLL", while "DLL" itself matches no Name
// and comes back as it is.
String TZCWin32VersionInfoPropertySet::GetPropertyAlias(const String& name) {
  for (const TWin32Alias& a : cWin32Aliases)
    if (AnsiSameText(name, a.Name)) return a.Alias;
  return name;
}

String TZCWin32VersionInfoPropertySet::GetProductVersion() const {
  return FLinkProductVersion ? JoinNumbers(FMajor, FMinor, FRelease, FBuild) : FProductVersion;
}

void TZCWin32VersionInfoPropertySet::InternalReset() {
  // The inherited part resets the four numbers and the link options, which the lists below leave
  // out.
  TZCWin32VersionNumberPropertySetObject::InternalReset();
  // A new text field has to be added to this list too, or it keeps its old value after a reset.
  for (String* text : {&FProductVersion, &FCompanyName, &FFileDescription, &FInternalName, &FLegalCopyright,
                       &FLegalTrademarks, &FOriginalFilename, &FProductName, &FProductVersionString,
                       &FFileVersionString, &FCompileDate, &FSpecialBuildDetails})
    text->clear();
  for (bool* flag : {&FFileFlagDebug, &FFileFlagPrivate, &FFileFlagPreRelease, &FFileFlagSpecial, &FFileTypeDLL,
                     &FFileTypeDRV, &FFileTypeVXD})
    *flag = false;
  FFileSubType = 0;
  // Unlike the flags above, this one defaults to true.
  FIncludeCompileDate = true;
}

// ---- .NET assembly numbers ------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TZCDotNetVersionNumberPropertySetObject, TZCPropertySetObject) {
  c.Attribute<SerializeAsAttribute>(u"propertyset.dotnet.numbers");
  // The assembly numbers are written through setters so that the linked file numbers follow; a
  // direct field binding would bypass the link.
  c.Property(u"MajorVersion", &T::GetMajorVersion, &T::SetMajorVersion);
  c.Property(u"MinorVersion", &T::GetMinorVersion, &T::SetMinorVersion);
  c.Property(u"BuildVersion", &T::GetBuildVersion, &T::SetBuildVersion);
  c.Property(u"RevisionVersion", &T::GetRevisionVersion, &T::SetRevisionVersion);
  // File numbers are bound to their fields, so they can be written even while linked, and the
  // assembly number does not change.
  c.Property(u"FileMajorVersion", &T::FFileMajor);
  c.Property(u"FileMinorVersion", &T::FFileMinor);
  c.Property(u"FileBuildVersion", &T::FFileBuild);
  c.Property(u"FileRevisionVersion", &T::FFileRevision);
  // Switching the link on copies nothing by itself; each file number follows at the next write of
  // its assembly number.
  c.Property(u"LinkFileVersion", &T::FLinkFileVersion);
}

void TZCDotNetVersionNumberPropertySetObject::SetMajorVersion(Integer value) {
  FMajor = value;
  // While linked, writing 3 sets both majors to 3 and replaces a file major written earlier.
  // Unlinked, the file major keeps its value.
  if (FLinkFileVersion) FFileMajor = value;
}

void TZCDotNetVersionNumberPropertySetObject::SetMinorVersion(Integer value) {
  FMinor = value;
  if (FLinkFileVersion) FFileMinor = value;
}

void TZCDotNetVersionNumberPropertySetObject::SetBuildVersion(Integer value) {
  FBuild = value;
  if (FLinkFileVersion) FFileBuild = value;
}

void TZCDotNetVersionNumberPropertySetObject::SetRevisionVersion(Integer value) {
  FRevision = value;
  if (FLinkFileVersion) FFileRevision = value;
}

// Build comes third and revision last here, whereas the Win32 form ends with the build.
String TZCDotNetVersionNumberPropertySetObject::ToString() { return JoinNumbers(FMajor, FMinor, FBuild, FRevision); }

void TZCDotNetVersionNumberPropertySetObject::InternalReset() {
  // Clears the fields directly instead of through the setters, so the file numbers return to zero
  // even when the link was off.
  for (Integer* n : {&FMajor, &FMinor, &FBuild, &FRevision, &FFileMajor, &FFileMinor, &FFileBuild, &FFileRevision})
    *n = 0;
  FLinkFileVersion = true;
}

// ---- .NET assembly information --------------------------------------------------------------------------------

KX_REGISTER_CLASS(TZCDotNetVersionInfoPropertySetObject, TZCDotNetVersionNumberPropertySetObject) {
  c.Attribute<SerializeAsAttribute>(u"propertyset.dotnet.info");
  c.Property(u"Title", &T::FTitle);
  c.Property(u"Description", &T::FDescription);
  c.Property(u"Company", &T::FCompany);
  c.Property(u"Product", &T::FProduct);
  c.Property(u"Copyright", &T::FCopyright);
  c.Property(u"Trademark", &T::FTrademark);
  c.Property(u"InformationalVersion", &T::FInformationalVersion);
}

void TZCDotNetVersionInfoPropertySetObject::InternalReset() {
  // Resets the assembly and file numbers and the link flag, which the loop below does not touch.
  TZCDotNetVersionNumberPropertySetObject::InternalReset();
  for (String* text : {&FTitle, &FDescription, &FCopyright, &FTrademark, &FProduct, &FCompany, &FInformationalVersion})
    text->clear();
}

}  // namespace Kestrix
