// The check of every Link. The statements are the lookup's own: a table's columns come from
// the one-row probe the programs build (SqlDialect), a stored statement is described inside
// the lookup's sub-select with its one parameter, as the lookup runs it
// (DescribeStoredStatement); neither is run.
#include "shared/lookup/LinkCheck.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "shared/lookup/LookupCore.h"
#include "shared/platform/ComError.h"
#include "shared/platform/format/FormatEngine.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/SqlDialect.h"
#include "shared/settings/LinkTable.h"
#include "shared/settings/modEncryption.h"

namespace tq::runner {

namespace {

// The suffix that makes the lookup read the address fraction column.
constexpr const char* kAddressFractionSuffix = "KTR_QZ_MARLOW_FIELDBOOK";
constexpr const char* kAddressFractionColumn = "Addr_Fraction";

// The result columns of a table or statement, or why there are none.
struct Columns {
  std::vector<std::string> names;
  std::optional<std::string> failure;
};

// What a source said of each table or statement, found by its text. Every Link asks, so the
// lookup is kept to a hash of the text and a slot or two: an open-addressed table over the
// entries, which stay where they were added.
class ColumnsByText {
 public:
  const Columns* Find(std::string_view text) const {
    if (slots_.empty()) return nullptr;
    const std::uint64_t hash = Hash(text);
    for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      const std::uint32_t slot = slots_[at];
      if (slot == 0) return nullptr;
      const Entry& entry = entries_[slot - 1];
      if (entry.hash == hash && entry.text == text) return &entry.columns;
    }
  }

  const Columns& Add(std::string text, Columns columns) {
    const std::uint64_t hash = Hash(text);
    entries_.push_back(Entry{hash, std::move(text), std::move(columns)});
    if (entries_.size() * 2 > slots_.size()) {
      slots_.assign(std::max<std::size_t>(16, slots_.size() * 2), 0);
      for (std::size_t i = 0; i < entries_.size(); ++i) Place(i);
    } else {
      Place(entries_.size() - 1);
    }
    return entries_.back().columns;
  }

 private:
  struct Entry {
    std::uint64_t hash;
    std::string text;
    Columns columns;
  };

  // FNV-1a: the texts are mostly short names.
  static std::uint64_t Hash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return hash;
  }

  void Place(std::size_t index) {
    std::size_t at = entries_[index].hash & (slots_.size() - 1);
    while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = static_cast<std::uint32_t>(index + 1);
  }

  std::deque<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // an entry's index + 1; 0 is free
};

// One data source for the whole check: its connection (or why it did not open) and what it
// said of each table and statement.
struct Source {
  std::string connectString;  // plain, to keep out of every message
  Connection connection;
  std::optional<std::string> failure;
  bool reopened = false;  // opened once more after a call was cut for its time limit
  ColumnsByText tables;
  ColumnsByText statements;
};

std::string Describe(const std::exception& e) {
  if (const auto* com = dynamic_cast<const ComError*>(&e)) return com->Description();
  return e.what();
}

// The texts of a Link, trimmed, read once each and in the order they lie in the record: a
// check reads little else, and 2,000 Links of 1.5 KB are more than the processor keeps near.
struct LinkTexts {
  explicit LinkTexts(const FieldDefinition& link)
      : tableOrQuery(link.TableOrQuery.TrimmedView()),
        search(link.SearchColumn.TrimmedView()),
        source(link.SourceColumn.TrimmedView()),
        prefix(link.PrefixValue.TrimmedView()),
        suffix(link.SuffixValue.TrimmedView()),
        format(link.FieldFormat.TrimmedView()) {}

  std::string_view tableOrQuery, search, source, prefix, suffix, format;
};

class Checker {
 public:
  Checker(const SettingsStore& store, const AxApplications& applications) : store_(store) {
    try {
      for (const ax::App& app : applications().Items()) {
        const ax::AppFields fields = app.Fields();
        std::vector<std::string>& names = apps_[app.Id()];
        for (std::int32_t i = 1; i <= fields.Count(); ++i) names.push_back(fields.Item(i));
      }
    } catch (const std::exception& e) {
      apps_.clear();
      // 429 is the automation's word for an installation or a session that is not there.
      const auto* com = dynamic_cast<const ComError*>(&e);
      axFailure_ = com && com->Number() == err::kCannotCreateObject
                       ? std::string("no AX session of this user can be reached")
                       : "AX cannot be reached: " + Describe(e);
    }
  }

