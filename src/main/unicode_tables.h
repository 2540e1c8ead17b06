// Unicode character classes that the page-script quoting needs.
#pragma once

namespace velka {

// True for characters that a quoted script string shows as an escape rather than as
// themselves: control, format, surrogate, private-use, unassigned, line and paragraph
// separators and spaces other than the ASCII space, and grapheme extenders.
bool shown_as_escape(char32_t code_point);

}  // namespace velka
