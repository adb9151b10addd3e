// Texts inside the programs are 8-bit strings in the ANSI code page (Windows-1252 unless
// TQ_ANSI_CODEPAGE names another single-byte iconv code page). These routines convert at the
// edges: Qt, ODBC drivers, the AX stand-in's database and the terminal speak UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tq {

// The iconv name of the ANSI code page in force ("WINDOWS-1252" by default).
const std::string& AnsiCodePageName();

// ANSI bytes to UTF-8. A byte the code page leaves undefined maps to the code point of the
// same number, as Windows does, so that every byte survives a round trip.
std::string AnsiToUtf8(std::string_view ansi);

// Appends the UTF-8 form of one code point (up to U+10FFFF).
void AppendUtf8(std::string& out, std::uint32_t codePoint);

// UTF-8 to ANSI. A character the code page cannot hold, and a malformed UTF-8 sequence,
// become "?".
std::string Utf8ToAnsi(std::string_view utf8);

// The text without the blanks at both ends (blanks only: tabs and line breaks stay), as
// every reader of a fixed-width field and of a key trims it.
std::string TrimBlanks(std::string_view text);

}  // namespace tq

#include <filesystem>

namespace tq {

// A file path held as ANSI text (from the registry, a settings file or a dialog) as the file
// system wants it: file names on Linux are UTF-8.
inline std::filesystem::path AnsiPath(std::string_view ansi) {
  return std::filesystem::path(AnsiToUtf8(ansi));
}
// The reverse, for paths that go back into ANSI texts.
inline std::string PathToAnsi(const std::filesystem::path& path) {
  return Utf8ToAnsi(path.string());
}

}  // namespace tq
