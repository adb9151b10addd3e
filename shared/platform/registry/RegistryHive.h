// The registry stand-in: one REGEDIT4 text file per root under <machine dir>/registry/
// (HKEY_LOCAL_MACHINE.reg, HKEY_CURRENT_USER.reg), encoded in the ANSI code page.
// Keys and value names match without regard to case and keep the case they were created
// with. Writers hold an exclusive flock on the file and replace it atomically; readers hold a
// shared lock. A missing file is an empty root. Nothing here throws: a file that cannot be
// read reads as empty, a file that cannot be written makes writes fail (return false).
//
// With two layers (MachineDir.h), HKEY_LOCAL_MACHINE is read from the user layer's hive over
// the machine layer's, and a change goes to the machine layer's where this process may write
// it (then the user layer's own value or deletion of the same name goes, so the next read sees
// the change), otherwise to the user layer's. A deletion the process cannot make in the machine
// layer is recorded in the user layer in regedit's deletion forms, "[-HKEY_LOCAL_MACHINE\...]"
// for a key and "name"=- for a value, and reads of that user no longer see it; a later write
// of the value by that user undoes it. HKEY_CURRENT_USER lives in the user layer alone.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tq {

enum class RegRoot { LocalMachine, CurrentUser };

// The file that holds a root in the user layer (or the one folder of $TQ_MACHINE_DIR):
// <machine dir>/registry/HKEY_LOCAL_MACHINE.reg or HKEY_CURRENT_USER.reg.
std::string HivePath(RegRoot root);
// The machine layer's file of HKEY_LOCAL_MACHINE; nothing for HKEY_CURRENT_USER and where
// there is one folder for both layers.
std::optional<std::string> MachineLayerHivePath(RegRoot root);

// Value types, numbered as Windows numbers them.
enum RegType : std::uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
  kRegQword = 11,
};

// A value as Windows stores it: its type and its exact bytes (a REG_SZ includes its
// terminating NUL; a REG_DWORD is four little-endian bytes).
struct RegValue {
  std::uint32_t type = kRegNone;
  std::string data;
  bool operator==(const RegValue&) const = default;
};

// Key paths are below the root, parts separated by "\" ("Software\Quintavelle\...").
bool HiveKeyExists(RegRoot root, std::string_view path);
// Creates every missing key along the path. False when the hive cannot be written.
bool HiveCreateKey(RegRoot root, std::string_view path);
// Removes the key with every key and value below it, as RegDeleteTree does; a missing key is
// no failure. False when the hive cannot be written.
bool HiveDeleteKey(RegRoot root, std::string_view path);
// Removes one value; a missing one is no failure. False when the hive cannot be written.
bool HiveDeleteValue(RegRoot root, std::string_view path, std::string_view name);
// Nothing when the key or the value is missing.
std::optional<RegValue> HiveReadValue(RegRoot root, std::string_view path, std::string_view name);
// The value as the machine layer's hive alone holds it, whatever the user's layer says;
// nothing without a machine layer (one folder for both) or for another root.
std::optional<RegValue> HiveReadMachineValue(RegRoot root, std::string_view path,
                                             std::string_view name);
// Creates the key path when needed. False when the hive cannot be written. A write goes to
// the machine layer where the process may write it; only a write refused there for lack of
// rights goes to the user's layer: one that fails for any other reason (a full disk, an I/O
// error) is a failure, and nothing is written.
bool HiveWriteValue(RegRoot root, std::string_view path, std::string_view name,
                    const RegValue& value);

// Whether a hive file last modified and changed at these times, read at `readAt` (real
// time), can be told apart by its times from any later write in place: each time lies more
// than its file system's tick before the read. A time with no sub-second part is taken to come
// from a file system with one- or two-second ticks. Until then the hive is read again at each
// use.
bool HiveTimesSettled(const struct timespec& modified, const struct timespec& changed,
                      const struct timespec& readAt);

}  // namespace tq
