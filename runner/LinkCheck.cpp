// The check of every Link. The statements are the lookup's own: a table's columns come from
// the one-row probe the programs build (SqlDialect), a stored statement is described as the
// source's driver prepares it; neither is run.
#include "runner/LinkCheck.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "runner/LookupCore.h"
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

// One data source for the whole check: its connection (or why it did not open) and what it
// said of each table and statement.
struct Source {
  std::string connectString;  // plain, to keep out of every message
  Connection connection;
  std::optional<std::string> failure;
  std::map<std::string, Columns> tables;
  std::map<std::string, Columns> statements;
};

// A fixed-width field without the blanks at both ends, as FixedString::Trimmed gives it. A
// table name is a few characters in a 1024-byte field: the blank after it is found, and the
// rest compared with blanks, both a block at a time.
template <std::size_t N>
std::string TrimmedField(const FixedString<N>& field) {
  static const std::string kBlanks(N, ' ');
  const char* bytes = field.data();
  std::size_t first = 0;
  while (first < N && bytes[first] == ' ') ++first;
  std::size_t at = first;
  while (at < N) {
    const void* blank = std::memchr(bytes + at, ' ', N - at);
    if (!blank) return std::string(bytes + first, N - first);
    at = static_cast<std::size_t>(static_cast<const char*>(blank) - bytes);
    if (std::memcmp(bytes + at, kBlanks.data(), N - at) == 0) break;
    ++at;
  }
  return std::string(bytes + first, at - first);
}

