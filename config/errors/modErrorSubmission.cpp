// The error submission's pieces: names and time stamps, the drive C: serial number, the
// ErrReport row and the FTP session for the dump file.
#include "config/errors/modErrorSubmission.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "shared/lookup/LookupCore.h"
#include "shared/platform/ComError.h"
#include "shared/platform/MachineDir.h"
#include "shared/platform/odbc/Connection.h"

namespace tq {

namespace {

// Keeps only the last two digits (n % 100), so 7 gives "07" and 2024 would give "24"; callers pass
// only month, day, hour, minute and second, which already fit.
std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n % 100);
  return text;
}

// Pads to at least four digits and never truncates: 2024 stays "2024" and 999 becomes "0999".
std::string FourDigits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", n);
  return text;
}

// "mm<d>dd<d>yyyy" and "hh<t>mm<t>ss" for the given hour.
std::string DatePart(const std::tm& m, const std::string& separator) {
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900: tm_mon 2, tm_mday 5,
  // tm_year 124 with "/" gives "03/05/2024".
  return TwoDigits(m.tm_mon + 1) + separator + TwoDigits(m.tm_mday) + separator +
         FourDigits(m.tm_year + 1900);
}

// The hour is passed separately, so the 24-hour and 12-hour forms can share the formatting of
// minutes and seconds.
std::string TimePart(int hour, const std::tm& m, const std::string& separator) {
  return TwoDigits(hour) + separator + TwoDigits(m.tm_min) + separator + TwoDigits(m.tm_sec);
}

}  // namespace

std::string ReportDateText(const std::tm& moment, const LocaleInfo& locale) {
  return DatePart(moment, locale.dateSeparator) + " " +
         TimePart(moment.tm_hour, moment, locale.timeSeparator);
}

std::string SubmissionTimeStamp(const std::tm& moment, const LocaleInfo& locale) {
  // "AM/PM" in a format expression is the literal pair, not the locale's designators.
  const int hour12 = moment.tm_hour % 12 == 0 ? 12 : moment.tm_hour % 12;
  // Traced: tm_hour 0 gives 12 and " AM", 12 gives 12 and " PM", and 13 gives 1 and " PM", so
  // 13:05:09 with ":" reads "01:05:09 PM".
  return DatePart(moment, locale.dateSeparator) + " " +
         TimePart(hour12, moment, locale.timeSeparator) + (moment.tm_hour < 12 ? " AM" : " PM");
}

std::string DumpFileName(const std::tm& moment, std::int32_t volumeSerial) {
  // Dots stand in for the locale separators, so the name is the same in every locale and holds no
  // ':' or '/'. At 14:03:09 on 03/05/2024 with serial -42, it reads "03.05.2024 14.03.09--42".
  return DatePart(moment, ".") + " " + TimePart(moment.tm_hour, moment, ".") + "-" +
         std::to_string(volumeSerial);
}

std::int32_t FoldVolumeSerial(std::uint64_t id) {
  // The high 32 bits are XORed into the low 32 and the result is read as signed. For example,
  // 0x0000000100000002 folds to 3, and any result of 0x80000000 or more comes out negative.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(id ^ (id >> 32)));
}

std::int32_t VolumeSerialNumber() {
  std::error_code ec;
  std::filesystem::path at = LayerPath("c");
  // Climbs toward the root until it finds a path that exists. At the root, parent_path() equals
  // the path itself, so the loop always ends.
  while (!std::filesystem::exists(at, ec) && at.has_parent_path() && at != at.parent_path())
    at = at.parent_path();
  std::uint64_t id = 0;
  struct statfs fs {};
  if (statfs(at.c_str(), &fs) == 0) {
    int parts[2];
    // f_fsid is copied as two ints instead of being read through its members. The assertion keeps
    // the memcpy from reading past f_fsid.
    static_assert(sizeof parts == sizeof fs.f_fsid);
    std::memcpy(parts, &fs.f_fsid, sizeof parts);
    // parts[0] becomes the low word and parts[1] the high word. Each goes through uint32_t first,
    // so a negative int does not sign-extend into the upper bits.
    id = static_cast<std::uint32_t>(parts[0]) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(parts[1])) << 32);
  }
  // Some file systems (tmpfs, some overlays) report no id; their device number still tells
  // one file system from another.
  struct stat st {};
  // This is tried only when statfs failed or gave a zero id. If it fails as well, id stays 0 and
  // the serial is 0.
  if (id == 0 && stat(at.c_str(), &st) == 0) id = static_cast<std::uint64_t>(st.st_dev);
  return FoldVolumeSerial(id);
}

std::string HelpLookupAddress(const std::string& knowledgeBase, const std::string& description) {
  return knowledgeBase + "?DocType=KB&FullText=" + description;
}

