// Reading and writing the REGEDIT4 text of a hive file.
#include "shared/platform/registry/HiveFile.h"

#include <cstdint>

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

// A whole hex number of 1 to 8 digits.
bool ParseHexNumber(std::string_view s, std::uint32_t& out) {
  if (s.empty() || s.size() > 8) return false;
  out = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    out = (out << 4) | static_cast<std::uint32_t>(d);
  }
  return true;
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

// "61,00,62" with blanks anywhere; an empty list is no bytes.
bool ParseHexBytes(std::string_view s, std::string& out) {
  s = TrimRight(TrimLeft(s));
  if (s.empty()) return true;
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = s.find(',', pos);
    std::string_view item = TrimRight(TrimLeft(s.substr(pos, comma == std::string_view::npos ? comma : comma - pos)));
    std::uint32_t byte = 0;
    if (item.size() > 2 || !ParseHexNumber(item, byte)) return false;
    out += static_cast<char>(byte);
    if (comma == std::string_view::npos) return true;
    pos = comma + 1;
  }
}

bool ParseData(std::string_view data, RegValue& value) {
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
    std::uint32_t n = 0;
    if (!ParseHexNumber(TrimRight(data.substr(6)), n)) return false;
    value.type = kRegDword;
    value.data.clear();
    for (int b = 0; b < 4; ++b) value.data += static_cast<char>((n >> (8 * b)) & 0xFF);
    return true;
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
    return ParseHexBytes(data.substr(close + 2), value.data);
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

void AppendValue(std::string& out, const NamedValue& nv) {
  static const char kDigits[] = "0123456789abcdef";
  if (nv.name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, nv.name);
  }
  out += '=';
  const RegValue& v = nv.value;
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

const NamedValue* FindValue(const Key& key, std::string_view name) {
  for (const NamedValue& nv : key.values) {
    if (NamesEqual(nv.name, name)) return &nv;
  }
  return nullptr;
}

HiveText ParseHive(std::string_view text) {
  HiveText hive;
  Key* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::string_view line = TrimLeft(NextLine(text, pos));
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.rfind(']');
      current = nullptr;
      if (close == std::string_view::npos || close < 2) continue;
      const std::string_view name = line.substr(1, close - 1);
      current = hive.FindKey(name);
      if (!current) current = &hive.keys.emplace_back(Key{std::string(name), {}});
      continue;
    }
    if (line.front() != '"' && line.front() != '@') continue;
    std::string name;
    std::size_t i = 0;
    if (line.front() == '@') {
      i = 1;
    } else if (!ParseQuoted(line, i, name)) {
      continue;
    }
    if (i >= line.size() || line[i] != '=') continue;
    std::string data(line.substr(i + 1));
    if (data.starts_with("hex")) {
      // A long hex list goes on over lines ending in a backslash.
      while (!TrimRight(data).empty() && TrimRight(data).back() == '\\' && pos < text.size()) {
        data.resize(TrimRight(data).size() - 1);
        data += TrimLeft(NextLine(text, pos));
      }
    }
    RegValue value;
    if (!current || !ParseData(data, value)) continue;
    bool replaced = false;
    for (NamedValue& nv : current->values) {
      if (NamesEqual(nv.name, name)) {
        nv.value = value;
        replaced = true;
        break;
      }
    }
    if (!replaced) current->values.push_back(NamedValue{std::move(name), std::move(value)});
  }
  return hive;
}

std::string WriteHive(const HiveText& hive) {
  std::string out = "REGEDIT4\r\n";
  for (const Key& key : hive.keys) {
    out += "\r\n[";
    out += key.name;
    out += "]\r\n";
    for (const NamedValue& nv : key.values) AppendValue(out, nv);
  }
  out += "\r\n";
  return out;
}

}  // namespace tq::hive
