/*
 * Answers drive queries from a snapshot of the root file system, taken on construction and again
 * whenever SetDisk accepts a letter. The getters return the stored fields, so free space does not
 * follow the disk between reads.
 */
#include "AboutDisk.h"

#include <sys/statvfs.h>

#include "RTL/Reflection.h"
#include "RTL/SysUtils.h"

namespace ZCFile {

TAboutDisk::TAboutDisk(TObject* owner) {
  (void)owner;
  ReadDrive();
}

void TAboutDisk::SetDisk(Char value) {
  // Lower and upper case lie 32 apart in ASCII: 'd' (100) becomes 'D' (68).
  if (value >= u'a' && value <= u'z') value = static_cast<Char>(value - 32);
  if (value < u'A' || value > u'Z') return;
  FDisk = value;
  ReadDrive();
}

// Resets every field first, so an absent drive or a failed statvfs leaves no values from the
// previous letter.
void TAboutDisk::ReadDrive() {
  FSerialNumber = 0;
  FVolumeLabel.clear();
  FFileSystem.clear();
  FDiskSize = FDiskFree = -1;
  FDriveType = TDriveType::dtNoDrive;
  if (FDisk != u'C') return;
  struct statvfs st {};
  if (::statvfs("/", &st) != 0) return;
  FDriveType = TDriveType::dtFixed;
  FSerialNumber = static_cast<Cardinal>(st.f_fsid & 0xFFFFFFFFu);
  FDiskSize = static_cast<Int64>(st.f_blocks) * static_cast<Int64>(st.f_frsize);
  // Uses f_bavail, the blocks open to unprivileged users, so space reserved for root is not
  // counted.
  FDiskFree = static_cast<Int64>(st.f_bavail) * static_cast<Int64>(st.f_frsize);
}

String TAboutDisk::GetSerialNumberStr() const {
  // Padding to eight digits keeps the split valid for small numbers: 0x2B3C gives "0000-2B3C".
  const String hex = IntToHex(static_cast<Int64>(FSerialNumber), 8);
  return hex.substr(0, 4) + u"-" + hex.substr(4);
}

KX_REGISTER_CLASS(TAboutDisk, TObject) {
  c.Property(u"Disk", &T::GetDisk, &T::SetDisk).Default(u'C');
  c.ReadOnly(u"SerialNumberStr", &T::GetSerialNumberStr);
  c.ReadOnly(u"SerialNumber", &T::GetSerialNumber);
  c.ReadOnly(u"VolumeLabel", &T::GetVolumeLabel);
  c.ReadOnly(u"FileSystem", &T::GetFileSystem);
  c.ReadOnly(u"DriveType", &T::GetDriveType);
  c.ReadOnly(u"DiskSize", &T::GetDiskSize);
  c.ReadOnly(u"DiskFree", &T::GetDiskFree);
}

}  // namespace ZCFile
