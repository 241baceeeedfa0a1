import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// The large categories, one wide tile each.
Item {
    id: root
    required property LargeCategoryPanel backend
    visible: backend.visible
    Accessible.role: Accessible.Pane
    Accessible.name: "Duzuzuda"

    Connections {
        target: root.backend
        function onScrollToTop() { toTop.restart() }
    }
    // Once the view has taken the new rows.
    Timer {
        id: toTop
        interval: 0
        onTriggered: list.positionViewAtBeginning()
    }

    ListView {
        id: list
        objectName: "tilesList"
        anchors.fill: parent
        anchors.leftMargin: Theme.margin
        anchors.rightMargin: Theme.margin
        spacing: Theme.spacing
        topMargin: 8
        bottomMargin: 24
        boundsBehavior: Flickable.StopAtBounds
        model: root.backend.tiles
        // The view makes its header and delegates in a context of its own; Qt 6.4 has no bound
        // components for a view header, so their plain use of this file\'s ids stays (the view owns them).
        // qmllint disable unqualified
        header: Column {
            width: list.width
            bottomPadding: 20
            UiText { text: "Explore"; font.pixelSize: 28; font.weight: Font.DemiBold }
            UiText { text: "Find the practice that fits today."; color: Theme.textMuted }
        }
        delegate: LargeCategoryTile {
            required property LargeCategoryEntry object
            backend: object
            width: list.width
            visible: object.visible
        }
    }

    UiText {
        objectName: "tilesEmpty"
        visible: text !== ""
        anchors.centerIn: parent
        width: parent.width - 4 * Theme.margin
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: root.backend.emptyText
        color: Theme.textMuted
        font.pixelSize: 16
        lineHeight: 1.3
    }
}
// qmllint enable unqualified
