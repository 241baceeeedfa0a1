#pragma once
#include "core/StepsFwd.h"
#include "ui/UiElement.h"

#include <QtQml/qqmlregistration.h>

namespace dz {

class DataManager;
struct LargeCategory;
class OnScreenWatch;
class Picture;
struct ScreenServices;

// A tile of the large-category panel: title and picture; the picture is fetched
// the first time the tile is on screen and fades in. A tap opens the category.
class LargeCategoryEntry : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the large-category panel")
    Q_MOC_INCLUDE("ui/Picture.h")
    Q_MOC_INCLUDE("ui/OnScreenWatch.h")
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(dz::Picture *image READ image CONSTANT)
    Q_PROPERTY(dz::UiElement *fadeInCanvas READ fadeInCanvas CONSTANT)
    Q_PROPERTY(dz::OnScreenWatch *watch READ watch CONSTANT)
public:
    static constexpr float FADE_IN_SECONDS = 0.2f;

    LargeCategoryEntry(const ScreenServices &services, DataManager &data, QObject *parent = nullptr);

    void Initialize(const LargeCategory &category);
    Q_INVOKABLE void tap();

    QString title() const { return m_title; }
    Picture *image() const { return m_image; }
    UiElement *fadeInCanvas() const { return m_fadeInCanvas; }
    OnScreenWatch *watch() const { return m_watch; }
    const LargeCategory *category() const { return m_category; }
    bool removedItself() const { return m_removedItself; }

signals:
    // The user opened this large category.
    void selected(const QString &categoryId);
    void titleChanged();

private:
    Steps initialize(const LargeCategory *category);
    Steps fetchAndFade();
    bool onScreen() const;

    const ScreenServices &m_services;
    DataManager &m_data;
    const LargeCategory *m_category = nullptr;
    Picture *m_image;
    UiElement *m_fadeInCanvas;
    OnScreenWatch *m_watch;
    QString m_title;
    QMetaObject::Connection m_waitForScreen;
    bool m_removedItself = false;
    bool m_fetching = false;
};

} // namespace dz
