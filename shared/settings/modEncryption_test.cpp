/*
 * Checks ScrambleText against a helper that XORs the text with the key characters each position
 * should pair with, then covers the empty-key default, the registry-backed keys, and
 * PlainConnectString, which trims before unscrambling and rejects indexes outside the table.
 */
#include "shared/settings/modEncryption.h"

#include "shared/platform/ComError.h"
#include "shared/settings/SettingsTestSupport.h"
#include "shared/settings/basRegistry.h"

namespace tq {
namespace {

using testing_support::SettingsTest;

// The caller spells out the paired key characters in order, so each expected value shows the
// pairing directly; pairedKeyChars must be at least as long as text.
std::string Xor(std::string_view text, std::string_view pairedKeyChars) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(out[i] ^ pairedKeyChars[i]);
  return out;
}

TEST_F(SettingsTest, ScramblePairsTextWithTheKeyFromItsSecondCharacter) {
  struct Case {
    std::string text, key, expected;
  };
  // Cases cover empty texts, a key shorter than the text so pairing wraps ("abcd" with "xyz" pairs
  // y, z, x, y), a one-character key, bytes above 0x7F and a two-character key.
  const Case kCases[] = {
      {"", "abc", ""},
      {"", "", ""},
      {"abcd", "xyz", Xor("abcd", "yzxy")},  // 1 and L+1 pair with the key's second
      {"y", "xyz", std::string(1, '\0')},    // equal codes give NUL
      {"\xff\x80", "k", Xor("\xff\x80", "kk")},
      {"xx", "ab", Xor("xx", "ba")},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ScrambleText(c.text, c.key), c.expected) << c.text << "/" << c.key;
    // Scrambling twice with the same key must restore the text, since each byte is XORed with the
    // same key byte both times.
    EXPECT_EQ(ScrambleText(ScrambleText(c.text, c.key), c.key), c.text) << c.text;
  }
}

TEST_F(SettingsTest, EmptyKeyIsTheDefaultKey) {
  const std::string text = "DSN=x;UID=sa;PWD=secret;";
  // This holds only while the DefaultKey registry value is unset.
  EXPECT_EQ(ScrambleText(text, ""), ScrambleText(text, "pwoeiruthgkza"));
  std::string all;
  // Every byte value from 0 to 255 must survive the round trip, NUL and high codes included.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(ScrambleText(ScrambleText(all, ""), ""), all);
}

TEST_F(SettingsTest, KeysAreRegistrySettingsWithBuiltInDefaults) {
  EXPECT_EQ(ConnectStringKey(), "walnutharborquietlyx");
  EXPECT_EQ(UserNameKey(), "copperfennel");
  EXPECT_EQ(PasswordKey(), "quartzlantern");
  EXPECT_EQ(DefaultScramblerKey(), "pwoeiruthgkza");
  // Once saved, the registry value replaces the built-in key, and a new DefaultKey also changes
  // what an empty key means.
  SaveRegSetting("Scrambler", "ConnectStringKey", "otherkey", kRegistryApplication);
  SaveRegSetting("Scrambler", "DefaultKey", "zz", kRegistryApplication);
  EXPECT_EQ(ConnectStringKey(), "otherkey");
  EXPECT_EQ(ScrambleText("ab", ""), ScrambleText("ab", "zz"));
}

TEST_F(SettingsTest, PlainConnectStringTrimsThenUnscrambles) {
  SettingsStore store;
  store.Connections.resize(2);
  const std::string plain = "PROVIDER=MSDASQL;DSN=Customers;UID=sa;PWD=x;";
  store.Connections[0].ConnectString = ScrambleText(plain, "walnutharborquietlyx");
  EXPECT_EQ(PlainConnectString(store, 0), plain);
  // "A" scrambles with the key's second letter 'a' (0x61 ^ 0x41 = 0x20), a blank that the
  // trimming then takes away.
  const std::string leadingBlank = "A" + plain;
  store.Connections[1].ConnectString = ScrambleText(leadingBlank, "walnutharborquietlyx");
  ASSERT_EQ(store.Connections[1].ConnectString.View()[0], ' ');
  // After the blank is trimmed, the rest is unscrambled from position 1 again, so every pairing
  // shifts by one: only the length shows that one character was dropped.
  EXPECT_EQ(PlainConnectString(store, 1).size(), leadingBlank.size() - 1);
  EXPECT_NE(PlainConnectString(store, 1), leadingBlank);
  try {
    // Index 2 equals the table size, the first value past the end.
    PlainConnectString(store, 2);
    FAIL() << "no error for a connection outside the table";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), 9);
  }
  EXPECT_THROW(PlainConnectString(store, -1), ComError);
}

}  // namespace
}  // namespace tq
