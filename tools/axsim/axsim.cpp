// axsim: administers the AX stand-in's installation under <machine dir>/ax/ (users,
// applications, documents, the running instance's session, injected faults) so that both
// programs can be run and tested without the imaging system. Exit status 0 on success, 2 with
// a one-line message on bad use, 1 when the installation cannot be read or written.
#include <charconv>
#include <cstdint>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/platform/MachineDir.h"
#include "shared/platform/ax/AxAdmin.h"
#include "shared/platform/ax/AxStore.h"

namespace {

using tq::ax::AdminError;

// Printed as is by --help, with the installation actually in use appended after it. The paths and
// variables named here are only text: nothing in this file reads them.
constexpr const char* kUsage = R"(Usage: axsim COMMAND [ARGUMENTS]
Administers the AX stand-in installation: this user's, ~/.local/share/trelawneyquill/ax
($XDG_DATA_HOME/trelawneyquill/ax), where it exists, else the workstation's,
/var/lib/trelawneyquill/ax ($TQ_MACHINE_LAYER/ax), which only root makes; with
TQ_MACHINE_DIR set, $TQ_MACHINE_DIR/ax alone.

  init [--generation 5|4|none]     (re)create the installation (default generation 5)
  user add NAME PASSWORD           add a user
  app add NAME [--id N] FIELD...   add an application; a FIELD ending in "!" is required;
                                   prints the Id
  doc add APP [--readonly] [--no-index] [FIELD=VALUE...]
                                   add a document with committed values; prints its id
  start | stop                     start or stop the running instance
  login USER | --none              log a user in (or out)
  open DOC | --none                make DOC the active document (or close it)
  fail DOC MEMBER NUMBER           the calls of MEMBER on DOC raise NUMBER until NUMBER 0
                                   clears it; MEMBER: setindexvalue, ViewDoCmd, FieldValue,
                                   Indexes, dbdocument
  show DOC                         print the document as JSON
  --help                           print this text
  --version                        print the version

Exit status: 0 success, 2 bad use, 1 the installation cannot be read or written.
)";

// Derives from AdminError so that main's AdminError handler gives bad arguments the same exit
// status 2 and one-line message as a refusal from the administration calls.
class UsageError : public AdminError {
 public:
  using AdminError::AdminError;
};

// Parses the whole text with from_chars and refuses empty text, out-of-range values and trailing
// characters. For example, "12x" stops before 'x', so ptr != end and it throws; "99999999999" as
// int32 sets result_out_of_range. A leading '-' is accepted, but a '+' or whitespace is not.
template <class Int>
Int ParseInt(std::string_view text, std::string_view what) {
  Int value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw UsageError("bad " + std::string(what) + " \"" + std::string(text) + "\"");
  }
  return value;
}

// Document ids start at 1. "0" and "-5" parse as integers but are refused with the same message as
// non-numeric text.
std::int64_t ParseDocument(std::string_view text) {
  const auto doc = ParseInt<std::int64_t>(text, "document id");
  if (doc < 1) throw UsageError("bad document id \"" + std::string(text) + "\"");
  return doc;
}

// The count includes the command word itself, so "show 1" is two arguments.
void ExpectCount(const std::vector<std::string>& args, std::size_t count, const char* usage) {
  if (args.size() != count) throw UsageError(std::string("usage: axsim ") + usage);
}

// ordered_json keeps keys in insertion order, so show prints id, app, appId, readOnly, hasIndex,
// fields in that order, and the byte-exact test output depends on it. An absent value or pending
// becomes JSON null, not an empty string.
nlohmann::ordered_json ToJson(const tq::ax::DocumentState& doc) {
  auto text = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json fields = nlohmann::ordered_json::array();
  for (const auto& f : doc.fields) {
    fields.push_back({{"number", f.number},
                      {"name", f.name},
                      {"value", text(f.value)},
                      {"pending", text(f.pending)}});
  }
  return {{"id", doc.id},
          {"app", doc.app},
          {"appId", doc.appId},
          {"readOnly", doc.readOnly},
          {"hasIndex", doc.hasIndex},
          {"fields", fields}};
}

