// Administration of the AX stand-in's installation, as `axsim` offers it: creating the
// installation, users, applications and documents, and driving the session of the running
// instance. Texts are UTF-8 (they come from the terminal). Every routine is one transaction:
// on failure nothing is written.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tq::ax {

// Bad use: unknown document, application or user, a duplicate name, a bad field list, a
// missing installation. The message is one line for the person at the terminal.
class AdminError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The AX generation the registry announces to the configuration program.
enum class Generation { kFive, kFour, kNone };

// The component folder that generation 5 names in HKLM Software\OTG "CMComponentDir"; it
// lies under the machine directory's drive C:, holding an aex32.exe of 3850240 bytes.
inline constexpr const char* kComponentDir =
    R"(C:\Program Files\XtenderSolutions\Content Management)";
inline constexpr std::uintmax_t kAex32Length = 3850240;

// (Re)creates the installation, empty and stopped, and writes the registry keys of the
// generation: 5: HKLM Software\XtenderSolutions\AX, HKLM Software\OTG "CMComponentDir" and
// the aex32.exe in that folder; 4: HKCU SOFTWARE\OTG\ApplicationXtender\Database only;
// none: no key. What an earlier init wrote for another generation is removed.
// Throws AdminError when the machine directory or the registry cannot be written.
void CreateInstallation(Generation generation);

void AddUser(const std::string& name, const std::string& password);

// fields: names in order; a name ending in "!" is required (the "!" is not part of it).
// Returns the Id: id when given (1..32767, unused), else one above the highest in use.
std::int32_t AddApp(const std::string& name, std::optional<std::int32_t> id,
                    const std::vector<std::string>& fields);

// values: (field name or number, value); an empty value leaves the field empty. Values are
// committed; a document given values counts as committed, one without as never committed.
// A document without index record takes no values. Returns the document id.
std::int64_t AddDocument(const std::string& app, bool readOnly, bool withIndex,
                         const std::vector<std::pair<std::string, std::string>>& values);

void SetRunning(bool running);  // stopping also logs out and closes the document
void SetUser(const std::optional<std::string>& user);      // needs a running instance
void SetDocument(const std::optional<std::int64_t>& doc);  // needs a logged-in user

// The next calls of member on doc raise number, until number 0 clears the fault. member is
// one of setindexvalue, ViewDoCmd, FieldValue, Indexes, dbdocument (case does not matter).
void SetFault(std::int64_t doc, const std::string& member, std::int32_t number);

struct FieldState {
  std::int32_t number = 0;
  std::string name;
  bool required = false;
  std::optional<std::string> value;    // committed
  std::optional<std::string> pending;  // written since
};

struct DocumentState {
  std::int64_t id = 0;
  std::string app;
  std::int32_t appId = 0;
  bool readOnly = false;
  bool hasIndex = false;
  bool committed = false;
  std::vector<FieldState> fields;
};

DocumentState ShowDocument(std::int64_t doc);

}  // namespace tq::ax
