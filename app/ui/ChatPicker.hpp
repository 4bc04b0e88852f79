#pragma once

#include "app/presentation/ChatPickerPresentation.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace corvane::ui {

// Chooses one agent chat for the page that places it. It lists the chats that may take new work
// by name, product and workspace folder and refuses those that cannot be told apart or are busy
// (ChatPickerPresentation). One eligible chat shows as a value with "Use this chat"; otherwise a
// list starting with "Choose a chat". The selection belongs to the page: the picker shows the one
// it is given and reports a choice through `choose`, which the page answers with setSelection.
class ChatPicker final : public QWidget {
public:
    // Called with the chosen chat's id, or the empty text for "Choose a chat".
    explicit ChatPicker(std::function<void(const std::string&)> choose, QWidget* parent = nullptr);

    // `reserved` chats stay selectable while running even when `idleOnly` is true.
    void setChats(std::vector<CodexThreadState> chats, std::set<ConversationRef> reserved = {},
                  bool idleOnly = false);
    // The id of the chosen chat; empty when none is chosen.
    void setSelection(std::string selection);
    const std::string& selection() const { return selection_; }
    const ChatPickerPresentation& presentation() const { return presentation_; }

    // The parts, for the page's layout and for tests.
    const QLabel& value() const { return value_; }
    QPushButton& useButton() { return useButton_; }
    QComboBox& list() { return list_; }
    const QLabel& note() const { return note_; }

private:
    void rebuild();

    std::function<void(const std::string&)> choose_;
    std::vector<CodexThreadState> chats_;
    std::set<ConversationRef> reserved_;
    bool idleOnly_ = false;
    std::string selection_;
    ChatPickerPresentation presentation_;
    bool rebuilding_ = false;

    QVBoxLayout layout_{this};
    QWidget row_;
    QHBoxLayout rowLayout_{&row_};
    QLabel title_;
    QLabel value_;
    QPushButton useButton_;
    QComboBox list_;
    QLabel note_;
};

} // namespace corvane::ui
