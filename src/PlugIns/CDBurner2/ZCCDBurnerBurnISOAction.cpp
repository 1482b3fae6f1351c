/*
 * Writes an existing image file to disc, with the file itself as the data source. InitBurner
 * expands and checks the file name before the base class looks for the recorder, and leaves the
 * result in FExpandedISOFile for DoAction, so it has to run first; Execute keeps that order.
 * DoAction locks the file, checks the drive and leaves the writing to BurnData.
 */
#include "ZCCDBurnerBurnISOAction.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace ZCCDBurner {

namespace {

// The image file as the track: read in order, held with a shared lock so that a cooperating writer waits.
class TBurnISOFileSource : public IZCDiscDataSource {
 public:
  // Takes over the descriptor and closes it in the destructor, which also gives up the lock taken
  // in DoAction.
  explicit TBurnISOFileSource(int fd) : FFile(fd) {}
  ~TBurnISOFileSource() override { ::close(FFile); }
  // A failed fstat looks the same as an empty file: both give 0.
  Int64 Size() override {
    struct stat st {};
    return ::fstat(FFile, &st) == 0 ? Int64(st.st_size) : 0;
  }
  // May return fewer bytes than asked for; 0 means the end of the file and -1 an error. A read
  // interrupted by a signal is repeated.
  Integer Read(unsigned char* buffer, Integer size) override {
    for (;;) {
      const ssize_t got = ::read(FFile, buffer, size_t(size));
      if (got >= 0) return Integer(got);
      if (errno != EINTR) return -1;
    }
  }

 private:
  int FFile;
};

}  // namespace

// Both fields are checked before returning, so the user sees both errors at once.
bool TZCCDBurnISOAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  if (FCDBurner.empty()) {
    error->AddError(u"CD/DVD Burner", u"A CD/DVD Burner has not been selected", nullptr);
    ok = false;
  }
  if (FISOFile.empty()) {
    error->AddError(u"ISO File", u"A ISO file has not been selected", nullptr);
    ok = false;
  }
  return ok;
}

void TZCCDBurnISOAction::TerminateAction() {
  TerminateWrite();
}

bool TZCCDBurnISOAction::InitBurner() {
  SendProgress(u"", 0);
  if (!TryExpandExpression(u"ISOFile", FISOFile, FExpandedISOFile, false)) return false;
  if (!TPathUtils::FileExists(FExpandedISOFile)) {
    SendMessage(u"ISO file not found: " + FExpandedISOFile, TStatusTag::Error);
    return false;
  }
  return TZCCDBurnerBaseAction::InitBurner();
}

bool TZCCDBurnISOAction::DoAction() {
  const String& isoFile = FExpandedISOFile;
  const int fd = ::open(ToUTF8(isoFile).c_str(), O_RDONLY | O_CLOEXEC);
  // LOCK_NB makes a file that is being written under an exclusive lock fail at once instead of
  // holding up the run.
  if (fd < 0 || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    // Saved first, because close may change errno before the message is built.
    const int code = errno;
    if (fd >= 0) ::close(fd);
    SendMessage(u"Unable to open iso file : " + isoFile + u"\r\n" + SysErrorMessage(code), TStatusTag::Error);
    return false;
  }
  // From here on source owns fd, so the early return below closes it too.
  TBurnISOFileSource source(fd);
  if (!CheckRecorderAndMedia()) return false;
  return BurnData(source);
}

// Shows FISOFile as entered, since the expanded name exists only once InitBurner has run.
String TZCCDBurnISOAction::GetFormattedDescription() {
  return GetActionName() + u" [ " + FCDBurner + u" - " + FISOFile + u" ]";
}

void TZCCDBurnISOAction::GetPropertyAlias(TStrings* list) {
  TZCCDBurnerBaseAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Burn ISO]", u"CDBurner=CD/DVD Burner Alias", u"CloseDisc=Close Disc",
                               u"TestWrite=Test Write", u"EjectAfter=Eject After Burn", u"ISOFile=ISO Filename"})
    list->Add(line);
}

void TZCCDBurnISOAction::GetPropertyHelp(TStrings* list) {
  TZCCDBurnerBaseAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"CDBurner=The alias of the CD/DVD Burner, see the CD Burner options",
        u"CloseDisc=Closes the disc after writing - this prevents further session being added",
        u"TestWrite=Simulates the write process - the laser is not turned on to burn to the disc.  Useful for "
        u"testing.",
        u"EjectAfter=Ejects the CD after writing has finished", u"ISOFile=The filename of the ISO image to burn"})
    list->Add(line);
}

// The property names are also the keys of the alias and help lines above, so a rename has to be
// made in those places as well.
KX_REGISTER_CLASS(TZCCDBurnISOAction, TZCCDBurnerBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.burner.burniso");
  c.Property(u"CDBurner", &T::FCDBurner);
  c.Property(u"CloseDisc", &T::FCloseDisc).Default(false);
  c.Property(u"TestWrite", &T::FTestWrite).Default(false);
  c.Property(u"EjectAfter", &T::FEjectAfter).Default(false);
  c.Property(u"ISOFile", &T::FISOFile);
  c.Property(u"BurnVerificationLevel", &T::FBurnVerificationLevel);
}
KX_ACTION_CLASS(TZCCDBurnISOAction, {.ActionName = u"Burn ISO Image"});

}  // namespace ZCCDBurner
