/*
 * Turns the given chats, reservations and selection into a presentation and shows it either as a
 * single value with a button or as a list. Each input that changes leads to a full rebuild of the
 * widgets. A user's choice travels the other way, out through the callback, and leaves selection_
 * alone until the page calls setSelection.
 */
#include "app/ui/ChatPicker.hpp"

#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/QtText.hpp"

#include <QStandardItemModel>

namespace corvane::ui {

ChatPicker::ChatPicker(std::function<void(const std::string&)> choose, QWidget* parent)
    : QWidget(parent)
    , choose_(std::move(choose)) {
    layout_.setContentsMargins(0, 0, 0, 0);
    rowLayout_.setContentsMargins(0, 0, 0, 0);
    title_.setText(qText(ChatPickerPresentation::title));
    // Plain text keeps Qt from reading markup in a chat's name.
    value_.setTextFormat(Qt::PlainText);
    value_.setWordWrap(true);
    useButton_.setText(qText(ChatPickerPresentation::useThisChat));
    list_.setAccessibleName(qText(ChatPickerPresentation::title));
    note_.setTextFormat(Qt::PlainText);
    note_.setWordWrap(true);
    note_.setText(qText(ChatPickerPresentation::ambiguityNote));
    note_.setFont(DesignFonts::caption2(font()));
    showAsSecondaryText(note_);
    rowLayout_.addWidget(&title_);
    rowLayout_.addWidget(&value_, 1);
    rowLayout_.addWidget(&list_, 1);
    rowLayout_.addWidget(&useButton_);
    layout_.addWidget(&row_);
    layout_.addWidget(&note_);

    QObject::connect(&useButton_, &QPushButton::clicked, this, [this] {
        // Looked up at the click, because every rebuild replaces the presentation; a disabled chat
        // is refused here as well.
        if (const auto* single = presentation_.single(); single && !single->disabled)
            choose_(single->id);
    });
    QObject::connect(&list_, &QComboBox::activated, this, [this](int index) {
        if (rebuilding_)
            return;
        // The placeholder's row carries an empty string, so picking it reports that no chat is
        // chosen.
        choose_(list_.itemData(index).toString().toStdString());
    });
    rebuild();
}

void ChatPicker::setChats(std::vector<CodexThreadState> chats, std::set<ConversationRef> reserved,
                          bool idleOnly) {
    // Every snapshot of the worker sets the chats again, mostly the same ones: sorting and
    // listing thousands of chats anew for nothing would keep the interface thread busy.
    if (chats == chats_ && reserved == reserved_ && idleOnly == idleOnly_)
        return;
    chats_ = std::move(chats);
    reserved_ = std::move(reserved);
    idleOnly_ = idleOnly;
    rebuild();
}

void ChatPicker::setSelection(std::string selection) {
    if (selection == selection_)
        return;
    selection_ = std::move(selection);
    rebuild();
}

void ChatPicker::rebuild() {
    // Clearing and refilling the list moves its current index; while this is set, the list's
    // handler reports none of that as a choice.
    rebuilding_ = true;
    presentation_ = ChatPickerPresentation::make(chats_, reserved_, idleOnly_);
    const ChatPickerPresentation::Entry* single = presentation_.single();
    value_.setVisible(single != nullptr);
    // Once the single chat is the selected one there is nothing left to confirm, so the button
    // goes.
    useButton_.setVisible(single != nullptr && single->id != selection_);
    list_.setVisible(single == nullptr);
    note_.setVisible(presentation_.showsAmbiguityNote());
    if (single != nullptr) {
        value_.setText(QString::fromStdString(single->label));
        useButton_.setEnabled(!single->disabled);
    }
    list_.clear();
    list_.addItem(qText(ChatPickerPresentation::placeholder), QString());
    // Row 0 is the placeholder. A selection that matches no entry shows it too, while selection_
    // keeps its id and matches again if that chat returns.
    int selected = 0;
    auto* model = qobject_cast<QStandardItemModel*>(list_.model());
    for (const ChatPickerPresentation::Entry& entry : presentation_.entries) {
        list_.addItem(QString::fromStdString(entry.text()), QString::fromStdString(entry.id));
        // The row just added: after the placeholder, the first entry makes the count 2 and gets
        // index 1.
        const int index = list_.count() - 1;
        if (model != nullptr && entry.disabled)
            model->item(index)->setEnabled(false);
        if (entry.id == selection_)
            selected = index;
    }
    list_.setCurrentIndex(selected);
    rebuilding_ = false;
}

} // namespace corvane::ui
