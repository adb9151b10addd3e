// The random generator of the original runtime (Randomize and Rnd), so that the busy window's
// colour walk draws the same numbers from the same seed:
//   state(n+1) = (state(n) * 1140671485 + 12820163) mod 2^24,  Rnd = state / 2^24
// Randomize(seed) mixes the upper 32 bits of the seed's double into bits 8..23 of the state.
#pragma once

#include <cstdint>
#include <cstring>

namespace tq {

class VbRandom {
 public:
  void Randomize(double seed) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &seed, sizeof bits);
    const auto high = static_cast<std::uint32_t>(bits >> 32);
    const std::uint32_t mixed = ((high ^ (high >> 16)) & 0xFFFFu) << 8;
    state_ = (state_ & 0xFF0000FFu) | mixed;
  }
  // A number in [0, 1).
  float Rnd() {
    state_ = (state_ * 1140671485u + 12820163u) & 0xFFFFFFu;
    return static_cast<float>(state_) / 16777216.0f;
  }
  std::uint32_t State() const { return state_; }

 private:
  std::uint32_t state_ = 327680;  // the runtime's state before any Randomize
};

// Seconds since local midnight, as the runtime's Timer gives them.
double SecondsSinceMidnight();

}  // namespace tq
