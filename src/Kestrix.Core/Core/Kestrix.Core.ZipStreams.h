// The zip container of compressed projects (".lmz5" and the legacy zipped forms): a ZIP archive holding one
// deflated entry with the project text, encrypted with the traditional PKWARE scheme when the project has an
// edit password.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

class TStream;
enum class TProjectFileVersion : Byte;

struct IZCProjectZipStream : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCProjectZipStream)
  // Replaces the file with an archive holding stream's content as "project.zcp8"; true. Raises on failure.
  virtual bool SaveToZipFile(const String& fileName, TStream* stream, bool usePassword) = 0;
  // Extracts the version's entry (else entry 0) into stream; false when the archive holds no entry.
  // Raises with the library's reason and the file name when the file is no archive or the password is wrong.
  virtual bool LoadFromZipFile(const String& fileName, TProjectFileVersion version, TStream* stream) = 0;
};

class TZCProjectZipToStream : public TInterfacedObject, public virtual IZCProjectZipStream {
 public:
  bool SaveToZipFile(const String& fileName, TStream* stream, bool usePassword) override;
  bool LoadFromZipFile(const String& fileName, TProjectFileVersion version, TStream* stream) override;

  // The password of every compressed project, read and write alike: one process-wide setting. Compressed
  // projects written elsewhere open only when it is the same. Never logged or shown.
  static String GetContainerPassword();
  // An empty password raises EArgumentException.
  static void SetContainerPassword(const String& value);
};

// The entry name of a version ("project.zcp" ... "project.zcp8"); empty for any other value.
String ProjectZipEntryName(TProjectFileVersion version);

Ref<IZCProjectZipStream> NewProjectZipStream();

}  // namespace Kestrix
