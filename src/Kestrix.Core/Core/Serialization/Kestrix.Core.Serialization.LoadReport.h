// What the text project reader noticed while it read one file, for a host that tells its user where a project
// goes wrong: each grammar error and each line it read but could not use, with its place, and the line on which
// each object of the file began. A host makes a report and opens it on its thread around a load; the reader
// fills the report open on the thread that reads. Without an open report nothing is noted.
#pragma once

#include <unordered_map>
#include <vector>

#include "RTL/System.h"

namespace Kestrix {

class TObject;

enum class TProjectLoadNoteKind : Byte {
  lnSyntaxError,        // the parse failed here; Text is the parser's message in plain words
  lnUnterminatedQuote,  // a quoted value opened here runs to the end of the file; the parse failed
  lnError,              // a line that was read could not be applied (a property refused it); the parse failed
  lnWarning,            // the line was read as the format says (skipped, or a default taken); Text says what
};

struct TProjectLoadNote {
  TProjectLoadNoteKind Kind = TProjectLoadNoteKind::lnWarning;
  Integer Line = 0;    // from 1
  Integer Column = 0;  // from 1; 0 for a note about a whole line
  String Text;
  String SourceLine;  // the text of that line, for the notes that fail the parse
};

class KX_API TProjectLoadReport {
 public:
  TProjectLoadReport() = default;
  TProjectLoadReport(const TProjectLoadReport&) = delete;
  TProjectLoadReport& operator=(const TProjectLoadReport&) = delete;

  // Opens a report on this thread for its lifetime; the report open before comes back after.
  class TOpen {
   public:
    explicit TOpen(TProjectLoadReport& report);
    ~TOpen();
    TOpen(const TOpen&) = delete;
    TOpen& operator=(const TOpen&) = delete;

   private:
    TProjectLoadReport* FPrevious;
  };

  // The report open on this thread, nil when there is none.
  static TProjectLoadReport* Current();

  void Add(TProjectLoadNote note) { FNotes.push_back(std::move(note)); }
  const std::vector<TProjectLoadNote>& Notes() const { return FNotes; }
  bool HasErrors() const;
  bool HasWarnings() const;

  // Set by a reader that knows lines: then LineOf answers for every object of the file, and an object it does
  // not know (0) was not read from the file.
  void SetLinesKnown() { FLinesKnown = true; }
  bool GetLinesKnown() const { return FLinesKnown; }
  void SetLineOf(const TObject* object, Integer line) { FLines[object] = line; }
  Integer LineOf(const TObject* object) const;

 private:
  std::vector<TProjectLoadNote> FNotes;
  std::unordered_map<const TObject*, Integer> FLines;
  bool FLinesKnown = false;
};

}  // namespace Kestrix
