// The check of every Link of a settings store at once, without looking anything up for a
// document: is the AX application and its fields there, does the connection exist and open,
// is the table there or does the source take the stored statement as the lookup runs it
// (inside its sub-select, with its one parameter), and are the columns the
// Link reads among what the table or statement gives. Nothing is run on a source but the
// description of prepared statements, so a check changes nothing. No window here: aihtool
// prints the result, the configuration window shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shared/platform/ax/Ax.h"
#include "shared/settings/modDataStorage.h"

namespace tq::runner {

// The kinds of problem, as the reports name them.
namespace problem {
inline constexpr const char* kApplication = "application";
inline constexpr const char* kKeyField = "key field";
inline constexpr const char* kTargetField = "target field";
inline constexpr const char* kConnection = "connection";
inline constexpr const char* kDataSource = "data source";
inline constexpr const char* kTable = "table";
inline constexpr const char* kStatement = "statement";
inline constexpr const char* kColumn = "column";
inline constexpr const char* kFormat = "format";
}  // namespace problem

struct LinkProblem {
  std::string kind;  // one of problem::
  std::string text;  // in words (ANSI); never a connection string or a password
};

struct LinkReport {
  std::int32_t link = 0;  // the Link's place in the table, from 0
  std::string name;       // source column + " -> " + the AX target field's name (ANSI)
  std::vector<LinkProblem> problems;
};

// The applications AX lists, read once per check through the caller's login. May throw
// ComError when AX cannot be reached; every Link then has an application problem.
using AxApplications = std::function<ax::AppList()>;

// Checks Links 0 to LastFieldIndex of `store`, one report per Link in their order. Each data
// source is opened once for the whole check (the connection pool may spare even that login),
// each table's columns are asked once per source, each stored statement described once per
// search column. A call cut for its time limit has the source opened once more for the Links
// after it; when that fails, or a second call is cut, they get a data source problem.
// Never throws ComError.
std::vector<LinkReport> CheckLinks(const SettingsStore& store, const AxApplications& applications);

// True when any report holds a problem.
bool AnyProblem(const std::vector<LinkReport>& reports);

}  // namespace tq::runner
