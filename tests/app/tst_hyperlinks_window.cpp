/*
 * Loads the account text panel from its QML in a window, asks the label itself where its link and
 * its plain words lie, and clicks one point of each. The link handler is given an opener that only
 * records addresses, so a tap that works ends as an entry in a list and no browser starts.
 */
#include "account_screens/OpenHyperlink.h"
#include "platform/system/IUrlOpener.h"
#include "ui/UiElement.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "flow/QmlModules.h"

namespace {
class RecordingOpener : public dz::IUrlOpener {
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
};
} // namespace

// A text panel of the account tab drawn for real: a tap on its link opens exactly that
// link's address, a tap on its plain text opens nothing.
class TestHyperlinksWindow : public QObject {
    Q_OBJECT
private slots:
    void aTapOnALinkOpensItAndOnPlainTextNothing()
    {
        RecordingOpener opener;
        dz::OpenHyperlink links(&opener);
        dz::UiElement panel;
        QQuickView view;
        // The initial properties and the import path must be in place before setSource, which
        // loads the panel and creates it with them.
        view.setInitialProperties(
            {{QStringLiteral("panel"), QVariant::fromValue<QObject *>(&panel)},
             {QStringLiteral("hyperlinks"), QVariant::fromValue<QObject *>(&links)},
             {QStringLiteral("title"), QStringLiteral("Privacy policy")},
             {QStringLiteral("text"),
              QStringLiteral("Plain words first, then <a href=\"https://duzuzuda.example/privacy\">the policy</a>.")}});
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(390, 600);
        view.setSource(QUrl(QStringLiteral("qrc:/Duzuzuda/AccountScreens/AccountTextPanel.qml")));
        QVERIFY2(view.status() == QQuickView::Ready,
                 qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.resize(390, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *text = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("panelText"));
        QVERIFY(text);

        // Where the label has its link, and where it has plain words, as the label itself says.
        std::optional<QPointF> onLink, onPlain;
        // Fonts and line breaks decide where the link lands, so the label is probed every 4 pixels
        // until both points are found.
        for (qreal y = 2; y < text->height() && (!onLink || !onPlain); y += 4)
            for (qreal x = 2; x < text->width() && (!onLink || !onPlain); x += 4) {
                QString link;
                QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x),
                                          Q_ARG(qreal, y));
                if (!link.isEmpty() && !onLink)
                    onLink = QPointF(x, y);
                // The probe visits x = 2, 6, 10, 14 and so on, so 14 is the first column that can
                // serve as the plain point.
                if (link.isEmpty() && !onPlain && x > 10)
                    onPlain = QPointF(x, y);
            }
        QVERIFY(onLink && onPlain);

        // The points are in the label's coordinates and the click needs the window's, hence
        // mapToScene. The plain tap comes first, while an empty list still means that nothing was
        // opened.
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, text->mapToScene(*onPlain).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(opener.opened.isEmpty(), 1000);
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, text->mapToScene(*onLink).toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(opener.opened.size(), 1, 5000);
        QCOMPARE(opener.opened.first(), QUrl(QStringLiteral("https://duzuzuda.example/privacy")));
    }
};

QTEST_MAIN(TestHyperlinksWindow)
#include "tst_hyperlinks_window.moc"
