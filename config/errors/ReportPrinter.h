// Printing the error report: on the default printer, or, where no printer is set up (a
// server, a fresh desktop), into a PDF file so that the report is not lost.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>

namespace tq {

// Prints `text` (lines ended by CR LF or LF) as one document that is sent at once. Returns
// the PDF file written when there was no default printer; nothing when the printer took it.
// Throws std::runtime_error when neither could be done.
std::optional<std::filesystem::path> PrintReportText(const QString& text,
                                                     const std::filesystem::path& pdfFile);

}  // namespace tq
