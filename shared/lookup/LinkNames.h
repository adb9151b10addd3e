// A Link's name as the configuration window shows it, "SOURCE -> Target field", with the
// target field's name read from AX, for questions about Links that are not in the window.
#pragma once

#include <string>

#include "shared/lookup/LinkCheck.h"
#include "shared/settings/SettingsMerge.h"

namespace tq::runner {

// Names Links through the applications AX lists, read the first time a name is asked for.
// When AX cannot be reached or has no such field, the name is DefaultLinkName's.
LinkNamer AxLinkNamer(AxApplications applications);

}  // namespace tq::runner
