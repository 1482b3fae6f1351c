/*
 * Acts on each line of the build's output by driving the owning action: the tag decides whether
 * text becomes a message, opens a group or closes one, and whether a count goes up. Start comes
 * before the first line of a run so that the counts begin at zero. One line opens a group and a
 * later one closes it, so lines must be passed in the order they arrive.
 */
#include "ZCMSBuildStructuredOuput.h"

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCDotNetFrameWork {

void TZCMSBuildStructuredOutputHelper::Start(const String& buildFile, bool structured) {
  FWarningCount = 0;
  FErrorCount = 0;
  FStructuredOutput = structured;
  FBuildFile = FAction->ExpandExpression(buildFile, false);
}

// Versions 2 and 3 share one assembly, and an enumerator not named here gets the v4.0 one.
// vUnknown has none.
String TZCMSBuildStructuredOutputHelper::GetLoggerAssembly(TMSBuildVersion version) {
  switch (version) {
    case TMSBuildVersion::v2:
    case TMSBuildVersion::v3:
      return u"Zelcor.MSBuild.Logging.v2.0.dll";
    case TMSBuildVersion::v35:
      return u"Zelcor.MSBuild.Logging.v3.5.dll";
    case TMSBuildVersion::vUnknown:
      return String();
    default:
      return u"Zelcor.MSBuild.Logging.v4.0.dll";
  }
}

void TZCMSBuildStructuredOutputHelper::ProcessLine(const String& line) {
  // The length is tested first because the positions up to 3 are read next. "|11|" has just enough
  // characters and carries an empty text.
  if (line.size() < 4 || line[0] != u'|' || line[3] != u'|') {
    FAction->SendMessage(line, TStatusTag::Information);
    return;
  }
  // Two digits are the common case; anything else is read as the system reads a number.
  Integer code = 0;
  // In "|12|text" the digits 1 and 2 give 1 * 10 + 2 = 12, the tag of an error.
  const Char high = line[1], low = line[2];
  if (high >= u'0' && high <= u'9' && low >= u'0' && low <= u'9')
    code = (high - u'0') * 10 + (low - u'0');
  else if (!TryStrToInt(StringView(line).substr(1, 2), code))
    code = 0;
  // One buffer for every event's text: lines arrive by the hundred thousand.
  FText.assign(line, 4);
  const String& text = FText;
  // Zero also stands for a tag that is no number. The text is still shown, as a warning message,
  // but the warning count stays as it was.
  if (code == 0 || code > 24) {
    FAction->SendMessage(u"WARNING : This message was marked with unknown logging tag " + line.substr(1, 2),
                         TStatusTag::Warning);
    FAction->SendMessage(text, TStatusTag::Warning);
    return;
  }
  switch (code) {
    case 10:
    case 22:
    case 23:
    case 24:
      FAction->SendMessage(text, TStatusTag::Information);
      break;
    case 11:
      FAction->SendMessage(text, TStatusTag::Warning);
      ++FWarningCount;
      break;
    case 12:
      FAction->SendMessage(text, TStatusTag::Error);
      ++FErrorCount;
      break;
    case 13:
    case 14:
    case 15:
      FAction->StartMessageGroup(text, TMessageGroupType::gtMessages, TStatusTag::Information);
      break;
    case 16:
      FAction->EndMessageGroup(TStatusTag::Success);
      break;
    case 17:
      FAction->EndMessageGroup(TStatusTag::Error);
      break;
    case 18:
    case 21:
      // The text is sent before the group is closed, so that it lands inside it.
      FAction->SendMessage(text, TStatusTag::Information);
      FAction->EndMessageGroup(TStatusTag::Error);
      break;
    case 19:
    case 20:
      if (!text.empty()) FAction->SendMessage(text, TStatusTag::Information);
      FAction->EndMessageGroup(TStatusTag::Success);
      break;
    // Tags 1 to 9 are within the accepted range but produce nothing.
    default:
      break;
  }
}

}  // namespace ZCDotNetFrameWork
