/*
 * Passes a receipt's fields through unchanged, except for raising a negative item count to zero.
 */
#include "kit/foundation/OperationReceipt.hpp"

#include <algorithm>

namespace corvane {

OperationReceipt OperationReceipt::make(OperationReceipt fields) {
    fields.itemCount = std::max<std::int64_t>(fields.itemCount, 0);
    return fields;
}

} // namespace corvane
