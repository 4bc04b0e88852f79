/*
 * Shows the runtime's merged activity as a filtered list of expandable rows, with export and
 * clearing of the Claude history below it. Everything visible that can change goes through
 * rebuild(): it reads the activity, filters it, reuses the items of entries still listed and sets
 * the count, buttons and error line. A change of filter or a finished export calls it directly,
 * while changes published by the coordinators go through changes_. Which entries are expanded is
 * kept by entry id apart from the items, so it outlasts them.
 */
#include "app/ui/ActivityHistoryView.hpp"

#include "app/ApprovalCoordinator.hpp"
#include "app/ContinuationCoordinator.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/ui/CompactActivityRow.hpp"
#include "app/ui/PageHeading.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/CommandLineText.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/KeptRows.hpp"
#include "app/ui/kit/LayoutOrder.hpp"
#include "app/ui/kit/QtText.hpp"
#include "storage/ActivityLog.hpp"

#include <QString>
#include <exception>
#include <memory>

namespace corvane::ui {

namespace {

constexpr int sideMargin = 16;
constexpr int edgeMargin = 12;

} // namespace

// One listed item: its compact row beside a disclosure arrow, and, while expanded, the whole
// command where the row's title shows only its first line, and its detail. The row's caption says
// when the entry was recorded, so the expanded item does not say it again. It stays while its
// entry is listed and takes the entry's new texts when the entry changes.
struct ActivityHistoryView::Item {
    // The copy last shown: show() compares against it, and its id ties the item to its entry when
    // the list is rebuilt.
    UnifiedActivity entry;
    QWidget frame;
    QHBoxLayout frameLayout{&frame};
    QToolButton disclosure;
    QWidget body;
    QVBoxLayout bodyLayout{&body};
    CompactActivityRow row;
    std::unique_ptr<CommandLineText> command; // only for an entry with a whole command
    QLabel detail;

    Item(const UnifiedActivity& shown, bool expanded)
        : entry(shown)
        , row(shown) {
        frameLayout.setContentsMargins(0, 4, 0, 4);
        frameLayout.setSpacing(6);
        bodyLayout.setContentsMargins(0, 0, 0, 0);
        disclosure.setCheckable(true);
        disclosure.setAutoRaise(true);
        disclosure.setAccessibleName(QStringLiteral("Details"));
        detail.setTextInteractionFlags(Qt::TextSelectableByMouse);
        bodyLayout.addWidget(&row);
        bodyLayout.addWidget(&detail);
        frameLayout.addWidget(&disclosure, 0, Qt::AlignTop);
        frameLayout.addWidget(&body, 1);
        // The texts come first because they may create the command widget, whose visibility
        // expand() then sets together with the arrow and the detail.
        showTexts();
        expand(expanded);
    }

    // Brings a kept item up to date. An unchanged entry returns at once; otherwise the copy must
    // be replaced first, since showTexts() reads the texts from it.
    void show(const UnifiedActivity& shown) {
        if (shown == entry)
            return;
        entry = shown;
        row.setEntry(entry);
        showTexts();
    }

