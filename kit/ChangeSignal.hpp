#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace corvane {

// Tells observers that something changed. Main-thread objects use one per observable property;
// windows connect to it and read the new value themselves. Observers run in the order they
// connected, inside notify(); one may disconnect itself or others while it runs.
class ChangeSignal {
    struct Observers {
        std::vector<std::pair<std::uint64_t, std::function<void()>>> list;
        std::uint64_t next = 0;
    };

public:
    // Keeps its observer connected for as long as it lives.
    class Connection {
    public:
        Connection() = default;
        Connection(Connection&&) noexcept = default;
        Connection& operator=(Connection&& other) noexcept {
            if (this != &other) {
                disconnect();
                observers_ = std::move(other.observers_);
                id_ = other.id_;
            }
            return *this;
        }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        ~Connection() { disconnect(); }

        void disconnect() {
            if (const auto observers = observers_.lock())
                std::erase_if(observers->list, [this](const auto& entry) { return entry.first == id_; });
            observers_.reset();
        }

    private:
        friend class ChangeSignal;
        Connection(std::weak_ptr<Observers> observers, std::uint64_t id)
            : observers_(std::move(observers))
            , id_(id) {}

        std::weak_ptr<Observers> observers_;
        std::uint64_t id_ = 0;
    };

    [[nodiscard]] Connection connect(std::function<void()> observer) {
        const std::uint64_t id = observers_->next++;
        observers_->list.emplace_back(id, std::move(observer));
        return Connection(observers_, id);
    }

    void notify() const {
        // A copy, so that observers may connect and disconnect while they are told.
        const auto observers = observers_->list;
        for (const auto& [id, observer] : observers)
            observer();
    }

private:
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

// One observable value: setting an equal value is silent, any other value notifies.
template <class T>
class Published {
public:
    explicit Published(T initial = T())
        : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // True when the value changed (and observers were told).
    bool set(T value) {
        if (value == value_)
            return false;
        value_ = std::move(value);
        changed_.notify();
        return true;
    }

    // Changes the value in place and always notifies: for values that change on every
    // publication, or whose parts change one at a time, where comparing the whole would cost more
    // than it saves.
    template <class Change>
    void modify(Change&& change) {
        std::forward<Change>(change)(value_);
        changed_.notify();
    }

    // Observers connect through a read-only reference too.
    ChangeSignal& changed() const { return changed_; }

private:
    T value_;
    mutable ChangeSignal changed_;
};

} // namespace corvane
