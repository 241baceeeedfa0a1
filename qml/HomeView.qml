import QtQuick

// The home panel: a row per category, then the favourites.
Item {
    id: root
    required property var backend
    visible: backend ? backend.visible : false
    Accessible.role: Accessible.Pane
    Accessible.name: "Home"

    Connections {
        target: root.backend
        function onScrollToTop() { Qt.callLater(list.positionViewAtBeginning) }
    }

    ListView {
        id: list
        objectName: "homeList"
        anchors.fill: parent
        spacing: 28
        topMargin: 8
        bottomMargin: 24
        boundsBehavior: Flickable.StopAtBounds
        model: root.backend ? root.backend.rows : null
        header: Column {
            width: list.width
            bottomPadding: 20
            UiText {
                x: Theme.margin
                text: "Take a breath"
                font.pixelSize: 28
                font.weight: Font.DemiBold
            }
            UiText {
                x: Theme.margin
                text: "A few quiet minutes are waiting for you."
                color: Theme.textMuted
                font.pixelSize: 15
            }
        }
        delegate: CategoryRow {
            required property var object
            backend: object
            width: list.width
        }
    }

    UiText {
        visible: root.backend && root.backend.empty
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.margin * 2
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: root.backend ? root.backend.emptyText : ""
        color: Theme.textMuted
        font.pixelSize: 16
        lineHeight: 1.3
    }
}