    void expand(bool expanded) {
        // When the user's click led here the button already has this state, and Qt emits toggled
        // only on a change, so the call does not come back through the handler.
        disclosure.setChecked(expanded);
        disclosure.setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        if (command)
            command->setVisible(expanded);
        detail.setVisible(expanded);
    }

private:
    void showTexts() {
        // The command widget is made when an entry first has a whole command, which can be at a
        // later show() and not just at construction. After that the same widget takes each new
        // text.
        if (!entry.wholeCommand.empty() && !command) {
            command = std::make_unique<CommandLineText>();
            command->setAccessibleName(QStringLiteral("Whole command"));
            // show() does not call expand(), so a widget made for an item already open has to take
            // its visibility from the arrow.
            command->setVisible(disclosure.isChecked());
            // Inserted at the detail's place, which gives the order row, command, detail whenever
            // it is made.
            bodyLayout.insertWidget(bodyLayout.indexOf(&detail), command.get());
        }
        if (command)
            command->setCommand(QString::fromStdString(entry.wholeCommand));
        setWrappingPlainText(detail, entry.detail);
    }
};

ActivityHistoryView::ActivityHistoryView(std::shared_ptr<AppRuntime> runtime, DashboardDialogs dialogs,
                                         RefreshPace pace, QWidget* parent)
    : QWidget(parent)
    , runtime_(std::move(runtime))
    , dialogs_(std::move(dialogs))
    , empty_(qText(emptyTitle), qText(emptyMessage), "clock")
    , changes_(
          *this, [this] { rebuild(); }, std::move(pace)) {
    layout_.setSpacing(12);
    layout_.setContentsMargins(0, edgeMargin, 0, 0);
    styleAsPageTitle(title_, QStringLiteral("Activity"));
    subtitle_.setTextFormat(Qt::PlainText);
    subtitle_.setText(QStringLiteral("What happened, what was held, and why."));
    showAsSecondaryText(subtitle_);
    title_.setContentsMargins(sideMargin, 0, sideMargin, 0);
    subtitle_.setContentsMargins(sideMargin, 0, sideMargin, 0);

    controlsLayout_.setContentsMargins(sideMargin, edgeMargin, sideMargin, 0);
    source_.setAccessibleName(QStringLiteral("Activity source"));
    source_.setToolTip(QStringLiteral("Activity source"));
    // Each option is both the visible text and the item's data; the handler below copies the data
    // into the filter's source.
    for (const std::string_view option : ActivityFilter::options)
        source_.addItem(qText(option), qText(option));
    search_.setPlaceholderText(QStringLiteral("Search activity"));
    search_.setClearButtonEnabled(true);
    controlsLayout_.addWidget(&source_);
    controlsLayout_.addWidget(&search_, 1);

    listLayout_.setContentsMargins(sideMargin, 0, sideMargin, 0);
    listLayout_.setSpacing(0);
    // The stretch stays behind the rows, which are placed from index 0, and takes up the spare
    // height so that a short list sits at the top.
    listLayout_.addStretch(1);
    scroll_.setWidgetResizable(true);
    scroll_.setFrameShape(QFrame::NoFrame);
    scroll_.setFocusPolicy(Qt::NoFocus); // no Tab stop that would show no focus
    scroll_.setWidget(&list_);
    listOrEmpty_.addWidget(&scroll_);
    listOrEmpty_.addWidget(&empty_);

    footerLayout_.setContentsMargins(sideMargin, 0, sideMargin, edgeMargin);
    count_.setFont(DesignFonts::caption2(count_.font()));
    showAsSecondaryText(count_);
    exportButton_.setText(QStringLiteral("Export Claude history…"));
    clearButton_.setText(QStringLiteral("Clear Claude history…"));
    footerLayout_.addWidget(&count_);
    footerLayout_.addStretch(1);
    footerLayout_.addWidget(&exportButton_);
    footerLayout_.addWidget(&clearButton_);

    error_.setTextFormat(Qt::PlainText);
    error_.setWordWrap(true);
    error_.setFont(DesignFonts::caption2(error_.font()));
    error_.setContentsMargins(sideMargin, 0, sideMargin, edgeMargin);
    setTextColor(error_, DesignColors::orange(textPalette(error_)));

    layout_.addWidget(&title_);
    layout_.addWidget(&subtitle_);
    layout_.addWidget(&controls_);
    layout_.addWidget(&listOrEmpty_, 1);
    layout_.addWidget(&footer_);
    layout_.addWidget(&error_);

    // Connected after the options were added, because the first item added to an empty combo box
    // already changes its index and would call rebuild() on a half-built view.
    QObject::connect(&source_, &QComboBox::currentIndexChanged, this, [this] {
        filter_.source = source_.currentData().toString().toStdString();
        rebuild();
    });
    QObject::connect(&search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_.search = text.toStdString();
        rebuild();
    });
    QObject::connect(&exportButton_, &QPushButton::clicked, this, [this] { exportClaudeHistory(); });
    QObject::connect(&clearButton_, &QPushButton::clicked, this, [this] { confirmClear(); });
    // Published changes only request a refresh, which leaves the time of the rebuild to changes_
    // and the pace it was given. The user's own filter changes rebuild at once.
    for (ChangeSignal* signal :
         {&runtime_->approvals()->recent().changed(), &runtime_->approvals()->unsaved().changed()})
        observations_.push_back(signal->connect([this] { changes_.request(); }));
    // A runtime may have no continuation coordinator; the list then follows the approvals alone.
    if (const auto& continuation = runtime_->continuation())
        observations_.push_back(continuation->snapshot().changed().connect([this] { changes_.request(); }));
    rebuild();
}

