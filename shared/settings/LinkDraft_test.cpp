// The link editor's draft without a window: each row is a sequence of editor actions on a small
// table of three Links and what Update then stores (or which fields it refuses for).
#include "shared/settings/LinkDraft.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <sstream>

#include "shared/settings/LinkTable.h"

namespace tq {
namespace {

FieldDefinition MakeLink(std::int16_t app, std::int16_t key, std::int16_t target,
                         std::int16_t connection, const char* tableOrQuery, const char* search,
                         const char* source) {
  FieldDefinition link;
  link.AppId = app;
  link.KeyFieldId = key;
  link.TargetFieldId = target;
  link.ConnectionIndex = connection;
  link.TableOrQuery = tableOrQuery;
  link.SearchColumn = search;
  link.SourceColumn = source;
  return link;
}

// Link 0: a table Link with a prefix column and a fixed suffix. Link 1: a statement Link with a
// fixed prefix and a suffix column. Link 2: options outside their ranges, texts with blanks.
SettingsStore ThreeLinks() {
  SettingsStore store;
  store.Connections.resize(3);
  store.LastConnectionIndex = 1;
  FieldDefinition a = MakeLink(12, 1, 2, 0, "CUSTOMERS", "CUST_NO", "NAME");
  a.PrefixType = 0;
  a.PrefixValue = "TITLE";
  a.SuffixType = 1;
  a.SuffixValue = "/X";
  a.FieldFormat = ">";
  FieldDefinition b =
      MakeLink(12, 1, 3, 0, "SELECT NOTES, CUST_NO FROM CUSTOMERS", "CUST_NO", "NOTES");
  b.PrefixType = 1;
  b.PrefixValue = "Dr";
  b.SuffixType = 0;
  b.SuffixValue = "CITY";
  FieldDefinition c = MakeLink(3, 2, 3, 1, "  ORDERS", " CUST_NO ", "TOTAL");
  c.PrefixType = 7;
  c.PrefixValue = "  odd ";
  c.DataFormat = 9;
  c.DataFormatText = "  words  ";
  store.FieldDefinitions = {a, b, c, FieldDefinition{}, FieldDefinition{}};
  store.LastFieldIndex = 2;
  return store;
}

// Runs the actions of `script` ("edit 0; app 3; update"), as the editor would, on `store`.
struct Outcome {
  std::optional<std::int16_t> stored;  // the index the last Update stored
  std::vector<LinkField> refusedFor;   // what the last refused Update lacked
};

Outcome RunScript(SettingsStore& store, const std::string& script) {
  std::optional<LinkDraft> draft;
  Outcome outcome;
  std::stringstream actions(script);
  for (std::string action; std::getline(actions, action, ';');) {
    std::stringstream words(action);
    std::string verb;
    words >> verb;
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    const auto number = [&rest] { return static_cast<std::int16_t>(std::stoi(rest)); };
    if (verb == "edit") {
      draft = LinkDraft::Edit(number(), store.FieldDefinitions[static_cast<std::size_t>(number())]);
    } else if (verb == "new") {
      draft = LinkDraft::New();
    } else if (verb == "delete") {
      draft.reset();
      DeleteLink(store, number());
    } else if (verb == "cancel") {
      draft.reset();
    } else if (verb == "update") {
      outcome = {};
      outcome.stored = StoreDraft(store, *draft);
      if (outcome.stored)
        draft.reset();
      else
        outcome.refusedFor = draft->Missing();
    } else if (verb == "app") {
      draft->ChooseApp(number());
    } else if (verb == "key") {
      draft->ChooseKeyField(number());
    } else if (verb == "target") {
      draft->ChooseTargetField(number());
    } else if (verb == "conn") {
      draft->ChooseConnection(number());
    } else if (verb == "mode") {
      draft->UseStatement(rest == "statement");
    } else if (verb == "table") {
      draft->ChooseTable(rest);
    } else if (verb == "type") {
      draft->TypeStatement(rest);
    } else if (verb == "list") {
      draft->ListStatementColumns();
    } else if (verb == "search") {
      draft->ChooseSearchColumn(rest);
    } else if (verb == "source") {
      draft->ChooseSourceColumn(rest);
    } else if (verb == "prefixtype") {
      draft->ChoosePrefixType(number());
    } else if (verb == "prefixcol") {
      draft->ChoosePrefixColumn(rest);
    } else if (verb == "prefixtext") {
      draft->TypePrefixText(rest);
    } else if (verb == "suffixtype") {
      draft->ChooseSuffixType(number());
    } else if (verb == "suffixcol") {
      draft->ChooseSuffixColumn(rest);
    } else if (verb == "format") {
      draft->SetFieldFormat(rest);
    } else if (verb == "dataformat") {
      draft->ChooseDataFormat(number());
    } else {
      ADD_FAILURE() << "unknown action " << action;
    }
  }
  return outcome;
}

// The record's fields as "name=value" (texts trimmed), for the rows' expectations.
std::map<std::string, std::string> Fields(const FieldDefinition& l) {
  return {{"app", std::to_string(l.AppId)},
          {"key", std::to_string(l.KeyFieldId)},
          {"target", std::to_string(l.TargetFieldId)},
          {"conn", std::to_string(l.ConnectionIndex)},
          {"table", l.TableOrQuery.Trimmed()},
          {"search", l.SearchColumn.Trimmed()},
          {"source", l.SourceColumn.Trimmed()},
          {"prefixtype", std::to_string(l.PrefixType)},
          {"prefix", l.PrefixValue.Trimmed()},
          {"suffixtype", std::to_string(l.SuffixType)},
          {"suffix", l.SuffixValue.Trimmed()},
          {"format", l.FieldFormat.Trimmed()},
          {"dataformat", std::to_string(l.DataFormat)}};
}

std::string MissingText(const std::vector<LinkField>& missing) {
  static const char* const kNames[] = {"app",    "key",    "conn",   "table",
                                       "search", "source", "prefix", "suffix",
                                       "format", "target", "data",   "datatext"};
  std::string text;
  for (LinkField f : missing) text += std::string(text.empty() ? "" : ",") + kNames[int(f)];
  return text;
}

struct Case {
  const char* name;
  const char* script;
  // Refused: the fields named ("key,conn"); the table must be as it was. Stored: -1, and:
  const char* refusedFor;
  int storedAt;  // the index stored
  // Either "same" (the record is byte for byte the Link `sameAs` of the table before) or the
  // fields that differ from it, "name=value" separated by blanks (a new Link: from a blank one).
  int sameAs;
  const char* changed;
};

const Case kCases[] = {
    // An untouched Link is stored as it was read, out-of-range options and blanks included.
    {"edit then update changes no byte", "edit 2; update", "", 2, 2, ""},
    {"choosing the chosen table clears nothing", "edit 0; table CUSTOMERS; conn 0; app 12; update",
     "", 0, 0, ""},
    {"a statement listed again as it was keeps its columns", "edit 1; list; update", "", 1, 1, ""},
    // New after Delete starts blank: nothing of the deleted Link comes back.
    {"new after delete inherits nothing", "delete 2; new; app 12; target 2; update",
     "key,conn,table,search,source", -1, 0, ""},
    {"a complete new Link after delete",
     "delete 2; new; app 3; key 2; target 3; conn 1; table ORDERS; search CUST_NO; source TOTAL; "
     "update",
     "", 2, -1, "app=3 key=2 target=3 conn=1 table=ORDERS search=CUST_NO source=TOTAL"},
    {"new, then update at once", "new; update", "app,key,conn,table,search,source,target", -1, 0,
     ""},
    // A changed parent clears its dependants.
    {"another application clears key and target", "edit 0; app 3; update", "key,target", -1, 0, ""},
    {"another application, fields chosen again", "edit 0; app 3; key 1; target 3; update", "", 0, 0,
     "app=3 key=1 target=3"},
    {"another connection clears table and columns", "edit 0; conn 1; update", "table,search,source",
     -1, 0, ""},
    {"another connection: the prefix column goes, the fixed suffix stays",
     "edit 0; conn 1; table ORDERS; search CUST_NO; source TOTAL; update", "", 0, 0,
     "conn=1 table=ORDERS search=CUST_NO source=TOTAL prefix="},
    {"another table clears the columns", "edit 0; table ORDERS; update", "search,source", -1, 0,
     ""},
    {"a statement Link switched to a table keeps no statement column", "edit 1; mode table; update",
     "table,search,source", -1, 0, ""},
    {"a table Link switched to a statement", "edit 0; mode statement; type SELECT X FROM T; update",
     "search,source", -1, 0, ""},
    {"another statement listed clears the columns",
     "edit 1; type SELECT CITY, CUST_NO FROM CUSTOMERS; list; update", "search,source", -1, 0, ""},
    {"a statement typed but not listed keeps the columns shown",
     "edit 1; type SELECT NOTES, CUST_NO FROM CUSTOMERS WHERE 1=1; update", "", 1, 1,
     "table=SELECT NOTES, CUST_NO FROM CUSTOMERS WHERE 1=1"},
    {"a statement emptied is missing", "edit 1; type ; update", "table", -1, 0, ""},
    {"the suffix column goes with the statement, the fixed prefix stays",
     "edit 1; type SELECT NAME, CUST_NO FROM CUSTOMERS; list; search CUST_NO; source NAME; update",
     "", 1, 1, "table=SELECT NAME, CUST_NO FROM CUSTOMERS source=NAME suffix="},
    // A table whose name begins with SELECT is chosen in its bracketed form and stays a table.
    {"a table named SELECTIONS", "edit 0; table [SELECTIONS]; search ID; source NAME; update", "",
     0, 0, "table=[SELECTIONS] search=ID source=NAME prefix="},
    // Options and texts.
    {"prefix switched to a fixed text takes the box's text",
     "edit 0; prefixtype 1; prefixtext Mr; update", "", 0, 0, "prefixtype=1 prefix=Mr"},
    {"prefix switched to a column with none chosen", "edit 1; prefixtype 0; update", "", 1, 1,
     "prefixtype=0 prefix="},
    {"an out-of-range data option chosen in range", "edit 2; dataformat 1; update", "", 2, 2,
     "dataformat=1"},
    {"the format cleared", "edit 0; format ; update", "", 0, 0, "format="},
    {"cancel stores nothing", "edit 0; app 3; cancel", "", -1, 0, ""},
};

class LinkDraftCase : public testing::TestWithParam<Case> {};

TEST_P(LinkDraftCase, StoresWhatTheEditorShows) {
  const Case& c = GetParam();
  SettingsStore store = ThreeLinks();
  // Delete moves Links; the expectations name Links of the table before the script ran.
  const SettingsStore before = store;
  const Outcome outcome = RunScript(store, c.script);
  EXPECT_EQ(MissingText(outcome.refusedFor), c.refusedFor);
  if (c.storedAt < 0) {
    EXPECT_FALSE(outcome.stored);
    const std::string script = c.script;
    if (script.find("delete") == std::string::npos) {
      EXPECT_EQ(store.LastFieldIndex, before.LastFieldIndex);
      EXPECT_TRUE(store.FieldDefinitions == before.FieldDefinitions);
    }
    return;
  }
  ASSERT_TRUE(outcome.stored);
  EXPECT_EQ(*outcome.stored, c.storedAt);
  const FieldDefinition& stored = store.FieldDefinitions[static_cast<std::size_t>(c.storedAt)];
  const FieldDefinition base = c.sameAs < 0
                                   ? FieldDefinition{}
                                   : before.FieldDefinitions[static_cast<std::size_t>(c.sameAs)];
  if (std::string(c.changed).empty()) {
    EXPECT_TRUE(stored == base) << "the Link changed";
    return;
  }
  std::map<std::string, std::string> expected = Fields(base);
  // Values hold blanks ("table=SELECT X FROM T"): a change runs to the next "name=".
  std::string text = c.changed;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t eq = text.find('=', at);
    std::size_t next = text.size();
    for (const auto& [name, value] : expected) {
      const std::size_t found = text.find(" " + name + "=", eq);
      if (found != std::string::npos && found < next) next = found;
    }
    expected[text.substr(at, eq - at)] = text.substr(eq + 1, next - eq - 1);
    at = next == text.size() ? next : next + 1;
  }
  EXPECT_EQ(Fields(stored), expected);
}

INSTANTIATE_TEST_SUITE_P(Editor, LinkDraftCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                           std::string name;
                           for (const char* p = param.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// The loaded bytes survive an untouched Update, padding and all, even where the editor would
// show the value trimmed.
TEST(LinkDraft, UntouchedFieldsKeepTheirBytes) {
  const SettingsStore store = ThreeLinks();
  LinkDraft draft = LinkDraft::Edit(2, store.FieldDefinitions[2]);
  draft.ChooseTargetField(2);
  FieldDefinition expected = store.FieldDefinitions[2];
  expected.TargetFieldId = 2;
  EXPECT_TRUE(draft.Link() == expected);
  EXPECT_EQ(draft.Link().TableOrQuery.View().substr(0, 8), "  ORDERS");
}

}  // namespace
}  // namespace tq
