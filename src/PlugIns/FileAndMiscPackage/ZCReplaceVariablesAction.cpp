#include "ZCReplaceVariablesAction.h"

#include <functional>
#include <memory>

#include "Core/Kestrix.Core.ExpressionExpander.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"
#include "ZCReplacedFile.h"

namespace ZCFile {

namespace {

// The file's text as the string list reads it (every line break CR LF, a last bare LF gone), a part at a time:
// every part but the last ends after a line break, and the last holds the file's last line. Stops as soon as
// take declines a part.
bool ReadParts(TFilePieceReader& reader, const std::function<bool(String&& part, bool last)>& take) {
  String window;
  while (reader.ReadPiece(window)) {
    // A line break that ends the window may be the text's last, which goes when it is a bare LF.
    const size_t cut = window.size() < 2 ? String::npos : window.rfind(u'\n', window.size() - 2);
    if (cut == String::npos) continue;
    String part = std::move(window);
    window.assign(part, cut + 1);
    part.resize(cut + 1);
    TKestrixStringList::NormalizeLineBreaks(part, false);
    if (!take(std::move(part), false)) return false;
  }
  TKestrixStringList::NormalizeLineBreaks(window);
  return take(std::move(window), true);
}

// The expanded text as the action hands it on, a part at a time: one trailing CR LF of the whole goes; a file
// gets every line break as CR LF (a last bare LF goes), as the list saves its text; a variable and the log get
// the text as it is, whole. Every part but the last ends in CR LF, so the part before the last is held back
// until the last shows where the whole ends.
class TReplacedText {
 public:
  // Without a file the text is kept whole; with one only when keep.
  TReplacedText(TReplacedFile* file, bool keep) : FFile(file), FKeep(keep || !file) {}
  void Add(String part, bool last) {
    if (!last) {
      Emit(std::move(FPending), false);
      FPending = std::move(part);
      return;
    }
    if (FPending.empty())
      FPending = std::move(part);
    else
      FPending += part;
    if (EndsStr(u"\r\n", FPending)) FPending.resize(FPending.size() - 2);
    Emit(std::move(FPending), true);
  }
  const String& Text() const { return FText; }