  void Check(std::int32_t index, LinkReport& report) {
    const FieldDefinition& link = store_.FieldDefinitions[static_cast<std::size_t>(index)];
    report.link = index;
    problems_ = &report.problems;
    const LinkTexts texts(link);
    const std::vector<std::string>* fields = FieldsOf(link.AppId);
    report.name.append(texts.source).append(" -> ");
    if (fields && HasField(*fields, link.TargetFieldId)) {
      report.name += (*fields)[static_cast<std::size_t>(link.TargetFieldId) - 1];
    } else {
      report.name += "(field " + std::to_string(link.TargetFieldId) + ")";
    }

    if (axFailure_) {
      Add(problem::kApplication, *axFailure_);
    } else if (!fields) {
      Add(problem::kApplication, "AX has no application " + std::to_string(link.AppId));
    } else {
      const auto noField = [&](const char* kind, std::int16_t id) {
        Add(kind,
            "application " + std::to_string(link.AppId) + " has no field " + std::to_string(id));
      };
      if (!HasField(*fields, link.KeyFieldId)) noField(problem::kKeyField, link.KeyFieldId);
      if (!HasField(*fields, link.TargetFieldId))
        noField(problem::kTargetField, link.TargetFieldId);
    }
    CheckFormat(texts.format);
    CheckSource(link, texts);
    problems_ = nullptr;
  }

 private:
  // The fields of an application AX lists, or null. Links come mostly grouped by
  // application: the last one found is asked first.
  const std::vector<std::string>* FieldsOf(std::int32_t appId) {
    if (lastApp_ != apps_.end() && lastApp_->first == appId) return &lastApp_->second;
    const auto app = apps_.find(appId);
    if (app == apps_.end()) return nullptr;
    lastApp_ = app;
    return &app->second;
  }

  static bool HasField(const std::vector<std::string>& fields, std::int16_t id) {
    return id >= 1 && static_cast<std::size_t>(id) <= fields.size();
  }

  void Add(const char* kind, std::string text) {
    problems_->push_back(LinkProblem{kind, std::move(text)});
  }

  void CheckFormat(std::string_view format) {
    if (format.empty()) return;
    try {
      ParseFormat(std::string(format));
    } catch (const std::exception& e) {
      Add(problem::kFormat,
          "the format " + std::string(format) + " cannot be used: " + Describe(e));
    }
  }

  void CheckSource(const FieldDefinition& link, const LinkTexts& texts) {
    if (link.ConnectionIndex < 0 || link.ConnectionIndex > store_.LastConnectionIndex ||
        static_cast<std::size_t>(link.ConnectionIndex) >= store_.Connections.size()) {
      Add(problem::kConnection, "there is no connection " + std::to_string(link.ConnectionIndex));
      return;
    }
    Source& source = SourceOf(link.ConnectionIndex);
    if (source.failure) {
      Add(problem::kDataSource,
          "the connection " +
              store_.Connections[static_cast<std::size_t>(link.ConnectionIndex)].Name.Trimmed() +
              " cannot be opened: " + *source.failure);
      return;
    }
    const std::string_view tableOrQuery = texts.tableOrQuery;
    const bool statement = IsStoredStatement(link.TableOrQuery.View());
    if (tableOrQuery.empty()) {
      Add(problem::kTable, "the Link names no table or statement");
      return;
    }
    const Columns& columns = statement ? StoredStatementColumns(source, tableOrQuery, texts.search)
                                       : TableColumns(source, tableOrQuery);
    if (columns.failure) {
      Add(statement ? problem::kStatement : problem::kTable,
          (statement ? std::string("the source refuses the statement: ")
                     : "the table " + std::string(tableOrQuery) + " cannot be read: ") +
              *columns.failure);
      return;
    }
    const auto column = [&](const char* role, std::string_view name) {
      for (const std::string& c : columns.names) {
        if (std::string_view(c) == name && !name.empty()) return;
      }
      CheckColumnOtherwise(link, source, statement, tableOrQuery, role, name);
    };
    column("search", texts.search);
    column("source", texts.source);
    if (!texts.prefix.empty() && link.PrefixType == 0) column("prefix", texts.prefix);
    if (!texts.suffix.empty() && link.SuffixType == 0) {
      column("suffix", texts.suffix);
    } else if (texts.suffix == kAddressFractionSuffix) {
      column("address fraction", kAddressFractionColumn);
    }
  }

  // A column the Link names that is not among the names the source gave (or no column at
  // all): a problem, unless the source finds it as the Link spells it.
  [[gnu::noinline]] void CheckColumnOtherwise(const FieldDefinition& link, Source& source,
                                              bool statement, std::string_view tableOrQuery,
                                              const char* role, std::string_view name) {
    if (name.empty()) {
      Add(problem::kColumn, std::string("the Link names no ") + role + " column");
      return;
    }
    // Spelt otherwise than the source gives it: whether the source finds it that way is its
    // own rule (PostgreSQL's quoted names keep their case, SQLite's do not), so the lookup's
    // own statement for that column is put to it.
    if (source.failure) return;  // the source was lost meanwhile: its Links say so
    if (!StatementColumns(source, BuildLookupQuery(link, std::string(name), {}, true,
                                                   source.connection.Dialect()))
             .failure) {
      return;
    }
    Add(problem::kColumn, std::string("the ") + role + " column " + std::string(name) +
                              " is not in " +
                              (statement ? std::string("the statement's result")
                                         : "the table " + std::string(tableOrQuery)));
  }

