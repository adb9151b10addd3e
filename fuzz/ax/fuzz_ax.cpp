// Random sequences of calls on the AX stand-in's objects, with arbitrary texts and numbers,
// against one installation in a temporary machine directory. Only ComError and AdminError may
// come out of a call, and a value written and committed reads back byte for byte.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "shared/platform/AnsiText.h"
#include "shared/platform/ax/Ax.h"
#include "shared/platform/ax/AxAdmin.h"

namespace {

// The reader never fails. Past the end, Byte returns 0, Text holds at most 11 characters and stops
// when input runs out, and Number reads four bytes high first, so 01 02 03 04 gives 0x01020304.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::string Text() {
    std::string text;
    for (std::size_t n = Byte() % 12; n > 0 && size > 0; --n)
      text.push_back(static_cast<char>(Byte()));
    return text;
  }
  std::int32_t Number() {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = (n << 8) | Byte();
    return static_cast<std::int32_t>(n);
  }
};

std::int64_t gDoc = 0;
// The array has static storage because mkdtemp rewrites it and the atexit handler removes the same
// path at process exit.
char gDir[] = "/tmp/fuzz_ax.XXXXXX";

void Install() {
  setenv("TQ_MACHINE_DIR", mkdtemp(gDir), 1);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(gDir, ec);
  });
  using namespace tq::ax;
  // There is one installation per process: a user, a three-field application and a single document
  // whose id is kept in gDoc.
  CreateInstallation(Generation::kNone);
  AddUser("clerk", "secret");
  AddApp("Invoices", std::nullopt, {"CustNo!", "Name", "City"});
  gDoc = AddDocument("Invoices", false, true, {{"CustNo", "4711"}});
  SetRunning(true);
  SetUser("clerk");
}

void Check(bool condition) {
  // A trap stops the process the same way in every build, so the fuzzer records a crash.
  if (!condition) __builtin_trap();
}

void Step(Reader& in, tq::ax::Application& app) {
  using namespace tq::ax;
  switch (in.Byte() % 7) {
    case 0: {
      const std::int32_t position = in.Byte() % 5;
      const std::string value = in.Text();
      Document doc = app.activedocument();
      try {
        doc.setindexvalue(position, value);
      } catch (const tq::ComError& e) {
        // Any other error number, such as one injected by SetFault, ends the step without checks.
        if (e.Number() != tq::err::kInvalidArgument) return;
      }
      const auto shown = ShowDocument(gDoc).fields[static_cast<std::size_t>(position - 1)].pending;
      // An empty value must leave nothing pending; any other value must be pending in its UTF-8
      // form.
      Check(value.empty() ? !shown : shown == tq::AnsiToUtf8(value));
      doc.ViewDoCmd(5, 6);
      const tq::Value read =
          doc.dbdocument().Indexes().Item(1).FieldValue(static_cast<std::int16_t>(position));
      // After ViewDoCmd(5, 6), the value must read back through dbdocument exactly as written, or
      // as null when it was empty.
      Check(value.empty() ? tq::IsNull(read) : read == tq::Value(value));
      break;
    }
    case 1:
      app.activedocument().dbdocument().Indexes().Item(1).FieldValue(
          static_cast<std::int16_t>(in.Byte() % 6) - 1);
      break;
    case 2:
      app.activedocument().ViewDoCmd(static_cast<std::int16_t>(in.Byte() % 8),
                                     static_cast<std::int16_t>(in.Byte() % 8));
      break;
    case 3: {
      const char* const kMembers[] = {"setindexvalue", "ViewDoCmd", "FieldValue", "Indexes",
                                      "dbdocument"};
      const std::string member = kMembers[in.Byte() % 5];
      // A number of 0 is what each new input uses to clear a member's fault.
      SetFault(gDoc, member, in.Byte() % 2 ? in.Number() : 0);
      break;
    }
    case 4:
      SetDocument(in.Byte() % 2 ? std::optional<std::int64_t>(gDoc) : std::nullopt);
      break;
    case 5: {
      Database db = Database::Create();
      db.LoadDXSettings(in.Text());
      const std::string user = in.Text();
      db.Login(user, in.Text());
      // Every application the login lists must report the three fields given to AddApp.
      for (const App& a : db.Apps().Items()) Check(a.Fields().Count() == 3);
      break;
    }
    case 6: {
      UiAppList apps = app.uiappls();
      for (std::int32_t i = 1; i <= apps.Count(); ++i) {
        FieldList fields = apps.Item(i).dbapplication().Fields();
        // Fields are numbered from 1, and each one's Number must equal its position in the list.
        for (std::int32_t j = 1; j <= fields.Count(); ++j) Check(fields.Item(j).Number() == j);
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The static initialiser runs Install only on the first input.
  static const bool installed = (Install(), true);
  (void)installed;
  using namespace tq::ax;
  // Faults and the active document persist across inputs, so both are reset to start each input
  // from the same state.
  for (auto member : {"setindexvalue", "ViewDoCmd", "FieldValue", "Indexes", "dbdocument"}) {
    SetFault(gDoc, member, 0);
  }
  SetDocument(gDoc);
  Application app = AttachApplication();
  Reader in{data, size};
  // An input runs for at most 16 steps and stops early once its bytes are used up.
  for (int steps = 0; steps < 16 && in.size > 0; ++steps) {
    try {
      // Only ComError and AdminError are caught here, so any other exception escapes and the
      // fuzzer reports it.
      Step(in, app);
    } catch (const tq::ComError&) {
    } catch (const AdminError&) {
    }
  }
  return 0;
}
