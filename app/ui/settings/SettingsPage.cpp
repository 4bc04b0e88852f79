#include "app/ui/settings/SettingsPage.hpp"

#include "app/ui/PageHeading.hpp"
#include "app/ui/SecondaryText.hpp"

#include <QResizeEvent>

namespace corvane::ui {

SettingsPage::SettingsPage(const QString& title, const QString& subtitle, std::unique_ptr<QWidget> content,
                           QWidget* parent)
    : QScrollArea(parent)
    , content_(std::move(content)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The page is no Tab stop of its own, which would show no focus: Tab goes from control to
    // control, and the page scrolls to each.
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    pageLayout_.setContentsMargins(padding, padding, padding, padding);
    // The column takes the width up to its maximum; the stretch beside it takes the rest.
    pageLayout_.addWidget(&column_, 1);
    pageLayout_.addStretch(0);
    column_.setMaximumWidth(maximumColumnWidth);
    column_.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    columnLayout_.setContentsMargins(0, 0, 0, 0);
    columnLayout_.setSpacing(sectionSpacing);
    headerLayout_.setContentsMargins(0, 0, 0, 0);
    headerLayout_.setSpacing(headerSpacing);
    styleAsPageTitle(title_, title);
    subtitle_.setTextFormat(Qt::PlainText);
    subtitle_.setText(subtitle);
    subtitle_.setWordWrap(true);
    showAsSecondaryText(subtitle_);
    headerLayout_.addWidget(&title_);
    headerLayout_.addWidget(&subtitle_);
    columnLayout_.addWidget(&header_);
    columnLayout_.addWidget(content_.get());
    columnLayout_.addStretch(1);

    setWidget(&page_);
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
    const int margin = event->size().width() < narrowWidth ? narrowPadding : padding;
    if (pageLayout_.contentsMargins().left() != margin)
        pageLayout_.setContentsMargins(margin, margin, margin, margin);
    QScrollArea::resizeEvent(event);
}

} // namespace corvane::ui
