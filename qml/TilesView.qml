import QtQuick

// The large categories, one wide tile each.
Item {
    id: root
    required property var backend
    visible: backend ? backend.visible : false
    Accessible.role: Accessible.Pane
    Accessible.name: "Duzuzuda"

    Connections {
        target: root.backend
        function onScrollToTop() { Qt.callLater(list.positionViewAtBeginning) }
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
        model: root.backend ? root.backend.tiles : null
        header: Column {
            width: list.width
            bottomPadding: 20
            UiText { text: "Explore"; font.pixelSize: 28; font.weight: Font.DemiBold }
            UiText { text: "Find the practice that fits today."; color: Theme.textMuted }
        }
        delegate: LargeCategoryTile {
            required property var object
            backend: object
            width: list.width
            visible: object ? object.visible : false
        }
    }
}
