#pragma once

// The type-dependent half of OwnedSnapshotFile<T>; include it in the .cpp file that reads or
// writes a snapshot.
#include "domain/json/Codec.hpp"
#include "storage/OwnedSnapshotFile.hpp"

namespace corvane {

template <class T>
std::optional<T> OwnedSnapshotFile<T>::read() const {
    const auto bytes = snapshot::readBytes(path_);
    if (!bytes)
        return std::nullopt;
    Record record = json::decodeText<Record>(*bytes);
    snapshot::requireSupported(record.version, record.owner);
    return std::move(record.value);
}

template <class T>
void OwnedSnapshotFile<T>::write(const T& value) const {
    // Whatever the current file cannot be read as refuses the write as well.
    (void)read();
    snapshot::replace(path_, [&] {
        return json::encodeText(Record{snapshot::recordVersion, snapshot::currentOwner(), value});
    });
}

} // namespace corvane
