// A Dialogs service that passes every dialog on to another one. Services that change one
// dialog, or note that one was shown, derive from it and override only that; a dialog added to
// the interface is then passed on by all of them.
#pragma once

#include <memory>
#include <utility>

#include "shared/platform/Dialogs.h"

namespace tq {

class ForwardingDialogs : public Dialogs {
 public:
  explicit ForwardingDialogs(std::unique_ptr<Dialogs> inner) : inner_(std::move(inner)) {}
  // The service dialogs were passed on to, taken back.
  std::unique_ptr<Dialogs> Release() { return std::move(inner_); }

  DialogAnswer Message(const std::string& text, const std::string& title, DialogButtons buttons,
                       DialogIcon icon) override {
    Shown();
    return inner_->Message(text, title, buttons, icon);
  }
  std::optional<std::string> Input(const std::string& prompt, const std::string& title,
                                   const std::string& defaultText) override {
    Shown();
    return inner_->Input(prompt, title, defaultText);
  }
  std::string OpenFile(const std::string& title, const std::string& filter,
                       const std::string& initialPath) override {
    Shown();
    return inner_->OpenFile(title, filter, initialPath);
  }
  std::string SaveFile(const std::string& title, const std::string& filter,
                       const std::string& initialPath) override {
    Shown();
    return inner_->SaveFile(title, filter, initialPath);
  }
  std::optional<std::size_t> ChooseRow(const std::string& title, const std::string& prompt,
                                       const std::vector<std::string>& columns,
                                       const std::vector<std::vector<std::string>>& rows) override {
    Shown();
    return inner_->ChooseRow(title, prompt, columns, rows);
  }
  bool Unattended() const override { return inner_->Unattended(); }
  std::optional<std::string> FillBox(const std::string& title, const std::string& label,
                                     const std::string& current, bool secret) override {
    Shown();
    return inner_->FillBox(title, label, current, secret);
  }

 protected:
  // Called as each dialog is passed on.
  virtual void Shown() {}

 private:
  std::unique_ptr<Dialogs> inner_;
};

}  // namespace tq
