import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// One tab: its icon in the tab's colour and its label.
TapArea {
    id: tab
    required property TabButton backend
    property string glyph
    property string label
    ringRadius: 14
    ringOutset: 0
    // The bar is one stop of the Tab key, at the selected tab; the arrows move along it.
    activeFocusOnTab: activeFocus || backend.active
    focus: backend.active
    Accessible.name: label
    Accessible.role: Accessible.PageTab
    Accessible.selectable: true
    Accessible.selected: backend.active
    contentItem: Column {
        spacing: 4
        topPadding: 8
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: tab.glyph
            color: tab.backend.normalColor
            font.pixelSize: 20
        }
        UiText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: tab.label
            color: tab.backend.labelColor
            font.pixelSize: Theme.fontCaption
            font.weight: Font.Medium
        }
    }
}
