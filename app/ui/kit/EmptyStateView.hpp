#pragma once

#include "app/presentation/SymbolName.hpp"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <optional>
#include <string>

namespace corvane::ui {

// What a page shows when it has nothing to list: a large symbol, a title and, when there is one,
// a message, centred in all the room it is given. Texts are shown verbatim, as plain text.
class EmptyStateView final : public QWidget {
public:
    static constexpr int symbolSize = 48;

    // `systemImage` is drawn by systemSymbol; an empty message shows none.
    EmptyStateView(const QString& title, const QString& message, SymbolName systemImage,
                   QWidget* parent = nullptr);

private:
    QVBoxLayout layout_{this};
    QLabel symbol_;
    QLabel title_;
    std::optional<QLabel> message_;
};

} // namespace corvane::ui
