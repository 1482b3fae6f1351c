#include "ZCCDDisc.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

// libisoburn needs the declarations of libisofs, whose burn_source is a type of its own beside libburn's.
#include <libisofs.h>
#include <libburn.h>
// libburn declares itself in a namespace of its own for C++.
using namespace burn;
#include <libisoburn.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "RTL/WeakReference.h"
#include "Core/Kestrix.Core.IoC.h"
#include "RTL/CancellationToken.h"
#include "RTL/Clock.h"
#include "RTL/LazyLibrary.h"
#include "Kestrix.IMAPI2.Texts.h"

namespace ZCCDBurner {

KX_LAZY_FUNCTION(LibBurn, burn_msgs_set_severities)
KX_LAZY_FUNCTION(LibBurn, burn_msgs_obtain)
KX_LAZY_FUNCTION(LibBurn, burn_preset_device_open)
KX_LAZY_FUNCTION(LibBurn, burn_drive_scan)
KX_LAZY_FUNCTION(LibBurn, burn_drive_info_free)
KX_LAZY_FUNCTION(LibBurn, burn_drive_get_adr)
KX_LAZY_FUNCTION(LibBurn, burn_drive_convert_fs_adr)
KX_LAZY_FUNCTION(LibBurn, burn_disc_get_profile)
KX_LAZY_FUNCTION(LibBurn, burn_drive_get_status)
KX_LAZY_FUNCTION(LibBurn, burn_drive_cancel)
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
KX_LAZY_FUNCTION(LibBurn, burn_read_data)
KX_LAZY_FUNCTION(LibBurn, burn_drive_wrote_well)
KX_LAZY_FUNCTION(LibBurn, burn_disc_get_status)
KX_LAZY_FUNCTION(LibBurn, burn_write_opts_set_start_byte)
KX_LAZY_FUNCTION(LibBurn, burn_random_access_write)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_initialize)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_drive_aquire)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_drive_grab)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_drive_release)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_disc_get_status)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_disc_erasable)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_disc_erase)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_disc_track_lba_nwa)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_needs_emulation)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_ropt_new)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_ropt_destroy)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_ropt_set_extensions)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_read_image)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_disc_write)
KX_LAZY_FUNCTION(LibIsoburn, isoburn_drive_wrote_well)

namespace {

// libburn, libisofs and libisoburn start once per process, libisoburn starting the other two. They must not
// take SIGINT or SIGTERM from the host, so every handler they might install while starting is put back.
void StartLibBurn() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};
    struct sigaction saved[std::size(kSignals)] = {};
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &saved[i]);
    char why[1024] = {};
    const int ok = isoburn_initialize(why, 0);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved[i], nullptr);
    if (!ok)
      throw Exception(u"Library " + FromUTF8(LibIsoburn().Name()) + u" could not be started: " + FromUTF8(why));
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

// Our data source as libburn reads it. libburn reads on a thread of its own and frees the source on ours once
// its status, which we poll, says it is done; that poll orders nothing for our data. So every use takes the
// lock, and the free takes it last: the source's last read there comes before the free and all that follows
// it here (the verification's hashes, the source object's end).
struct TDiscSourceData {
  IZCDiscDataSource* Source;
  off_t FixedSize;
  std::mutex Lock;
};

TDiscSourceData& SourceData(burn::burn_source* s) { return *static_cast<TDiscSourceData*>(s->data); }

int DiscSourceRead(burn::burn_source* s, unsigned char* buffer, int size) {
  std::lock_guard<std::mutex> g(SourceData(s).Lock);
  return SourceData(s).Source->Read(buffer, size);
}
off_t DiscSourceSize(burn::burn_source* s) {
  std::lock_guard<std::mutex> g(SourceData(s).Lock);
  return SourceData(s).FixedSize;
}
int DiscSourceSetSize(burn::burn_source* s, off_t size) {
  std::lock_guard<std::mutex> g(SourceData(s).Lock);
  SourceData(s).FixedSize = size;
  return 1;
}
void DiscSourceFree(burn::burn_source* s) {
  { std::lock_guard<std::mutex> g(SourceData(s).Lock); }
  delete &SourceData(s);
}
int DiscSourceCancel(burn::burn_source*) { return 1; }

