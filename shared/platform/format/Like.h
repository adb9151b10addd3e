// Pattern matching of whole texts: "?" any one character, "*" any run of characters (none
// included), "#" any one digit, "[list]" and "[!list]" one character in or not in a list that
// may hold ranges ("[A-Z]"); every other character stands for itself, case counting.
#pragma once

#include <bitset>
#include <string_view>
#include <vector>

namespace tq {

// A pattern read once, to match many texts.
class LikePattern {
 public:
  // Throws ComError(93, "Invalid pattern string") for an unclosed "[" or a descending range
  // such as "[z-a]".
  explicit LikePattern(std::string_view pattern);

  // True when the whole text agrees with the whole pattern. Linear in the text for patterns
  // without "*", and never worse than text length times pattern length.
  bool Matches(std::string_view text) const;

 private:
  enum class Kind : unsigned char { Literal, AnyOne, Digit, AnyRun, Set };
  struct Item {
    Kind kind;
    unsigned char literal = 0;
    std::size_t set = 0;  // index into sets_
  };
  bool ItemMatches(const Item& item, unsigned char c) const;

  std::vector<Item> items_;
  std::vector<std::bitset<256>> sets_;
};

// Like(text, pattern): LikePattern(pattern).Matches(text). Throws as LikePattern does.
bool Like(std::string_view text, std::string_view pattern);

}  // namespace tq
