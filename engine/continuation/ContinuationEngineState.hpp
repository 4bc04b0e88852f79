#pragma once

#include "domain/core/IdSource.hpp"
#include "domain/core/Uuid.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/continuation/ContinuationStore.hpp"

#include <memory>

namespace corvane {

// What every part of the continuation engine shares: the store, the source of new ids and
// whether the engine still runs. Each part keeps the rest of what it decides by. Touched only on
// the engine's strand.
class ContinuationEngineState {
public:
    ContinuationEngineState(ContinuationJournal journal, const AppPaths& paths,
                            const ContinuationConfiguration& initial, const EngineFacilities& facilities);

    ContinuationStore& store() { return store_; }
    const ContinuationStore& store() const { return store_; }
    // The id of a new action or delivery attempt.
    Uuid nextId() { return ids_->next(); }

    bool active() const { return active_; }
    // Refuses with "Corvane is stopping" once the engine is inactive.
    void requireActive() const;
    // Makes the engine inactive for good.
    void deactivate() { active_ = false; }

private:
    ContinuationStore store_;
    std::shared_ptr<IdSource> ids_;
    bool active_ = true;
};

} // namespace corvane
