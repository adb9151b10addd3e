// Reading and writing the REGEDIT4 text of a hive file.
#include "shared/platform/registry/HiveFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "shared/platform/AnsiText.h"
#include "shared/platform/format/AnsiCase.h"

namespace tq::hive {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The next line without its LF or CR LF.
std::string_view NextLine(std::string_view text, std::size_t& pos) {
  const std::size_t end = text.find('\n', pos);
  std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
  pos = end == std::string_view::npos ? text.size() : end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole hex number of 1 to 2 x sizeof(out) digits.
template <class Int>
bool ParseHexNumber(std::string_view s, Int& out) {
  if (s.empty() || s.size() > 2 * sizeof(Int)) return false;
  out = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    out = static_cast<Int>((out << 4) | static_cast<Int>(d));
  }
  return true;
}

// UTF-16LE bytes as ANSI text. A surrogate without its partner becomes U+FFFD (and so "?");
// an odd last byte is dropped.
std::string Utf16ToAnsi(std::string_view bytes) {
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  std::string utf8;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t cp = unit(i);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
        unit(i + 2) < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(utf8, cp);
  }
  return Utf8ToAnsi(utf8);
}

// ANSI text as UTF-16LE bytes.
std::string AnsiToUtf16(std::string_view ansi) {
  const std::string utf8 = AnsiToUtf8(ansi);
  std::string out;
  auto put = [&](std::uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    i += n;
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

// Types whose bytes are text: a version 5 file holds them in UTF-16.
bool IsTextType(std::uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// A quoted string starting at s[i] == '"'; i ends after the closing quote.
bool ParseQuoted(std::string_view s, std::size_t& i, std::string& out) {
  ++i;
  while (i < s.size()) {
    const char c = s[i++];
    if (c == '"') return true;
    if (c == '\\' && i < s.size()) {
      const char next = s[i++];
      if (next != '\\' && next != '"') out += '\\';  // not an escape: keep both
      out += next;
    } else {
      out += c;
    }
  }
  return false;
}

// "61,00,62" with blanks anywhere and perhaps a comma at the end, as regedit leaves one
// before a line break; an empty list is no bytes.
bool ParseHexBytes(std::string_view s, std::string& out) {
  s = TrimRight(TrimLeft(s));
  if (s.empty()) return true;
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = s.find(',', pos);
    std::string_view item =
        TrimRight(TrimLeft(s.substr(pos, comma == std::string_view::npos ? comma : comma - pos)));
    if (item.empty() && comma == std::string_view::npos && pos > 0) return true;
    std::uint32_t byte = 0;
    if (item.size() > 2 || !ParseHexNumber(item, byte)) return false;
    out += static_cast<char>(byte);
    if (comma == std::string_view::npos) return true;
    pos = comma + 1;
  }
}

// "dword:"/"qword:" digits: the number's bytes, least significant first, as Windows stores it.
template <typename Int>
bool ParseNumberValue(std::string_view digits, std::uint32_t type, RegValue& value) {
  Int n = 0;
  if (!ParseHexNumber(TrimRight(digits), n)) return false;
  value.type = type;
  value.data.clear();
  for (std::size_t b = 0; b < sizeof(Int); ++b) {
    value.data += static_cast<char>((n >> (8 * b)) & 0xFF);
  }
  return true;
}

bool ParseData(std::string_view data, bool version5, RegValue& value) {
  if (!data.empty() && data.front() == '"') {
    std::size_t i = 0;
    std::string text;
    if (!ParseQuoted(data, i, text)) return false;
    value.type = kRegSz;
    value.data = std::move(text);
    value.data += '\0';
    return true;
  }
  if (data.starts_with("dword:")) {
    return ParseNumberValue<std::uint32_t>(data.substr(6), kRegDword, value);
  }
  if (data.starts_with("qword:")) {
    return ParseNumberValue<std::uint64_t>(data.substr(6), kRegQword, value);
  }
  if (data.starts_with("hex:")) {
    value.type = kRegBinary;
    value.data.clear();
    return ParseHexBytes(data.substr(4), value.data);
  }
  if (data.starts_with("hex(")) {
    const std::size_t close = data.find("):");
    if (close == std::string_view::npos) return false;
    std::uint32_t type = 0;
    if (!ParseHexNumber(data.substr(4, close - 4), type)) return false;
    value.type = type;
    value.data.clear();
    if (!ParseHexBytes(data.substr(close + 2), value.data)) return false;
    if (version5 && IsTextType(type)) value.data = Utf16ToAnsi(value.data);
    return true;
  }
  return false;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// A REG_SZ goes out as a quoted string only when its bytes come back exactly from one.
bool IsPlainString(const RegValue& v) {
  if (v.type != kRegSz || v.data.empty() || v.data.back() != '\0') return false;
  const std::string_view text(v.data.data(), v.data.size() - 1);
  return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

void AppendValue(std::string& out, const NamedValue& nv, bool version5) {
  static const char kDigits[] = "0123456789abcdef";
  if (nv.name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, nv.name);
  }
  out += '=';
  RegValue v = nv.value;
  if (IsPlainString(v)) {
    AppendQuoted(out, std::string_view(v.data.data(), v.data.size() - 1));
  } else if (v.type == kRegDword && v.data.size() == 4) {
    out += "dword:";
    for (int i = 3; i >= 0; --i) {
      const auto b = static_cast<unsigned char>(v.data[static_cast<std::size_t>(i)]);
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
  } else {
    if (version5 && IsTextType(v.type)) v.data = AnsiToUtf16(v.data);
    if (v.type == kRegBinary) {
      out += "hex:";
    } else {
      out += "hex(";
      std::string type;
      std::uint32_t t = v.type;
      do {
        type.insert(type.begin(), kDigits[t & 15]);
        t >>= 4;
      } while (t != 0);
      out += type;
      out += "):";
    }
    for (std::size_t i = 0; i < v.data.size(); ++i) {
      if (i > 0) out += ',';
      const auto b = static_cast<unsigned char>(v.data[i]);
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
  }
  out += "\r\n";
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) { return EqualTextNoCase(a, b); }

std::string NormalizeKeyPath(std::string_view path, bool& valid) {
  valid = path.find_first_of("\r\n") == std::string_view::npos;
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.find("\\\\") != std::string_view::npos) valid = false;
  return valid ? std::string(path) : std::string();
}

Key* HiveText::FindKey(std::string_view name) {
  for (Key& k : keys) {
    if (NamesEqual(k.name, name)) return &k;
  }
  return nullptr;
}

const Key* HiveText::FindKey(std::string_view name) const {
  return const_cast<HiveText*>(this)->FindKey(name);
}

bool HiveText::KeyOrDescendantExists(std::string_view name) const {
  for (const Key& k : keys) {
    if (k.name.size() < name.size()) continue;
    if (k.name.size() > name.size() && k.name[name.size()] != '\\') continue;
    if (NamesEqual(std::string_view(k.name).substr(0, name.size()), name)) return true;
  }
  return false;
}

Key& HiveText::CreateKeyPath(std::string_view rootName, std::string_view path) {
  std::string name(rootName);
  std::size_t pos = 0;
  while (true) {
    if (!path.empty()) {
      const std::size_t sep = path.find('\\', pos);
      name += '\\';
      name += path.substr(pos, sep == std::string_view::npos ? sep : sep - pos);
      pos = sep == std::string_view::npos ? path.size() : sep + 1;
    }
    if (Key* existing = FindKey(name)) {
      name = existing->name;  // go on under the spelling the key already has
    } else {
      keys.push_back(Key{name, {}});
    }
    if (pos >= path.size()) return *FindKey(name);
  }
}

bool HiveText::DeleteKeyTree(std::string_view name) {
  const auto below = [&](const Key& k) {
    if (k.name.size() < name.size()) return false;
    if (k.name.size() > name.size() && k.name[name.size()] != '\\') return false;
    return NamesEqual(std::string_view(k.name).substr(0, name.size()), name);
  };
  return std::erase_if(keys, below) > 0;
}

NamedValue* FindValue(Key& key, std::string_view name) {
  for (NamedValue& nv : key.values) {
    if (!nv.unparsed && NamesEqual(nv.name, name)) return &nv;
  }
  return nullptr;
}

const NamedValue* FindValue(const Key& key, std::string_view name) {
  return FindValue(const_cast<Key&>(key), name);
}

HiveText ParseHive(std::string_view fileBytes) {
  HiveText hive;
  std::string decoded;
  std::string_view text = fileBytes;
  if (text.starts_with("\xFF\xFE")) {
    hive.utf16 = true;
    decoded = Utf16ToAnsi(text.substr(2));
    text = decoded;
  }
  // The key whose section the lines belong to, and whether values may go into it (not after
  // a key line that fits no form).
  std::optional<std::size_t> section;
  bool inKey = false;
  // Keys by name and values by key and name, case folded, so that a file of many keys reads
  // in time proportional to its length.
  std::unordered_map<std::string, std::size_t> keyIndex;
  std::unordered_map<std::string, std::size_t> valueIndex;
  const auto valueSlot = [](std::size_t keyAt, std::string_view name) {
    std::string slot = std::to_string(keyAt);
    slot += '\0';
    slot += LowerAnsi(name);
    return slot;
  };
  bool headerSeen = false;
  auto keep = [&](std::string line) {
    NamedValue raw{{}, {}, std::move(line), true};
    if (section) {
      hive.keys[*section].values.push_back(std::move(raw));
    } else {
      hive.preamble.push_back(std::move(raw.line));
    }
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::string_view original = NextLine(text, pos);
    const std::string_view line = TrimLeft(original);
    if (TrimRight(line).empty()) continue;
    if (!headerSeen) {
      headerSeen = true;
      if (TrimRight(line) == "REGEDIT4") continue;
      if (TrimRight(line) == "Windows Registry Editor Version 5.00") {
        hive.version5 = true;
        continue;
      }
    }
    if (line.front() == '[') {
      const std::size_t close = line.rfind(']');
      if (close == std::string_view::npos || close < 2) {
        inKey = false;
        keep(std::string(original));
        continue;
      }
      const std::string_view name = line.substr(1, close - 1);
      const auto [at, added] = keyIndex.try_emplace(LowerAnsi(name), hive.keys.size());
      if (added) hive.keys.push_back(Key{std::string(name), {}});
      section = at->second;
      inKey = true;
      continue;
    }
    std::string lines(original);
    std::string name;
    std::size_t i = 0;
    bool named = line.front() == '@';
    if (named) {
      i = 1;
    } else if (line.front() == '"') {
      named = ParseQuoted(line, i, name);
    }
    while (named && i < line.size() && IsBlank(line[i])) ++i;
    if (!named || i >= line.size() || line[i] != '=') {
      keep(std::move(lines));
      continue;
    }
    std::string data(TrimLeft(line.substr(i + 1)));
    if (data.starts_with("hex")) {
      // A long hex list goes on over lines ending in a backslash, up to a blank line.
      while (!TrimRight(data).empty() && TrimRight(data).back() == '\\') {
        data.resize(TrimRight(data).size() - 1);
        std::size_t next = pos;
        if (next >= text.size()) break;
        const std::string_view more = NextLine(text, next);
        if (TrimRight(TrimLeft(more)).empty()) break;
        pos = next;
        lines += "\r\n";
        lines += more;
        data += TrimLeft(more);
      }
    }
    RegValue value;
    if (!inKey || !ParseData(data, hive.version5, value)) {
      keep(std::move(lines));
      continue;
    }
    Key& key = hive.keys[*section];
    const auto [at, added] = valueIndex.try_emplace(valueSlot(*section, name), key.values.size());
    if (!added) {
      NamedValue& existing = key.values[at->second];
      existing.value = std::move(value);
      existing.line = std::move(lines);
    } else {
      key.values.push_back(NamedValue{std::move(name), std::move(value), std::move(lines)});
    }
  }
  return hive;
}

namespace {

// Whether a line ParseHive reads as a value carries a hex list on into the next line: a named
// value whose data starts with "hex" and ends in a backslash.
bool StartsHexContinuation(std::string_view line) {
  if (TrimRight(line).back() != '\\') return false;  // most lines: nothing to parse
  std::size_t i = 0;
  bool named = line.front() == '@';
  std::string name;
  if (named) {
    i = 1;
  } else if (line.front() == '"') {
    named = ParseQuoted(line, i, name);
  }
  while (named && i < line.size() && IsBlank(line[i])) ++i;
  if (!named || i >= line.size() || line[i] != '=') return false;
  const std::string_view data = TrimRight(TrimLeft(line.substr(i + 1)));
  return data.starts_with("hex") && data.back() == '\\';
}

}  // namespace

namespace {

// Follows the lines of a hive text only as far as needed to tell whether a line is a hex list
// carried on from the line before, as ParseHive reads it. Each line is read at most once.
class ContinuationTracker {
 public:
  explicit ContinuationTracker(std::string_view text) : text_(text) {}
  // Whether the line starting at `at` goes on a hex list; the lines before it that were not
  // read yet are read now.
  bool Continues(std::size_t at) {
    while (pos_ < at) {
      const std::string_view line = TrimLeft(NextLine(text_, pos_));
      if (TrimRight(line).empty()) {
        continued_ = false;
      } else if (continued_) {
        continued_ = TrimRight(line).back() == '\\';
      } else if (line.front() != '[') {
        // The header line ends in no backslash, so it carries nothing on either.
        continued_ = StartsHexContinuation(line);
      }
    }
    return continued_;
  }
  // The line before `next` is known to go on no hex list; reading resumes at `next`.
  void ResumeAt(std::size_t next) {
    pos_ = next;
    continued_ = false;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool continued_ = false;
};

// Whether the line before the one starting at `at` ends in a backslash (blanks and its CR
// aside), the one way it can carry a hex list on into that line.
bool LineBeforeEndsInBackslash(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  std::size_t end = at - 1;  // the LF ending the line before
  if (end > 0 && text[end - 1] == '\r') --end;
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return end > 0 && text[end - 1] == '\\';
}

}  // namespace

HiveLookup::HiveLookup(std::string fileBytes) : text_(std::move(fileBytes)) {
  if (std::string_view(text_).starts_with("\xFF\xFE")) {
    text_ = Utf16ToAnsi(std::string_view(text_).substr(2));
  }
  asciiFolding_ = true;
  for (std::size_t c = 0; c < 256; ++c) {
    lower_[c] = static_cast<unsigned char>(LowerAnsiChar(static_cast<char>(c)));
    const std::size_t ascii = c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c < 0x80 && lower_[c] != ascii) asciiFolding_ = false;
    // A byte from 0x80 up that folds to one below would be hashed apart from it.
    if ((c < 0x80) != (lower_[c] < 0x80)) asciiFolding_ = false;
  }
  const std::string_view text = text_;
  {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::string_view line = TrimRight(TrimLeft(NextLine(text, pos)));
      if (line.empty()) continue;
      version5_ = line == "Windows Registry Editor Version 5.00";
      break;
    }
  }
  // Only lines that open a key matter here, and every one starts with a bracket after its
  // blanks: the text is searched for brackets, and the lines between are read only where one
  // may carry a hex list on into a bracket line. Every line that opens a key, well formed or
  // not, ends the section before it.
  sections_.reserve(text.size() / 96);  // a key and a value take some 100 bytes
  ContinuationTracker tracker(text);
  for (std::size_t bracket = text.find('['); bracket != std::string_view::npos;
       bracket = text.find('[', bracket + 1)) {
    std::size_t at = bracket;
    while (at > 0 && IsBlank(text[at - 1])) --at;
    if (at > 0 && text[at - 1] != '\n') continue;  // inside a line
    if (LineBeforeEndsInBackslash(text, at) && tracker.Continues(at)) continue;
    std::size_t lineEnd = text.find('\n', bracket);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    tracker.ResumeAt(lineEnd + 1);
    if (!sections_.empty() && sections_.back().end == std::string_view::npos)
      sections_.back().end = at;
    if (text[lineEnd - 1] == '\r') --lineEnd;  // never the bracket itself
    const std::size_t close = text.substr(bracket, lineEnd - bracket).rfind(']');
    if (close == std::string_view::npos || close < 2) continue;
    sections_.push_back(Section{bracket + 1, close - 1, at, std::string_view::npos});
  }
  if (!sections_.empty() && sections_.back().end == std::string_view::npos)
    sections_.back().end = text.size();
}

bool HiveLookup::Names(const Section& section, std::string_view name) const {
  if (section.nameSize != name.size()) return false;
  const std::string_view own = std::string_view(text_).substr(section.nameAt, section.nameSize);
  // Keys of one hive mostly share their first letters and differ in their last: compared
  // from the end, case aside as NamesEqual compares them.
  for (std::size_t i = own.size(); i-- > 0;) {
    if (lower_[static_cast<unsigned char>(own[i])] != lower_[static_cast<unsigned char>(name[i])])
      return false;
  }
  return true;
}

void HiveLookup::BuildIndex() const {
  // The sections by the top bits of their names' hashes, in file order within each bucket:
  // counted, then placed, without a look at what a slot holds on the way.
  std::vector<std::uint64_t> hashes(sections_.size());
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    hashes[i] = Hash(std::string_view(text_).substr(sections_[i].nameAt, sections_[i].nameSize));
  }
  bits_ = 4;
  while (bits_ < 24 && (std::size_t{1} << bits_) < sections_.size()) ++bits_;
  bucketStart_.assign((std::size_t{1} << bits_) + 1, 0);
  for (const std::uint64_t hash : hashes) ++bucketStart_[(hash >> (64 - bits_)) + 1];
  for (std::size_t b = 1; b < bucketStart_.size(); ++b) bucketStart_[b] += bucketStart_[b - 1];
  std::vector<std::size_t> fill(bucketStart_.begin(), bucketStart_.end() - 1);
  slots_.resize(sections_.size());
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    slots_[fill[hashes[i] >> (64 - bits_)]++] = Slot{hashes[i], i};
  }
}

std::uint64_t HiveLookup::Hash(std::string_view name) const {
  // Names that are equal with case aside hash alike. Where the code page folds ASCII letters
  // as ASCII does (every code page the programs meet), eight bytes at a time: bytes from 0x80
  // up count as zero, and every byte below with its 0x20 bit set, which makes A to Z a to z
  // (and a few signs their neighbours: names that differ only there share a hash and are told
  // apart by the comparison that follows every hash match). Two lanes, so that the
  // multiplications of one do not wait on the other's.
  constexpr std::uint64_t kPrime = 1099511628211ULL;
  std::uint64_t hash = 14695981039346656037ULL ^ name.size();
  if (!asciiFolding_) {
    for (const char c : name) hash = (hash ^ lower_[static_cast<unsigned char>(c)]) * kPrime;
    return hash;
  }
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const auto fold = [](std::uint64_t w) {
    const std::uint64_t high = (w & (0x80 * kOnes)) >> 7;
    return (w | (0x20 * kOnes)) & ~(high * 0xFF);
  };
  const auto word = [&name](std::size_t at) {
    std::uint64_t w = 0;
    std::memcpy(&w, name.data() + at, std::min<std::size_t>(8, name.size() - at));
    return w;
  };
  std::uint64_t other = 0x9E3779B97F4A7C15ULL;
  std::size_t at = 0;
  for (; at + 16 <= name.size(); at += 16) {
    hash = (hash ^ fold(word(at))) * kPrime;
    other = (other ^ fold(word(at + 8))) * kPrime;
  }
  if (at < name.size()) hash = (hash ^ fold(word(at))) * kPrime;
  if (at + 8 < name.size()) other = (other ^ fold(word(at + 8))) * kPrime;
  hash ^= (other << 31) | (other >> 33);
  // Every bit of the name reaches the low bits that choose the slot.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  hash ^= hash >> 33;
  return hash;
}

std::optional<Key> HiveLookup::FindKey(std::string_view name) const {
  if (sections_.empty()) return std::nullopt;
  // The key's own lines, every section of that name in file order, parsed as the whole file
  // would parse them.
  std::string lines = version5_ ? "Windows Registry Editor Version 5.00\r\n" : "REGEDIT4\r\n";
  bool found = false;
  const auto take = [&](const Section& section) {
    found = true;
    lines.append(text_, section.begin, section.end - section.begin);
    lines += "\r\n\r\n";
  };
  if (lookups_.fetch_add(1, std::memory_order_relaxed) < kLookupsBeforeIndex) {
    for (const Section& section : sections_) {
      if (Names(section, name)) take(section);
    }
  } else {
    std::call_once(indexed_, [this] { BuildIndex(); });
    const std::uint64_t hash = Hash(name);
    const std::size_t bucket = hash >> (64 - bits_);
    for (std::size_t at = bucketStart_[bucket]; at < bucketStart_[bucket + 1]; ++at) {
      if (slots_[at].hash == hash && Names(sections_[slots_[at].section], name))
        take(sections_[slots_[at].section]);
    }
  }
  if (!found) return std::nullopt;
  HiveText parsed = ParseHive(lines);
  Key* key = parsed.FindKey(name);
  if (!key) return std::nullopt;
  return std::move(*key);
}

bool HiveLookup::KeyOrDescendantExists(std::string_view name) const {
  for (const Section& section : sections_) {
    const std::string_view key = std::string_view(text_).substr(section.nameAt, section.nameSize);
    if (key.size() < name.size()) continue;
    if (key.size() > name.size() && key[name.size()] != '\\') continue;
    if (NamesEqual(key.substr(0, name.size()), name)) return true;
  }
  return false;
}

std::string WriteHive(const HiveText& hive) {
  std::string out = hive.version5 ? "Windows Registry Editor Version 5.00\r\n" : "REGEDIT4\r\n";
  // A line kept as it was read goes out as it came in. One that ends in a backslash would
  // carry a hex list on into the next line for a reader, where a blank line stopped it when
  // it was read; a blank line after it keeps it alone.
  const auto verbatim = [&out](const std::string& line) {
    out += line;
    out += "\r\n";
    const std::string_view tail = TrimRight(line);
    if (!tail.empty() && tail.back() == '\\') out += "\r\n";
  };
  for (const std::string& line : hive.preamble) verbatim(line);
  for (const Key& key : hive.keys) {
    out += "\r\n[";
    out += key.name;
    out += "]\r\n";
    // A kept line that looks like a broken key line ends the key's section for a reader, so
    // the key is named again before its next value.
    bool sectionOpen = true;
    for (const NamedValue& nv : key.values) {
      if (!nv.unparsed && !sectionOpen) {
        out += "[" + key.name + "]\r\n";
        sectionOpen = true;
      }
      if (nv.unparsed || !nv.line.empty()) {
        verbatim(nv.line);
        if (nv.unparsed && TrimLeft(nv.line).starts_with('[')) sectionOpen = false;
      } else {
        AppendValue(out, nv, hive.version5);
      }
    }
  }
  out += "\r\n";
  return hive.utf16 ? "\xFF\xFE" + AnsiToUtf16(out) : out;
}

}  // namespace tq::hive
