// PictureItem's shade drawn into the picture's texture looks as a gradient rectangle laid over
// the picture does, drawn by Qt Quick itself in the same window.
#include "ui/Picture.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "flow/QmlModules.h"

using namespace dz;

namespace {

// Left: the picture with its shade. Right: the same picture under a Rectangle with the same
// gradient.
constexpr auto kScene = R"(
import QtQuick
import Duzuzuda.Ui
Item {
    id: root
    required property Picture picture
    readonly property var stops: [
        { position: 0.0, color: "#a60e131d" },
        { position: 0.4, color: "#800e131d" },
        { position: 0.65, color: "#590e131d" },
        { position: 1.0, color: "#f20e131d" }
    ]
    width: 160; height: 120
    PictureItem { width: 80; height: 120; picture: root.picture; shade: root.stops }
    Item {
        x: 80; width: 80; height: 120
        PictureItem { anchors.fill: parent; picture: root.picture }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#a60e131d" }
                GradientStop { position: 0.4; color: "#800e131d" }
                GradientStop { position: 0.65; color: "#590e131d" }
                GradientStop { position: 1.0; color: "#f20e131d" }
            }
        }
    }
}
)";

// A picture with detail in both directions, opaque or half transparent.
QImage testPicture(bool translucent)
{
    QImage image(160, 240, translucent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient across(0, 0, image.width(), 0);
    across.setColorAt(0, QColor(230, 180, 40, translucent ? 128 : 255));
    across.setColorAt(1, QColor(30, 120, 220, translucent ? 128 : 255));
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(image.rect(), across);
    p.fillRect(QRect(40, 60, 60, 90), QColor(250, 250, 250, translucent ? 200 : 255));
    return image;
}

} // namespace

class TestPictureItem : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The software renderer draws the same everywhere, with or without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void shadeLooksAsAGradientLaidOverThePicture_data()
    {
        QTest::addColumn<bool>("translucent");
        QTest::addRow("opaque picture") << false;
        QTest::addRow("picture with transparency") << true;
    }

    void shadeLooksAsAGradientLaidOverThePicture()
    {
        QFETCH(bool, translucent);
        Picture picture;
        picture.showOwned(testPicture(translucent));
        // The window outlives the scene, the engine outlives both.
        QQmlEngine engine;
        QQuickWindow window;
        QQmlComponent component(&engine);
        component.setData(kScene, QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("picture"), QVariant::fromValue(&picture)}})));
        QVERIFY2(root, qPrintable(component.errorString()));
        window.setColor(QColor(QStringLiteral("#406080")));
        root->setParentItem(window.contentItem());
        window.resize(160, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage frame = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(frame.size(), QSize(160, 120));
        int worst = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 80; ++x) {
                const QRgb a = frame.pixel(x, y), b = frame.pixel(x + 80, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        }
        // Both sides blend the same colours; only rounding may differ.
        QVERIFY2(worst <= 3, qPrintable(QStringLiteral("largest channel difference %1").arg(worst)));
    }
};

QTEST_MAIN(TestPictureItem)
#include "tst_picture_item_qml.moc"
