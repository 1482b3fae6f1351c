#include "ZCCDDisc.h"

#include <signal.h>
#include <sys/stat.h>

#include <libburn.h>
// libburn declares itself in a namespace of its own for C++.
using namespace burn;

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Core/Classes/Kestrix.Core.Classes.WeakReference.h"
#include "Core/Kestrix.Core.IoC.h"
#include "RTL/Clock.h"
#include "RTL/LazyLibrary.h"
#include "Kestrix.IMAPI2.Texts.h"

namespace ZCCDBurner {

KX_LAZY_FUNCTION(LibBurn, burn_initialize)
KX_LAZY_FUNCTION(LibBurn, burn_msgs_set_severities)
KX_LAZY_FUNCTION(LibBurn, burn_msgs_obtain)
KX_LAZY_FUNCTION(LibBurn, burn_preset_device_open)
KX_LAZY_FUNCTION(LibBurn, burn_drive_scan)
KX_LAZY_FUNCTION(LibBurn, burn_drive_scan_and_grab)
KX_LAZY_FUNCTION(LibBurn, burn_drive_info_free)
KX_LAZY_FUNCTION(LibBurn, burn_drive_get_adr)
KX_LAZY_FUNCTION(LibBurn, burn_drive_convert_fs_adr)
KX_LAZY_FUNCTION(LibBurn, burn_drive_release)
KX_LAZY_FUNCTION(LibBurn, burn_drive_grab)
KX_LAZY_FUNCTION(LibBurn, burn_disc_get_profile)
KX_LAZY_FUNCTION(LibBurn, burn_drive_get_status)
KX_LAZY_FUNCTION(LibBurn, burn_drive_cancel)
KX_LAZY_FUNCTION(LibBurn, burn_drive_wrote_well)
KX_LAZY_FUNCTION(LibBurn, burn_disc_erase)
KX_LAZY_FUNCTION(LibBurn, burn_disc_write)
KX_LAZY_FUNCTION(LibBurn, burn_write_opts_new)
KX_LAZY_FUNCTION(LibBurn, burn_write_opts_free)
KX_LAZY_FUNCTION(LibBurn, burn_write_opts_set_multi)
KX_LAZY_FUNCTION(LibBurn, burn_write_opts_auto_write_type)
KX_LAZY_FUNCTION(LibBurn, burn_disc_create)
KX_LAZY_FUNCTION(LibBurn, burn_disc_free)
KX_LAZY_FUNCTION(LibBurn, burn_session_create)
KX_LAZY_FUNCTION(LibBurn, burn_session_free)
KX_LAZY_FUNCTION(LibBurn, burn_disc_add_session)
KX_LAZY_FUNCTION(LibBurn, burn_track_create)
KX_LAZY_FUNCTION(LibBurn, burn_track_free)
KX_LAZY_FUNCTION(LibBurn, burn_track_define_data)
KX_LAZY_FUNCTION(LibBurn, burn_track_set_source)
KX_LAZY_FUNCTION(LibBurn, burn_session_add_track)
KX_LAZY_FUNCTION(LibBurn, burn_source_free)
KX_LAZY_FUNCTION(LibBurn, burn_drive_get_drive_role)
KX_LAZY_FUNCTION(LibBurn, burn_disc_get_status)
KX_LAZY_FUNCTION(LibBurn, burn_disc_erasable)
KX_LAZY_FUNCTION(LibBurn, burn_read_data)
KX_LAZY_FUNCTION(LibBurn, burn_disc_track_lba_nwa)

namespace {

// libburn starts once per process. It must not take SIGINT or SIGTERM from the host, so every handler it
// might install while starting is put back as it was.
void StartLibBurn() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};
    struct sigaction saved[std::size(kSignals)] = {};
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &saved[i]);
    const int ok = burn_initialize();
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved[i], nullptr);
    if (!ok) throw Exception(u"Library " + FromUTF8(LibBurn().Name()) + u" could not be started");
    char queue[] = "ALL", print[] = "NEVER", prefix[] = "libburn : ";
    burn_msgs_set_severities(queue, print, prefix);
    // A grabbed drive is held exclusively; a busy one is refused rather than waited for.
    burn_preset_device_open(1, 0, 0);
  });
}

