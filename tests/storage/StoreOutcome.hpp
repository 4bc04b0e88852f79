#pragma once

#include "domain/core/Refusal.hpp"
#include "domain/json/JsonError.hpp"
#include "storage/SystemFileError.hpp"

#include <filesystem>
#include <string>

namespace corvane::testing {

// What a call of a store gave, in a form a table of cases can name: "done", the sentence of a
// Refusal, "file error <code>" or "decoding error".
template <class Call>
std::string outcomeOf(Call&& call) {
    try {
        call();
        return "done";
    } catch (const SystemFileError& error) {
        return "file error " + std::to_string(static_cast<int>(error.code()));
    } catch (const Refusal& error) {
        return error.what();
    } catch (const json::DecodingError&) {
        return "decoding error";
    }
}

// The file that the error of a call names to the user (Error::shownFile()); empty when the call
// throws no such error or its error names no file.
template <class Call>
std::filesystem::path fileNamedBy(Call&& call) {
    try {
        call();
    } catch (const Error& error) {
        if (error.shownFile() != nullptr)
            return *error.shownFile();
    }
    return {};
}

} // namespace corvane::testing
