// The build history as a list view over a log archive, for hosts; it only forwards to the archive.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

struct IZCLogArchive;
struct IZCBuildHistoryItem;

struct IZCBuildHistoryCollection : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCBuildHistoryCollection)
  virtual Ref<IZCLogArchive> GetLogArchive() = 0;
  virtual void SetLogArchive(const Ref<IZCLogArchive>& value) = 0;
  virtual void DeleteBuildLog(const String& BuildLogID) = 0;
  virtual Integer GetCount() = 0;
  virtual Ref<IZCBuildHistoryItem> GetBuildHistoryItemByID(const String& index) = 0;
  virtual void ClearHistory() = 0;
};

}  // namespace Kestrix
