/*
 * Makes a label a link with an event filter and two dynamic properties, one marking it as set up
 * and one holding the target. The filter reads the target at each press, so changing the link
 * means replacing a property.
 */
#include "ui/hyperlink.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVariant>

#include "ui/shell_open.h"
#include "ui/text.h"

namespace aircaster {

namespace {

constexpr const char* kFontProperty = "HLFont";
constexpr const char* kLinkProperty = "HLLink";

// Opens the link when the label is clicked; every event then goes on to the label.
class HyperlinkFilter : public QObject {
public:
    // The label is the filter's parent and deletes it, so `label_` stays valid as long as the
    // filter lives.
    explicit HyperlinkFilter(QLabel* label) : QObject(label), label_(label) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto button = static_cast<QMouseEvent*>(event)->button();
            if (button == Qt::LeftButton || button == Qt::RightButton) {
                // An unset property falls back to the label's text, but a link set to an empty
                // string counts as set.
                const QVariant link = label_->property(kLinkProperty);
                openDocument(fromQt(link.isValid() ? link.toString() : label_->text()));
            }
        }
        return false;
    }

private:
    QLabel* label_;
};

}  // namespace

void makeHyperlink(QLabel* label, const std::optional<QString>& link) {
    if (!label) return;
    // A second filter would open the link twice for one press.
    if (!label->property(kFontProperty).isValid()) {
        QFont font = label->font();
        font.setUnderline(true);
        label->setFont(font);
        label->setProperty(kFontProperty, true);
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(new HyperlinkFilter(label));
    }
    if (link) label->setProperty(kLinkProperty, link->left(kMaxLinkLength));
}

}  // namespace aircaster
