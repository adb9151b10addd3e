// ANSI <-> UTF-8 conversion with iconv. Descriptors are opened once per thread.
#include "shared/platform/AnsiText.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace tq {

const std::string& AnsiCodePageName() {
  static const std::string name = [] {
    const char* env = std::getenv("TQ_ANSI_CODEPAGE");
    return std::string(env && *env ? env : "WINDOWS-1252");
  }();
  return name;
}

namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence that starts with byte b (1 for a stray byte).
std::size_t Utf8Length(unsigned char b) {
  if (b >= 0xF0 && b < 0xF8) return 4;
  if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
  if (b >= 0xC0) return 2;
  return 1;
}

}  // namespace

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string AnsiToUtf8(std::string_view ansi) {
  thread_local Converter conv("UTF-8", AnsiCodePageName().c_str());
  std::string out;
  out.reserve(ansi.size() * 2);
  std::array<char, 16> buf{};
  for (char c : ansi) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
      continue;
    }
    char in = c;
    char* inp = &in;
    std::size_t inLeft = 1;
    char* outp = buf.data();
    std::size_t outLeft = buf.size();
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
    if (iconv(conv.get(), &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1)) {
      AppendUtf8(out, b);  // undefined in the code page: keep the byte's own number
    } else {
      out.append(buf.data(), static_cast<std::size_t>(outp - buf.data()));
    }
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  thread_local Converter conv(AnsiCodePageName().c_str(), "UTF-8");
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += utf8[i++];
      continue;
    }
    std::size_t len = Utf8Length(b);
    if (i + len > utf8.size()) len = utf8.size() - i;
    std::string seq(utf8.substr(i, len));
    char* inp = seq.data();
    std::size_t inLeft = seq.size();
    char outc[8];
    char* outp = outc;
    std::size_t outLeft = sizeof outc;
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
    const bool ok =
        len > 1 &&
        iconv(conv.get(), &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) &&
        inLeft == 0 && outp - outc == 1;
    if (ok) {
      out += outc[0];
    } else {
      // C1 controls that AnsiToUtf8 produced for undefined bytes come back as those bytes.
      if (len == 2 && b == 0xC2) {
        const auto b2 = static_cast<unsigned char>(utf8[i + 1]);
        if (b2 >= 0x80 && b2 < 0xA0) {
          out += static_cast<char>(b2);
          i += len;
          continue;
        }
      }
      out += '?';
    }
    i += len;
  }
  return out;
}

std::string TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace tq
