/*
 * Cuts a text into items at a separator and stores one of them in a variable. Execute takes the
 * text from a file or from the action's own property, expands the variables in it if asked, closes
 * it with a separator and notes where each separator starts; the wanted item is then what lies
 * between two of those positions. Each failure sends an error message and returns false before the
 * output variable is written. The field values that steer this come from the properties registered
 * at the end.
 */
#include "ZCTextGetLineAction.h"

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "RTL/Reflection.h"
#include "ZCSortAction.h"

namespace ZCFile {

TZCTextGetLineAction::TZCTextGetLineAction() { SetExpandActionLogTitle(false); }

// Used in the log messages and the description. The index appears as it was entered and counts
// from zero, so "Index 0" names the same item as "First".
String TZCTextGetLineAction::LineName() const {
  switch (FLineToGet) {
    case TZCLine::tlFirst: return u"First";
    case TZCLine::tlIndex: return u"Index " + IntToStr(FLineIndex);
    default: return u"Last";
  }
}

bool TZCTextGetLineAction::Execute() {
  if (FOutVariable.empty()) {
    SendMessage(u"Output variable not set", TStatusTag::Error);
    return false;
  }
  String separator;
  switch (FLineSepType) {
    case TZCLineSep::tlsCRLF: separator = u"\r\n"; break;
    case TZCLineSep::tlsCR: separator = u"\r"; break;
    case TZCLineSep::tlsLF: separator = u"\n"; break;
    case TZCLineSep::tlsTab: separator = u"\t"; break;
    // A custom separator is a single character, made into a string of length one so that the
    // search below handles it like the others.
    case TZCLineSep::tlsCustom: separator = String(1, FCustomLineSepChar); break;
  }
  String text;
  if (FUseFile) {
    String path;
    // The file name is expanded in any case; FExpandVars governs only the text itself.
    if (!TryExpandExpression(u"FileName", FFileName, path, true)) return false;
    try {
      text = TFileReader::LoadFromFile(path);
    } catch (const Exception& e) {
      SendMessage(Format(u"Unable to load [%s]. Error that occurred [%s]", {path, e.Message()}), TStatusTag::Error);
      return false;
    }
    SendMessage(u"Loaded text from [" + path + u"].", TStatusTag::Information);
  } else {
    text = FSourceText;
    SendMessage(u"Loaded text.", TStatusTag::Information);
  }
  // Tested before expansion. A text that only becomes empty by expansion passes here, turns into a
  // lone separator below and ends at the empty-item error instead.
  if (text.empty()) {
    SendMessage(Format(u"Unable to read line [%s]. No text was provided.", {LineName()}), TStatusTag::Error);
    return false;
  }
  // The source is handed over as a copy because text also receives the result.
  if (FExpandVars && !TryExpandExpression(u"Source Text", String(text), text, true)) return false;
  // Closes the last item: "a,b" becomes "a,b,". A text that already ends in the separator gains
  // nothing, so "a,b," holds two items and not a third, empty one.
  if (!text.ends_with(separator)) text += separator;
  // Every item is followed by a separator now: their number is the separators'.
  std::vector<size_t> ends;
  // For "a,b," the recorded positions are 1 and 3. The search resumes behind the whole separator,
  // so a two-character one is not entered halfway.
  for (size_t at = text.find(separator); at != String::npos; at = text.find(separator, at + separator.size()))
    ends.push_back(at);
  // Zero-based. The list of positions has at least one entry, as the text now ends in a separator,
  // so the last item's number is not negative.
  const Integer number = FLineToGet == TZCLine::tlFirst   ? 0
                         : FLineToGet == TZCLine::tlIndex ? FLineIndex
                                                          : static_cast<Integer>(ends.size()) - 1;
  String line;
  // The sign is tested first because a negative index cast to size_t would become a huge number.
  // An index out of range leaves the line empty.
  if (number >= 0 && static_cast<size_t>(number) < ends.size()) {
    // An item starts right after the separator before it. In "a,b," item 1 starts at 1 + 1 = 2 and
    // has the length 3 - 2 = 1, which gives "b".
    const size_t start = number == 0 ? 0 : ends[static_cast<size_t>(number) - 1] + separator.size();
    line = text.substr(start, ends[static_cast<size_t>(number)] - start);
  }
  // An index out of range and an item that exists but is empty end alike: index 1 of "a,,b" fails,
  // and the variable keeps its former value.
  if (line.empty()) {
    SendMessage(Format(u"Not text was found at index [%d]", {number}), TStatusTag::Error);
    return false;
  }
  SetVariable(FOutVariable, Variant(line));
  SendMessage(Format(u"Text at [%s] position is [%s]", {LineName(), line}), TStatusTag::Success);
  return true;
}

bool TZCTextGetLineAction::Validate(const Ref<IZCActionValidationError>& error) {
  return ValidateTextListAction(error, FUseFile, FFileName, FOutVariable);
}

String TZCTextGetLineAction::GetFormattedDescription() {
  return Format(u"Get [%s] from [%s], output to [%%%s%%]",
                {LineName(), FUseFile ? FFileName : String(u"text list"), FOutVariable});
}

// The part before each equals sign must match a property name registered at the end of the file.
void TZCTextGetLineAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"FileName=Filename", u"UseFile=Use Input File", u"SourceText=Source Text", u"ExpandVars=Expand Variables",
        u"OutVariable=Variable", u"LineToGet=Line To Get", u"LineIndex=Line Index",
        u"LineSepType=Seperator Type", u"CustomLineSepChar=Custom Seperator Char"})
    list->Add(line);
}

void TZCTextGetLineAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  AddTextListSourceHelp(list);
  list->Add(cTextListOutVariableHelp);
  for (const char16_t* line :
       {u"LineToGet=The line type of return. Allows for getting the first, last or a specific index line.",
        u"LineIndex=The index line to return if index line type is choosen.",
        u"LineSepType=The type of seperator to use to determine a line has been counted in the list.",
        u"CustomLineSepChar=The custom seperator character to use to determine a line has been counted."})
    list->Add(line);
}

// The defaults repeat the initial values of the members in the header. Change both together, or a
// new action and its declared defaults no longer agree.
KX_REGISTER_CLASS(TZCTextGetLineAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.textlist.getline");
  c.Property(u"FileName", &T::FFileName);
  c.Property(u"UseFile", &T::FUseFile).Default(false);
  c.Property(u"SourceText", &T::FSourceText);
  c.Property(u"LineToGet", &T::FLineToGet).Default(TZCLine::tlFirst);
  c.Property(u"LineIndex", &T::FLineIndex).Default(0);
  c.Property(u"ExpandVars", &T::FExpandVars).Default(true);
  c.Property(u"OutVariable", &T::FOutVariable);
  c.Property(u"LineSepType", &T::FLineSepType).Default(TZCLineSep::tlsCRLF);
  c.Property(u"CustomLineSepChar", &T::FCustomLineSepChar).Default(Char(u','));
}
KX_ACTION_CLASS(TZCTextGetLineAction, {.ActionName = u"Get Text At Index"});

}  // namespace ZCFile
