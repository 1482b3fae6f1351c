// The disk information of one drive letter. Drives are a Windows notion: here the only drive is "C", the
// system drive, which stands for the root file system "/"; every other letter is a drive that is not there.
#pragma once

#include "RTL/System.h"
#include "RTL/TypInfo.h"

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TDriveType, Byte, dtUnknown, dtNoDrive, dtFloppy, dtFixed, dtNetwork, dtCDROM, dtRAM)

class TAboutDisk : public TObject {
 public:
  explicit TAboutDisk(TObject* owner = nullptr);
  Char GetDisk() const { return FDisk; }
  // Upper-cases the letter and reads the drive; characters outside A to Z are ignored.
  void SetDisk(Char value);
  // The serial number as eight hexadecimal digits, "-" after the fourth.
  String GetSerialNumberStr() const;
  Cardinal GetSerialNumber() const { return FSerialNumber; }
  String GetVolumeLabel() const { return FVolumeLabel; }
  String GetFileSystem() const { return FFileSystem; }
  TDriveType GetDriveType() const { return FDriveType; }
  // Bytes; -1 when the drive cannot be read.
  Int64 GetDiskSize() const { return FDiskSize; }
  Int64 GetDiskFree() const { return FDiskFree; }

 private:
  void ReadDrive();
  Char FDisk = u'C';
  Cardinal FSerialNumber = 0;
  String FVolumeLabel;
  String FFileSystem;
  TDriveType FDriveType = TDriveType::dtUnknown;
  Int64 FDiskSize = -1;
  Int64 FDiskFree = -1;
};

}  // namespace ZCFile
