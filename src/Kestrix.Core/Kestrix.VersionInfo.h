// Version information: our own reader of the version resource of PE files (PE32 and PE32+), the in-memory
// container of version numbers, flags and string values that version property sets fill, and the writer of a
// resource script's VERSIONINFO block.
#pragma once

#include <functional>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "RTL/WeakReference.h"

namespace Kestrix {

class TStrings;
struct IPropertySet;

struct TVersionRec {
  String FileName;      // without folder
  String FullFileName;  // the path that was read
  String FileVersion;   // "%d.%d.%d.%d" of the four numbers
  String Signature;     // of the fixed information, 8 hexadecimal digits
  Word MajorVersion = 0, MinorVersion = 0, ReleaseVersion = 0, BuildVersion = 0;
  String CompanyName, FileDescription, InternalName, LegalCopyright, LegalTrademarks, OriginalFilename, ProductName,
      ProductVersion, Comments;
  bool Loaded = false;
};

// Expands the references in a value; false when that fails.
using TTryExpandProc =
    std::function<bool(const String& propName, const String& value, String& newValue, bool failIfBlank)>;
// May change both versions before they are written, or ask to skip the block.
using TGenerateResourceScriptCallback =
    std::function<void(String& fileVersion, String& productVersion, bool& skip)>;

struct IWritableVersionInformation : virtual IInterface {
  KX_INTERFACE(IWritableVersionInformation, "{0C4789F0-1C88-4B5A-B0A6-68AD73CA11A4}")
  virtual void SetMajorVersion(Integer value) = 0;
  virtual void SetMinorVersion(Integer value) = 0;
  virtual void SetReleaseVersion(Integer value) = 0;
  virtual void SetBuildVersion(Integer value) = 0;
  virtual void SetProductVersion(const String& value) = 0;
  virtual void SetIsDebugFlag(bool value) = 0;
  virtual void SetIsPrivateFlag(bool value) = 0;
  virtual void SetIsPreReleaseFlag(bool value) = 0;
  virtual void SetIsSpecialFlag(bool value) = 0;
  // The three file types exclude each other: setting one sets the others false.
  virtual void SetIsDLLFileType(bool value) = 0;
  virtual void SetIsDriverFileType(bool value) = 0;
  virtual void SetIsVXDFileType(bool value) = 0;
  virtual void SetFileSubType(Cardinal value) = 0;
  virtual void SetLocale(Integer value) = 0;
  virtual void SetCodePage(Integer value) = 0;
  // All string values as name=value lines.
  virtual void SetVersionInfoKeys(const String& value) = 0;
  virtual void SetIncludeCompileDate(bool value) = 0;
  virtual void SetLinkFileAndProductVersion(bool value) = 0;
  virtual void SetAutoUpdateFileVersionString(bool value) = 0;
  virtual void SetAutoUpdateProductVersionString(bool value) = 0;
  virtual void SetAutoIncBuild(bool value) = 0;
  virtual void SetIncludeVerInfo(bool value) = 0;
  // The string values "ProductVersion" and "FileVersion".
  virtual void SetProductVersionString(const String& value) = 0;
  virtual void SetFileVersionString(const String& value) = 0;
  // Names compare ignoring case.
  virtual void SetVersionInfoKey(const String& name, const String& value) = 0;
  virtual void RemoveVersionInfoKey(const String& name) = 0;
};

struct IVersionInformation : virtual IWritableVersionInformation {
  KX_INTERFACE(IVersionInformation, "{A0273CA9-5EC4-44FA-8526-AFA3D2961380}")
  virtual bool GetAutoIncBuild() = 0;
  virtual bool GetIncludeVerInfo() = 0;
  // The current date in the long date form, a blank and the current time in the short time form.
  virtual String GetCompileDate() = 0;
  virtual Integer GetMajorVersion() = 0;
  virtual Integer GetMinorVersion() = 0;
  virtual Integer GetReleaseVersion() = 0;
  virtual Integer GetBuildVersion() = 0;
  // The file version while the two are linked, else the product version set, else the string value.
  virtual String GetProductVersion() = 0;
  virtual String GetFileVersion() = 0;
  virtual String GetProductVersionString() = 0;
  virtual String GetFileVersionString() = 0;
  virtual bool GetIsDebugFlag() = 0;
  virtual bool GetIsPrivateFlag() = 0;
  virtual bool GetIsPreReleaseFlag() = 0;
  virtual bool GetIsSpecialFlag() = 0;
  virtual bool GetIsDLLFileType() = 0;
  virtual bool GetIsDriverFileType() = 0;
  virtual bool GetIsVXDFileType() = 0;
  virtual Cardinal GetFileSubType() = 0;
  virtual Integer GetLocale() = 0;
  virtual Integer GetCodePage() = 0;
  virtual String GetVersionInfoKeys() = 0;
  virtual bool GetIncludeCompileDate() = 0;
  virtual bool GetLinkFileAndProductVersion() = 0;
  virtual bool GetAutoUpdateFileVersionString() = 0;
  virtual bool GetAutoUpdateProductVersionString() = 0;
  // Through the expansion procedure; false without one.
  virtual bool TryExpandExpression(const String& propName, const String& value, bool failIfBlank,
                                   String& newValue) = 0;
};

// For callers that expand values through a callback object.
struct IZCVersionInfoCallback : virtual IInterface {
  KX_INTERFACE(IZCVersionInfoCallback, "{4FE40758-2BC8-42B2-ADC8-A2D4981B7499}")
  virtual bool TryExpandExpression(const String& propName, const String& value, String& newValue,
                                   bool failIfBlank) = 0;
};

// Its lifetime is its creator's.
class TVersionInfoContainer : public TNonReferenceCountedObject, public virtual IVersionInformation {
 public:
  explicit TVersionInfoContainer(TTryExpandProc expandProc = {});
  ~TVersionInfoContainer() override;

