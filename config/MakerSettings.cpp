// The maker's addresses and accounts, read from the preferences.
#include "config/MakerSettings.h"

#include "shared/settings/basRegistry.h"

namespace tq {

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

}  // namespace tq
