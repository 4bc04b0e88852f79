#pragma once

class QLabel;
class QString;

namespace corvane::ui {

// A page's title: large, semibold, announced as a heading.
void styleAsPageTitle(QLabel& label, const QString& text);
// A heading inside a page ("Next resumes", "Recent"): the subheadline size, semibold.
void styleAsSectionHeading(QLabel& label, const QString& text);

} // namespace corvane::ui