  // The source of a connection, opened on first use; connections with the same string share
  // one source.
  Source& SourceOf(std::int16_t index) {
    if (byIndex_.empty()) byIndex_.resize(static_cast<std::size_t>(store_.LastConnectionIndex) + 1);
    Source*& known = byIndex_[static_cast<std::size_t>(index)];
    if (!known) known = &Open(PlainConnectString(store_, index));
    return *known;
  }

  Source& Open(const std::string& connectString) {
    auto [it, added] = sources_.try_emplace(connectString);
    if (!added) return *it->second;
    it->second = std::make_unique<Source>();
    Source& source = *it->second;
    source.connectString = connectString;
    try {
      source.connection.Open(connectString, "", "", -1);
    } catch (const std::exception& e) {
      source.failure = MaskSecrets(Describe(e), connectString);
    }
    return source;
  }

  // What `describe` says of the source's columns. A call that outlasted its time limit has
  // cut the connection: the source is opened again, once, for the Links after this one; when
  // that fails, or a second call is cut, they are told the source was lost instead of each
  // blaming its own table for the dead connection.
  template <class F>
  static Columns Ask(Source& source, F&& describe) {
    Columns columns;
    try {
      columns.names = describe();
    } catch (const std::exception& e) {
      columns.failure = MaskSecrets(Describe(e), source.connectString);
    }
    if (source.connection.WasCut()) {
      source.connection.Close();
      if (source.reopened) {
        source.failure = "the source stopped answering in time twice";
      } else {
        source.reopened = true;
        try {
          source.connection.Open(source.connectString, "", "", -1);
        } catch (const std::exception& e) {
          source.failure = MaskSecrets(Describe(e), source.connectString);
        }
      }
    }
    return columns;
  }

  // The table's columns, from the lookup's own one-row probe in the source's dialect.
  static const Columns& TableColumns(Source& source, std::string_view table) {
    if (const Columns* known = source.tables.Find(table)) return *known;
    const std::string probe = RenderProbe(table, source.connection.Dialect()).text;
    return source.tables.Add(std::string(table),
                             Ask(source, [&] { return source.connection.Describe(probe); }));
  }

  // The lookup's own statement for a column, as built.
  static const Columns& StatementColumns(Source& source, std::string_view statement) {
    if (const Columns* known = source.statements.Find(statement)) return *known;
    std::string text(statement);
    Columns columns = Ask(source, [&] { return source.connection.Describe(text); });
    return source.statements.Add(std::move(text), std::move(columns));
  }

  // A stored statement, described as the lookup runs it (DescribeStoredStatement): wrapped,
  // with its parameter, on the Link's search column.
  static const Columns& StoredStatementColumns(Source& source, std::string_view statement,
                                               std::string_view search) {
    std::string key(statement);
    key.append(1, '\0').append(search);
    if (const Columns* known = source.statements.Find(key)) return *known;
    Columns columns = Ask(source, [&] {
      return DescribeStoredStatement(source.connection, statement, search, TextOrigin::kBuilt);
    });
    return source.statements.Add(std::move(key), std::move(columns));
  }

  const SettingsStore& store_;
  std::map<std::int32_t, std::vector<std::string>> apps_;
  std::map<std::int32_t, std::vector<std::string>>::const_iterator lastApp_ = apps_.end();
  std::optional<std::string> axFailure_;
  std::map<std::string, std::unique_ptr<Source>> sources_;
  std::vector<Source*> byIndex_;  // by connection index
  std::vector<LinkProblem>* problems_ = nullptr;
};

}  // namespace

std::vector<LinkReport> CheckLinks(const SettingsStore& store, const AxApplications& applications) {
  Checker checker(store, applications);
  std::vector<LinkReport> reports;
  reports.reserve(static_cast<std::size_t>(std::max<std::int32_t>(store.LastFieldIndex + 1, 0)));
  const std::int32_t last = std::min<std::int32_t>(
      store.LastFieldIndex, static_cast<std::int32_t>(store.FieldDefinitions.size()) - 1);
  for (std::int32_t i = 0; i <= last; ++i) {
    checker.Check(i, reports.emplace_back());
  }
  return reports;
}

bool AnyProblem(const std::vector<LinkReport>& reports) {
  for (const LinkReport& r : reports) {
    if (!r.problems.empty()) return true;
  }
  return false;
}

}  // namespace tq::runner
