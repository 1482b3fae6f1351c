/*
 * Runs the computer list and the network browser against a fake provider, so the results do not
 * depend on a real network. The fixture installs the provider before a test and takes it away
 * afterwards. Reading asks it for the domain, then for the servers inside, and passes what it
 * finds to handlers that may stop, refuse or accept. The tests check which items are left at the
 * end.
 */
#include "SPCmpLst.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

// The caller takes over the new item; nothing in the tests deletes it.
TNetworkItem* Item(TNetDisplay display, const String& remote, bool container) {
  auto* i = new TNetworkItem();
  i->FDisplay = display;
  i->FRemoteName = remote;
  if (container) i->FUsage.Include(TNetUsageKind::nuContainer);
  return i;
}

// One domain with servers; a server named "\\down" cannot be queried (path not found), "\\busy" fails
// otherwise.
class TFakeNetwork : public TInterfacedObject, public virtual INetworkProvider {
 public:
  std::vector<String> Servers = {u"\\\\alpha", u"\\\\beta"};
  Integer Queries = 0;
  std::vector<TNetworkItem*> Enumerate(const TNetworkItem* container, TNetScope, TNetResourceType,
                                       TNetUsage) override {
    // Without a container this is the top level, which holds just the domain. A domain gives its
    // servers, and any other container gives nothing.
    if (!container) return {Item(TNetDisplay::ndDomain, u"WORKGROUP", true)};
    std::vector<TNetworkItem*> r;
    if (container->FDisplay == TNetDisplay::ndDomain)
      for (const String& s : Servers) r.push_back(Item(TNetDisplay::ndServer, s, false));
    return r;
  }
  Integer ServerInfo(const String& remoteName, TServerData& data) override {
    ++Queries;
    // On an error data is left untouched, so the name in the list has to come from the remote
    // name.
    if (remoteName == u"\\\\down") return 53;
    if (remoteName == u"\\\\busy") return 5;
    data.Name = remoteName.substr(2);
    data.Comment = u"server " + data.Name;
    data.VerMajor = 10;
    data.ServerType = ServerTypeFromBits(0x80000003u);
    return 0;
  }
};

class ComputerList : public ::testing::Test {
 protected:
  void SetUp() override {
    FNetwork = Make<TFakeNetwork>();
    SetNetworkProvider(FNetwork);
  }
  // The provider outlives a single list or browser, so it must be reset or a later test such as
  // NotAvailableHere would find the fake network.
  void TearDown() override { SetNetworkProvider(nullptr); }
  Ref<TFakeNetwork> FNetwork;
};

TEST(NetworkBrowser, NotAvailableHere) {
  TSPComputerList list;
  try {
    list.Read();
    ADD_FAILURE() << "no error";
  } catch (const ENotSupportedException& e) {
    EXPECT_EQ(u"Network browsing is not available on this system.", e.Message());
  }
  TSPNetworkBrowser browser;
  EXPECT_THROW(browser.Open(), ENotSupportedException);
  // A failed Open must not leave the browser marked as active.
  EXPECT_FALSE(browser.Active());
}

TEST_F(ComputerList, ServersOfADomainInOrder) {
  TSPComputerList list;
  list.Read();
  ASSERT_EQ(2, list.Count());
  EXPECT_EQ(u"alpha", list.Items(0).Name);
  EXPECT_EQ(u"beta", list.Items(1).Name);
  EXPECT_TRUE(list.Items(0).Connected);
  EXPECT_EQ((TServerType{TServerTypes::stWorkstation, TServerTypes::stServer, TServerTypes::stDomainEnum}),
            list.Items(0).ServerType);
}

TEST_F(ComputerList, StopEndsTheCollection) {
  FNetwork->Servers = {u"\\\\a", u"\\\\b", u"\\\\c"};
  TSPComputerList list;
  // Stopping at b also leaves b out, so only a is listed although two servers were queried.
  list.OnNewServer = [](TObject*, const TServerData& s, bool& stop) { stop = s.Name == u"b"; };
  list.Read();
  ASSERT_EQ(1, list.Count());
  EXPECT_EQ(u"a", list.Items(0).Name);
  EXPECT_EQ(2, FNetwork->Queries);  // c is never asked for
}

// Only the path-not-found error marks a server as not connected. After any other error it counts
// as connected, but has no comment.
TEST_F(ComputerList, ServersThatCannotBeQueriedAreStillListed) {
  FNetwork->Servers = {u"\\\\down", u"\\\\busy"};
  TSPComputerList list;
  list.Read();
  ASSERT_EQ(2, list.Count());
  EXPECT_EQ(u"down", list.Items(0).Name);
  EXPECT_FALSE(list.Items(0).Connected);
  EXPECT_EQ(u"busy", list.Items(1).Name);
  EXPECT_TRUE(list.Items(1).Connected);
  EXPECT_EQ(u"", list.Items(1).Comment);
}

TEST_F(ComputerList, DuplicatesGoToItemError) {
  FNetwork->Servers = {u"\\\\same", u"\\\\same"};
  TSPNetworkBrowser browser;
  int errors = 0;
  // A duplicate arrives with accept already false, so a handler that does nothing drops it.
  browser.OnItemError = [&](TObject*, TNetworkItem*, bool& accept) {
    ++errors;
    EXPECT_FALSE(accept);
  };
  browser.Open();
  ASSERT_EQ(1, browser.Items().Count());
  EXPECT_EQ(1, browser.Items().Items(0)->FSubItems->Count());
  EXPECT_EQ(1, errors);

  // Accepted there, the duplicate is kept; a refused new item is dropped.
  browser.OnItemError = [](TObject*, TNetworkItem*, bool& accept) { accept = true; };
  // Reads the network again, now with the handler just set.
  browser.Refresh();
  EXPECT_EQ(2, browser.Items().Items(0)->FSubItems->Count());
  // Refuses servers but lets the domain through, so one item without sub-items remains.
  browser.OnNewItem = [](TObject*, TNetworkItem* item, bool& accept) { accept = item->FDisplay != TNetDisplay::ndServer; };
  browser.Refresh();
  EXPECT_EQ(0, browser.Items().Items(0)->FSubItems->Count());

  // In context scope containers are not walked.
  browser.SetScope(TNetScope::nsContext);
  EXPECT_EQ(1, browser.Items().Count());
  EXPECT_EQ(0, browser.Items().Items(0)->FSubItems->Count());
  browser.Close();
  EXPECT_EQ(0, browser.Items().Count());
}

}  // namespace
}  // namespace Kestrix
