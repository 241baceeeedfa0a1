import QtQuick
import QtQuick.Templates as T
import Duzuzuda.Ui
import Duzuzuda.Screens

// One tab: its icon in the tab's colour and its label. A tab button of Qt's, so assistive tools
// are told it is a page tab, and whether it is the selected one.
T.TabButton {
    id: tab
    required property TabButton backend
    property string glyph
    property string label
    // The back end says which tab is selected; a click asks it, it does not toggle the tab.
    checkable: false
    autoExclusive: false
    checked: backend.active
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    // The bar is one stop of the Tab key, at the selected tab; the arrows move along it.
    activeFocusOnTab: activeFocus || backend.active
    focus: backend.active
    Keys.onReturnPressed: tab.clicked()
    Keys.onEnterPressed: tab.clicked()
    Accessible.name: label
    Accessible.ignored: !visible
    Accessible.selectable: true
    Accessible.selected: backend.active
    Accessible.onPressAction: tab.clicked()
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

    FocusRing {
        control: tab
        controlRadius: 14
        outset: 0
    }
}
