// The result of checking every Link: one row per Link with a problem, the problems in words.
// A double click on a row (or Enter) asks for that Link to be opened in the editor. Unattended
// (TQ_DIALOG_SCRIPT), the script answers the window through the input box: the number of the
// Link to open, or nothing to close it.
#pragma once

#include <QDialog>
#include <QTreeWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "shared/lookup/LinkCheck.h"

namespace tq {

class frmCheckLinks : public QDialog {
  Q_OBJECT

 public:
  // `reports` holds every Link's report; only those with a problem are listed.
  frmCheckLinks(const std::vector<runner::LinkReport>& reports, QWidget* parent = nullptr);

  // Shows the window until it is closed; the Link chosen to open, if any.
  std::optional<std::int16_t> Choose();

  // The report as the script sees it: one line per listed Link.
  QString ReportText() const;

  QTreeWidget* lstProblems;

 private:
  void Open(QTreeWidgetItem* row);

  std::optional<std::int16_t> chosen_;
};

}  // namespace tq
