#include "app/ui/kit/SpaceBreaking.hpp"

namespace corvane::ui {
namespace {

constexpr QChar wordJoiner(0x2060);

} // namespace

QString breakingOnlyAtSpaces(const QString& text) {
    QString joined;
    joined.reserve(text.size() * 2);
    for (qsizetype index = 0; index < text.size(); ++index) {
        joined += text[index];
        const bool last = index + 1 == text.size();
        // A surrogate pair is one character: nothing goes between its halves.
        if (last || text[index].isSpace() || text[index + 1].isSpace() || text[index].isHighSurrogate())
            continue;
        joined += wordJoiner;
    }
    return joined;
}

QString withoutWordJoiners(QString text) {
    return text.remove(wordJoiner);
}

} // namespace corvane::ui