  void SetMajorVersion(Integer value) override { FMajorVer = value; }
  void SetMinorVersion(Integer value) override { FMinorVer = value; }
  void SetReleaseVersion(Integer value) override { FReleaseVer = value; }
  void SetBuildVersion(Integer value) override { FBuildVer = value; }
  void SetProductVersion(const String& value) override { FProductVersion = value; }
  void SetIsDebugFlag(bool value) override { FIsDebug = value; }
  void SetIsPrivateFlag(bool value) override { FIsPrivate = value; }
  void SetIsPreReleaseFlag(bool value) override { FIsPreRelease = value; }
  void SetIsSpecialFlag(bool value) override { FIsSpecial = value; }
  void SetIsDLLFileType(bool value) override;
  void SetIsDriverFileType(bool value) override;
  void SetIsVXDFileType(bool value) override;
  void SetFileSubType(Cardinal value) override { FFileSubType = value; }
  void SetLocale(Integer value) override { FLocale = value; }
  void SetCodePage(Integer value) override { FCodePage = value; }
  void SetVersionInfoKeys(const String& value) override;
  void SetIncludeCompileDate(bool value) override { FIncludeCompileDate = value; }
  void SetLinkFileAndProductVersion(bool value) override { FLinkFileAndProductVersion = value; }
  void SetAutoUpdateFileVersionString(bool value) override { FAutoUpdateFileVersionString = value; }
  void SetAutoUpdateProductVersionString(bool value) override { FAutoUpdateProductVersionString = value; }
  void SetAutoIncBuild(bool value) override { FAutoIncBuild = value; }
  void SetIncludeVerInfo(bool value) override { FIncludeVersionInfo = value; }
  void SetProductVersionString(const String& value) override { SetVersionInfoKey(u"ProductVersion", value); }
  void SetFileVersionString(const String& value) override { SetVersionInfoKey(u"FileVersion", value); }
  void SetVersionInfoKey(const String& name, const String& value) override;
  void RemoveVersionInfoKey(const String& name) override;

