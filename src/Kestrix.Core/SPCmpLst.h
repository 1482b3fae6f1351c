// The computer list: every server the network browser meets, with the server's details.
#pragma once

#include "SPNetBrw.h"

namespace Kestrix {

enum class TServerTypes {
  stWorkstation, stServer, stSQLServer, stDomainCtrl, stDomainBakCtrl, stTimeSource, stAFP, stNovell,
  stDomainMember, stPrintQServer, stDialinServer, stUnixServer, stNT, stWFW, stMFPN, stNTServer,
  stPotentialBrowser, stBackupBrowser, stMasterBrowser, stDomainMaster, stOSFServer, stVMSServer, stWindows,
  stDFS, stAlternateXport, stLocalListOnly, stDomainEnum
};
using TServerType = TSet<TServerTypes>;

// The system's server-type bits: 0 to 23 are the elements 0 to 23, bit 29 stAlternateXport, bit 30
// stLocalListOnly, bit 31 stDomainEnum.
TServerType ServerTypeFromBits(Cardinal bits);

struct TServerData {
  String Name, Comment;
  Cardinal VerMajor = 0, VerMinor = 0;
  TServerType ServerType;
  bool Connected = false;
};

using TNewServerEvent = std::function<void(TObject* sender, const TServerData& server, bool& stop)>;

class TSPComputerList : public TObject {
 public:
  // Collects every server of the network; raises ENotSupportedException where the network cannot be browsed.
  void Read();
  Integer Count() const { return static_cast<Integer>(FList.size()); }
  TServerData Items(Integer index) const;

  TNewServerEvent OnNewServer;

 private:
  void NewItem(TObject* sender, TNetworkItem* item, bool& accept);
  std::vector<TServerData> FList;
  bool FStopped = false;
};

}  // namespace Kestrix
