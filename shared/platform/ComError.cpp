// The platform error type.
#include "shared/platform/ComError.h"

#include <utility>

namespace tq {

ComError::ComError(std::int32_t number, std::string description, std::string source)
    : number_(number), description_(std::move(description)), source_(std::move(source)) {}

}  // namespace tq