// The last error text libburn queued (its other messages are dropped: they are debug detail).
String BurnLastError(const String& fallback) {
  char minimum[] = "ALL", text[BURN_MSGS_MESSAGE_LEN], severity[80];
  int code = 0, osErrno = 0;
  String last;
  while (burn_msgs_obtain(minimum, &code, text, &osErrno, severity) > 0) {
    if (std::strcmp(severity, "SORRY") == 0 || std::strcmp(severity, "FAILURE") == 0 ||
        std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "ABORT") == 0)
      last = FromUTF8(text);
  }
  return last.empty() ? fallback : last;
}

Integer MediaTypeOfProfile(int profile) {
  switch (profile) {
    case 0x08: return 1;
    case 0x09: return 2;
    case 0x0a: return 3;
    case 0x10: return 4;
    case 0x12: return 5;
    case 0x1b: return 6;
    case 0x1a: return 7;
    case 0x2b: return 8;
    case 0x11: return 9;
    case 0x13: case 0x14: return 10;
    case 0x15: case 0x16: return 11;
    case 0x01: case 0x02: case 0x03: case 0xffff: return 12;
    case 0x2a: return 13;
    case 0x50: return 14;
    case 0x51: return 15;
    case 0x52: return 16;
    case 0x40: return 17;
    case 0x41: case 0x42: return 18;
    case 0x43: return 19;
    default: return 0;
  }
}

Integer StageOfStatus(enum burn_drive_status status) {
  switch (status) {
    case BURN_DRIVE_SPAWNING: return 0;
    case BURN_DRIVE_ERASING: case BURN_DRIVE_FORMATTING: return 1;
    case BURN_DRIVE_WRITING_LEADIN: case BURN_DRIVE_WRITING_PREGAP: return 2;
    case BURN_DRIVE_WRITING: return 4;
    case BURN_DRIVE_WRITING_LEADOUT: case BURN_DRIVE_CLOSING_TRACK: case BURN_DRIVE_CLOSING_SESSION: return 5;
    case BURN_DRIVE_IDLE: return 6;
    default: return 4;
  }
}

// Our data source as libburn reads it.
struct TDiscSourceData {
  IZCDiscDataSource* Source;
  off_t FixedSize;
};

int DiscSourceRead(struct burn_source* s, unsigned char* buffer, int size) {
  return static_cast<TDiscSourceData*>(s->data)->Source->Read(buffer, size);
}
off_t DiscSourceSize(struct burn_source* s) { return static_cast<TDiscSourceData*>(s->data)->FixedSize; }
int DiscSourceSetSize(struct burn_source* s, off_t size) {
  static_cast<TDiscSourceData*>(s->data)->FixedSize = size;
  return 1;
}
void DiscSourceFree(struct burn_source* s) { delete static_cast<TDiscSourceData*>(s->data); }
int DiscSourceCancel(struct burn_source*) { return 1; }

class TBurnRecorder : public TWeakReferencedObject, public virtual IZCDiscRecorder {
 public:
  TBurnRecorder(struct burn_drive_info* infos, const String& address)
      : FInfos(infos), FDrive(infos[0].drive), FAddress(address) {
    FProduct = Trim(FromUTF8(std::string(infos[0].product, strnlen(infos[0].product, sizeof infos[0].product))));
  }
  ~TBurnRecorder() override {
    if (FGrabbed) burn_drive_release(FDrive, 0);
    burn_drive_info_free(FInfos);
  }

  String GetAddress() override { return FAddress; }
  std::vector<String> GetVolumePathNames() override { return {FAddress}; }
  String GetProductId() override { return FProduct; }
  Integer GetCurrentMediaType() override {
    int profile = 0;
    char name[80] = {};
    if (!FGrabbed || burn_disc_get_profile(FDrive, &profile, name) <= 0) return 0;
    return MediaTypeOfProfile(profile);
  }
  bool IsRecorderSupported() override {
    switch (burn_drive_get_drive_role(FDrive)) {
      case 1:
        return FInfos[0].write_cdr || FInfos[0].write_cdrw || FInfos[0].write_dvdr || FInfos[0].write_dvdram;
      case 2: case 3: case 5: return true;
      default: return false;
    }
  }
  bool IsCurrentMediaSupported() override {
    if (!FGrabbed) return false;
    // Written media would be overwritten from its start: without an emulated next session it is refused.
    // libburn calls a file of a pseudo-drive blank whatever it holds, so a file with data counts as written.
    if (IsPseudoDrive() && PseudoDriveHoldsData()) return false;
    const enum burn_disc_status status = burn_disc_get_status(FDrive);
    return status == BURN_DISC_BLANK || status == BURN_DISC_APPENDABLE;
  }
  bool IsMediaErasable() override { return FGrabbed && burn_disc_erasable(FDrive) == 1; }
  bool IsPseudoDrive() override { return burn_drive_get_drive_role(FDrive) != 1; }
  void EjectMedia() override {
    if (IsPseudoDrive()) return;
    if (!FGrabbed) burn_drive_grab(FDrive, 0);
    burn_drive_release(FDrive, 1);
    FGrabbed = false;
  }
  void CloseTray() override {
    if (IsPseudoDrive()) return;
    if (FGrabbed) burn_drive_release(FDrive, 0);
    FGrabbed = burn_drive_grab(FDrive, 1) > 0;
  }
  // The drive was opened exclusively when it was grabbed.
  bool AcquireExclusiveAccess(bool, const String&) override { return FGrabbed; }
  void ReleaseExclusiveAccess() override {}

