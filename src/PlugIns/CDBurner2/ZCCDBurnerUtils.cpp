/*
 * Turns a burner alias into an opened recorder and supplies the text handling of the disc pages.
 * AliasToBurner finds the burner string in the options, ParseBurnerString splits it into address
 * and product id, and MatchBurner opens recorders through the disc master until both agree.
 * RecorderLine writes the same "address product" form that ParseBurnerString reads, so the two
 * must change together. The remaining functions are small string and index conversions that hold
 * no state.
 */
#include "ZCCDBurnerUtils.h"

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "FileSelections.h"

namespace ZCCDBurner {

Ref<IZCCDOptions> CDOptions() {
  Ref<IOptionsService> service = OptionsService();
  if (!service) return nullptr;
  return Supports<IZCCDOptions>(service->LookupOptionsObject(cCDOptionsCategory, cCDOptionsName).get());
}

String AliasToBurner(const String& alias) {
  if (alias.empty()) return cNoAliasText;
  if (Ref<IZCCDOptions> options = CDOptions()) {
    const std::vector<String> aliases = options->GetBurnerAliases();
    const std::vector<String> burners = options->GetBurnerList();
    // The first of several equal aliases wins.
    for (size_t i = 0; i < aliases.size() && i < burners.size(); ++i)
      if (AnsiSameText(aliases[i], alias)) return burners[i];
  }
  return u"ERROR! CD Burner not found for alias: " + alias + u"\r\n" +
         u"Please make sure the alias is defined in the CD Burner Options";
}

namespace {
bool CDBurnerIsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool CDBurnerIsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
}  // namespace

TBurnerString ParseBurnerString(const String& burner) {
  TBurnerString result;
  // The drive-root form, found anywhere in the text as the stored pattern does.
  for (size_t i = 0; i + 3 < burner.size(); ++i)
    if (CDBurnerIsLetter(burner[i]) && burner[i + 1] == u':' && burner[i + 2] == u'\\' &&
        CDBurnerIsBlank(burner[i + 3])) {
      result.Valid = result.IsDriveRoot = true;
      result.Root = burner.substr(i, 3);
      result.ProductId = burner.substr(i + 4);
      return result;
    }
  // An address: a device path or a pseudo-drive on a file, up to the first blank.
  if (burner.rfind(u"/", 0) == 0 || burner.rfind(u"stdio:", 0) == 0) {
    // "/dev/sr0 DVDRW" has its blank at 8, giving Root "/dev/sr0" and ProductId "DVDRW". Without a
    // blank the result stays invalid.
    size_t blank = 0;
    while (blank < burner.size() && !CDBurnerIsBlank(burner[blank])) ++blank;
    if (blank < burner.size() && blank > 0) {
      result.Valid = true;
      result.Root = burner.substr(0, blank);
      result.ProductId = burner.substr(blank + 1);
    }
  }
  return result;
}

TBurnerMatch MatchBurner(const String& burner, IZCDiscMaster& master, Ref<IZCDiscRecorder>& recorder) {
  // Cleared first, so a result other than Matched leaves it null.
  recorder = nullptr;
  const TBurnerString parsed = ParseBurnerString(burner);
  if (!parsed.Valid) return TBurnerMatch::InvalidFormat;
  if (parsed.IsDriveRoot) return TBurnerMatch::NoMatch;
  const String product = Trim(parsed.ProductId);
  if (parsed.Root.rfind(u"stdio:", 0) == 0) {
    Ref<IZCDiscRecorder> candidate = master.OpenRecorder(parsed.Root);
    if (candidate && AnsiSameText(Trim(candidate->GetProductId()), product)) {
      recorder = candidate;
      return TBurnerMatch::Matched;
    }
    return TBurnerMatch::NoMatch;
  }
  // Opened recorders report their resolved address, so the wanted one is resolved too before the
  // exact comparison; a link to the device would otherwise not match.
  const String address = master.ResolveAddress(parsed.Root);
  const Integer count = master.GetCount();
  for (Integer i = 0; i < count; ++i) {
    Ref<IZCDiscRecorder> candidate = master.OpenRecorder(master.GetItem(i));
    if (!candidate) continue;
    const std::vector<String> paths = candidate->GetVolumePathNames();
    if (paths.empty() || paths.front() != address) continue;
    // The address alone is not enough: a different drive now found at the stored address is not
    // taken.
    if (AnsiSameText(Trim(candidate->GetProductId()), product)) {
      recorder = candidate;
      return TBurnerMatch::Matched;
    }
  }
  return TBurnerMatch::NoMatch;
}

String RecorderLine(IZCDiscRecorder& recorder) {
  String paths;
  for (const String& path : recorder.GetVolumePathNames()) paths += (paths.empty() ? u"" : u",") + path;
  return paths + u" " + Trim(recorder.GetProductId());
}

std::vector<String> RecorderLines(IZCDiscMaster& master) {
  std::vector<String> lines;
  const Integer count = master.GetCount();
  for (Integer i = 0; i < count; ++i)
    if (Ref<IZCDiscRecorder> recorder = master.OpenRecorder(master.GetItem(i))) lines.push_back(RecorderLine(*recorder));
  return lines;
}

String AliasLine(const String& alias, const String& burner) { return alias + u" [" + burner + u"]"; }

// In "Main [/dev/sr0 DVDRW]" the bracket is at 5: the alias is the first 4 characters, without the
// space, and the burner is the rest less its closing bracket. A line without "[" is all alias.
void SplitAliasLine(const String& line, String& alias, String& burner) {
  const size_t open = line.find(u'[');
  if (open == String::npos) {
    alias = line;
    burner.clear();
    return;
  }
  alias = line.substr(0, open > 0 ? open - 1 : 0);
  burner = line.substr(open + 1);
  if (!burner.empty()) burner.pop_back();
}

String CheckAliasDialog(bool haveRecorders, const String& alias) {
  if (!haveRecorders) return u"No CD Burners were found on this computer.";
  if (alias.empty()) return u"Please define an alias for the selected drive.";
  // SplitAliasLine cuts at the first "[", so one inside an alias would move the cut into the name.
  if (alias.find_first_of(u"[]") != String::npos) return u"Please don't use the characters [ or ]";
  return String();
}

std::vector<String> DisplayFileSelections(ZCForms::TFileSelectionList& list) {
  std::vector<String> lines;
  for (Integer i = 0; i < list.GetSelectionCount(); ++i) {
    ZCForms::TFileSelection* s = list.GetSelectionAtIndex(i);
    lines.push_back(s->GetSelection() + u" -> " + s->FDestination);
  }
  return lines;
}

// "a\b\c" becomes first "a" and path "b\c". Taking the last part empties path, so repeated calls
// can stop there.
void ExtractFirstPath(String& path, String& first) {
  const size_t p = path.find(u'\\');
  if (p == String::npos) {
    first = path;
    path.clear();
    return;
  }
  first = path.substr(0, p);
  path = path.substr(p + 1);
}

// "a\b\c" becomes parent "a\b" and path "c". A name without a delimiter stays in path, with an
// empty parent.
void ExtractParentPath(String& path, String& parent) {
  const size_t p = path.rfind(u'\\');
  if (p == String::npos) {
    parent.clear();
    return;
  }
  parent = path.substr(0, p);
  path = path.substr(p + 1);
}

// The search adds the delimiter so that parent "C:\a" does not match the start of "C:\ab\x". The
// cut uses the length of parent as given: from "C:\a\b", parent "C:\a" leaves "\b" and parent
// "C:\a\" leaves "b".
String RemoveParentDirectory(const String& parent, const String& path) {
  String withDelimiter = parent;
  if (withDelimiter.empty() || withDelimiter.back() != u'\\') withDelimiter += u'\\';
  const size_t p = path.find(withDelimiter);
  if (p == String::npos) return path;
  return path.substr(p + parent.size());
}

// Text i belongs to the step kind with value i, which CheckDiscStepOfIndex casts back to, so this
// list and TCheckDiscActionType must keep one order.
std::vector<String> CheckDiscStepTexts() {
  return {u"Nothing",
          u"Eject disc",
          u"Load disc",
          u"Pause 5 seconds",
          u"Pause 10 seconds",
          u"Pause 30 seconds",
          u"Pause 60 seconds",
          u"Check disc ready (10 sec timeout) - fail if not ready",
          u"Check disc ready (10 sec timeout) - continue if not ready"};
}

TCheckDiscActionType CheckDiscStepOfIndex(Integer index) {
  // The bound is the last step kind: 8 is accepted, while -1 and 9 give cdatNothing. A kind added
  // at the end must move it.
  if (index < 0 || index > Integer(TCheckDiscActionType::cdatCheckDiscReady_NoFail))
    return TCheckDiscActionType::cdatNothing;
  return TCheckDiscActionType(index);
}

}  // namespace ZCCDBurner
