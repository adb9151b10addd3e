// The report goes through QTextDocument so that long lines wrap and pages break by
// themselves; a fixed-pitch font keeps the report's columns as they are on screen.
#include "config/errors/ReportPrinter.h"

#include <QFontDatabase>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>
#include <stdexcept>

namespace tq {

std::optional<std::filesystem::path> PrintReportText(const QString& text,
                                                     const std::filesystem::path& pdfFile) {
  const QPrinterInfo defaultPrinter = QPrinterInfo::defaultPrinter();
  std::optional<QPrinter> printer;
  std::optional<std::filesystem::path> written;
  if (!defaultPrinter.isNull()) {
    printer.emplace(defaultPrinter, QPrinter::HighResolution);
  } else {
    printer.emplace(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(pdfFile.string()));
    written = pdfFile;
  }
  printer->setDocName(QStringLiteral("Error Report"));
  if (!printer->isValid()) throw std::runtime_error("The printer cannot be used.");

  QTextDocument document;
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(9);
  document.setDefaultFont(font);
  QString plain = text;
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  document.setPlainText(plain);
  document.print(&*printer);  // ends the document: the job is sent now
  if (written) {
    std::error_code ec;
    if (!std::filesystem::exists(*written, ec))
      throw std::runtime_error("The file " + written->string() + " could not be written.");
  }
  return written;
}

}  // namespace tq
