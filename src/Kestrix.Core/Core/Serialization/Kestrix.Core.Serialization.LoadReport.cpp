/*
 * Keeps a pointer to the load report open on each thread, which a TOpen scope sets and puts back,
 * and answers questions about a report's notes and object lines.
 */
#include "Core/Serialization/Kestrix.Core.Serialization.LoadReport.h"

#include <algorithm>

namespace Kestrix {

namespace {

thread_local TProjectLoadReport* tOpenReport = nullptr;

}  // namespace

// Scopes nest: opening B while A is open saves A, and closing B makes A current again.
TProjectLoadReport::TOpen::TOpen(TProjectLoadReport& report) : FPrevious(tOpenReport) { tOpenReport = &report; }
TProjectLoadReport::TOpen::~TOpen() { tOpenReport = FPrevious; }

TProjectLoadReport* TProjectLoadReport::Current() { return tOpenReport; }

bool TProjectLoadReport::HasErrors() const {
  return std::any_of(FNotes.begin(), FNotes.end(),
                     [](const TProjectLoadNote& n) { return n.Kind != TProjectLoadNoteKind::lnWarning; });
}

bool TProjectLoadReport::HasWarnings() const {
  return std::any_of(FNotes.begin(), FNotes.end(),
                     [](const TProjectLoadNote& n) { return n.Kind == TProjectLoadNoteKind::lnWarning; });
}

Integer TProjectLoadReport::LineOf(const TObject* object) const {
  const auto it = FLines.find(object);
  return it == FLines.end() ? 0 : it->second;
}

}  // namespace Kestrix