// Defined here because destroying the items needs the complete Item type, which the header only
// declares.
ActivityHistoryView::~ActivityHistoryView() = default;

// The index counts the items now listed, from the top; at() throws std::out_of_range beyond the
// last. The reference holds only until a rebuild drops the item.
const CompactActivityRow& ActivityHistoryView::row(std::size_t index) const {
    return items_.at(index)->row;
}

QToolButton& ActivityHistoryView::disclosure(std::size_t index) {
    return items_.at(index)->disclosure;
}

// Null for an item that has had no whole command to show.
const CommandLineText* ActivityHistoryView::wholeCommand(std::size_t index) const {
    return items_.at(index)->command.get();
}

void ActivityHistoryView::rebuild() {
    const std::vector<UnifiedActivity> activity = runtime_->unifiedActivity();
    filtered_ = filter_.apply(activity);
    // The items of entries still listed stay, in their new order; only new entries get new items,
    // and the items of entries no longer listed go.
    items_ = keepRows(
        std::move(items_), filtered_, [](const Item& item) { return item.entry.id; },
        [](const UnifiedActivity& entry) { return entry.id; },
        [this](const UnifiedActivity& entry) { return makeItem(entry); },
        [](Item& item, const UnifiedActivity& entry) { item.show(entry); });
    std::vector<QWidget*> order;
    for (const auto& item : items_)
        order.push_back(&item->frame);
    // Places the frames from index 0 in the order of the filtered entries, ahead of the trailing
    // stretch.
    placeInOrder(listLayout_, 0, order);
    for (QWidget* frame : order)
        frame->show(); // at once, not at the next turn of the event loop
    listOrEmpty_.setCurrentWidget(filtered_.empty() ? static_cast<QWidget*>(&empty_) : &scroll_);
    // Counts the entries that passed the filter, not the whole activity.
    count_.setText(QString::fromStdString(ActivityFilter::recordCount(filtered_.size())));
    const bool claude = filter_.offersClaudeHistory();
    exportButton_.setVisible(claude);
    clearButton_.setVisible(claude);
    // Looks at the recent approvals and not at the filtered list, so a search that hides the
    // Claude entries does not disable clearing them.
    clearButton_.setEnabled(ActivityFilter::hasClaudeCodeEntry(runtime_->approvals()->recent().get()));
    // The error belongs to the last export tried and is shown again by each rebuild until an
    // export succeeds.
    error_.setVisible(exportError_.has_value());
    error_.setText(exportError_ ? QString::fromStdString(*exportError_) : QString());
}

std::unique_ptr<ActivityHistoryView::Item> ActivityHistoryView::makeItem(const UnifiedActivity& entry) {
    // An entry that a search hid and then lists again gets a new item, which opens if its id is
    // still among the expanded ones.
    auto item = std::make_unique<Item>(entry, expanded_.contains(entry.id));
    // The handler may refer to the item because it lives on the heap and keeps its address when
    // its pointer moves between lists; the connection ends when the item's button is destroyed.
    // The id is read from the entry at the time of the click.
    QObject::connect(&item->disclosure, &QToolButton::toggled, this, [this, &shown = *item](bool on) {
        if (on)
            expanded_.insert(shown.entry.id);
        else
            expanded_.erase(shown.entry.id);
        shown.expand(on);
    });
    return item;
}

void ActivityHistoryView::exportClaudeHistory() {
    const std::optional<std::filesystem::path> destination =
        dialogs_.chooseJSONSaveLocation(*this, qText(suggestedExportName));
    // Leaving the dialog without a destination changes nothing, so an earlier export error stays
    // on view.
    if (!destination)
        return;
    try {
        runtime_->approvals()->log().exportTo(*destination, Agent::claudeCode);
        exportError_.reset();
    } catch (const std::exception& failure) {
        // Kept in a member and not written to the label, because rebuild() sets that label from it
        // every time.
        exportError_ = failure.what();
    }
    rebuild();
}

void ActivityHistoryView::confirmClear() {
    const Confirmation question{.title = qText(clearTitle),
                                .message = qText(clearMessage),
                                .action = qText(clearConfirmButton),
                                .kind = ConfirmationKind::irreversible};
    // Clears the Claude Code activity only. There is no rebuild here: the list follows the
    // approval coordinator's signals connected in the constructor.
    if (dialogs_.confirm(*this, question))
        runtime_->approvals()->clearActivity(Agent::claudeCode);
}

} // namespace corvane::ui