  bool Write(IZCDiscDataSource& source, bool close, const TDiscUpdateEvent& update, String& error) override {
    auto* src = static_cast<struct burn_source*>(std::calloc(1, sizeof(struct burn_source)));
    src->refcount = 1;
    src->read_xt = &DiscSourceRead;
    src->get_size = &DiscSourceSize;
    src->set_size = &DiscSourceSetSize;
    src->free_data = &DiscSourceFree;
    src->cancel = &DiscSourceCancel;
    src->version = 1;
    src->data = new TDiscSourceData{&source, static_cast<off_t>(source.Size())};
    struct burn_disc* disc = burn_disc_create();
    struct burn_session* session = burn_session_create();
    struct burn_track* track = burn_track_create();
    burn_disc_add_session(disc, session, BURN_POS_END);
    burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
    burn_track_set_source(track, src);
    burn_session_add_track(session, track, BURN_POS_END);
    burn_source_free(src);
    struct burn_write_opts* opts = burn_write_opts_new(FDrive);
    // A disc stays open for a next session unless it is to be closed; libburn refuses that on a file, which has
    // no sessions to close.
    burn_write_opts_set_multi(opts, close || IsPseudoDrive() ? 0 : 1);
    char reasons[BURN_REASONS_LEN] = {};
    bool ok = burn_write_opts_auto_write_type(opts, disc, reasons, 0) != BURN_WRITE_NONE;
    FCancelled = false;
    if (ok) {
      int lba = 0, nwa = 0;
      FWriteStart = burn_disc_track_lba_nwa(FDrive, opts, 0, &lba, &nwa) > 0 ? nwa : 0;
      burn_disc_write(opts, disc);
      Wait(update, 4);
      ok = !FCancelled && burn_drive_wrote_well(FDrive) == 1;
      if (!ok) error = FCancelled ? String(u"The request was canceled.") : BurnLastError(u"Write failed");
    } else {
      error = FromUTF8(reasons);
    }
    burn_write_opts_free(opts);
    burn_track_free(track);
    burn_session_free(session);
    burn_disc_free(disc);
    return ok;
  }

  bool Erase(bool full, const TDiscUpdateEvent& update, String& error) override {
    FCancelled = false;
    burn_disc_erase(FDrive, full ? 0 : 1);
    Wait(update, 1);
    if (FCancelled) error = u"The request was canceled.";
    else if (burn_drive_wrote_well(FDrive) != 1) error = BurnLastError(u"Erase failed");
    return error.empty();
  }

  bool ReadBack(Int64 firstBlock, Integer count, unsigned char* buffer, String& error) override {
    off_t got = 0;
    const off_t size = off_t(count) * cDiscBlockSize;
    if (burn_read_data(FDrive, (off_t(FWriteStart) + firstBlock) * cDiscBlockSize, reinterpret_cast<char*>(buffer),
                       size, &got, 2) > 0 && got == size)
      return true;
    error = BurnLastError(u"Read failed at block " + IntToStr(firstBlock));
    return false;
  }

  void Cancel() override {
    FCancelled = true;
    burn_drive_cancel(FDrive);
  }

