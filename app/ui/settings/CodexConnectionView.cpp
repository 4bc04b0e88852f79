/*
 * Shows five facts about the Codex setup, a row each, and tells the shared lookup when they are on
 * screen. A change of the controller's snapshot or of the facts runs refresh(), which asks the
 * lookup for a new presentation and writes it into the rows by position. Showing the view also
 * asks for a new look, and changed facts come back through the same signal. CodexConnectionDetails
 * stacks this view above a routing widget it is handed.
 */
#include "app/ui/settings/CodexConnectionView.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/settings/CodexSetupLookup.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/QtText.hpp"

namespace corvane::ui {

CodexFactRow::CodexFactRow() {
    layout.setContentsMargins(0, 0, 0, 0);
    layout.setSpacing(2);
    line.wrapValue();
    // refresh() sets the value's text and colour but never its visibility, so it is made visible
    // once here.
    line.value().show();
    // A path or an account id is copied from here into a terminal.
    line.value().setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A sentence, in the caption font of the row's text rather than the monospaced one.
    note.setFont(DesignFonts::caption2(font()));
    // Selected with the mouse, as the line above: Tab passes it by.
    note.setTextInteractionFlags(Qt::TextSelectableByMouse);
    note.setFocusPolicy(Qt::ClickFocus);
    setTextColor(note, DesignColors::orange(textPalette(note)));
    layout.addWidget(&line);
    layout.addWidget(&note);
}

CodexConnectionView::CodexConnectionView(std::shared_ptr<CodexSetupLookup> lookup, QWidget* parent)
    : QWidget(parent)
    , lookup_(std::move(lookup)) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(8);
    title_.setText(qText(CodexConnectionPresentation::title));
    title_.setFont(DesignFonts::headline(title_.font()));
    layout_.addWidget(&title_);
    for (CodexFactRow& row : rows_)
        layout_.addWidget(&row);
    layout_.addStretch(1);
    observations_.push_back(lookup_->controller()->snapshot().changed().connect([this] { refresh(); }));
    observations_.push_back(lookup_->facts().changed().connect([this] { refresh(); }));
    refresh();
}

void CodexConnectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    lookup_->setOnScreen(true);
    lookup_->lookAgain();
}

void CodexConnectionView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    lookup_->setOnScreen(false);
}

void CodexConnectionView::refresh() {
    const CodexConnectionPresentation shown = lookup_->presentation();
    // The order must match that of rows_, as the two are paired by index: facts[2], the daemon,
    // goes to rows_[2]. A further fact needs an entry here and a larger rows_. The pointers refer
    // into `shown`, which must stay alive through the loop.
    const std::array facts{&shown.executable, &shown.home, &shown.daemon, &shown.account, &shown.billing};
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const CodexConnectionPresentation::Row& fact = *facts[index];
        CodexFactRow& row = rows_[index];
        row.line.title().setText(QString::fromStdString(fact.title));
        row.line.setValueText(QString::fromStdString(fact.value));
        // Both branches set a colour, because the rows are reused: without the second, a row that
        // was orange once would stay so after its problem is gone.
        if (fact.needsAttention)
            setTextColor(row.line.value(), DesignColors::orange(textPalette(row.line.value())));
        else
            showAsSecondaryText(row.line.value());
        row.note.setVisible(fact.note.has_value());
        row.note.setCommand(fact.note ? QString::fromStdString(*fact.note) : QString());
    }
}

// The routing widget has two holders, the unique_ptr and, through the layout, this widget as its
// parent. The member goes first on destruction and takes the widget off the parent's list, so it
// is deleted once.
CodexConnectionDetails::CodexConnectionDetails(std::shared_ptr<CodexSetupLookup> lookup,
                                               std::unique_ptr<QWidget> routingDetails)
    : codex(std::move(lookup))
    , details(std::move(routingDetails)) {
    layout.setContentsMargins(0, 0, 0, 0);
    layout.setSpacing(16);
    layout.addWidget(&codex);
    layout.addWidget(details.get());
}

} // namespace corvane::ui
