// The inline subset of HTML that inserted text may use, as Pango markup: b/strong, i/em, u, br, p, font
// (face, size, color), sub, sup and character entities. Other tags are dropped and their text kept; the
// contents of head, title, style and script are dropped.
#pragma once

#include <string>

namespace ZCPDF::Kit {

std::string HtmlToPangoMarkup(const std::string& html);

// Appends text with &, <, >, " and ' as XML entities.
void KitXmlEscape(std::string& out, const std::string& text);

}  // namespace ZCPDF::Kit
