#include "domain/routing/RouteDecision.hpp"

#include <utility>

namespace corvane {

RouteDecision RouteDecision::make(const Uuid& taskID, std::optional<Uuid> accountID,
                                  std::optional<std::string> thread, Date date, std::string reason,
                                  std::map<std::string, std::string> waiting, IdSource& ids) {
    return RouteDecision{ids.next(),        taskID, std::move(accountID),
                         std::move(thread), date,   std::move(reason),
                         std::move(waiting)};
}

} // namespace corvane