std::string WhatIsSubmittedText(const std::string& privacyAddress) {
  const char* const lines[] = {
      "When you submit an error message to Quintavelle, the following information will be sent:",
      "",
      "Error details, including error number, description and source.",
      "Name and version information of product.",
      "",
      "In short, any information you see in the error window will be sent.",
      "",
      "If you have any further questions about how we handle your information, please",
      "view our Privacy statement. This can be found at",
  };
  std::string text;
  // Empty entries get a CR LF too, so each one becomes a blank line in the text.
  for (const char* line : lines) text += std::string(line) + "\r\n";
  // The privacy address ends the text on a line of its own, after "This can be found at".
  return text + privacyAddress + "\r\n";
}

std::string ErrorReportConnectString(const ErrorReportServers& servers) {
  // Each value in ODBC syntax: a password holding ';' or braces logs in and adds no key.
  return ConnectStringPair("DRIVER", servers.databaseDriver) +
         ConnectStringPair("SERVER", servers.databaseServer) +
         ConnectStringPair("UID", servers.databaseUser) +
         ConnectStringPair("PWD", servers.databasePassword) +
         "APP=Product Error Submission;WSID=UNKNOWN";
}

std::string MissingSubmissionSettings(const ErrorReportServers& servers) {
  std::string missing;
  // Adds each empty setting's name followed by CR LF. Neither password is checked, so an empty
  // password never counts as missing.
  const auto need = [&missing](const std::string& value, const char* name) {
    if (value.empty()) missing += std::string(name) + "\r\n";
  };
  need(servers.databaseDriver, "ErrorReport\\Driver");
  need(servers.databaseServer, "ErrorReport\\Server");
  need(servers.ftpAddress, "DumpServer\\Address");
  need(servers.ftpUser, "DumpServer\\UID");
  // Drops the CR LF after the last name, so separators stand only between names.
  if (!missing.empty()) missing.resize(missing.size() - 2);
  return missing;
}

std::string ErrorReportInsert(const SqlDialect& dialect) {
  // AppId is fixed at 7, and UserID and IsMember at 0. That leaves six '?' markers, which must
  // match the six values from ErrorReportParameters one for one.
  return "insert into ErrReport (AppId, " + dialect.Name("TimeStamp") +
         ", ErrDesc, ErrNumber, AppStep, AppEvent, " + dialect.Name("Desc") +
         ", UserID, IsMember) Values (7,?,?,?,?,?,?,0,0)";
}

std::vector<std::string> ErrorReportParameters(const ErrorReportRow& row) {
  // The order follows the markers. The dump file's name, prefixed with "Dump File: ", goes into
  // the Desc column.
  return {row.timeStamp, row.description, row.number,
          row.step,      row.event,       "Dump File: " + row.dumpFileName};
}

std::string SubmissionOutcomeText(const SubmissionOutcome& o) {
  const std::string server = "the DUMP file server " + o.ftpAddress;
  const std::string dump = "the dump file \"" + o.dumpName + "\"";
  std::string text;
  // Branches are tested in this order. No failure means both parts arrived. A failure with
  // dumpArrived means only the row failed. A failure with no dumpFile means the file was never
  // written. Any other failure means the upload itself failed.
  if (o.failure.empty()) {
    text = "The error was submitted to Quintavelle: " + dump + " arrived on " + server +
           ", and the error was stored in the error-report database.";
  } else if (o.dumpArrived) {
    text = "The error was only partly submitted to Quintavelle: " + dump + " arrived on " + server +
           ", but the error could not be stored in the error-report database.\r\n\r\n" + o.failure;
  } else if (o.dumpFile.empty()) {
    text =
        "The error could not be submitted to Quintavelle: the dump file could not be written, "
        "so nothing was sent.\r\n\r\n" +
        o.failure;
  } else {
    text = "The error could not be submitted to Quintavelle: " + dump + " did not arrive on " +
           server + ", so no error was stored in the error-report database.\r\n\r\n" + o.failure;
  }
  // Added on every path where the dump file was written, full success included.
  if (!o.dumpFile.empty())
    text += "\r\n\r\nThe error report is kept in the file:\r\n" + o.dumpFile.string();
  return text;
}

// ---- The FTP session ----

struct DumpFileUpload::Session {
  CURL* curl = nullptr;
  char errors[CURL_ERROR_SIZE] = {};
  // XFERINFODATA points at this member, so its address must stay fixed while the handle lives; the
  // Session sits on the heap behind session_.
  std::function<void()> idle;
  // The file being sent during Put; Put closes it on success and on failure.
  FILE* upload = nullptr;
  bool connected = false;
  ~Session() {
    if (upload) std::fclose(upload);
    if (curl) curl_easy_cleanup(curl);
  }
};