// Each branch checks its argument shape and throws UsageError before making its tq::ax call.
// Output reaches stdout only after that call returns.
int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("no command (axsim --help lists them)");
  const std::string& command = args[0];

  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    // Finding the installation can throw; by then the usage text is already printed, so help still
    // succeeds with status 0.
    try {
      std::cout << "\nThe installation in use: " << tq::ax::detail::InstallationDir().string()
                << '\n';
    } catch (const std::exception&) {  // no home folder: the usage is still told
    }
  } else if (command == "--version") {
    std::cout << "axsim " << TQ_SUITE_VERSION << '\n';
  } else if (command == "init") {
    auto generation = tq::ax::Generation::kFive;
    // --generation is recognized only as exactly two further arguments. Any other extra argument,
    // including a lone --generation, is a usage error.
    if (args.size() == 3 && args[1] == "--generation") {
      if (args[2] == "5") {
        generation = tq::ax::Generation::kFive;
      } else if (args[2] == "4") {
        generation = tq::ax::Generation::kFour;
      } else if (args[2] == "none") {
        generation = tq::ax::Generation::kNone;
      } else {
        throw UsageError("bad generation \"" + args[2] + "\" (5, 4 or none)");
      }
    } else if (args.size() != 1) {
      throw UsageError("usage: axsim init [--generation 5|4|none]");
    }
    tq::ax::CreateInstallation(generation);
  } else if (command == "user") {
    if (args.size() != 4 || args[1] != "add")
      throw UsageError("usage: axsim user add NAME PASSWORD");
    tq::ax::AddUser(args[2], args[3]);
  } else if (command == "app") {
    if (args.size() < 3 || args[1] != "add") {
      throw UsageError("usage: axsim app add NAME [--id N] FIELD...");
    }
    std::optional<std::int32_t> id;
    std::vector<std::string> fields;
    // Options and fields start after NAME at index 3. --id consumes the next argument through ++i.
    // A second --id, or --id as the last argument, is refused. Fields keep their order and are
    // passed on unchanged, including any trailing "!".
    for (std::size_t i = 3; i < args.size(); ++i) {
      if (args[i] == "--id") {
        if (id || i + 1 == args.size())
          throw UsageError("usage: axsim app add NAME [--id N] FIELD...");
        id = ParseInt<std::int32_t>(args[++i], "application Id");
      } else if (args[i].starts_with("--")) {
        throw UsageError("unknown option " + args[i]);
      } else {
        fields.push_back(args[i]);
      }
    }
    std::cout << tq::ax::AddApp(args[2], id, fields) << '\n';
  } else if (command == "doc") {
    if (args.size() < 3 || args[1] != "add") {
      throw UsageError("usage: axsim doc add APP [--readonly] [--no-index] [FIELD=VALUE...]");
    }
    bool readOnly = false;
    bool withIndex = true;
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 3; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg == "--readonly") {
        readOnly = true;
      } else if (arg == "--no-index") {
        withIndex = false;
      } else if (const auto eq = arg.find('='); eq != std::string::npos && eq > 0) {
        values.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
      } else {
        throw UsageError("expected FIELD=VALUE, got \"" + arg + "\"");
      }
    }
    std::cout << tq::ax::AddDocument(args[2], readOnly, withIndex, values) << '\n';
  } else if (command == "start" || command == "stop") {
    // The ternary only picks a string literal that matches the command for the usage message.
    ExpectCount(args, 1, command == "start" ? "start" : "stop");
    tq::ax::SetRunning(command == "start");
  } else if (command == "login") {
    ExpectCount(args, 2, "login USER|--none");
    // The literal "--none" logs out (nullopt); any other word is passed on as a user name.
    tq::ax::SetUser(args[1] == "--none" ? std::nullopt : std::optional<std::string>(args[1]));
  } else if (command == "open") {
    ExpectCount(args, 2, "open DOC|--none");
    tq::ax::SetDocument(args[1] == "--none" ? std::nullopt
                                            : std::optional<std::int64_t>(ParseDocument(args[1])));
  } else if (command == "fail") {
    ExpectCount(args, 4, "fail DOC MEMBER NUMBER");
    // NUMBER must fit int32, so an out-of-range number is bad use (2) before SetFault is reached.
    tq::ax::SetFault(ParseDocument(args[1]), args[2], ParseInt<std::int32_t>(args[3], "number"));
  } else if (command == "show") {
    ExpectCount(args, 2, "show DOC");
    // dump(-1) prints one compact line. error_handler_t::replace substitutes invalid UTF-8 in
    // stored text instead of throwing, which would otherwise end in status 1.
    std::cout << ToJson(tq::ax::ShowDocument(ParseDocument(args[1])))
                     .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
  } else {
    throw UsageError("unknown command \"" + command + "\" (axsim --help lists them)");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Only argv[1] is checked, so --help and --version work without a home folder, but "help" and
  // "-h" still need one.
  const std::string first = argc > 1 ? argv[1] : "";
  if (first != "--help" && first != "--version" && !tq::RequireHomeFolder("axsim")) return 2;
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const AdminError& e) {
    std::cerr << "axsim: " << e.what() << '\n';
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "axsim: " << e.what() << '\n';
    return 1;
  }
}
