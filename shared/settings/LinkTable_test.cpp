// The table rules: the stored-statement test, table list items, and the growth and shrink
// of the Link and connection tables.
#include "shared/settings/LinkTable.h"

#include <gtest/gtest.h>

namespace tq {
namespace {

// The cases show that case is ignored and that "SELECT" need only open the text, so "SELECTIONS"
// and "sElEcT*" count. Any character before it, a blank or a line break, makes the text a table
// name, and texts shorter than the keyword ("SELEC", empty) never match.
TEST(LinkTable, IsStoredStatement) {
  struct Case {
    std::string_view text;
    bool statement;
  };
  const Case kCases[] = {
      {"SELECT NAME FROM CUSTOMERS", true},
      {"select name from customers", true},
      {"SELECT\r\nNAME FROM CUSTOMERS", true},
      {"Select\tx", true},
      {"SELECTIONS", true},  // the runner has always taken it as a statement
      {" SELECT NAME FROM T", false},
      {"CUSTOMERS", false},
      {"SELEC", false},
      {"", false},
      {"\nSELECT x", false},
      {"sElEcT*", true},
  };
  // Streaming c.text names the failing case in the test output.
  for (const auto& c : kCases) EXPECT_EQ(IsStoredStatement(c.text), c.statement) << c.text;
}

TEST(LinkTable, TableItemTextAndName) {
  // "ORDERS" has 6 characters, fewer than 35, so 34 blanks pad it to 40 before the separator and
  // the type.
  const std::string item = TableItemText("ORDERS", "TABLE");
  // The separator stands in its own literal because a hex escape swallows every hex digit that
  // follows it.
  EXPECT_EQ(item, std::string("ORDERS") + std::string(34, ' ') +
                      "\x0b"
                      "TABLE");
  EXPECT_EQ(TableNameOf(item), "ORDERS");
  // A name of exactly 35 characters is not shorter than 35, so it gets no padding.
  const std::string longName(35, 'N');
  EXPECT_EQ(TableItemText(longName, "VIEW"), longName +
                                                 "\x0b"
                                                 "VIEW");
  struct Case {
    std::string_view item, name;
  };
  // With the separator first, the whole trimmed text, separator included, is the name.
  const Case kCases[] = {{"  A B  \x0bTABLE", "A B"},
                         {"\x0bTABLE", "\x0bTABLE"},
                         {"plain ", "plain"},
                         {"", ""},
                         {"sales.orders\x0bVIEW", "sales.orders"}};
  for (const auto& c : kCases) EXPECT_EQ(TableNameOf(c.item), c.name) << c.item;
}

TEST(LinkTable, AddLinkGrowsFiveAhead) {
  SettingsStore store;
  // The first add allocates six records: index 0 in use plus five spares.
  ASSERT_EQ(AddLink(store), 0);  // no links: record 0, the table allocated with spares
  EXPECT_EQ(store.LastFieldIndex, 0);
  EXPECT_EQ(store.FieldDefinitions.size(), 6u);
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(AddLink(store), i);
  EXPECT_EQ(store.FieldDefinitions.size(), 6u);
  // Index 5 is the last of the six allocated records, so the table grows to 11, again five spares
  // ahead.
  ASSERT_EQ(AddLink(store), 5);  // the last allocated record: five more
  EXPECT_EQ(store.FieldDefinitions.size(), 11u);
  // Only the counter falls back; the table keeps its 11 records.
  GiveBackNewLink(store);
  EXPECT_EQ(store.LastFieldIndex, 4);
}

TEST(LinkTable, AddLinkRefusesWhenFull) {
  SettingsStore store;
  store.FieldDefinitions.resize(kMaxRecords);
  // One free record is left below the 16-bit limit, so the next add takes index 32767.
  store.LastFieldIndex = kMaxRecords - 2;
  ASSERT_EQ(AddLink(store), kMaxRecords - 1);
  const SettingsStore before = store;
  EXPECT_FALSE(AddLink(store).has_value());
  EXPECT_EQ(store.LastFieldIndex, kMaxRecords - 1);
  EXPECT_EQ(store.FieldDefinitions.size(), before.FieldDefinitions.size());
}

TEST(LinkTable, DeleteLinkShiftsAndShrinks) {
  SettingsStore store;
  store.FieldDefinitions.resize(21);
  for (int i = 0; i <= 20; ++i)
    store.FieldDefinitions[static_cast<std::size_t>(i)].SearchColumn = std::to_string(i);
  // Twelve Links are in use among 21 records, leaving 9 unused.
  store.LastFieldIndex = 11;
  // That leaves 10 unused records, not more than ten, so nothing shrinks.
  ASSERT_TRUE(DeleteLink(store, 0));  // leaves 10: all 21 records kept
  EXPECT_EQ(store.LastFieldIndex, 10);
  EXPECT_EQ(store.FieldDefinitions.size(), 21u);
  EXPECT_EQ(store.FieldDefinitions[0].SearchColumn.Trimmed(), "1");
  EXPECT_EQ(store.FieldDefinitions[10].SearchColumn.Trimmed(), "11");
  // Now 11 records are unused, more than ten, so the table keeps Links 0..9 plus two spares: 12
  // records.
  ASSERT_TRUE(DeleteLink(store, 10));  // the last one: leaves 9, shrinks to records 0..11
  EXPECT_EQ(store.LastFieldIndex, 9);
  EXPECT_EQ(store.FieldDefinitions.size(), 12u);
  EXPECT_EQ(store.FieldDefinitions[9].SearchColumn.Trimmed(), "10");
  EXPECT_FALSE(DeleteLink(store, 10));
  EXPECT_FALSE(DeleteLink(store, -1));
  EXPECT_EQ(store.LastFieldIndex, 9);
}

TEST(LinkTable, AddConnection) {
  SettingsStore store;
  ASSERT_EQ(AddConnection(store, "Customers", "scrambled"), 0);
  EXPECT_EQ(store.LastConnectionIndex, 0);
  EXPECT_EQ(store.Connections.size(), 6u);
  EXPECT_EQ(store.Connections[0].Name.Trimmed(), "Customers");
  EXPECT_EQ(store.Connections[0].ConnectString.Trimmed(), "scrambled");
  const std::string longName(80, 'x');
  ASSERT_EQ(AddConnection(store, longName, ""), 1);
  // The 80-character name is cut to its 64-character width.
  EXPECT_EQ(store.Connections[1].Name.Str(), std::string(64, 'x'));
}

}  // namespace
}  // namespace tq
