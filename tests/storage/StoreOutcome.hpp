#pragma once

#include "domain/json/JsonError.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "storage/SystemFileError.hpp"

#include <string>

namespace corvane::testing {

// What a call of a store gave, in a form a table of cases can name: "done", the sentence of a
// ContinuationFailure, "file error <code>" or "decoding error".
template <class Call>
std::string outcomeOf(Call&& call) {
    try {
        call();
        return "done";
    } catch (const SystemFileError& error) {
        return "file error " + std::to_string(static_cast<int>(error.code()));
    } catch (const ContinuationFailure& error) {
        return error.what();
    } catch (const json::DecodingError&) {
        return "decoding error";
    }
}

} // namespace corvane::testing
