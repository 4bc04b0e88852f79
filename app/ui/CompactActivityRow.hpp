#pragma once

#include "app/presentation/UnifiedActivity.hpp"
#include "app/ui/kit/LineLimitedLabel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <string>

namespace corvane::ui {

// The two-line summary of one activity: its title with the outcome beside it, each limited to two
// lines, and a caption of what the title leaves out, the source, the time label and the date.
// Read by accessibility as one element.
class CompactActivityRow final : public QWidget {
public:
    explicit CompactActivityRow(const UnifiedActivity& entry, QWidget* parent = nullptr);

    // Shows another entry in the same widgets; nothing changes when it is the entry shown.
    void setEntry(const UnifiedActivity& entry);
    const UnifiedActivity& entry() const { return entry_; }

    // The lines the title and the outcome show at most.
    static constexpr int shownLines = 2;
    // The outcome keeps to one line beside the title up to this many average characters ("Left
    // for you — Paused" does); the title gives up its room first. A longer outcome wraps.
    static constexpr int oneLineOutcomeCharacters = 24;

    const LineLimitedLabel& title() const { return title_; }
    const LineLimitedLabel& outcome() const { return outcome_; }
    const QLabel& caption() const { return caption_; }

    // "Claude · Recorded Jan 31, 2025, 9:15 AM": the date in the abbreviated date style and the
    // short time style of the user's locale and time zone; for a prompt whose summary leaves out
    // lines of its command, what it leaves out first: "+3 more lines · Claude · Recorded …".
    static std::string captionText(const UnifiedActivity& entry);

private:
    void showTexts();

    UnifiedActivity entry_;
    QVBoxLayout layout_{this};
    QWidget firstLine_;
    QHBoxLayout firstLineLayout_{&firstLine_};
    LineLimitedLabel title_{shownLines};
    LineLimitedLabel outcome_{shownLines};
    QLabel caption_;
};

// Sets agent-supplied text on a label that shows it verbatim, wrapping onto more lines as needed.
void setWrappingPlainText(QLabel& label, const std::string& text);

} // namespace corvane::ui
