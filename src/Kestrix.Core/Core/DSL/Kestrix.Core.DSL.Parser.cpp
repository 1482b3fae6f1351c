/*
 * Reads the token stream by recursive descent and builds the project object while it goes. Inside
 * a body the token after a name decides what follows: a value, a nested object or a script, and
 * nested objects come back to the same body reader. A grammar error is recorded and then returned
 * as false, which climbs through the open objects and ends the reading; exceptions climb the same
 * way, each level tidying up its object. When a load report is open, it receives notes and
 * warnings in plainer words beside the recorded errors.
 */
#include "Core/DSL/Kestrix.Core.DSL.Parser.h"

#include <algorithm>
#include <cstdio>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.DSL.h"
#include "Core/Serialization/Kestrix.Core.Serialization.LoadReport.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/KnownCast.h"

namespace Kestrix {

using TK = TDSLTokenKind;
using EK = TDSLParserErrorType;

namespace {

// A value a property rejects is reported on standard output and reading goes on.
void ReportRejectedValue(const String& message) {
  const std::string line = StringToUTF8(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Catching here keeps a rejected value away from the handler in MatchPropertyValue, which would
// record an error and end the load.
void SetPropReportingRejection(TObject* object, const TPropInfo* prop, const String& value) {
  try {
    SetPropAsString(object, prop, value);
  } catch (const Exception& e) {
    ReportRejectedValue(e.Message());
  }
}

bool StartsWithAs(const String& name) { return name.size() >= 3 && SameText(StringView(name).substr(0, 3), u"as."); }

// What the message of an error kind says was expected; nil for the kinds with a message of their own.
const char16_t* ExpectedOf(TDSLParserErrorType kind) {
  switch (kind) {
    case EK::ExpectedProject: return u"project";
    case EK::ExpectedBegin: return u"begin";
    case EK::ExpectedScriptBegin: return u"beginscript";
    case EK::ExpectedEnd: return u"end";
    case EK::ExpectedScriptEnd: return u"endscript";
    case EK::ExpectedEquals: return u"=";
    case EK::ExpectedLineEnd: return u"CRLF";
    case EK::ExpectedEqualsOrGreaterThanOrLineEnd: return u"= or > or CRLF";
    case EK::ExpectedText: return u"Text";
    case EK::ExpectedPropertyName: return u"Object Property Name";
    default: return nullptr;
  }
}

}  // namespace

// ---- Syntax tree --------------------------------------------------------------------------------------------

TProjectASTNode::TProjectASTNode(const Ref<IZCProject>& project) : FProject(project) {}
TProjectASTNode::~TProjectASTNode() = default;
Ref<IZCProject> TProjectASTNode::GetProject() { return FProject; }

// ---- Parser -------------------------------------------------------------------------------------------------

TDSLParser::TDSLParser() = default;
TDSLParser::~TDSLParser() = default;

TDSLParser::LexerRef TDSLParser::CreateLexer(const ITextReaderRef& reader) { return LexerRef(New<TDSLLexer>(reader)); }

void TDSLParser::DoParse(const DataRef& parseData) {
  FProject = nullptr;
  FProjectNode = nullptr;
  FDepth = 0;
  FOpen.clear();
  // Fetched anew for each parse and held as a plain pointer, so the report has to outlive the
  // parse.
  FReport = TProjectLoadReport::Current();
  if (FReport) FReport->SetLinesKnown();
  MatchProject();
  // The node exists as soon as the project object does, so a body that failed with a recorded
  // error still hands over a partly filled project; callers must look at the errors, not only at
  // the tree.
  if (FProjectNode) parseData->SetAST(Ref<IDSLASTNode>(FProjectNode));
}

String TDSLParser::GetErrorString(TDSLParserErrorType kind, const String& gotText, const String& extraText) {
  switch (kind) {
    case EK::ProjectClassNotFound: return u"Could not load the project seralization class.";
    case EK::PropertyFailed: return extraText;
    case EK::NestedTooDeep:
      return u"Objects nested more than " + IntToStr(cDSLMaxObjectNesting) + u" levels deep.";
    case EK::UnterminatedQuotedValue: return u"Unterminated quoted value.";
    default: break;
  }
  // The remaining kinds share one pattern: ExpectedEquals with the text foo gives: Expected = but
  // got "foo".
  const char16_t* expected = ExpectedOf(kind);
  if (!expected) return u"TDSLParser - Unhandled error has occurred.";
  return u"Expected " + String(expected) + u" but got \"" + gotText + u"\".";
}

// ---- Load report --------------------------------------------------------------------------------------------

Integer TDSLParser::ErrorCount() const { return ParseData() ? ParseData()->GetErrors()->GetCount() : 0; }

void TDSLParser::Fail(TDSLParserErrorType kind) {
  const Integer before = ErrorCount();
  ReportError(kind);
  // When ReportError added nothing to the list, the report gets no note either, so the two stay in
  // step.
  if (!FReport || ErrorCount() == before) return;
  Note(kind == EK::UnterminatedQuotedValue ? TProjectLoadNoteKind::lnUnterminatedQuote
                                           : TProjectLoadNoteKind::lnSyntaxError,
       Current().Start, PlainErrorText(kind, Current()));
}

void TDSLParser::Note(TProjectLoadNoteKind kind, const TTextPoint& at, const String& text) {
  if (!FReport) return;
  FReport->Add(TProjectLoadNote{kind, at.Line, at.Character, text, SourceLineAt(at)});
}

void TDSLParser::Warn(Integer line, const String& text) {
  // A warning knows only its line, hence character 0 and no source text, where Note supplies both.
  if (FReport) FReport->Add(TProjectLoadNote{TProjectLoadNoteKind::lnWarning, line, 0, text, String()});
}

void TDSLParser::WarnUnknownProperty(const Token& nameToken) {
  // FOpen is filled only while a report is open, so this test also guards back() against an empty
  // list.
  if (FReport) Warn(nameToken.Start.Line, u"unknown property '" + TokenText(nameToken) + u"' of " + FOpen.back().Name);
}

String TDSLParser::PropertyPlace(const Token& nameToken) const {
  // MatchPropertyValue builds this text even without a report, when FOpen is empty; the object's
  // name is then left blank.
  return u"property '" + TokenText(nameToken) + u"' of " + (FOpen.empty() ? String() : FOpen.back().Name) + u": ";
}

String TDSLParser::PlainErrorText(TDSLParserErrorType kind, const Token& token) {
  const char16_t* expected = ExpectedOf(kind);
  if (!expected) return GetErrorString(kind, TokenDisplay(token), String());
  String got;
  switch (token.Kind) {
    case TK::tkLineEnd: got = u"a line end"; break;
    case TK::tkEOF: got = u"the end of the file"; break;
    case TK::tkWhiteSpace: got = u"white space"; break;
    default: got = u"\"" + TokenText(token) + u"\""; break;
  }
  // The shared wording is adapted here: "= or > or CRLF" becomes "= or > or line end".
  return u"Expected " + StringReplaceAll(expected, u"CRLF", u"line end") + u" but got " + got + u".";
}

String TDSLParser::SourceLineAt(const TTextPoint& at) const {
  const TSharedText& text = SourceText();
  if (!text || at.Offset < 1 || at.Character < 1) return String();
  // Offset and Character both count from 1, so their difference is the zero-based start of the
  // line: offset 25 at character 5 gives 20.
  const size_t start = static_cast<size_t>(std::max<Integer>(at.Offset - at.Character, 0));
  if (start > text->size()) return String();
  const size_t end = text->find_first_of(u"\r\n", start);
  return text->substr(start, end == String::npos ? String::npos : end - start);
}

void TDSLParser::SkipWhiteSpace() {
  while (Kind() == TK::tkWhiteSpace) Next();
}
void TDSLParser::SkipNewLine() {
  while (Kind() == TK::tkLineEnd) Next();
}
void TDSLParser::SkipWhiteSpaceAndNewLines() {
  while (Kind() == TK::tkWhiteSpace || Kind() == TK::tkLineEnd) Next();
}

String TDSLParser::QuotedTokenText(const Token& token) const {
  String text = TokenText(token);
  if (!text.empty()) text.erase(0, 1);  // the opening quote
  // The closing quote, when the text did not end first: a quote after an even number of backslashes.
  if (!text.empty() && text.back() == u'"') {
    size_t backslashes = 0;
    for (size_t i = text.size() - 1; i > 0 && text[i - 1] == u'\\'; --i) ++backslashes;
    if (backslashes % 2 == 0) text.pop_back();
  }
  return text;
}

bool TDSLParser::IsClosedQuote(const Token& token) const {
  const String text = TokenText(token);
  // A token of one character is just the opening quote, which must not be taken for the closing
  // one as well.
  if (text.size() < 2 || text.back() != u'"') return false;
  size_t backslashes = 0;
  for (size_t i = text.size() - 1; i > 1 && text[i - 1] == u'\\'; --i) ++backslashes;
  return backslashes % 2 == 0;
}

void TDSLParser::MatchProject() {
  Next();
  // The report names the first word in place of the end of the text, where the error stands.
  Token first{};
  bool seen = false;
  // The lexer yields tkProject only for the very first word of the text, so this loop either does
  // not run at all or goes on to tkEOF.
  while (Kind() != TK::tkProject && Kind() != TK::tkEOF) {
    if (!seen && Kind() != TK::tkWhiteSpace && Kind() != TK::tkLineEnd) {
      first = Current();
      seen = true;
    }
    Next();
  }
  if (Kind() == TK::tkEOF) {
    const Integer before = ErrorCount();
    // Fail is not used because it would place the note at the current token, which is the end of
    // the text.
    ReportError(EK::ExpectedProject);
    if (ErrorCount() > before && seen)
      Note(TProjectLoadNoteKind::lnSyntaxError, first.Start,
           SameText(TokenText(first), u"project") ? String(u"the file must start with \"project\"")
                                                   : PlainErrorText(EK::ExpectedProject, first));
    else if (ErrorCount() > before)
      Note(TProjectLoadNoteKind::lnSyntaxError, Current().Start, PlainErrorText(EK::ExpectedProject, Current()));
    return;
  }
  TClass cls = TSerializationRegistry::FindClass(u"project");
  // Checked before anything is created, so an unsuitable registration ends in a recorded error
  // rather than a failing Create.
  if (!cls || !cls->Implements<ISerializable>() || !cls->CanCreate()) {
    Fail(EK::ProjectClassNotFound);
    return;
  }
  TObject* created = cls->Create();
  Ref<ISerializable> project(dynamic_cast<ISerializable*>(created));
  if (!project) {
    // With the cast failed no Ref holds the object, so it has to be freed by hand.
    created->Free();
    Fail(EK::ProjectClassNotFound);
    return;
  }
  FProject = Supports<IZCProject>(project);
  if (!FProject) {
    Fail(EK::ProjectClassNotFound);
    return;
  }
  FProjectNode = Make<TProjectASTNode>(FProject);
  FProjectNode->SetStartPoint(Current().Start);
  // Copied because Next moves the current token on, while the name and line are still needed for
  // the report.
  const Token projectToken = Current();
  if (FReport) FReport->SetLineOf(project->GetImplementation(), projectToken.Start.Line);
  Next();
  try {
    project->SetObjectStates({TObjectState::osReading});
    // The project is its own root. The result can be dropped here, since a false return has
    // already reported its error.
    MatchObject(project, project, FReport ? TokenText(projectToken) : String(), projectToken.Start.Line);
  } catch (...) {
    FProjectNode->SetEndPoint(Current().Start);
    throw;
  }
  FProjectNode->SetEndPoint(Current().Start);
}

bool TDSLParser::MatchObject(const Ref<ISerializable>& object, const Ref<ISerializable>& root, const String& name,
                             Integer line) {
  bool ok = false;
  // The open objects are only for the report's words.
  if (FReport) FOpen.push_back(TOpenObject{name, line});
  try {
    ok = MatchObjectBody(object, root);
    if (FReport) FOpen.pop_back();
  } catch (...) {
    if (FReport) FOpen.pop_back();
    try {
      // An object whose body threw still gets its Loaded call, as one that was read or returned
      // false does below. A second exception is dropped so that the first one goes on to the
      // caller.
      object->Loaded();
    } catch (...) {
      // the first failure is the one reported
    }
    object->SetObjectStates({});
    throw;
  }
  object->Loaded();
  object->SetObjectStates({});
  return ok;
}

bool TDSLParser::MatchObjectBody(const Ref<ISerializable>& object, const Ref<ISerializable>& root) {
  SkipWhiteSpaceAndNewLines();
  if (Kind() != TK::tkBegin) {
    Fail(EK::ExpectedBegin);
    return false;
  }
  Next();
  TLookup lookup = GeneratePropertyLookupFor(object);
  for (;;) {
    // When the text ends inside nested objects, the enclosing bodies meet the same tkEOF here one
    // after another, so the whole chain returns true and the children read so far are still added.
    if (Kind() == TK::tkEOF) {
      // A body cut off by the end of the text is accepted; after an error the cut is that error's.
      if (FReport && ErrorCount() == 0) Warn(FOpen.back().Line, u"object " + FOpen.back().Name + u" has no end");
      return true;
    }
    SkipWhiteSpaceAndNewLines();
    if (Kind() == TK::tkText) {
      if (!MatchProperty(object, root, lookup)) return false;
    } else if (Kind() == TK::tkEnd) {
      return MatchObjectEnd();
    } else {
      // Keywords land here too, so a property or object cannot be called begin, end, beginscript
      // or endscript in any letter case. "project" can be a name, because past the first word it
      // is plain text.
      Fail(EK::ExpectedEnd);
      return false;
    }
  }
}

bool TDSLParser::MatchObjectEnd() {
  if (Kind() != TK::tkEnd) {
    Fail(EK::ExpectedEnd);
    return false;
  }
  Next();
  SkipWhiteSpace();
  // The last "end" of a file needs no line end after it; anything else but blanks on that line is
  // an error.
  if (Kind() == TK::tkEOF) return true;
  if (Kind() == TK::tkLineEnd) {
    Next();
    return true;
  }
  Fail(EK::ExpectedLineEnd);
  return false;
}

bool TDSLParser::MatchProperty(const Ref<ISerializable>& object, const Ref<ISerializable>& root, TLookup lookup) {
  if (Kind() != TK::tkText) {
    Fail(EK::ExpectedPropertyName);
    return false;
  }
  const Token nameToken = Current();
  // Lower case serves the look-ups, while nameToken keeps the file's own spelling and position for
  // messages.
  const String name = LowerCase(TokenText(nameToken));
  Next();
  SkipWhiteSpace();
  // Three shapes are told apart: "Width = 5" is a value, "Panel" alone on its line opens a nested
  // object, and "Code >" announces a script.
  switch (Kind()) {
    case TK::tkEquals:
      return MatchPropertyValue(object, name, nameToken, lookup);
    case TK::tkLineEnd:
      return MatchObjectWithRecovery(object, root, name, nameToken);
    case TK::tkGreaterThan:
      return MatchScriptProperty(object, name, nameToken, lookup);
    default:
      Fail(EK::ExpectedEqualsOrGreaterThanOrLineEnd);
      return false;
  }
}

bool TDSLParser::MatchPropertyValue(const Ref<ISerializable>& object, const String& name, const Token& nameToken,
                                    TLookup lookup) {
  String value;
  TOpaqueValueForm form = TOpaqueValueForm::ofPlain;
  // Reading comes before the look-up, so the tokens move past the value even when the name turns
  // out to be unknown. A failed read has reported its own error by now.
  const bool read = ReadPropertyValue(value, form);
  try {
    // Only an opaque object has no look-up; the cast, which fails slowly, is spared every other line.
    if (Ref<IOpaqueObject> opaque = lookup ? nullptr : Supports<IOpaqueObject>(object)) {
      if (!read) throw Exception(u"Failed to read property " + name);
      // The form is stored beside the text because the value has lost its quotes and escapes and
      // no longer shows how it was written.
      opaque->AddStoredProperty(TOpaqueProperty{name, value, form});
      return true;
    }
    String propName = name;
    if (StartsWithAs(name)) {
      if (!read) throw Exception(u"Failed to read property " + name);
      // "as.width" becomes "width". An object with custom properties settles such a name itself,
      // known or not; for other objects the shortened name goes through the ordinary look-up.
      propName = name.substr(3);
      if (Ref<ICustomPropertyObject> custom = Supports<ICustomPropertyObject>(object)) {
        if (custom->HasProperty(propName))
          custom->UpdateProperty(propName, value);
        else
          WarnUnknownProperty(nameToken);
        return true;
      }
    }
    const TPropInfo* prop = FindProperty(lookup, propName);
    // An unknown name does not end the body even after a failed read; the loop simply continues
    // from the current token.
    if (!prop) {
      // A name the class does not have is ignored, value and all.
      if (read) WarnUnknownProperty(nameToken);
      return true;
    }
    if (!read) throw Exception(u"Failed to read property " + propName);
    const TTypeInfo* type = prop->PropType();
    TObject* impl = object->GetImplementation();
    // The alias is resolved first, so that both the check for the report and the setter see the
    // resulting value.
    if (type->Kind == TTypeKind::tkEnumeration) value = TSerializationRegistry::GetEnumValueAlias(type, value);
    if (IsStringKind(type))
      if (const auto* encrypted = prop->GetAttribute<SerializeEncryptedAttribute>()) {
        const String stored = value;
        try {
          value = encrypted->Password().empty() ? DecryptString(stored)
                                                : DecryptStringWithKey(stored, encrypted->Password());
        } catch (const Exception&) {
          // Kept as stored, so that saving does not lose a value this installation cannot read.
          value.clear();
          // The property itself is then set to the empty text below. Only a TSerializableObject
          // can hold on to the stored form.
          if (auto* so = dynamic_cast<TSerializableObject*>(impl)) so->KeepStoredValue(prop->Name(), stored);
        }
      }
    // This runs after alias and decryption, on the value the setter will get. A warning does not
    // hold the value back.
    if (FReport)
      if (const String why = DescribeUnreadValue(prop, value); !why.empty())
        Warn(nameToken.Start.Line, PropertyPlace(nameToken) + why);
    SetPropReportingRejection(impl, prop, value);
    return true;
  } catch (const Exception& e) {
    // Recorded, so that a load that stops here does not come back as a success.
    const Integer before = ErrorCount();
    // Placed at the name rather than the current token, which has moved on during the read.
    ReportError(EK::PropertyFailed, nameToken.Start, nameToken.End, TokenText(nameToken), e.Message());
    if (ErrorCount() > before) Note(TProjectLoadNoteKind::lnError, nameToken.Start, PropertyPlace(nameToken) + e.Message());
    return false;
  }
}

bool TDSLParser::MatchObjectWithRecovery(const Ref<ISerializable>& parent, const Ref<ISerializable>& root,
                                         const String& name, const Token& nameToken) {
  // FDepth is 0 for the project's direct children, so with a limit of 200 the 200th level is still
  // read and the 201st is refused before any object is created for it.
  if (FDepth >= cDSLMaxObjectNesting) {
    Fail(EK::NestedTooDeep);
    return false;
  }
  Ref<ISerializable> child;
  if (TClass cls = TSerializationRegistry::FindClass(name)) {
    // A class that cannot be used is raised, not recorded: the exception passes through the open
    // MatchObject calls, and DoParse ends before it hands over a tree.
    if (!cls->Implements<ISerializable>()) throw Exception(u"Invalid Implememtation Class : " + cls->ClassName());
    child = TSerializableObject::CreateEx(cls, parent, String());
  } else {
    if (ClassNotFoundAsksForError(name))
      throw ESerializableClassNotFound(name, u"class : " + name + u" not registered");
    // Kept whole, so that saving gives back an object of a package that is not installed.
    child = CreateOpaqueObject(parent, name);
  }
  // State and root are set before the body is read, so property setters already find them in
  // place.
  child->SetObjectStates({TObjectState::osReading});
  child->SetRootObject(root);
  if (FReport) FReport->SetLineOf(child->GetImplementation(), nameToken.Start.Line);
  ++FDepth;
  bool ok = false;
  try {
    ok = MatchObject(child, root, FReport ? TokenText(nameToken) : String(), nameToken.Start.Line);
  } catch (...) {
    // The count must go down on this path as well, or later siblings would seem nested deeper than
    // they are.
    --FDepth;
    throw;
  }
  --FDepth;
  if (!ok) {
    child->SetObjectStates({});
    return false;
  }
  // The child joins its parent only after its own Loaded has run in MatchObject; one whose body
  // failed does not get this far.
  parent->AddChildObject(child);
  return true;
}

bool TDSLParser::MatchScriptProperty(const Ref<ISerializable>& object, const String& name, const Token& nameToken,
                                     TLookup lookup) {
  Next();  // ">"
  String script;
  // Read in full before the name is looked up, so a script for an unknown property is skipped as a
  // whole.
  if (!ReadScriptProperty(script)) return false;
  if (Ref<IOpaqueObject> opaque = lookup ? nullptr : Supports<IOpaqueObject>(object)) {
    opaque->AddStoredProperty(TOpaqueProperty{name, script, TOpaqueValueForm::ofScript});
    return true;
  }
  // Script text goes to the setter as it is, without the alias and decryption steps of
  // MatchPropertyValue.
  if (const TPropInfo* prop = FindProperty(lookup, name))
    SetPropReportingRejection(object->GetImplementation(), prop, script);
  else
    WarnUnknownProperty(nameToken);
  return true;
}

bool TDSLParser::ReadPropertyValue(String& value, TOpaqueValueForm& form) {
  if (Kind() != TK::tkEquals) {
    Fail(EK::ExpectedEquals);
    return false;
  }
  Next();
  SkipWhiteSpace();
  if (Kind() == TK::tkText) {
    form = TOpaqueValueForm::ofPlain;
    ReadPropertyValueText(value);
  } else if (Kind() == TK::tkQuotedText) {
    form = TOpaqueValueForm::ofQuoted;
    if (!ReadPropertyValueQuotedText(value)) return false;
  } else {
    // An empty value and a bare keyword both end here: "Mode = End" yields tkEnd, so that value
    // has to be written in quotes.
    Fail(EK::ExpectedText);
    return false;
  }
  SkipNewLine();
  return true;
}

void TDSLParser::ReadPropertyValueText(String& value) {
  // A plain value is a single word. In "Caption = Two Words" the value is Two, and Words would be
  // read as the next name, so text with blanks needs quotes.
  value = UnEscapeString(CurrentText());
  Next();
  SkipNewLine();
}

bool TDSLParser::ReadPropertyValueQuotedText(String& value) {
  // A quote left open would take in the rest of the file as the value: refused, at the quote that opened it.
  if (!IsClosedQuote(Current())) {
    Fail(EK::UnterminatedQuotedValue);
    return false;
  }
  value = UnEscapeString(QuotedTokenText(Current()));
  Next();
  for (;;) {
    SkipWhiteSpace();
    if (Kind() != TK::tkPlus) break;
    Next();
    // The next piece may stand on the same line or on a later one: trailing blanks, line ends and
    // then the new line's indentation are passed in that order.
    SkipWhiteSpace();
    SkipNewLine();
    SkipWhiteSpace();
    if (Kind() != TK::tkQuotedText) break;  // the "+" is dropped
    if (!IsClosedQuote(Current())) {
      Fail(EK::UnterminatedQuotedValue);
      return false;
    }
    // "one" + "two" gives one and two on separate lines. The pieces are unescaped one by one, so
    // the line break added here is not itself subject to unescaping.
    value += u"\r\n";
    value += UnEscapeString(QuotedTokenText(Current()));
    Next();
  }
  SkipNewLine();
  return true;
}

bool TDSLParser::ReadScriptProperty(String& script) {
  SkipWhiteSpaceAndNewLines();
  // Taken before Next, while the current token is still "beginscript". Characters count from 1:
  // with four blanks before the keyword it stands at character 5, so indent is 6, those four and
  // two more for the nested lines.
  const Integer indent = Current().Start.Character + 1;
  if (Kind() != TK::tkBeginScript) {
    Fail(EK::ExpectedScriptBegin);
    return false;
  }
  Next();
  SkipWhiteSpace();
  SkipNewLine();
  String collected;
  // Blanks and line ends are tokens too, so joining the token texts gives back the source. The
  // first separate word "endscript" closes the block, even in the middle of a line.
  while (Kind() != TK::tkEndScript && Kind() != TK::tkEOF) {
    // The blanks in front of "endscript" belong to the keyword's line; kept, they could leave
    // stray blanks at the end of the script.
    if (GetPrevTokenKind() == TK::tkLineEnd && Kind() == TK::tkWhiteSpace && PeekKind() == TK::tkEndScript) {
      Next();
      break;
    }
    collected += TokenText(Current());
    Next();
  }
  if (Kind() != TK::tkEndScript) {
    Fail(EK::ExpectedScriptEnd);
    return false;
  }
  Next();
  // Each line loses at most the script's indentation of leading blanks; the lines are joined with CR LF.
  script.clear();
  size_t pos = 0;
  // With indent 2, a line of two blanks and a becomes a, and one of three blanks and b keeps one
  // blank. A line end before "endscript" leaves an empty last piece, so the script keeps its final
  // CR LF.
  for (bool first = true;; first = false) {
    size_t end = collected.find_first_of(u"\r\n", pos);
    const size_t stop = end == String::npos ? collected.size() : end;
    size_t cut = pos;
    while (cut < stop && static_cast<Integer>(cut - pos) < indent && collected[cut] == u' ') ++cut;
    if (!first) script += u"\r\n";
    script.append(collected, cut, stop - cut);
    if (end == String::npos) break;
    // CR LF counts as one line end and moves two characters, a lone CR or LF one; the bound is
    // tested before the character after CR is looked at.
    pos = end + (collected[end] == u'\r' && end + 1 < collected.size() && collected[end + 1] == u'\n' ? 2 : 1);
  }
  return true;
}

TDSLParser::TLookup TDSLParser::GeneratePropertyLookupFor(const Ref<ISerializable>& object) {
  // The class's cached list, sorted by name, serves as the look-up: nothing is built for each object read.
  // An opaque object keeps its lines as they are and needs none (nor a cached list for each stored name).
  if (KnownCast<IOpaqueObject>(object.get())) return nullptr;
  return GetObjectTypeInfo(object->GetImplementation());
}

const TPropInfo* TDSLParser::FindProperty(TLookup lookup, const String& name) {
  if (!lookup) return nullptr;
  // The search works only while the list is sorted in the order of CompareText. It stops at the
  // first name not below the wanted one, so equality is tested separately.
  auto it = std::lower_bound(lookup->props.begin(), lookup->props.end(), name,
                             [](const TPropInfo* p, const String& n) { return CompareText(p->Name(), n) < 0; });
  if (it == lookup->props.end() || CompareText((*it)->Name(), name) != 0) return nullptr;
  const TPropInfo* prop = *it;
  // A property that exists but is unpublished or read-only counts as missing, so the callers treat
  // its line like that of an unknown name.
  return prop->Visibility() == TMemberVisibility::mvPublished && prop->IsWritable() ? prop : nullptr;
}

String TDSLParser::DecryptString(const String& value) {
  // The algorithm is asked for at the moment of the call, while the project is still being filled;
  // a change to it during the load would affect only the values read afterwards.
  return TCryptoUtils::DecryptString(FProject->GetCryptoAlgorithm(), value);
}

String TDSLParser::DecryptStringWithKey(const String& value, const String& key) {
  try {
    return TCryptoUtils::DecryptStringWithKey(FProject->GetCryptoAlgorithm(), value, key);
  } catch (const ECryptoError&) {
    // A value the project's algorithm cannot decrypt gets a second try with Blowfish and the same
    // key. If that fails too, the exception goes to the caller.
    return TCryptoUtils::DecryptStringWithKey(TCryptoAlgorithm::Blowfish, value, key);
  }
}

}  // namespace Kestrix
