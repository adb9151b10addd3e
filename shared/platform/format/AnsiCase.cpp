// Case tables for the ANSI code page, built once from the code page's definition: each byte
// goes to Unicode through iconv, takes its case there, and comes back when the code page
// holds the result as one byte.
#include "shared/platform/format/AnsiCase.h"

#include <locale.h>
#include <wctype.h>

#include <array>

#include "shared/platform/AnsiText.h"

namespace tq {

namespace {

// Two 256-entry maps indexed by the unsigned byte value; each entry holds that byte's upper or
// lower counterpart, or the byte itself when it has no case.
struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
};

// The one code point of a UTF-8 text holding exactly one character, or -1.
long DecodeSingle(const std::string& s) {
  // Only the lead byte sets the expected length, and the whole text must be exactly that long;
  // e.g. "\xC3\xA9" has length 2, so cp = (0xC3 & 0x1F) << 6 | (0xA9 & 0x3F) = 0xE9.
  if (s.empty()) return -1;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return s.size() == 1 ? b0 : -1;
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || s.size() != len) return -1;
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  long cp = b0 & (0x3F >> (len - 1));
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

std::string EncodeUtf8(unsigned long cp) {
  std::string out;
  AppendUtf8(out, static_cast<std::uint32_t>(cp));
  return out;
}

// Windows-1252's own letter pairs, for a system without a Unicode C library locale.
void FillWindows1252(CaseTables& t) {
  // Each pair is written in both directions, so filling the upper table also fills the lower one.
  auto pair = [&](unsigned up, unsigned low) {
    t.upper[low] = static_cast<unsigned char>(up);
    t.lower[up] = static_cast<unsigned char>(low);
  };
  // Pairs 0xC0..0xDE with the byte 0x20 above it; 0xD7 is skipped, so it and 0xF7 keep themselves,
  // as the tests expect for those signs.
  for (unsigned c = 0xC0; c <= 0xDE; ++c) {
    if (c != 0xD7) pair(c, c + 0x20);
  }
  pair(0x8A, 0x9A);  // S caron
  pair(0x8C, 0x9C);  // OE
  pair(0x8E, 0x9E);  // Z caron
  pair(0x9F, 0xFF);  // Y diaeresis
}

CaseTables BuildTables() {
  CaseTables t;
  // Identity first, so any byte that no later step maps keeps its value in both tables.
  for (unsigned b = 0; b < 256; ++b) {
    t.upper[b] = static_cast<unsigned char>(b);
    t.lower[b] = static_cast<unsigned char>(b);
  }
  // ASCII letters are set here regardless of locale; the code page loop below starts at 0x80, so
  // it never overrides them.
  for (unsigned b = 'a'; b <= 'z'; ++b) {
    t.upper[b] = static_cast<unsigned char>(b - 32);
    t.lower[b - 32] = static_cast<unsigned char>(b);
  }
  // towupper_l and towlower_l need a UTF-8 LC_CTYPE locale, and the names are tried in this order;
  // with neither, only a Windows-1252 code page gets more than the ASCII letters.
  locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (!loc) loc = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
  if (!loc) {
    if (AnsiCodePageName() == "WINDOWS-1252" || AnsiCodePageName() == "CP1252") FillWindows1252(t);
    return t;
  }
  for (unsigned b = 0x80; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    // A byte that does not convert to exactly one code point keeps its identity entries.
    const long cp = DecodeSingle(AnsiToUtf8(byte));
    if (cp < 0) continue;
    // Yields -1 when the mapping leaves the code point unchanged, or when the result does not come
    // back as one byte; a '?' back is taken as a failed conversion.
    auto mapBack = [&](wint_t mapped) -> int {
      if (static_cast<long>(mapped) == cp) return -1;
      const std::string back = Utf8ToAnsi(EncodeUtf8(static_cast<unsigned long>(mapped)));
      if (back.size() != 1 || back[0] == '?') return -1;
      return static_cast<unsigned char>(back[0]);
    };
    const int up = mapBack(towupper_l(static_cast<wint_t>(cp), loc));
    const int low = mapBack(towlower_l(static_cast<wint_t>(cp), loc));
    if (up >= 0) t.upper[b] = static_cast<unsigned char>(up);
    if (low >= 0) t.lower[b] = static_cast<unsigned char>(low);
  }
  // Only this path owns a locale; the early return above has none to free.
  freelocale(loc);
  return t;
}

const CaseTables& Tables() {
  // A function-local static is built on the first call, with initialization made thread-safe by
  // the language, and is then only read, so every caller shares the one table set.
  static const CaseTables tables = BuildTables();
  return tables;
}

}  // namespace

char UpperAnsiChar(char c) {
  return static_cast<char>(Tables().upper[static_cast<unsigned char>(c)]);
}

char LowerAnsiChar(char c) {
  return static_cast<char>(Tables().lower[static_cast<unsigned char>(c)]);
}

std::string UpperAnsi(std::string_view text) {
  const auto& t = Tables().upper;
  std::string out(text);
  for (char& c : out) c = static_cast<char>(t[static_cast<unsigned char>(c)]);
  return out;
}

std::string LowerAnsi(std::string_view text) {
  const auto& t = Tables().lower;
  std::string out(text);
  for (char& c : out) c = static_cast<char>(t[static_cast<unsigned char>(c)]);
  return out;
}

int CompareTextNoCase(std::string_view a, std::string_view b) {
  const auto& t = Tables().lower;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int x = t[static_cast<unsigned char>(a[i])];
    const int y = t[static_cast<unsigned char>(b[i])];
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

bool EqualTextNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto& t = Tables().lower;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (t[static_cast<unsigned char>(a[i])] != t[static_cast<unsigned char>(b[i])]) return false;
  }
  return true;
}

bool StartsWithTextNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualTextNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace tq
