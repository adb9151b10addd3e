// The history of index values a lookup run replaced: for every field that held a value and
// was given another, one JSON line in history.jsonl of the user's state folder. Only appended
// to; the file admits its owner alone (0600 in a 0700 folder) and is never followed through a
// link. `aihtool history` reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

// One replaced value. Texts are UTF-8.
struct ReplacedValue {
  std::string time;         // local time with its offset, 2026-12-14T18:38:03+01:00
  std::string user;         // the login name of the user who ran the lookup
  std::string application;  // the document's AX application
  std::int64_t document = 0;
  std::int32_t field = 0;  // the field's number in the application
  std::string fieldName;
  std::string oldValue;
  std::string newValue;
  std::int32_t link = 0;  // the Link that wrote the new value: its place in the settings, from 0

  bool operator==(const ReplacedValue&) const = default;
};

inline constexpr const char* kHistoryFileName = "history.jsonl";

// history.jsonl in the user's state folder.
std::filesystem::path HistoryFilePath();

// The entry as one line of the file, "\n" included.
std::string HistoryLine(const ReplacedValue& entry);

// The time as the history writes it: local, with its offset.
std::string HistoryTime(std::int64_t secondsSinceEpoch);

// The login name of the user running, or the user's number when it has no name.
std::string LoginName();

// Appends the entries to `file` in one write, under the file's lock; the folder is made 0700
// when it is missing. Nothing is written through a link, into a file of another user, or into
// anything but a regular file. A write cut short (a full disk) is taken back, so the file
// never ends in half a line. 0, or the errno of the failure. Never throws.
int AppendHistory(const std::vector<ReplacedValue>& entries,
                  const std::filesystem::path& file = HistoryFilePath());

// The entries of the file's text. The numbers of lines (from 1) that are not entries go to
// `badLines`; empty lines are passed over.
std::vector<ReplacedValue> ParseHistory(std::string_view text,
                                        std::vector<std::size_t>* badLines = nullptr);

}  // namespace tq
