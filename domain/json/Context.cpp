/*
 * Rebuilds the path of a failure by walking parent links from the failing context to the root,
 * then puts that text into the DecodingError it throws.
 */
#include "domain/json/Context.hpp"

#include <vector>

namespace corvane::json {

std::string Context::path() const {
    std::vector<const Context*> chain;
    // The root has no parent and adds no step, so its path is empty.
    for (const Context* context = this; context->parent_ != nullptr; context = context->parent_) {
        chain.push_back(context);
    }
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Context& step = **it;
        if (step.index_ != npos) {
            text += '[' + std::to_string(step.index_) + ']';
        } else {
            if (!text.empty())
                text += '.';
            text += step.key_;
        }
    }
    return text;
}

void Context::fail(DecodingError::Kind kind, const std::string& message) const {
    throw DecodingError(kind, message, path());
}

} // namespace corvane::json