 private:
  bool PseudoDriveHoldsData() {
    const String prefix = u"stdio:";
    if (FAddress.rfind(prefix, 0) != 0) return false;
    struct stat st {};
    return ::stat(ToUTF8(FAddress.substr(prefix.size())).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  }

  // libburn works on a thread of its own; its status is polled every 250 ms. The stage it starts in is
  // reported first: a short job may be over before the first poll.
  void Wait(const TDiscUpdateEvent& update, Integer startStage) {
    struct burn_progress progress {};
    while (burn_drive_get_status(FDrive, nullptr) == BURN_DRIVE_SPAWNING) Clock().Sleep(50);
    if (update) update({0, 0, startStage});
    for (;;) {
      const enum burn_drive_status status = burn_drive_get_status(FDrive, &progress);
      if (status == BURN_DRIVE_IDLE) break;
      if (update) update({progress.sector, progress.sectors, StageOfStatus(status)});
      Clock().Sleep(250);
    }
  }

  struct burn_drive_info* FInfos;
  struct burn_drive* FDrive;
  String FAddress;
  String FProduct;
  bool FGrabbed = true;
  Int64 FWriteStart = 0;
  std::atomic<bool> FCancelled{false};
};

class TBurnMaster : public TWeakReferencedObject, public virtual IZCDiscMaster {
 public:
  TBurnMaster() { StartLibBurn(); }

  Integer GetCount() override {
    Scan();
    return Integer(FAddresses.size());
  }
  String GetItem(Integer index) override {
    Scan();
    if (index < 0 || index >= Integer(FAddresses.size())) throw Exception(u"Recorder index out of range");
    return FAddresses[size_t(index)];
  }
  Ref<IZCDiscRecorder> OpenRecorder(const String& address) override {
    std::lock_guard<std::mutex> g(FLock);
    struct burn_drive_info* infos = nullptr;
    std::string adr = ToUTF8(address);
    if (burn_drive_scan_and_grab(&infos, adr.data(), 0) != 1 || !infos)
      throw Exception(u"Cannot open recorder " + address + u": " + BurnLastError(u"no such drive"));
    return Ref<IZCDiscRecorder>(static_cast<IZCDiscRecorder*>(New<TBurnRecorder>(infos, ResolveLocked(address))));
  }
  String ResolveAddress(const String& address) override {
    std::lock_guard<std::mutex> g(FLock);
    return ResolveLocked(address);
  }

 private:
  String ResolveLocked(const String& address) {
    char adr[BURN_DRIVE_ADR_LEN] = {};
    std::string path = ToUTF8(address);
    if (burn_drive_convert_fs_adr(path.data(), adr) == 1) return FromUTF8(adr);
    return address;
  }
  void Scan() {
    std::lock_guard<std::mutex> g(FLock);
    if (FScanned) return;
    struct burn_drive_info* infos = nullptr;
    unsigned int count = 0;
    while (burn_drive_scan(&infos, &count) == 0) Clock().Sleep(50);
    for (unsigned int i = 0; infos && i < count; ++i) {
      char adr[BURN_DRIVE_ADR_LEN] = {};
      if (burn_drive_get_adr(&infos[i], adr) > 0) FAddresses.push_back(FromUTF8(adr));
    }
    if (infos) burn_drive_info_free(infos);
    FScanned = true;
  }
  std::mutex FLock;
  bool FScanned = false;
  std::vector<String> FAddresses;
};

}  // namespace

Integer DiscUpdatePercent(const TDiscUpdate& update) {
  if (update.ElapsedTime <= 0 || update.TotalTime <= 0) return 0;
  return Integer(std::lround(double(update.ElapsedTime) / double(update.TotalTime) * 100.0));
}

String DiscErrorText(const Exception& e) {
  if (const auto* disc = dynamic_cast<const EDiscError*>(&e)) {
    switch (disc->Code()) {
      case cDiscErrorCancelled: case cDiscErrorNoMedia: case cDiscErrorWriteProtected:
        return TIMAPI2Utils::GetIMAPIErrorString(disc->Code());
      default: break;
    }
  }
  return e.Message();
}

Ref<IZCDiscMaster> DiscMaster() { return TCoreIoC::Resolve<IZCDiscMaster>(); }

void RegisterDiscMaster() {
  // A package loaded again finds the disc layer of its first load: the library itself stays in memory.
  if (TCoreIoC::RegistrationSerial<IZCDiscMaster>() != 0) return;
  TCoreIoCRegister::RegisterType<IZCDiscMaster>(true, []() -> Ref<IZCDiscMaster> {
    return Ref<IZCDiscMaster>(static_cast<IZCDiscMaster*>(New<TBurnMaster>()));
  });
}

}  // namespace ZCCDBurner
