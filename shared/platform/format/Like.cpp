// Whole-text pattern matching with a single star restart point, so patterns such as
// "*a*a*a*a*b" stay polynomial.
#include "shared/platform/format/Like.h"

#include "shared/platform/ComError.h"

namespace tq {

namespace {

[[noreturn]] void ThrowInvalidPattern() {
  throw ComError(err::kInvalidPattern, "Invalid pattern string");
}

}  // namespace

LikePattern::LikePattern(std::string_view pattern) {
  std::size_t i = 0;
  while (i < pattern.size()) {
    const auto c = static_cast<unsigned char>(pattern[i]);
    if (c == '?') {
      items_.push_back({Kind::AnyOne});
      ++i;
    } else if (c == '#') {
      items_.push_back({Kind::Digit});
      ++i;
    } else if (c == '*') {
      // Runs of stars are one star.
      if (items_.empty() || items_.back().kind != Kind::AnyRun) items_.push_back({Kind::AnyRun});
      ++i;
    } else if (c == '[') {
      const std::size_t close = pattern.find(']', i + 1);
      if (close == std::string_view::npos) ThrowInvalidPattern();
      std::string_view list = pattern.substr(i + 1, close - i - 1);
      i = close + 1;
      bool negate = false;
      if (!list.empty() && list.front() == '!') {
        negate = true;
        list.remove_prefix(1);
      }
      // "[]" stands for the empty text and consumes nothing.
      if (list.empty() && !negate) continue;
      std::bitset<256> set;
      for (std::size_t k = 0; k < list.size(); ++k) {
        const auto lo = static_cast<unsigned char>(list[k]);
        // A "-" first or last in the list stands for itself.
        if (k + 2 < list.size() && list[k + 1] == '-') {
          const auto hi = static_cast<unsigned char>(list[k + 2]);
          if (hi < lo) ThrowInvalidPattern();
          for (unsigned v = lo; v <= hi; ++v) set.set(v);
          k += 2;
        } else {
          set.set(lo);
        }
      }
      if (negate) set.flip();
      sets_.push_back(set);
      items_.push_back({Kind::Set, 0, sets_.size() - 1});
    } else {
      items_.push_back({Kind::Literal, c});
      ++i;
    }
  }
}

bool LikePattern::ItemMatches(const Item& item, unsigned char c) const {
  switch (item.kind) {
    case Kind::Literal:
      return item.literal == c;
    case Kind::AnyOne:
      return true;
    case Kind::Digit:
      return c >= '0' && c <= '9';
    case Kind::Set:
      return sets_[item.set].test(c);
    case Kind::AnyRun:
      return false;
  }
  return false;
}

bool LikePattern::Matches(std::string_view text) const {
  // Every item but the star consumes exactly one character, so on a mismatch it is enough to
  // let the last star seen swallow one more character and try again from there.
  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t starItem = items_.size();  // none yet
  std::size_t starText = 0;
  while (t < text.size()) {
    if (p < items_.size() && items_[p].kind == Kind::AnyRun) {
      starItem = p++;
      starText = t;
    } else if (p < items_.size() && ItemMatches(items_[p], static_cast<unsigned char>(text[t]))) {
      ++p;
      ++t;
    } else if (starItem != items_.size()) {
      p = starItem + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < items_.size() && items_[p].kind == Kind::AnyRun) ++p;
  return p == items_.size();
}

bool Like(std::string_view text, std::string_view pattern) {
  return LikePattern(pattern).Matches(text);
}

}  // namespace tq
