/*
 * Helpers that build source trees, run disc actions in process and stand in for disc hardware, so
 * tests need no drive. File contents are patterned by offset, selection lines are produced by the
 * same selection type the actions take, and images are inspected through shell tools. The fake
 * master hands out fake recorders, which count requests and keep written data for later read-back.
 * The scoped classes replace the master or snapshot the option lists for one test and must outlive
 * the runs that depend on them.
 */
#include "CDBurnerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/wait.h>

#include "RTL/Clock.h"

namespace ZCCDBurner::Testing {

// Writes in blocks of 65536 bytes, cutting the last one to fit. Size 70000 gives a full block and
// then 4464 bytes that begin with 0000000000000065536. Size 0 leaves an empty file, and sizes
// below 19 hold just the first digits of the offset.
void WriteBytes(const std::filesystem::path& path, size_t size, char fill) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::string block(65536, fill);
  for (size_t i = 0; i < size; i += block.size()) {
    // Every block starts with its offset, so a misplaced block shows.
    char offset[32];
    std::snprintf(offset, sizeof offset, "%019zu", i);
    // Copies the 19 digits without the terminating null, so the fill character follows directly.
    std::memcpy(block.data(), offset, 19);
    out.write(block.data(), std::streamsize(std::min(block.size(), size - i)));
  }
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

String FileLine(const std::filesystem::path& file, const String& destination) {
  ZCForms::TFileSelection s;
  s.FPath = FromUTF8(file.string());
  s.FDestination = destination;
  return s.AsString();
}

String FolderLine(const std::filesystem::path& folder, const String& mask, bool recurse, const String& destination) {
  ZCForms::TFileSelection s;
  s.FPath = FromUTF8(folder.string());
  s.FIsFolder = true;
  s.FRecurse = recurse;
  s.FRegExprPattern = mask;
  s.FDestination = destination;
  return s.AsString();
}

// The redirect is appended to the text, so in a pipeline it silences the last command only, and
// the status is that command's too. A command ended by a signal gives -1. If popen fails, status
// keeps the caller's value, which is why callers start it at -1.
std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

Ref<IZCAction> NewCreateISO(const std::vector<String>& lines, const std::filesystem::path& iso) {
  Ref<IZCAction> action = NewAction(u"Create ISO Image");
  String text;
  for (const String& line : lines) text += line + u"\r\n";
  Set(action, u"FileListStr", text);
  Set(action, u"ISOFile", FromUTF8(iso.string()));
  return action;
}

bool HasTemporaryCopies(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().find(".lmtmp-") != std::string::npos) return true;
  return false;
}

// EndAction gets the result of DoExecute, so the three calls must stay in this order.
bool RunIn(const Ref<TRecordingActionContext>& context, const Ref<IZCAction>& action) {
  action->StartAction(Ref<IZCActionContext>(context.get()));
  const bool result = action->DoExecute();
  action->EndAction(result);
  return result;
}

std::vector<String> MessagesOf(const Ref<TRecordingActionContext>& context) {
  std::vector<String> out;
  for (const auto& c : context->Calls())
    if (c.Operation == u"SendMessage") out.push_back(TagName(c.Tag) + u": " + c.Text);
  return out;
}

// With ReadyAtCheck 3 the first two calls return false and the third and later ones true, which
// lets a test play a drive that becomes ready while being polled.
bool TFakeRecorder::IsCurrentMediaSupported() {
  ++MediaChecks;
  return ReadyAtCheck > 0 && MediaChecks >= ReadyAtCheck;
}

Iso_Image* TFakeRecorder::ImportSession() {
  ++Imports;
  throw Exception(u"no previous session");
}

// The count goes up before the throw, so a failed eject is counted as well.
void TFakeRecorder::EjectMedia() {
  ++Ejects;
  if (EjectErrorCode) throw EDiscError(EjectErrorCode, u"tray stuck");
}

// Paired with ReleaseExclusiveAccess, which counts down: AccessHeld is back at zero once each
// acquire has been released.
bool TFakeRecorder::AcquireExclusiveAccess(bool, const String&) {
  ++AccessHeld;
  return true;
}

