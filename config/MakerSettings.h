// Addresses and accounts of the maker that the original program had built in. Each is a
// preference under HKEY_LOCAL_MACHINE\Software\Quintavelle\AX Trelawneyquill\<section>, with
// the built-in value as its default, so an installation can point them elsewhere.
#pragma once

#include <string>

namespace tq {

// Section "Addresses", value "WebSite": the maker's web site, shown by the splash's link.
std::string MakerWebSite();

// Section "AX", values "DefaultUID" and "DefaultPWD": the AX login used while none is stored.
std::string DefaultAxUser();
std::string DefaultAxPassword();

// Section "Addresses", values "KnowledgeBase" and "Privacy": the maker's knowledge-base search
// page and privacy statement, by default on the maker's web site.
std::string KnowledgeBaseAddress();
std::string PrivacyStatementAddress();

// The maker's error-report database (section "ErrorReport") and the server that receives dump
// files (section "DumpServer"). Only the driver name had a built-in value ("SQL Server"); the
// server and the accounts are empty until an installation sets them.
struct ErrorReportServers {
  std::string databaseDriver;    // "ErrorReport"/"Driver"
  std::string databaseServer;    // "ErrorReport"/"Server"
  std::string databaseUser;      // "ErrorReport"/"UID"
  std::string databasePassword;  // "ErrorReport"/"PWD"
  std::string ftpAddress;        // "DumpServer"/"Address", the server's root ("ftp://host/")
  std::string ftpUser;           // "DumpServer"/"UID"
  std::string ftpPassword;       // "DumpServer"/"PWD"
};
ErrorReportServers ReadErrorReportServers();

}  // namespace tq
