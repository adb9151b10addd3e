// What the settings tests share: a fresh machine directory and work folder per test, and a
// Dialogs service that records every box instead of showing it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shared/platform/Dialogs.h"

namespace tq::testing_support {

// One Message call as the recorder saw it: the text and the title.
struct ShownMessage {
  std::string text;
  std::string title;
};

// Stands in for the Dialogs service. Each Message call is appended to a vector the recorder does
// not own and is answered with OK. Input returns nothing, and both file pickers return empty text.
class RecordingDialogs : public Dialogs {
 public:
  // Holds the pointer only. SettingsTest passes its own shown_ member, so the vector lives as long
  // as the fixture.
  explicit RecordingDialogs(std::vector<ShownMessage>* shown) : shown_(shown) {}
  DialogAnswer Message(const std::string& text, const std::string& title, DialogButtons,
                       DialogIcon) override {
    shown_->push_back({text, title});
    return DialogAnswer::OK;
  }
  std::optional<std::string> Input(const std::string&, const std::string&,
                                   const std::string&) override {
    return std::nullopt;
  }
  std::string OpenFile(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  std::string SaveFile(const std::string&, const std::string&, const std::string&) override {
    return {};
  }

 private:
  std::vector<ShownMessage>* shown_;
};

// Before each test, SetUp makes a unique directory with a machine subdirectory, points
// TQ_MACHINE_DIR at that subdirectory and installs the recorder. TearDown takes the recorder out
// and deletes the directory.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather than a
    // string literal.
    char tmpl[] = "/tmp/tq-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directories(dir_ / "machine");
    ::setenv("TQ_MACHINE_DIR", (dir_ / "machine").c_str(), 1);
    InstallDialogs(std::make_unique<RecordingDialogs>(&shown_));
  }
  void TearDown() override {
    // The recorder points into shown_, so it comes out before the fixture and its vector go away.
    InstallDialogs(nullptr);
    std::filesystem::remove_all(dir_);
  }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    // Binary mode writes the bytes unchanged and replaces whatever the file held.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as empty text.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_;
  std::vector<ShownMessage> shown_;
};

}  // namespace tq::testing_support
