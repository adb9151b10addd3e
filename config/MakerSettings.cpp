// The maker's addresses and accounts, read from the preferences.
#include "config/MakerSettings.h"

#include "shared/settings/basRegistry.h"

namespace tq {

// Each of these getters reads the preference afresh on every call; nothing is cached.
std::string MakerWebSite() {
  return GetRegSetting("Addresses", "WebSite", "https://www.quintavelle.example/",
                       kRegistryApplication);
}

std::string DefaultAxUser() {
  return GetRegSetting("AX", "DefaultUID", "ihgrz", kRegistryApplication);
}

std::string DefaultAxPassword() {
  return GetRegSetting("AX", "DefaultPWD", "qzx", kRegistryApplication);
}

namespace {

// The web site with exactly one "/" before the page.
std::string OnMakerWebSite(const std::string& page) {
  // Trailing slashes are trimmed so that exactly one "/" joins site and page. A site ending
  // "host//" gives "host/page"; an empty site gives "/page".
  std::string site = MakerWebSite();
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site + "/" + page;
}

}  // namespace

std::string KnowledgeBaseAddress() {
  // The default is built before the lookup, so the WebSite preference is read even when
  // KnowledgeBase is set. Moving WebSite moves this default along with it.
  return GetRegSetting("Addresses", "KnowledgeBase", OnMakerWebSite("_programsubmit.asp"),
                       kRegistryApplication);
}

std::string PrivacyStatementAddress() {
  return GetRegSetting("Addresses", "Privacy", OnMakerWebSite("privacystatement.htm"),
                       kRegistryApplication);
}

ErrorReportServers ReadErrorReportServers() {
  ErrorReportServers s;
  // Only the driver has a non-empty default. The server and account fields stay empty until the
  // preferences hold them.
  s.databaseDriver = GetRegSetting("ErrorReport", "Driver", "SQL Server", kRegistryApplication);
  s.databaseServer = GetRegSetting("ErrorReport", "Server", "", kRegistryApplication);
  s.databaseUser = GetRegSetting("ErrorReport", "UID", "", kRegistryApplication);
  s.databasePassword = GetRegSetting("ErrorReport", "PWD", "", kRegistryApplication);
  s.ftpAddress = GetRegSetting("DumpServer", "Address", "", kRegistryApplication);
  s.ftpUser = GetRegSetting("DumpServer", "UID", "", kRegistryApplication);
  s.ftpPassword = GetRegSetting("DumpServer", "PWD", "", kRegistryApplication);
  return s;
}

}  // namespace tq
