// What the error dialog sends to the maker and how: the dump file's name, the error-report row
// and its database, the upload of the dump file over FTP (libcurl), the help and privacy
// texts. No windows here; the dialog (dlgShowError) drives these steps and shows their outcome.
// Texts are in the ANSI code page.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/MakerSettings.h"
#include "shared/platform/Locale.h"
#include "shared/platform/odbc/SqlDialect.h"

namespace tq {

// The report's date line: "mm/dd/yyyy hh:mm:ss", 24-hour clock, in the locale's date and time
// separators.
std::string ReportDateText(const std::tm& moment, const LocaleInfo& locale);
// The row's time stamp: "mm/dd/yyyy hh:mm:ss AM/PM", 12-hour clock with a literal AM or PM.
std::string SubmissionTimeStamp(const std::tm& moment, const LocaleInfo& locale);
// "mm.dd.yyyy hh.mm.ss-<serial>", no extension; a negative serial keeps its minus sign.
std::string DumpFileName(const std::tm& moment, std::int32_t volumeSerial);

// The volume serial number of drive C:, taken from the file system that holds the machine
// directory's c/ folder (or, while that folder is missing, its nearest existing parent): the
// file system id, or the device number where the file system reports none, folded to 32
// bits. Stable for one file system; 0 when neither can be read.
std::int32_t VolumeSerialNumber();
// Folds a 64-bit id to the signed 32 bits a volume serial number has.
std::int32_t FoldVolumeSerial(std::uint64_t id);

// The knowledge-base search for an error description, appended exactly as received.
std::string HelpLookupAddress(const std::string& knowledgeBase, const std::string& description);
// The text of "What is submitted?", every line ended by CR LF.
std::string WhatIsSubmittedText(const std::string& privacyAddress);

// "DRIVER=<driver>;SERVER=<server>;UID=<user>;PWD=<password>;APP=Product Error
// Submission;WSID=UNKNOWN": the keys and their order are those the maker's service expects.
std::string ErrorReportConnectString(const ErrorReportServers& servers);
// The settings a submission cannot do without that are empty, as "Section\Value" names
// separated by CR LF; empty when all are set.
std::string MissingSubmissionSettings(const ErrorReportServers& servers);

// One row of the maker's table ErrReport.
struct ErrorReportRow {
  std::string timeStamp;     // SubmissionTimeStamp
  std::string description;   // the error description as the dialog received it
  std::string number;        // the text of the Error Number box
  std::string step;          // StepNumber as decimal text
  std::string event;         // the Event box
  std::string dumpFileName;  // DumpFileName, without folder
};
// The insert statement for a source's dialect (SqlDialect::Stored() gives the bracketed form);
// every value a person or the program state supplies is a parameter.
std::string ErrorReportInsert(const SqlDialect& dialect);
// The statement's parameters for a row, in the order of its markers.
std::vector<std::string> ErrorReportParameters(const ErrorReportRow& row);

// How a submission ended, for the message that tells the person.
struct SubmissionOutcome {
  std::string dumpName;            // the dump file's name
  std::filesystem::path dumpFile;  // the dump file kept here; empty when it was not written
  std::string ftpAddress;          // the DUMP file server, its password masked
  bool dumpArrived = false;        // the server took the whole dump file
  std::string failure;             // the failed step and why, passwords masked; empty: none
};
// What was sent and what was not: both parts arrived, only the dump file arrived (no row was
// stored), or nothing did (the row is stored only after the dump file arrived). The folder
// that keeps the dump file comes last. Lines are separated by CR LF.
std::string SubmissionOutcomeText(const SubmissionOutcome& outcome);

// An FTP session for the dump file: connect and log in, change folder, upload a file under a
// name, quit. Each step blocks until the server has answered, calling `idle` (window events)
// while it waits. Failures throw ComError with curl's error number and message, an address's
// password masked in it. Connecting gives up after 15 seconds, a stalled transfer after 30.
class DumpFileUpload {
 public:
  // `address` is the server's root as an FTP address ("ftp://host:port/"; a missing final "/"
  // is added).
  DumpFileUpload(std::string address, std::string user, std::string password,
                 std::function<void()> idle);
  DumpFileUpload(const DumpFileUpload&) = delete;
  DumpFileUpload& operator=(const DumpFileUpload&) = delete;
  ~DumpFileUpload();  // sends QUIT when still connected

  void Connect();
  void ChangeFolder(const std::string& folder);
  void Put(const std::filesystem::path& localFile, const std::string& remoteName);
  // Ends the session ("QUIT") without waiting for the server's answer to matter.
  void Quit() noexcept;

 private:
  struct Session;
  void Perform(const std::string& step);
  std::string Escape(const std::string& name) const;
  std::unique_ptr<Session> session_;
  std::string address_;
  std::string password_;
  std::string folder_;  // the folder changed to, as it appears in addresses ("dumps/")
};

}  // namespace tq
