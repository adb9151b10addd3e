// Letter case in the ANSI code page: upper and lower case follow the code page's letters
// (e acute <-> E acute in Windows-1252), not ASCII alone.
#pragma once

#include <string>
#include <string_view>

namespace tq {

// One byte of the ANSI code page in upper or lower case; bytes without a case stay as they are.
char UpperAnsiChar(char c);
char LowerAnsiChar(char c);

// The text in upper or lower case, byte by byte.
std::string UpperAnsi(std::string_view text);
std::string LowerAnsi(std::string_view text);

// Compares two texts without regard to case, as a Windows list box sorts: < 0, 0 or > 0.
// Texts that differ only in case compare by their bytes, so the order is total.
int CompareTextNoCase(std::string_view a, std::string_view b);

// True when the texts differ at most in letter case (registry names, field names).
bool EqualTextNoCase(std::string_view a, std::string_view b);

// True when `text` begins with `prefix`, letter case aside.
bool StartsWithTextNoCase(std::string_view text, std::string_view prefix);

}  // namespace tq
