/*
 * Runs one reader thread against the main thread on a shared options service. One test mixes value
 * reads with setters and forced saves, the other mixes lookups with registrations and a list
 * reset. Both raise the stop flag and join the reader before the final check, so the end state is
 * read without competition.
 */
#include <atomic>
#include <thread>

#include "Core/Options/Kestrix.Core.Options.Crypto.h"
#include "Core/Options/Kestrix.Core.Options.Logging.h"
#include "OptionsTestSupport.h"

namespace Kestrix {
namespace {

using Testing::TMachineProbeOptions;
using Testing::TProbeOptions;

// Run threads read option values while the host edits and saves them, and look groups up while packages
// register theirs.
using OptionsConcurrency = Testing::OptionsTest;

TEST_F(OptionsConcurrency, ValuesAreReadWhileTheHostEditsAndSaves) {
  Register<TZCLogOptions>();
  Ref<IZCLogOptions> log = Object<TZCLogOptions, IZCLogOptions>();
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      const String t = log->GetDefaultHTMLExportTemplate();
      // The reader may see the starting template or either written one. Any other text would mean
      // a read caught a string mid-assignment.
      if (t != u"a.xsl" && t != u"ConvertLogToHTML.xsl" && t != u"b.xsl") ADD_FAILURE() << ToUTF8(t);
      (void)log->GetLogHistoryCount();
      (void)TZCOptionsObject::DefaultCryptoAlgorithm();
    }
  });
  for (int i = 0; i < 200; ++i) {
    log->SetDefaultHTMLExportTemplate(i % 2 ? u"a.xsl" : u"b.xsl");
    log->SetLogHistoryCount(i);
    TZCOptionsObject::AssignDefaultCryptoAlgorithm(i % 2 ? TCryptoAlgorithm::AES256 : TCryptoAlgorithm::Blowfish);
    if (i % 50 == 0) service->OptionsList()->SaveOptions(true, false);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(199, log->GetLogHistoryCount());
}

TEST_F(OptionsConcurrency, LookupsMeetRegistrationsThatJoinTheList) {
  Register<TProbeOptions>();
  service->OptionsList();
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      if (!service->FindOptionsObject(u"Probe")) ADD_FAILURE() << "lost a group";
      (void)service->LookupOptionsObject(u"Lumacron", u"Logging");
      (void)service->OptionsList()->IsModified();
    }
  });
  Register<TMachineProbeOptions>();
  Register<TZCLogOptions>();
  service->ResetRegisteredOptionsList();
  Register<TCryptoOptionsObject>();
  stop = true;
  reader.join();
  // Three classes were registered before the reset and one after it; the rebuilt list must hold
  // all four, once each.
  EXPECT_EQ(4, service->OptionsList()->GetCount());
}

}  // namespace
}  // namespace Kestrix