namespace {

void InitCurlOnce() {
  static std::once_flag once;
  // Runs curl_global_init once per process, before the first curl_easy_init, however many uploads
  // are constructed.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int IdleWhileBusy(void* session, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* s = static_cast<std::function<void()>*>(session);
  // Called by libcurl during every transfer. Returning 0 lets the transfer go on.
  if (*s) (*s)();
  return 0;
}

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* file) {
  // At end of file this returns 0, which libcurl takes as the end of the upload.
  return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

}  // namespace

DumpFileUpload::DumpFileUpload(std::string address, std::string user, std::string password,
                               std::function<void()> idle)
    : session_(std::make_unique<Session>()),
      address_(std::move(address)),
      password_(std::move(password)) {
  InitCurlOnce();
  if (address_.empty() || address_.back() != '/') address_ += '/';
  session_->idle = std::move(idle);
  session_->curl = curl_easy_init();
  if (!session_->curl) throw ComError(CURLE_FAILED_INIT, "The FTP client could not start.");
  CURL* c = session_->curl;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, session_->errors);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
  curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
  // Gives up after 15 seconds on connect and 30 seconds on any server reply. The two options below
  // abort a transfer that stays under 1 byte per second for 30 seconds.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Progress reporting must be on; otherwise libcurl never calls IdleWhileBusy, and idle never
  // runs.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &IdleWhileBusy);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &session_->idle);
  // Sends one CWD for each path segment of the address.
  curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
}

DumpFileUpload::~DumpFileUpload() { Quit(); }

std::string DumpFileUpload::Escape(const std::string& name) const {
  // Percent-encodes the name for use in a URL. The space in "03.05.2024 14.03.09-42" becomes
  // "%20".
  char* escaped = curl_easy_escape(session_->curl, name.c_str(), static_cast<int>(name.size()));
  if (!escaped) throw ComError(CURLE_OUT_OF_MEMORY, "Out of memory");
  std::string result = escaped;
  curl_free(escaped);
  return result;
}

void DumpFileUpload::Perform(const std::string& step) {
  // Clears the buffer so that an earlier step's message is not reported for this one.
  session_->errors[0] = '\0';
  const CURLcode code = curl_easy_perform(session_->curl);
  if (code == CURLE_OK) return;
  // Prefers libcurl's detailed message and falls back to the generic text for the code.
  std::string message = session_->errors[0] ? session_->errors : curl_easy_strerror(code);
  throw ComError(static_cast<std::int32_t>(code), runner::MaskSecrets(message, {}), step);
}

void DumpFileUpload::Connect() {
  // An address without a file: the session logs in and stays in the server's root.
  curl_easy_setopt(session_->curl, CURLOPT_URL, address_.c_str());
  // With NOBODY on a directory address, the step logs in and changes directory without
  // transferring anything.
  curl_easy_setopt(session_->curl, CURLOPT_NOBODY, 1L);
  Perform("Connect");
  session_->connected = true;
}

void DumpFileUpload::ChangeFolder(const std::string& folder) {
  // The final "/" marks a directory, so Perform changes into it and does not fetch a file.
  const std::string target = address_ + Escape(folder) + "/";
  curl_easy_setopt(session_->curl, CURLOPT_URL, target.c_str());
  curl_easy_setopt(session_->curl, CURLOPT_NOBODY, 1L);
  Perform("cd " + folder);
  // folder_ changes only after success, so a failed change leaves Put aiming at the previous
  // folder or the root.
  folder_ = Escape(folder) + "/";
}

void DumpFileUpload::Put(const std::filesystem::path& localFile, const std::string& remoteName) {
  FILE* file = std::fopen(localFile.c_str(), "rb");
  if (!file)
    throw ComError(CURLE_READ_ERROR, "The file " + localFile.string() + " cannot be read.", "PUT");
  session_->upload = file;
  std::error_code ec;
  // If the size cannot be read, INFILESIZE stays unset and libcurl sends until ReadUpload returns
  // 0.
  const auto size = std::filesystem::file_size(localFile, ec);
  const std::string target = address_ + folder_ + Escape(remoteName);
  CURL* c = session_->curl;
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  // Connect and ChangeFolder leave NOBODY at 1, so it is reset here before the upload.
  curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, file);
  if (!ec) curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  try {
    Perform("PUT");
  } catch (...) {
    // UPLOAD is turned off and the file closed on both paths, so later steps on the handle do not
    // upload and the destructor does not close the file a second time.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    std::fclose(session_->upload);
    session_->upload = nullptr;
    throw;
  }
  curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
  std::fclose(session_->upload);
  session_->upload = nullptr;
}

void DumpFileUpload::Quit() noexcept {
  // Cleaning up the handle sends QUIT on a live control connection.
  if (session_ && session_->curl) {
    curl_easy_cleanup(session_->curl);
    // Nulling the handle makes any later Quit do nothing, including the one in the destructor.
    session_->curl = nullptr;
    session_->connected = false;
  }
}

}  // namespace tq
