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

}  // namespace tq
