// Burner aliases and burner strings: the option interface the actions read, the alias lookup, the split of a
// burner string into its address and product id, the matching of a recorder, and the path and display
// helpers of the disc pages.
#pragma once

#include <vector>

#include "RTL/SysUtils.h"
#include "RTL/TypInfo.h"
#include "ZCCDDisc.h"

namespace ZCForms {
class TFileSelectionList;
}

namespace ZCCDBurner {

using namespace Kestrix;

struct IZCCDOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCCDOptions)
  virtual std::vector<String> GetBurnerAliases() = 0;
  virtual std::vector<String> GetBurnerList() = 0;
  virtual void SetBurnerAliases(const std::vector<String>& value) = 0;
  virtual void SetBurnerList(const std::vector<String>& value) = 0;
  virtual bool GetCaptureAllDebugMsgs() = 0;
  virtual void SetCaptureAllDebugMsgs(bool value) = 0;
  virtual Integer GetDefaultMaxImageSize() = 0;
  virtual void SetDefaultMaxImageSize(Integer value) = 0;
};

inline constexpr const char16_t* cCDOptionsName = u"CD/DVD Burning";
inline constexpr const char16_t* cCDOptionsCategory = u"Other";
inline constexpr const char16_t* cNoAliasText = u"ERROR! No CD Burner alias selected";

// The registered option object; nil when none is registered.
Ref<IZCCDOptions> CDOptions();
// The burner string of an alias (case ignored), or one of the two error texts.
String AliasToBurner(const String& alias);

// A burner string split: a drive root ("E:\") or a recorder address ("/dev/sr0", "stdio:/path/disc.img"),
// and the product id after one blank.
struct TBurnerString {
  bool Valid = false;
  bool IsDriveRoot = false;
  String Root;
  String ProductId;
};
TBurnerString ParseBurnerString(const String& burner);

enum class TBurnerMatch : Byte { Matched, InvalidFormat, NoMatch };
// Finds the recorder a burner string names: enumerated recorders by their first volume path, "stdio:" ones
// opened directly; product ids trimmed and compared ignoring case. A drive root never matches.
TBurnerMatch MatchBurner(const String& burner, IZCDiscMaster& master, Ref<IZCDiscRecorder>& recorder);

// The dialog's recorder line: the volume paths joined with "," and the trimmed product id.
String RecorderLine(IZCDiscRecorder& recorder);
// The dialog's recorder list: one line per recorder the backend finds, in its order.
std::vector<String> RecorderLines(IZCDiscMaster& master);
// The option page's list line and its split at the first "[".
String AliasLine(const String& alias, const String& burner);
void SplitAliasLine(const String& line, String& alias, String& burner);
// The define-alias dialog's OK check: empty when it may close, else the text it shows.
String CheckAliasDialog(bool haveRecorders, const String& alias);

// The selection list's display lines: selection text + " -> " + destination.
std::vector<String> DisplayFileSelections(ZCForms::TFileSelectionList& list);
void ExtractFirstPath(String& path, String& first);
void ExtractParentPath(String& path, String& parent);
String RemoveParentDirectory(const String& parent, const String& path);

// The step kinds of Check CD Ready.
KX_ENUM(TCheckDiscActionType, Byte, cdatNothing, cdatEject, cdatLoad, cdatWait5sec, cdatWait10sec, cdatWait30sec,
        cdatWait60sec, cdatCheckDiscReady_Fail, cdatCheckDiscReady_NoFail)

// The step lists of the page: one text per step kind in order, and the step kind of a list index.
std::vector<String> CheckDiscStepTexts();
TCheckDiscActionType CheckDiscStepOfIndex(Integer index);

}  // namespace ZCCDBurner
