// The driver manager's lists of data sources (user and system DSNs) and of installed drivers,
// as the connection dialog offers them.
#pragma once

#include <string>
#include <vector>

namespace tq {

struct DataSource {
  std::string name;         // ANSI
  std::string description;  // the driver's name, ANSI
};

// Every data source the driver manager knows, in its order. Names that are empty or blank
// are skipped. An environment that cannot be allocated gives an empty list. Never throws
// ComError.
std::vector<DataSource> ListDataSources();

// The name (ANSI) of every driver installed with the driver manager (SQLDrivers), in its
// order. An environment that cannot be allocated gives an empty list. Never throws.
std::vector<std::string> ListDrivers();

}  // namespace tq
