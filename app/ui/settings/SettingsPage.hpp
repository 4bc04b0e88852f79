#pragma once

#include "app/ui/kit/ScrollsToFocus.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

namespace corvane::ui {

// The frame of a settings page: a scrolling page whose column, at most 660 wide and 24 in from
// every edge, holds the page's title and subtitle above its content, at the page's top left. A
// page narrower than 420, on a small screen at a large scale, keeps 12 from its edges instead, so
// that its widest headings fit without scrolling sideways. Wherever the keyboard goes on the page,
// the page scrolls so that the control with the focus shows.
class SettingsPage final : public QScrollArea {
public:
    static constexpr int maximumColumnWidth = 660;
    static constexpr int padding = 24;
    static constexpr int sectionSpacing = 20;
    static constexpr int headerSpacing = 5;
    static constexpr int narrowWidth = 420;
    static constexpr int narrowPadding = 12;

    SettingsPage(const QString& title, const QString& subtitle, std::unique_ptr<QWidget> content,
                 QWidget* parent = nullptr);

    QWidget& content() const { return *content_; }
    const QLabel& title() const { return title_; }
    const QLabel& subtitle() const { return subtitle_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget page_;
    QHBoxLayout pageLayout_{&page_};
    QWidget column_;
    QVBoxLayout columnLayout_{&column_};
    QWidget header_;
    QVBoxLayout headerLayout_{&header_};
    QLabel title_;
    QLabel subtitle_;
    std::unique_ptr<QWidget> content_;
    ScrollsToFocus scrollsToFocus_{*this, padding};
};

} // namespace corvane::ui
