#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace dz {

class IUrlOpener;

// Makes the links inside a text label clickable: the screen design hands over the link
// under the pointer (Text.linkAt) at each tap, and a link opens its address.
class OpenHyperlink : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its panel")
public:
    explicit OpenHyperlink(IUrlOpener *urls, QObject *parent = nullptr);

    // `linkUnderPointer` is empty when the tap was on plain text: nothing opens then.
    Q_INVOKABLE void click(const QString &linkUnderPointer);

private:
    IUrlOpener *m_urls;
};

} // namespace dz
