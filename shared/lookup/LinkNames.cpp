// Links named through AX.
#include "shared/lookup/LinkNames.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "shared/platform/ax/Ax.h"

namespace tq::runner {

// Returns a namer whose copies share one cache, so AX is read at most once for all of them.
LinkNamer AxLinkNamer(AxApplications applications) {
  // The applications' field names, read once.
  using Fields = std::map<std::int32_t, std::vector<std::string>>;
  // Stays empty until the first call fills it; a failed read still fills it with an empty map, so
  // the read is not retried.
  auto fields = std::make_shared<std::optional<Fields>>();
  return
      [applications = std::move(applications), fields](const FieldDefinition& link) -> std::string {
        if (!*fields) {
          Fields read;
          try {
            for (const ax::App& app : applications().Items()) {
              const ax::AppFields appFields = app.Fields();
              std::vector<std::string>& names = read[app.Id()];
              // AX numbers fields from 1, so field id N is stored at index N-1, which is where the
              // name is read back below.
              for (std::int32_t i = 1; i <= appFields.Count(); ++i)
                names.push_back(appFields.Item(i));
            }
          } catch (const std::exception&) {
            // Any exception drops partial results, so every Link then gets DefaultLinkName.
            read.clear();
          }
          *fields = std::move(read);
        }
        // An unknown app, or an id below 1 or past the list, falls back; e.g. TargetFieldId 3 with
        // two names.
        const auto app = (*fields)->find(link.AppId);
        if (app == (*fields)->end() || link.TargetFieldId < 1 ||
            static_cast<std::size_t>(link.TargetFieldId) > app->second.size())
          return DefaultLinkName(link);
        return link.SourceColumn.Trimmed() + " -> " +
               app->second[static_cast<std::size_t>(link.TargetFieldId) - 1];
      };
}

}  // namespace tq::runner
