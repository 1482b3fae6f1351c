// The computers of the network, over the network computer list. Nothing in the engine makes one; where the
// network cannot be browsed Refresh raises, so an empty list is never mistaken for an empty network.
#pragma once

#include <memory>

#include "RTL/System.h"

namespace Kestrix {

class TSPComputerList;

struct IZCComputerList : virtual IInterface {
  KX_INTERFACE(IZCComputerList, "{1EB3E749-D1B9-4EE5-94BD-690105F693FF}")
  // Of the last Refresh.
  virtual Integer GetCount() = 0;
  virtual String GetItem(Integer index) = 0;
  // Enumerates anew; raises ENotSupportedException "Network browsing is not available on this system." here.
  virtual void Refresh() = 0;
};

class TZCListComputers : public TInterfacedObject, public virtual IZCComputerList {
 public:
  TZCListComputers();
  ~TZCListComputers() override;
  Integer GetCount() override;
  String GetItem(Integer index) override;
  void Refresh() override;

 private:
  std::unique_ptr<TSPComputerList> FList;
};

Ref<IZCComputerList> CreateComputerList();

}  // namespace Kestrix
