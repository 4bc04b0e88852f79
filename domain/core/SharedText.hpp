#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

// An immutable text that its copies share: copying one copies a pointer, never the characters.
// A long text that many values hold (a continuation message kept by the store, by every snapshot
// handed out and by the interface's copies of them) is then in memory once, however often the
// values holding it are copied. It reads as the std::string it holds and compares by content;
// its JSON form is a string. Assigning a new text replaces the shared one and changes no other
// copy.
class SharedText {
public:
    SharedText() = default;
    // Takes the text over; an rvalue moves its characters in.
    SharedText(std::string text) // NOLINT(google-explicit-constructor): reads as a string
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) // NOLINT(google-explicit-constructor)
        : SharedText(std::string(text)) {}
    explicit SharedText(std::string_view text)
        : SharedText(std::string(text)) {}

    const std::string& str() const { return text_ ? *text_ : empty_; }
    operator const std::string&() const { return str(); } // NOLINT(google-explicit-constructor)
    operator std::string_view() const { return str(); }   // NOLINT(google-explicit-constructor)

    std::size_t size() const { return str().size(); }
    bool empty() const { return str().empty(); }

    friend bool operator==(const SharedText& left, const SharedText& right) {
        return left.text_ == right.text_ || left.str() == right.str();
    }
    friend bool operator==(const SharedText& left, const std::string& right) { return left.str() == right; }
    friend bool operator==(const SharedText& left, std::string_view right) { return left.str() == right; }
    friend bool operator==(const SharedText& left, const char* right) { return left.str() == right; }

private:
    static inline const std::string empty_;
    // Nothing for the empty text, so that empty ones allocate nothing.
    std::shared_ptr<const std::string> text_;
};

} // namespace corvane