bool TFakeRecorder::Write(IZCDiscDataSource& source, bool close, const TDiscUpdateEvent& update, String& error) {
  ++Writes;
  LastWriteClosed = close;
  // Cleared at the start, so a cancel left from an earlier write doesn't fail this one.
  Cancelled = false;
  const Int64 size = source.Size();
  // Block by block, as a drive takes a data track.
  std::string data(2048, '\0');
  for (Integer i = 0; i < Updates; ++i)
    if (update) update({i + 1, Updates, 4});
  // The deadline keeps a test from hanging if no cancel ever arrives.
  const uint64_t deadline = SystemClock().Ticks() + 60000;
  while (UpdateUntilCancelled && update && !Cancelled && SystemClock().Ticks() < deadline)
    update({Updates, Updates, 4});
  for (;;) {
    const Integer got = source.Read(reinterpret_cast<unsigned char*>(data.data()), Integer(data.size()));
    if (got < 0) {
      error = u"read failed";
      return false;
    }
    if (got == 0) break;
    Written.append(data, 0, size_t(got));
  }
  // Looked at after the data has been read, so a cancelled write still leaves the data in Written
  // but reports failure.
  if (Cancelled) {
    error = u"The request was canceled.";
    return false;
  }
  if (Int64(Written.size()) < size) {
    error = u"short data " + IntToStr(Int64(Written.size())) + u" of " + IntToStr(size);
    return false;
  }
  return true;
}

bool TFakeRecorder::Erase(bool full, const TDiscUpdateEvent& update, String& error) {
  ++Erases;
  LastEraseFull = full;
  if (update) update({30, 60, 1});
  error = EraseError;
  return error.empty();
}

// Works on a copy padded with zeros to whole 2048-byte blocks: 5000 written bytes become 6144, so
// blocks 0 to 2 can be read and a request reaching block 3 fails.
bool TFakeRecorder::ReadBack(Int64 firstBlock, Integer count, unsigned char* buffer, String& error) {
  std::string padded = Written;
  padded.resize((padded.size() + 2047) / 2048 * 2048, '\0');
  // Flips the lowest bit in the copy alone; Written keeps the true data.
  if (FlipAt >= 0 && size_t(FlipAt) < padded.size()) padded[size_t(FlipAt)] ^= 1;
  const size_t from = size_t(firstBlock) * 2048, size = size_t(count) * 2048;
  if (from + size > padded.size()) {
    error = u"read beyond the end";
    return false;
  }
  std::memcpy(buffer, padded.data() + from, size);
  BlocksRead += count;
  return true;
}

TFakeRecorder& TFakeMaster::Add(std::vector<String> paths, String product) {
  Recorders.push_back(Make<TFakeRecorder>(std::move(paths), std::move(product)));
  return *Recorders.back();
}

// Takes either the "#index" form that GetItem returns, where the index must be below GetCount, or
// a recorder's first path.
Ref<IZCDiscRecorder> TFakeMaster::OpenRecorder(const String& address) {
  if (address.rfind(u"#", 0) == 0) return Ref<IZCDiscRecorder>(Recorders[size_t(StrToInt(address.substr(1)))].get());
  for (auto& r : Recorders)
    if (r->GetAddress() == address) return Ref<IZCDiscRecorder>(r.get());
  throw Exception(u"Cannot open recorder " + address);
}

// Master is declared before FOverride and so is already set when the lambda copies it. That copy
// makes the override return this same master each time.
TScopedFakeDiscs::TScopedFakeDiscs()
    : Master(Make<TFakeMaster>()), FOverride(true, [m = Master]() { return Ref<IZCDiscMaster>(m.get()); }) {}

// Takes the snapshot that the destructor writes back, so changes made through Define last only for
// the scope.
TScopedCDOptions::TScopedCDOptions() : Options(CDOptions()) {
  FAliases = Options->GetBurnerAliases();
  FBurners = Options->GetBurnerList();
  FMaxSize = Options->GetDefaultMaxImageSize();
}

TScopedCDOptions::~TScopedCDOptions() {
  Options->SetBurnerAliases(FAliases);
  Options->SetBurnerList(FBurners);
  Options->SetDefaultMaxImageSize(FMaxSize);
}

// Appends to both lists together, because an alias and its burner are matched by position.
void TScopedCDOptions::Define(const String& alias, const String& burner) {
  std::vector<String> aliases = Options->GetBurnerAliases(), burners = Options->GetBurnerList();
  aliases.push_back(alias);
  burners.push_back(burner);
  Options->SetBurnerAliases(aliases);
  Options->SetBurnerList(burners);
}

}  // namespace ZCCDBurner::Testing