class TBurnRecorder : public TWeakReferencedObject, public virtual IZCDiscRecorder {
 public:
  TBurnRecorder(struct burn_drive_info* infos, const String& address)
      : FInfos(infos), FDrive(infos[0].drive), FAddress(address) {
    FProduct = Trim(FromUTF8(std::string(infos[0].product, strnlen(infos[0].product, sizeof infos[0].product))));
    AssessMedia();
  }
  ~TBurnRecorder() override {
    if (FGrabbed) isoburn_drive_release(FDrive, 0);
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
    const enum burn_disc_status status = isoburn_disc_get_status(FDrive);
    return status == BURN_DISC_BLANK || status == BURN_DISC_APPENDABLE;
  }
  bool IsMediaHeuristicallyBlank() override { return FGrabbed && isoburn_disc_get_status(FDrive) == BURN_DISC_BLANK; }
  Int64 GetNextWritableAddress() override {
    int lba = 0, nwa = 0;
    return FGrabbed && isoburn_disc_track_lba_nwa(FDrive, nullptr, 0, &lba, &nwa) == 1 ? nwa : 0;
  }
  bool IsEmulatedMultisession() override { return FGrabbed && isoburn_needs_emulation(FDrive) == 1; }
  Iso_Image* ImportSession() override {
    struct isoburn_read_opts* opts = nullptr;
    if (isoburn_ropt_new(&opts, 0) <= 0) throw Exception(BurnLastError(u"Cannot read the previous session"));
    // Joliet names are the long ones; the tree keeps no ISO 9660:1999 names.
    isoburn_ropt_set_extensions(opts, isoburn_ropt_preferjoliet | isoburn_ropt_noiso1999 | isoburn_ropt_noaaip |
                                          isoburn_ropt_noacl | isoburn_ropt_noea | isoburn_ropt_nomd5);
    IsoImage* image = nullptr;
    const int res = isoburn_read_image(FDrive, opts, &image);
    isoburn_ropt_destroy(&opts, 0);
    if (res <= 0 || !image) throw Exception(BurnLastError(u"Cannot read the previous session"));
    return image;
  }
  bool IsMediaErasable() override {
    if (!FGrabbed) return false;
    // Emulated media holding no file system has nothing to erase.
    if (IsEmulatedMultisession() && IsMediaHeuristicallyBlank()) return false;
    return isoburn_disc_erasable(FDrive) != 0;
  }
  bool IsPseudoDrive() override { return burn_drive_get_drive_role(FDrive) != 1; }
  void EjectMedia() override {
    if (IsPseudoDrive()) return;
    if (!FGrabbed) isoburn_drive_grab(FDrive, 0);
    isoburn_drive_release(FDrive, 1);
    FGrabbed = false;
  }
  void CloseTray() override {
    if (IsPseudoDrive()) return;
    if (FGrabbed) isoburn_drive_release(FDrive, 0);
    FGrabbed = isoburn_drive_grab(FDrive, 1) > 0;
    if (FGrabbed) AssessMedia();
  }
  // The drive was opened exclusively when it was grabbed.
  bool AcquireExclusiveAccess(bool, const String&) override { return FGrabbed; }
  void ReleaseExclusiveAccess() override {}

