// The error submission's pieces without windows or network: names, time stamps, the drive
// serial number, the settings that name the maker's servers, and the texts.
#include "config/errors/modErrorSubmission.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "config/MakerSettings.h"
#include "shared/settings/basRegistry.h"

namespace tq {
namespace {

// Builds a broken-down time from calendar numbers, since std::tm counts years from 1900 and months
// from 0. For example, Moment(2024, 3, 4, …) stores tm_year 124 and tm_mon 2. Fields not set here
// stay zero from the value-initialisation.
std::tm Moment(int year, int month, int day, int hour, int minute, int second) {
  std::tm m{};
  m.tm_year = year - 1900;
  m.tm_mon = month - 1;
  m.tm_mday = day;
  m.tm_hour = hour;
  m.tm_min = minute;
  m.tm_sec = second;
  return m;
}

// Every test gets a machine directory of its own (registry and drive C:).
class Submission : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own writable buffer
  // is passed. The assertion stops the test when no directory could be made. TQ_MACHINE_DIR is
  // then overwritten, so each test's registry writes start empty.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tq-errors-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    setenv("TQ_MACHINE_DIR", dir_.c_str(), 1);
  }
  // Passing an error_code makes remove_all report failure there instead of throwing, so a failed
  // cleanup cannot fail the test.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

// The name is month.day.year hour.minute.second, a dash, then the signed serial. A negative serial
// therefore gives two dashes. 0xF00DCAFE is above INT32_MAX, and its expected fold, 4027435774 −
// 2^32 = −267531522, matches that 32-bit pattern read as signed.
TEST_F(Submission, DumpFileNameCarriesMomentAndSignedSerial) {
  struct Case {
    std::tm moment;
    std::int32_t serial;
    const char* name;
  };
  const Case cases[] = {
      {Moment(2024, 3, 4, 13, 14, 15), 12345, "03.04.2024 13.14.15-12345"},
      {Moment(2024, 3, 4, 13, 14, 15), -12345, "03.04.2024 13.14.15--12345"},
      {Moment(1999, 12, 31, 0, 0, 9), FoldVolumeSerial(0xF00DCAFEull),
       "12.31.1999 00.00.09--267531522"},
      {Moment(2024, 11, 2, 23, 5, 0), 0, "11.02.2024 23.05.00-0"},
  };
  for (const Case& c : cases) EXPECT_EQ(DumpFileName(c.moment, c.serial), c.name) << c.name;
}

// The report text keeps the 24-hour clock, while the row text uses a 12-hour clock with AM/PM.
// Hour 0 becomes 12 AM and hour 12 stays 12 PM. Both texts take their separators from the locale,
// as the altered "odd" locale shows with "-" and ".".
TEST_F(Submission, TimeStampsFollowTheLocaleSeparators) {
  struct Case {
    std::tm moment;
    LocaleInfo locale;
    const char* report;
    const char* row;
  };
  LocaleInfo odd = LocaleInfo::EnglishUS();
  odd.dateSeparator = "-";
  odd.timeSeparator = ".";
  const Case cases[] = {
      {Moment(2024, 3, 4, 13, 14, 15), LocaleInfo::EnglishUS(), "03/04/2024 13:14:15",
       "03/04/2024 01:14:15 PM"},
      {Moment(2024, 3, 4, 0, 5, 9), LocaleInfo::EnglishUS(), "03/04/2024 00:05:09",
       "03/04/2024 12:05:09 AM"},
      {Moment(2024, 3, 4, 12, 0, 0), LocaleInfo::EnglishUS(), "03/04/2024 12:00:00",
       "03/04/2024 12:00:00 PM"},
      {Moment(2024, 3, 4, 23, 59, 59), LocaleInfo::German(), "03.04.2024 23:59:59",
       "03.04.2024 11:59:59 PM"},
      {Moment(2024, 3, 4, 9, 8, 7), odd, "03-04-2024 09.08.07", "03-04-2024 09.08.07 AM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportDateText(c.moment, c.locale), c.report);
    EXPECT_EQ(SubmissionTimeStamp(c.moment, c.locale), c.row);
  }
}

TEST_F(Submission, VolumeSerialIsFoldedAndStableForItsFileSystem) {
  // INT32_MIN is written as −2147483647 − 1 because the literal 2147483648 does not fit in an int.
  // The second case shows that the upper 32 bits also reach the result: high half 1 and low half 2
  // give 3.
  EXPECT_EQ(FoldVolumeSerial(0x80000000ull), -2147483647 - 1);
  EXPECT_EQ(FoldVolumeSerial(0x0000000100000002ull), 3);
  EXPECT_LT(FoldVolumeSerial(0x00000000FFFFFFFFull), 0);
  // The c/ folder does not exist yet: its file system is the one that will hold it.
  const std::int32_t before = VolumeSerialNumber();
  std::filesystem::create_directories(dir_ / "c");
  EXPECT_EQ(VolumeSerialNumber(), before);
  EXPECT_EQ(VolumeSerialNumber(), before);
}

TEST_F(Submission, ServersComeFromTheRegistryWithTheBuiltInDriver) {
  // With nothing saved, only the driver has a built-in value. The missing settings are listed
  // CRLF-separated in this order, and a missing UID or PWD for ErrorReport is not reported. The
  // connect string still builds, with empty values.
  ErrorReportServers unset = ReadErrorReportServers();
  EXPECT_EQ(unset.databaseDriver, "SQL Server");
  EXPECT_EQ(unset.databaseServer, "");
  EXPECT_EQ(unset.ftpAddress, "");
  EXPECT_EQ(MissingSubmissionSettings(unset),
            "ErrorReport\\Server\r\nDumpServer\\Address\r\nDumpServer\\UID");
  EXPECT_EQ(ErrorReportConnectString(unset),
            "DRIVER=SQL Server;SERVER=;UID=;PWD=;APP=Product Error Submission;WSID=UNKNOWN");

  SaveRegSetting("ErrorReport", "Driver", "PostgreSQL Unicode", kRegistryApplication);
  SaveRegSetting("ErrorReport", "Server", "db.example", kRegistryApplication);
  SaveRegSetting("ErrorReport", "UID", "reporter", kRegistryApplication);
  SaveRegSetting("ErrorReport", "PWD", "s3cret", kRegistryApplication);
  SaveRegSetting("DumpServer", "Address", "ftp://files.example/", kRegistryApplication);
  SaveRegSetting("DumpServer", "UID", "dumper", kRegistryApplication);
  const ErrorReportServers set = ReadErrorReportServers();
  EXPECT_EQ(MissingSubmissionSettings(set), "");
  EXPECT_EQ(ErrorReportConnectString(set),
            "DRIVER=PostgreSQL Unicode;SERVER=db.example;UID=reporter;PWD=s3cret;"
            "APP=Product Error Submission;WSID=UNKNOWN");
  EXPECT_EQ(set.ftpUser, "dumper");

  // A password holding ';' or braces stays one value.
  SaveRegSetting("ErrorReport", "PWD", "se;c}ret", kRegistryApplication);
  // The PWD value is wrapped in braces and its closing brace is doubled, as in ODBC
  // connection-string quoting. So "se;c}ret" becomes "{se;c}}ret}", and the ';' no longer ends the
  // pair.
  EXPECT_EQ(ErrorReportConnectString(ReadErrorReportServers()),
            "DRIVER=PostgreSQL Unicode;SERVER=db.example;UID=reporter;PWD={se;c}}ret};"
            "APP=Product Error Submission;WSID=UNKNOWN");
}

TEST_F(Submission, HelpAndPrivacyAddresses) {
  // These are the built-in addresses while the registry is empty. The next lines show that an
  // Addresses\KnowledgeBase value replaces the first one.
  EXPECT_EQ(KnowledgeBaseAddress(), "https://www.quintavelle.example/_programsubmit.asp");
  EXPECT_EQ(PrivacyStatementAddress(), "https://www.quintavelle.example/privacystatement.htm");
  SaveRegSetting("Addresses", "KnowledgeBase", "http://kb.example/find.asp", kRegistryApplication);
  EXPECT_EQ(KnowledgeBaseAddress(), "http://kb.example/find.asp");
  // The description goes in exactly as received: blanks, "&" and "'" unencoded.
  EXPECT_EQ(HelpLookupAddress("http://kb/_programsubmit.asp", "File can't open & stop"),
            "http://kb/_programsubmit.asp?DocType=KB&FullText=File can't open & stop");
}

TEST_F(Submission, WhatIsSubmittedEndsWithThePrivacyAddress) {
  const std::string text = WhatIsSubmittedText("http://p.example/privacystatement.htm");
  // rfind with start position 0 can only match at the very beginning, so comparing its result with
  // 0 checks that the text starts with this sentence.
  EXPECT_EQ(text.rfind("When you submit an error message to Quintavelle, the following "
                       "information will be sent:\r\n\r\nError details",
                       0),
            0u);
  EXPECT_NE(text.find("will be sent.\r\n\r\nIf you have"), std::string::npos);
  const std::string tail =
      "view our Privacy statement. This can be found at\r\n"
      "http://p.example/privacystatement.htm\r\n";
  ASSERT_GT(text.size(), tail.size());
  // The size check above keeps substr's start from going below zero, so the comparison checks the
  // exact end of the text.
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(Submission, TheOutcomeSaysWhatWasSentAndWhatWasNot) {
  const std::string kept = "\r\n\r\nThe error report is kept in the file:\r\n/opt/tq/03.04 13.14-1";
  struct Case {
    const char* name;
    SubmissionOutcome outcome;
    std::string text;
  };
  // Builds an outcome whose file path is empty when the dump was not written. The expected texts
  // show that the "kept in the file" paragraph appears only when that path is non-empty.
  const auto outcome = [](bool written, bool arrived, const char* failure) {
    return SubmissionOutcome{"03.04 13.14-1", written ? "/opt/tq/03.04 13.14-1" : "",
                             "ftp://files.example/", arrived, failure};
  };
  const Case cases[] = {
      {"both arrived", outcome(true, true, ""),
       "The error was submitted to Quintavelle: the dump file \"03.04 13.14-1\" arrived on the "
       "DUMP file server ftp://files.example/, and the error was stored in the error-report "
       "database." +
           kept},
      {"only the dump file arrived", outcome(true, true, "Storing the error:\r\nno table"),
       "The error was only partly submitted to Quintavelle: the dump file \"03.04 13.14-1\" "
       "arrived on the DUMP file server ftp://files.example/, but the error could not be stored "
       "in the error-report database.\r\n\r\nStoring the error:\r\nno table" +
           kept},
      {"the dump file did not arrive", outcome(true, false, "Connecting:\r\nAccess denied"),
       "The error could not be submitted to Quintavelle: the dump file \"03.04 13.14-1\" did not "
       "arrive on the DUMP file server ftp://files.example/, so no error was stored in the "
       "error-report database.\r\n\r\nConnecting:\r\nAccess denied" +
           kept},
      {"no dump file", outcome(false, false, "Writing:\r\ndisk full"),
       "The error could not be submitted to Quintavelle: the dump file could not be written, so "
       "nothing was sent.\r\n\r\nWriting:\r\ndisk full"},
  };
  for (const Case& c : cases) EXPECT_EQ(SubmissionOutcomeText(c.outcome), c.text) << c.name;
}

TEST_F(Submission, TheRowTakesItsValuesAsParameters) {
  // AppId 7, UserID 0 and IsMember 0 are fixed in the statement. The other six columns are bound
  // as "?" parameters. Names that clash with keywords are quoted in the dialect's style: brackets
  // for the stored dialect, and the given quote character otherwise.
  EXPECT_EQ(ErrorReportInsert(SqlDialect::Stored()),
            "insert into ErrReport (AppId, [TimeStamp], ErrDesc, ErrNumber, AppStep, AppEvent, "
            "[Desc], UserID, IsMember) Values (7,?,?,?,?,?,?,0,0)");
  EXPECT_NE(ErrorReportInsert(SqlDialect::FromDriver("PostgreSQL", "\"")).find("\"Desc\""),
            std::string::npos);
  // Quotes such as "it's" pass through unescaped because they travel as parameters, not SQL text.
  // Only the last field changes: it gains the "Dump File: " prefix.
  ErrorReportRow row{"ts", "it's", "53", "15.021", "Ev'ent", "03.04.2024 13.14.15-1"};
  const std::vector<std::string> expected = {
      "ts", "it's", "53", "15.021", "Ev'ent", "Dump File: 03.04.2024 13.14.15-1"};
  EXPECT_EQ(ErrorReportParameters(row), expected);
}

}  // namespace
}  // namespace tq
