/*
 * Lays out the version, the policy line, the legacy files section and a message section, and keeps
 * the last two in step with the setup coordinator. The constructor fills in the fixed texts once;
 * update() then sets what can change, first directly and later on each change signal. The remove
 * button leads through a confirmation to the coordinator, and the view changes only when the
 * coordinator publishes a new value.
 */
#include "app/ui/AboutView.hpp"

#include "app/SetupCoordinator.hpp"
#include "app/presentation/VersionText.hpp"
#include "app/ui/BuildVersion.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/QtText.hpp"

#include <optional>

namespace corvane::ui {

namespace {

// A part of the version that the build set; a part left empty is unknown.
std::optional<std::string_view> bundleValue(std::string_view value) {
    // Turns an empty string into no value, because the version text puts its "?" in place of a
    // missing part, not of an empty one.
    if (value.empty())
        return std::nullopt;
    return value;
}

void makeCaption(QLabel& label) {
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setFont(DesignFonts::caption2(label.font()));
}

} // namespace

std::string AboutView::versionText() {
    return corvane::versionText(bundleValue(BuildVersion::version()),
                                bundleValue(BuildVersion::buildNumber()));
}

AboutView::AboutView(SetupCoordinator& setup, DashboardDialogs dialogs, QWidget* parent)
    : QWidget(parent)
    , setup_(setup)
    , dialogs_(std::move(dialogs)) {
    layout_.setContentsMargins(0, 0, 0, 0);
    versionLayout_.setContentsMargins(0, 0, 0, 0);
    version_.setTextFormat(Qt::PlainText);
    version_.setText(QString::fromStdString(versionText()));
    version_.setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionLayout_.addRow(QStringLiteral("Version"), &version_);
    makeCaption(policy_);
    policy_.setText(qText(policyText));
    showAsSecondaryText(policy_);
    // Adding a widget to a layout gives it the box as its Qt parent, though it is a member here.
    // Members are destroyed in reverse order, so each content widget must stay declared after its
    // box: it then detaches itself before the box would delete it.
    aboutLayout_.addWidget(&versionRow_);
    aboutLayout_.addWidget(&policy_);

    legacy_.setTitle(qText(legacyHeader));
    makeCaption(legacyText_);
    legacyText_.setText(qText(legacyText));
    removeButton_.setText(qText(removeButtonText));
    legacyLayout_.addWidget(&legacyText_);
    legacyLayout_.addWidget(&removeButton_, 0, Qt::AlignLeft);

    makeCaption(message_);
    messageLayout_.addWidget(&message_);

    layout_.addWidget(&about_);
    layout_.addWidget(&legacy_);
    layout_.addWidget(&messageSection_);

    QObject::connect(&removeButton_, &QPushButton::clicked, this, [this] { confirmRemoval(); });
    legacyChanged_ = setup_.legacyDataPresent().changed().connect([this] { update(); });
    messageChanged_ = setup_.message().changed().connect([this] { update(); });
    // The signals above report later changes only to this view, so the first state is read here.
    update();
}

// Reads both published values afresh, so it may run after either signal and any number of times.
// Without a message the whole section is hidden and its old text cleared.
void AboutView::update() {
    legacy_.setVisible(setup_.legacyDataPresent().get());
    const std::optional<std::string>& message = setup_.message().get();
    messageSection_.setVisible(message.has_value());
    message_.setText(message ? QString::fromStdString(*message) : QString());
}

void AboutView::confirmRemoval() {
    const Confirmation question{.title = qText(removalTitle),
                                .message = qText(removalMessage),
                                .action = qText(removalButton),
                                .kind = ConfirmationKind::irreversible};
    // A declined question leaves everything as it is.
    if (dialogs_.confirm(*this, question))
        setup_.removeLegacyFiles();
}

} // namespace corvane::ui