  bool Write(IZCDiscDataSource& source, bool close, const TDiscUpdateEvent& update, String& error) override {
    auto* src = static_cast<burn::burn_source*>(std::calloc(1, sizeof(burn::burn_source)));
    src->refcount = 1;
    src->read_xt = &DiscSourceRead;
    src->get_size = &DiscSourceSize;
    src->set_size = &DiscSourceSetSize;
    src->free_data = &DiscSourceFree;
    src->cancel = &DiscSourceCancel;
    src->version = 1;
    src->data = new TDiscSourceData{&source, static_cast<off_t>(source.Size()), {}};
    struct burn_disc* disc = burn_disc_create();
    struct burn_session* session = burn_session_create();
    struct burn_track* track = burn_track_create();
    burn_disc_add_session(disc, session, BURN_POS_END);
    burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
    burn_track_set_source(track, src);
    burn_session_add_track(session, track, BURN_POS_END);
    burn_source_free(src);
    struct burn_write_opts* opts = burn_write_opts_new(FDrive);
    const bool emulated = IsEmulatedMultisession();
    // A disc stays open for a next session unless it is to be closed; emulated media has no sessions to close.
    burn_write_opts_set_multi(opts, close || emulated ? 0 : 1);
    char reasons[BURN_REASONS_LEN] = {};
    bool ok = burn_write_opts_auto_write_type(opts, disc, reasons, 0) != BURN_WRITE_NONE;
    FCancel->Reset();
    if (ok) {
      // A plain image on blank media starts at block 0; everything else goes after what is written.
      const bool atStart = !source.IsSession() && IsMediaHeuristicallyBlank();
      FWriteStart = atStart ? 0 : GetNextWritableAddress();
      if (atStart && emulated) {
        burn_write_opts_set_start_byte(opts, 0);
        burn_disc_write(opts, disc);
      } else {
        isoburn_disc_write(opts, disc);
      }
      Wait(update, 4);
      ok = !FCancel->IsCancelled() && isoburn_drive_wrote_well(FDrive) == 1;
      if (!ok) error = FCancel->IsCancelled() ? String(u"The request was canceled.") : BurnLastError(u"Write failed");
      if (ok && emulated && source.SessionHead()) ok = WriteSessionHead(source.SessionHead(), error);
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
    FCancel->Reset();
    const bool emulated = IsEmulatedMultisession();
    isoburn_disc_erase(FDrive, full ? 0 : 1);
    Wait(update, 1);
    // The medium's state is read anew, as a next acquisition would see it.
    if (emulated) Reassess(0);
    if (FCancel->IsCancelled())
      error = u"The request was canceled.";
    else if (emulated ? isoburn_disc_get_status(FDrive) != BURN_DISC_BLANK : burn_drive_wrote_well(FDrive) != 1)
      error = BurnLastError(u"Erase failed");
    return error.empty();
  }

  bool ReadBack(Int64 firstBlock, Integer count, unsigned char* buffer, String& error) override {
    const off_t size = off_t(count) * cDiscBlockSize, at = (off_t(FWriteStart) + firstBlock) * cDiscBlockSize;
    const String file = PseudoDriveFile();
    if (!file.empty()) {
      const int fd = ::open(ToUTF8(file).c_str(), O_RDONLY | O_CLOEXEC);
      off_t done = 0;
      while (fd >= 0 && done < size) {
        const ssize_t got = ::pread(fd, buffer + done, size_t(size - done), at + done);
        if (got <= 0) break;
        done += got;
      }
      if (fd >= 0) ::close(fd);
      if (done == size) return true;
      error = u"Read failed at block " + IntToStr(firstBlock);
      return false;
    }
    off_t got = 0;
    if (burn_read_data(FDrive, at, reinterpret_cast<char*>(buffer), size, &got, 2) > 0 && got == size) return true;
    error = BurnLastError(u"Read failed at block " + IntToStr(firstBlock));
    return false;
  }

  void Cancel() override {
    FCancel->Cancel();
    burn_drive_cancel(FDrive);
  }

 private:
  // Overwriteable media (a file too) whose start holds no file system libisoburn knows is written and closed
  // to it, though writeable to libburn; with nothing readable on it, it counts as blank.
  void AssessMedia() {
    if (!FGrabbed || isoburn_disc_get_status(FDrive) != BURN_DISC_FULL) return;
    const enum burn_disc_status raw = burn_disc_get_status(FDrive);
    if (raw != BURN_DISC_BLANK && raw != BURN_DISC_APPENDABLE) return;
    Reassess(2);
  }

  // flags: those of an acquisition (2: overwriteable media counts as blank).
  void Reassess(int flags) {
    struct burn_drive_info* infos = FInfos;
    std::string adr = ToUTF8(FAddress);
    isoburn_drive_aquire(&infos, adr.data(), flags | 256);
  }

  // The new session's head goes to block 0, where the medium's file system is looked for.
  bool WriteSessionHead(const unsigned char* head, String& error) {
    const String file = PseudoDriveFile();
    if (!file.empty()) {
      const int fd = ::open(ToUTF8(file).c_str(), O_WRONLY | O_CLOEXEC);
      ssize_t done = 0;
      while (fd >= 0 && done < cDiscSessionHeadSize) {
        const ssize_t put = ::pwrite(fd, head + done, size_t(cDiscSessionHeadSize - done), done);
        if (put <= 0) break;
        done += put;
      }
      const bool ok = fd >= 0 && done == cDiscSessionHeadSize && ::fsync(fd) == 0;
      const int code = errno;
      if (fd >= 0) ::close(fd);
      if (ok) return true;
      error = u"Writing the session head failed: " + SysErrorMessage(code);
      return false;
    }
    if (burn_random_access_write(FDrive, 0, reinterpret_cast<char*>(const_cast<unsigned char*>(head)),
                                 cDiscSessionHeadSize, 1) > 0)
      return true;
    error = BurnLastError(u"Writing the session head failed");
    return false;
  }

  // After a write the file of a pseudo-drive on a file or block device is read and written with the system's
  // calls: libburn's job thread still puts back its buffer after it reports the drive idle, and the drive's
  // own calls would race it. Empty for other drives.
  String PseudoDriveFile() {
    const String prefix = u"stdio:";
    const int role = burn_drive_get_drive_role(FDrive);
    if ((role != 2 && role != 5) || FAddress.rfind(prefix, 0) != 0) return String();
    return FAddress.substr(prefix.size());
  }

  // libburn works on a thread of its own; its status is reported every 250 ms. The stage it starts in is
  // reported first: a short job may be over before the first poll. The end is looked for more often, so that
  // a finished job does not wait out the rest of a report's interval.
  void Wait(const TDiscUpdateEvent& update, Integer startStage) {
    constexpr Integer cReportMs = 250, cEndCheckMs = 25;
    struct burn_progress progress {};
    while (burn_drive_get_status(FDrive, nullptr) == BURN_DRIVE_SPAWNING) Clock().Sleep(50);
    if (update) update({0, 0, startStage});
    for (Integer sinceReport = cReportMs;; sinceReport += cEndCheckMs) {
      const enum burn_drive_status status = burn_drive_get_status(FDrive, &progress);
      if (status == BURN_DRIVE_IDLE) break;
      if (sinceReport >= cReportMs) {
        if (update) update({progress.sector, progress.sectors, StageOfStatus(status)});
        sinceReport = 0;
      }
      Clock().Sleep(cEndCheckMs);
    }
  }

  struct burn_drive_info* FInfos;
  struct burn_drive* FDrive;
  String FAddress;
  String FProduct;
  bool FGrabbed = true;
  Int64 FWriteStart = 0;
  // Cancel asked the current write or erase to end.
  const Ref<TCancellationToken> FCancel = Make<TCancellationToken>();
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
    if (isoburn_drive_aquire(&infos, adr.data(), 0) != 1 || !infos)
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