 private:
  void Emit(String part, bool last) {
    if (FKeep) {
      if (FText.empty() && !FFile)
        FText = std::move(part);
      else
        FText += part;
    }
    if (!FFile) return;
    TKestrixStringList::NormalizeLineBreaks(part, last);
    FFile->Add(part);
  }
  TReplacedFile* FFile;
  bool FKeep;
  String FPending;
  String FText;
};

void Save(TReplacedFile& file) {
  try {
    file.Commit();
  } catch (const Exception& e) {
    throw EReplaceVarException(u"Could not save file: " + e.Message());
  }
}

}  // namespace

bool TZCReplaceVariablesAction::Execute() {
  try {
    return Replace();
  } catch (const EReplaceVarException& e) {
    SendMessage(e.Message(), TStatusTag::Error);
  } catch (const Exception& e) {
    SendMessage(u"An error occurred:", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
  }
  return false;
}

bool TZCReplaceVariablesAction::Replace() {
  String source, sourcePath;
  // A file is read as the string list reads it, which keeps its encoding and mark for the save.
  std::unique_ptr<TFilePieceReader> reader;
  if (FSourceType == TZCReplaceDataType::rfVariable) {
    if (!IsVariableDefined(FSourceVariable)) throw EReplaceVarException(u"Variable not defined: " + FSourceVariable);
    SendMessage(u"Loading data from variable " + FSourceVariable, TStatusTag::Information);
    source = GetVariableAsString(FSourceVariable);
    TKestrixStringList::NormalizeLineBreaks(source);
  } else {
    if (!TryExpandExpression(u"Source File Path", FSourceFile, sourcePath, true)) return false;
    if (!TPathUtils::FileExists(sourcePath)) throw EReplaceVarException(u"Source file not found: " + sourcePath);
    SendMessage(u"Loading data from file " + sourcePath + u"...", TStatusTag::Information);
    reader = std::make_unique<TFilePieceReader>(sourcePath, TTextFileRule::StringList);
  }
  Ref<IExpressionExpanderOptions> options = TExpressionExpander::CreateOptions();
  options->SetIgnoreDollarExpressions(FIgnoreDollarExpressions);
  options->SetIgnorePercentExpressions(FIgnorePercentExpressions);

  // A destination file known before the expansion takes the text as it is made. Where its path does not
  // expand, the text is made whole and the failure reported after it, as always.
  String destPath;
  if (FWriteBackToSource) {
    destPath = sourcePath;
  } else if (FDestType == TZCReplaceDataType::rfFile) {
    try {
      destPath = ExpandExpression(FDestFile, true);
    } catch (const Exception&) {
      destPath.clear();
    }
  }
  // A list that loaded nothing saves in the ANSI code page, without a mark.
  TEncoding* encoding = reader ? reader->Encoding() : TEncoding::Default();
  const bool bom = reader && reader->HasByteOrderMark();
  const auto newFile = [&] {
    return destPath.empty() ? nullptr : std::make_unique<TReplacedFile>(destPath, encoding, bom);
  };
  std::unique_ptr<TReplacedFile> file = newFile();
  auto out = std::make_unique<TReplacedText>(file.get(), FWriteToLog);

  // A part at a time while every part holds only plain references, which expand alike alone or in the whole
  // (none crosses a line break) and cannot fail; a file written in place is read whole before it is written.
  bool expanded = false;
  if (reader && !FIgnorePercentExpressions && !(file && file->WritesInPlace())) {
    expanded = ReadParts(*reader, [&](String&& part, bool last) {
      String text;
      if (!TExpressionExpander::TryExpandPlainWithOptions(options, GetProject(), GetVariableNameSpace(), part, text))
        return false;
      out->Add(std::move(text), last);
      return true;
    });
  }
  if (!expanded) {
    // The general way over the whole text, from its start: nothing the parts did could be seen.
    if (reader) {
      reader = std::make_unique<TFilePieceReader>(sourcePath, TTextFileRule::StringList);
      ReadParts(*reader, [&](String&& part, bool) {
        source += part;
        return true;
      });
    }
    reader.reset();
    String text;
    try {
      text = TExpressionExpander::ExpandExpressionWithOptions(options, GetProject(), GetVariableNameSpace(), source,
                                                              FFailOnVariableErrors);
    } catch (const Exception& e) {
      throw EReplaceVarException(u"Could not expand variables: " + e.Message());
    }
    source = String();
    file = newFile();
    out = std::make_unique<TReplacedText>(file.get(), FWriteToLog);
    out->Add(std::move(text), true);
  }
  reader.reset();

  if (FWriteToLog) {
    SendMessage(u"Contents with Replaced Variables:", TStatusTag::Information);
    SendMessage(out->Text(), TStatusTag::Information);
  }
  if (FWriteBackToSource) {
    if (FSourceType == TZCReplaceDataType::rfVariable) {
      SendMessage(u"Writing result to source variable.", TStatusTag::Information);
      SetVariable(FSourceVariable, Variant(out->Text()));
    } else {
      SendMessage(u"Writing result back to source file.", TStatusTag::Information);
      Save(*file);
    }
  } else if (FDestType == TZCReplaceDataType::rfVariable) {
    if (!IsVariableDefined(FDestVariable))
      throw EReplaceVarException(u"Destination variable not defined: " + FDestVariable);
    SendMessage(u"Writing result to variable " + FDestVariable, TStatusTag::Information);
    SetVariable(FDestVariable, Variant(out->Text()));
  } else {
    if (!file) {
      if (!TryExpandExpression(u"Destination File Path", FDestFile, destPath, true)) return false;
      file = newFile();
      String lines = out->Text();
      TKestrixStringList::NormalizeLineBreaks(lines);
      file->Add(lines);
    }
    SendMessage(u"Writing result to file " + destPath, TStatusTag::Information);
    Save(*file);
  }
  return true;
}

String TZCReplaceVariablesAction::GetFormattedDescription() {
  String text = TZCAction::GetFormattedDescription() + u" [ " +
                (FSourceType == TZCReplaceDataType::rfVariable ? u"Source Variable: " + FSourceVariable
                                                                : u"Source File: " + FSourceFile);
  if (!FWriteBackToSource) text += u" => " + (FDestType == TZCReplaceDataType::rfVariable ? FDestVariable : FDestFile);
  return text + u" ]";
}

KX_REGISTER_CLASS(TZCReplaceVariablesAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.variable.replace");
  c.Property(u"SourceFile", &T::FSourceFile);
  c.Property(u"SourceType", &T::FSourceType).Default(TZCReplaceDataType::rfFile);
  c.Property(u"SourceVariable", &T::FSourceVariable);
  c.Property(u"WriteBackToSource", &T::FWriteBackToSource).Default(true);
  c.Property(u"DestType", &T::FDestType).Default(TZCReplaceDataType::rfFile);
  c.Property(u"DestFile", &T::FDestFile);
  c.Property(u"DestVariable", &T::FDestVariable);
  c.Property(u"FailOnVariableErrors", &T::FFailOnVariableErrors).Default(true);
  c.Property(u"WriteToLog", &T::FWriteToLog).Default(false);
  c.Property(u"IgnoreDollarExpressions", &T::FIgnoreDollarExpressions).Default(false);
  c.Property(u"IgnorePercentExpressions", &T::FIgnorePercentExpressions).Default(false);
}
KX_ACTION_CLASS(TZCReplaceVariablesAction, {.ActionName = u"Replace Variables"});

}  // namespace ZCFile