std::string Describe(const std::exception& e) {
  if (const auto* com = dynamic_cast<const ComError*>(&e)) return com->Description();
  return e.what();
}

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
      axFailure_ = "AX cannot be reached: " + Describe(e);
    }
  }

  LinkReport Check(std::int32_t index) {
    const FieldDefinition& link = store_.FieldDefinitions[static_cast<std::size_t>(index)];
    LinkReport report;
    report.link = index;
    problems_ = &report.problems;
    const auto app = apps_.find(link.AppId);
    const std::vector<std::string>* fields = app == apps_.end() ? nullptr : &app->second;
    const std::string sourceColumn = link.SourceColumn.Trimmed();
    report.name = sourceColumn + " -> " + FieldName(fields, link.TargetFieldId);

    if (axFailure_) {
      Add(problem::kApplication, *axFailure_);
    } else if (!fields) {
      Add(problem::kApplication, "AX has no application " + std::to_string(link.AppId));
    } else {
      const std::string appName = "application " + std::to_string(link.AppId);
      if (!HasField(*fields, link.KeyFieldId)) {
        Add(problem::kKeyField, appName + " has no field " + std::to_string(link.KeyFieldId));
      }
      if (!HasField(*fields, link.TargetFieldId)) {
        Add(problem::kTargetField, appName + " has no field " + std::to_string(link.TargetFieldId));
      }
    }
    CheckFormat(link);
    CheckSource(link, sourceColumn);
    problems_ = nullptr;
    return report;
  }

 private:
  static bool HasField(const std::vector<std::string>& fields, std::int16_t id) {
    return id >= 1 && static_cast<std::size_t>(id) <= fields.size();
  }
  static std::string FieldName(const std::vector<std::string>* fields, std::int16_t id) {
    if (fields && HasField(*fields, id)) return (*fields)[static_cast<std::size_t>(id) - 1];
    return "(field " + std::to_string(id) + ")";
  }

  void Add(const char* kind, std::string text) {
    problems_->push_back(LinkProblem{kind, std::move(text)});
  }

  void CheckFormat(const FieldDefinition& link) {
    const std::string format = link.FieldFormat.Trimmed();
    if (format.empty()) return;
    try {
      ParseFormat(format);
    } catch (const std::exception& e) {
      Add(problem::kFormat, "the format " + format + " cannot be used: " + Describe(e));
    }
  }

  void CheckSource(const FieldDefinition& link, const std::string& sourceColumn) {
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
    const std::string& connectString = source.connectString;

    const std::string tableOrQuery = TrimmedField(link.TableOrQuery);
    const bool statement = IsStoredStatement(link.TableOrQuery.View());
    if (tableOrQuery.empty()) {
      Add(problem::kTable, "the Link names no table or statement");
      return;
    }
    const Columns& columns =
        statement ? StatementColumns(source, connectString, tableOrQuery, TextOrigin::kTyped)
                  : TableColumns(source, connectString, tableOrQuery);
    if (columns.failure) {
      Add(statement ? problem::kStatement : problem::kTable,
          (statement ? std::string("the source refuses the statement: ")
                     : "the table " + tableOrQuery + " cannot be read: ") +
              *columns.failure);
      return;
    }
    const auto column = [&](const char* role, const std::string& name) {
      if (name.empty()) {
        Add(problem::kColumn, std::string("the Link names no ") + role + " column");
        return;
      }
      for (const std::string& c : columns.names) {
        if (c == name) return;
      }
      // Spelt otherwise than the source gives it: whether the source finds it that way is
      // its own rule (PostgreSQL's quoted names keep their case, SQLite's do not), so the
      // lookup's own statement for that column is put to it.
      if (!StatementColumns(source, connectString,
                            BuildLookupQuery(link, name, {}, true, source.connection.Dialect()),
                            statement ? TextOrigin::kTyped : TextOrigin::kBuilt)
               .failure) {
        return;
      }
      Add(problem::kColumn,
          std::string("the ") + role + " column " + name + " is not in " +
              (statement ? std::string("the statement's result") : "the table " + tableOrQuery));
    };
    column("search", link.SearchColumn.Trimmed());
    column("source", sourceColumn);
    const std::string prefix = link.PrefixValue.Trimmed();
    if (!prefix.empty() && link.PrefixType == 0) column("prefix", prefix);
    const std::string suffix = link.SuffixValue.Trimmed();
    if (!suffix.empty() && link.SuffixType == 0) {
      column("suffix", suffix);
    } else if (suffix == kAddressFractionSuffix) {
      column("address fraction", kAddressFractionColumn);
    }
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

  static Columns Ask(Source& source, const std::string& connectString, const std::string& sql,
                     TextOrigin origin = TextOrigin::kBuilt) {
    Columns columns;
    try {
      columns.names = source.connection.Describe(sql, origin);
    } catch (const std::exception& e) {
      columns.failure = MaskSecrets(Describe(e), connectString);
    }
    return columns;
  }

  // The table's columns, from the lookup's own one-row probe in the source's dialect.
  static const Columns& TableColumns(Source& source, const std::string& connectString,
                                     const std::string& table) {
    auto it = source.tables.find(table);
    if (it != source.tables.end()) return it->second;
    Columns columns;
    try {
      columns = Ask(source, connectString, RenderProbe(table, source.connection.Dialect()).text);
    } catch (const std::exception& e) {
      columns.failure = MaskSecrets(Describe(e), connectString);
    }
    return source.tables.emplace(table, std::move(columns)).first->second;
  }

  // A stored statement (typed), or the lookup's own statement for a column (built).
  static const Columns& StatementColumns(Source& source, const std::string& connectString,
                                         const std::string& statement, TextOrigin origin) {
    auto it = source.statements.find(statement);
    if (it != source.statements.end()) return it->second;
    return source.statements.emplace(statement, Ask(source, connectString, statement, origin))
        .first->second;
  }

  const SettingsStore& store_;
  std::map<std::int32_t, std::vector<std::string>> apps_;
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
  for (std::int32_t i = 0; i <= last; ++i) reports.push_back(checker.Check(i));
  return reports;
}

bool AnyProblem(const std::vector<LinkReport>& reports) {
  for (const LinkReport& r : reports) {
    if (!r.problems.empty()) return true;
  }
  return false;
}

}  // namespace tq::runner
