import QtQuick

// The meditations of one large category, or the music with its filters.
Item {
    id: root
    required property var backend
    visible: backend ? backend.visible : false
    Accessible.role: Accessible.Pane
    Accessible.name: backend ? backend.categoryLabel : ""

    Connections {
        target: root.backend
        function onScrollToTop() { Qt.callLater(grid.positionViewAtBeginning) }
    }
    Binding {
        target: root.backend
        property: "containerWidth"
        value: grid.width
        when: root.backend !== null
    }

    GridView {
        id: grid
        objectName: "categoryGrid"
        anchors.fill: parent
        anchors.leftMargin: 15
        anchors.rightMargin: 0
        cellWidth: root.backend ? root.backend.cellWidth : 200
        cellHeight: root.backend ? root.backend.cellHeight : 250
        boundsBehavior: Flickable.StopAtBounds
        bottomMargin: 24
        model: root.backend ? root.backend.shownEntries : null
        header: Column {
            width: grid.width - 15
            spacing: 12
            bottomPadding: 16

            Item { width: 1; height: 4 }
            Row {
                spacing: 8
                TapArea {
                    id: back
                    objectName: "gridBack"
                    visible: root.backend && root.backend.backButton.opacity > 0
                    opacity: root.backend ? root.backend.backButton.opacity : 0
                    width: 40
                    height: 40
                    ringRadius: 20
                    Accessible.name: "Back to all categories"
                    onClicked: root.backend.back()
                    contentItem: Rectangle {
                        radius: 20
                        color: Theme.surface
                        Icon { anchors.centerIn: parent; glyph: Theme.iconBack; font.pixelSize: 16 }
                    }
                }
                UiText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.backend ? root.backend.categoryLabel : ""
                    font.pixelSize: 26
                    font.weight: Font.DemiBold
                }
            }
            Item {
                visible: root.backend && root.backend.spacerVisible
                width: 1
                height: 4
            }
            ListView {
                id: filters
                objectName: "filterBar"
                visible: root.backend && root.backend.filterSelector.visible
                width: parent.width
                height: visible ? 36 : 0
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: root.backend ? root.backend.filters : null
                delegate: FilterButton {
                    required property var object
                    backend: object
                }
            }
        }
        delegate: Item {
            required property var object
            width: grid.cellWidth
            height: grid.cellHeight
            EntryCard {
                entry: parent.object
                width: grid.cellWidth - 15
                pictureHeight: grid.cellHeight - 60
            }
        }
    }
}
