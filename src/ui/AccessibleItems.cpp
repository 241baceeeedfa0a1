#include "AccessibleItems.h"

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>
#include <QtQuick/private/qquicktextinput_p.h>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <memory>
#include <optional>

namespace dz {

namespace {

QAccessible::UpdateHandler nextUpdateHandler = nullptr;
bool installed = false;

// A text input that does not show what is typed.
const QQuickTextInput *hidingInput(const QObject *object)
{
    const auto *input = qobject_cast<const QQuickTextInput *>(object);
    return input && input->echoMode() != QQuickTextInput::Normal ? input : nullptr;
}
bool hidesText(const QObject *object)
{
    return hidingInput(object) != nullptr;
}

// What an assistive tool may be given of a text typed into such an input: a bullet for each
// character (what the field shows), or nothing where the field shows nothing.
QString hidden(const QQuickTextInput *input, const QString &text)
{
    return input->echoMode() == QQuickTextInput::NoEcho ? QString() : QString(text.size(), QChar(0x2022));
}

// The boundaries Qt looks for with a boundary finder (lines and characters it finds otherwise).
std::optional<QTextBoundaryFinder::BoundaryType> finderTypeOf(QAccessible::TextBoundaryType boundary)
{
    switch (boundary) {
    case QAccessible::WordBoundary:
        return QTextBoundaryFinder::Word;
    case QAccessible::SentenceBoundary:
        return QTextBoundaryFinder::Sentence;
    default:
        return std::nullopt;
    }
}

// Qt's interface for an item, with what it gives away of a hidden text and the focusable state
// of a label corrected.
class ItemAccessible : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        // Qt counts every text as a place for the focus (and a label's role as focusable); a
        // label is one only when the keys stop on it.
        if (role() == QAccessible::StaticText)
            state.focusable = item()->activeFocusOnTab() && item()->isEnabled();
        return state;
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value && hidesText(item()))
            return shownText();
        QString text = QAccessibleQuickItem::text(type);
        // Qt withholds a password field's name once an assistive tool connects; its label's
        // words still name it.
        if (type == QAccessible::Name && text.isEmpty())
            if (QAccessibleInterface *label = labelInterface())
                text = label->text(QAccessible::Name);
        return text;
    }

    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto relations = QAccessibleQuickItem::relations(match);
        if (match & QAccessible::Label)
            if (QAccessibleInterface *label = labelInterface())
                relations.append({label, QAccessible::Label});
        return relations;
    }

    // The text interface reads the same bullets: one character each, and the whole field as one
    // item for every longer reach (word, line, sentence), so nothing of its shape is told either.
    QString text(int startOffset, int endOffset) const override
    {
        if (!hidesText(item()))
            return QAccessibleQuickItem::text(startOffset, endOffset);
        return shownText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override
    {
        return hidesText(item()) ? int(shownText().size()) : QAccessibleQuickItem::characterCount();
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *start, int *end) const override
    {
        if (!hidesText(item()))
            return QAccessibleQuickItem::textBeforeOffset(offset, boundary, start, end);
        const int count = characterCount();
        if (boundary == QAccessible::CharBoundary && offset > 0 && offset <= count)
            return range(offset - 1, offset, start, end);
        return range(0, 0, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *start, int *end) const override
    {
        if (!hidesText(item()))
            return QAccessibleQuickItem::textAfterOffset(offset, boundary, start, end);
        const int count = characterCount();
        if (boundary == QAccessible::CharBoundary && offset >= 0 && offset + 1 < count)
            return range(offset + 1, offset + 2, start, end);
        return range(count, count, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *start, int *end) const override
    {
        const int count = characterCount();
        if (offset == -1)
            offset = count;
        if (offset < 0 || offset > count)
            return range(-1, -1, start, end);
        // The caret after the last character has no word (sentence...) of its own.
        if (offset == count)
            return range(count, count, start, end);
        if (hidesText(item())) {
            if (boundary == QAccessible::CharBoundary)
                return range(offset, offset + 1, start, end);
            return range(0, count, start, end);
        }
        const auto finderType = finderTypeOf(boundary);
        if (!finderType)
            return QAccessibleQuickItem::textAtOffset(offset, boundary, start, end);
        // Qt 6.4's own search for the item at the offset never ends where no item boundary
        // follows it (the caret at the end, a text of symbols only); this one stops at the end.
        const QString all = text(0, count);
        const auto reasons = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
        QTextBoundaryFinder finder(*finderType, all);
        finder.setPosition(offset);
        while (finder.position() > 0 && !(finder.boundaryReasons() & reasons))
            finder.toPreviousBoundary();
        const int from = std::max(0, int(finder.position()));
        finder.setPosition(offset);
        int to = count;
        for (qsizetype next = finder.toNextBoundary(); next > 0 && next < count; next = finder.toNextBoundary()) {
            if (finder.boundaryReasons() & reasons) {
                to = int(next);
                break;
            }
        }
        return range(from, to, start, end);
    }

private:
    // The item that labels this one, named by its `labelledBy` property.
    QAccessibleInterface *labelInterface() const
    {
        auto *label = item()->property("labelledBy").value<QQuickItem *>();
        return label ? QAccessible::queryAccessibleInterface(label) : nullptr;
    }
    QString range(int from, int to, int *start, int *end) const
    {
        *start = from;
        *end = to;
        return from < 0 ? QString() : text(from, to);
    }
    QString shownText() const
    {
        const QQuickTextInput *input = hidingInput(item());
        return hidden(input, input->text());
    }
};

// Asked for each class of an object, the most derived first: an item gets ours before Qt's own
// factory is asked for its QQuickItem base. Every exposed item, not only the text ones: Qt asks
// for an item's interface the moment Accessible is attached to it, before a label's role is set.
QAccessibleInterface *itemFactory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    // Items that are not exposed (no Accessible properties, or ignored) get no interface, as with Qt's.
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new ItemAccessible(item);
}

// The same change with the hidden text in its bullets.
std::unique_ptr<QAccessibleEvent> hiddenCopy(const QQuickTextInput *input, QAccessibleEvent *event)
{
    QObject *object = event->object();
    std::unique_ptr<QAccessibleTextCursorEvent> copy;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        copy = std::make_unique<QAccessibleTextInsertEvent>(object, inserted->changePosition(),
                                                            hidden(input, inserted->textInserted()));
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        copy = std::make_unique<QAccessibleTextRemoveEvent>(object, removed->changePosition(),
                                                            hidden(input, removed->textRemoved()));
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *updated = static_cast<QAccessibleTextUpdateEvent *>(event);
        copy = std::make_unique<QAccessibleTextUpdateEvent>(object, updated->changePosition(),
                                                            hidden(input, updated->textRemoved()),
                                                            hidden(input, updated->textInserted()));
        break;
    }
    default:
        return nullptr;
    }
    copy->setCursorPosition(static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition());
    return copy;
}

// Every change Qt tells assistive tools of passes here; the text changes of a hidden input go on
// in bullets.
void hideTextChanges(QAccessibleEvent *event)
{
    std::unique_ptr<QAccessibleEvent> copy;
    if (const QQuickTextInput *input = hidingInput(event->object()))
        copy = hiddenCopy(input, event);
    QAccessibleEvent *passed = copy ? copy.get() : event;
    if (nextUpdateHandler) {
        nextUpdateHandler(passed);
        return;
    }
    // Where Qt itself sends an event while no handler is installed: the platform's bridge
    // (AT-SPI on Linux).
    if (QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration())
        if (QPlatformAccessibility *accessibility = platform->accessibility())
            accessibility->notifyAccessibilityUpdate(passed);
}

} // namespace

void AccessibleItems::install()
{
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(itemFactory);
    nextUpdateHandler = QAccessible::installUpdateHandler(hideTextChanges);
}

} // namespace dz
