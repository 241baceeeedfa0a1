#pragma once
#include "ui/UiElement.h"

#include <QtQml/qqmlregistration.h>

namespace dz {

struct MusicCategory;

// A filter button of the music grid: "all", the favourites, what is on the device, or one
// music category.
class MusicCategoryEntry : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the grid panel")
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool highlight READ highlight NOTIFY changed)
    Q_PROPERTY(bool selectedFont READ selectedFont NOTIFY changed)
public:
    using UiElement::UiElement;

    // Each with the button's title, as its panel words it.
    void InitializeAll(const QString &title);
    void InitializeFavorites(const QString &title);
    void InitializeOnDevice(const QString &title);
    void Initialize(const MusicCategory &category, const QString &title);

    QString text() const { return m_text; }
    // The template's highlight is on.
    bool highlight() const { return m_highlight; }
    void setHighlight(bool on);
    bool selectedFont() const { return m_selectedFont; }
    void setSelectedFont(bool selected);
    bool AllCategory() const { return m_all; }
    bool FavoritesCategory() const { return m_favorites; }
    bool OnDeviceCategory() const { return m_onDevice; }
    const MusicCategory *category() const { return m_category; }

    Q_INVOKABLE void tap() { emit tapped(this); }

signals:
    void changed();
    void tapped(dz::MusicCategoryEntry *button);

private:
    QString m_text;
    const MusicCategory *m_category = nullptr;
    bool m_highlight = true;
    bool m_selectedFont = false;
    bool m_all = false;
    bool m_favorites = false;
    bool m_onDevice = false;
};

} // namespace dz
