// Test support: a dialog service that answers every dialog of a run as a clerk who only
// presses OK would, and keeps what each one said, in the order shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/platform/Dialogs.h"

namespace tq {

class RecordingDialogs : public Dialogs {
 public:
  explicit RecordingDialogs(std::vector<std::string>* shown) : shown_(shown) {}
  DialogAnswer Message(const std::string& text, const std::string&, DialogButtons,
                       DialogIcon) override {
    shown_->push_back(text);
    return DialogAnswer::OK;
  }
  std::optional<std::string> Input(const std::string& prompt, const std::string&,
                                   const std::string&) override {
    shown_->push_back(prompt);
    return std::nullopt;
  }
  std::string OpenFile(const std::string& title, const std::string&, const std::string&) override {
    shown_->push_back(title);
    return {};
  }
  std::string SaveFile(const std::string& title, const std::string&, const std::string&) override {
    shown_->push_back(title);
    return {};
  }

 private:
  std::vector<std::string>* shown_;
};

}  // namespace tq