  bool GetAutoIncBuild() override { return FAutoIncBuild; }
  bool GetIncludeVerInfo() override { return FIncludeVersionInfo; }
  String GetCompileDate() override;
  Integer GetMajorVersion() override { return FMajorVer; }
  Integer GetMinorVersion() override { return FMinorVer; }
  Integer GetReleaseVersion() override { return FReleaseVer; }
  Integer GetBuildVersion() override { return FBuildVer; }
  String GetProductVersion() override;
  String GetFileVersion() override;
  String GetProductVersionString() override;
  String GetFileVersionString() override;
  bool GetIsDebugFlag() override { return FIsDebug; }
  bool GetIsPrivateFlag() override { return FIsPrivate; }
  bool GetIsPreReleaseFlag() override { return FIsPreRelease; }
  bool GetIsSpecialFlag() override { return FIsSpecial; }
  bool GetIsDLLFileType() override { return FIsDLL; }
  bool GetIsDriverFileType() override { return FIsDRV; }
  bool GetIsVXDFileType() override { return FIsVXD; }
  Cardinal GetFileSubType() override { return FFileSubType; }
  Integer GetLocale() override { return FLocale; }
  Integer GetCodePage() override { return FCodePage; }
  String GetVersionInfoKeys() override;
  bool GetIncludeCompileDate() override { return FIncludeCompileDate; }
  bool GetLinkFileAndProductVersion() override { return FLinkFileAndProductVersion; }
  bool GetAutoUpdateFileVersionString() override { return FAutoUpdateFileVersionString; }
  bool GetAutoUpdateProductVersionString() override { return FAutoUpdateProductVersionString; }
  bool TryExpandExpression(const String& propName, const String& value, bool failIfBlank,
                           String& newValue) override;

  // The string value of that name; empty when there is none.
  String VersionInfoKey(const String& name) const;

 private:
  Integer IndexOfKey(const String& name) const;

  TTryExpandProc FExpandProc;
  bool FAutoIncBuild = true;
  Integer FMajorVer = 0, FMinorVer = 0, FReleaseVer = 0, FBuildVer = 0;
  String FProductVersion;
  bool FIsDebug = false, FIsPreRelease = false, FIsSpecial = false, FIsPrivate = false;
  bool FIsDLL = false, FIsDRV = false, FIsVXD = false;
  Cardinal FFileSubType = 0;
  Integer FLocale = 1033;
  Integer FCodePage = 1252;
  TStringDynArray FVersionInfoKeys;  // name=value
  bool FIncludeCompileDate = false;
  bool FLinkFileAndProductVersion = true;
  bool FAutoUpdateFileVersionString = true;
  bool FAutoUpdateProductVersionString = false;
  bool FIncludeVersionInfo = true;
};

class KX_API TVersionInfo {
 public:
  TVersionInfo() = delete;

  // The version resource of a PE file: the fixed numbers and the standard string values of its first
  // translation. A file without one (or a malformed one) gives an empty record and the report "Version
  // Information block not in file" to the action, with tag. An empty file name gives the engine's own version,
  // the numbers it was built with.
  static TVersionRec GetVersion(const String& fileName, const Ref<IZCActionInternal>& action, TStatusTag tag);
  // The same over the bytes of a file; fileName only names it.
  static TVersionRec GetVersion(const TBytes& image, const String& fileName, const Ref<IZCActionInternal>& action,
                                TStatusTag tag);
  // One string value of the first translation; empty when there is none (also for an empty file name).
  static String GetCustomValue(const String& fileName, const String& name);
  static String GetCustomValue(const TBytes& image, const String& name);
  // Fills the container from a "Win32 Version Numbers" or "Win32 Version Info" property set.
  static void LoadFromPropertySet(const Ref<IPropertySet>& propertySet, IVersionInformation* versionInfo);
  // Writes the VERSIONINFO block into list; false (with the lines added so far) when an expansion fails or the
  // callback asks to skip.
  static bool GenerateVersionInfoRC(IVersionInformation* versionInfo, TStrings* list, const String& moduleName,
                                    bool addHeader, const TGenerateResourceScriptCallback& callback);
  // "0x" + the flag word in two hexadecimal digits + "L"; empty when the argument holds no version information.
  static String GetFileFlagString(IInterface* versionImplementer);
};

}  // namespace Kestrix
