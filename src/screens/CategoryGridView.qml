import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// The meditations of one large category, or the music with its filters.
Item {
    id: root
    required property MeditationsByCategoryPanel backend
    visible: backend.visible
    Accessible.role: Accessible.Pane
    Accessible.name: backend.categoryLabel

    Connections {
        target: root.backend
        function onScrollToTop() { toTop.restart() }
    }
    // Once the view has taken the new rows.
    Timer {
        id: toTop
        interval: 0
        onTriggered: grid.positionViewAtBeginning()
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
        cellWidth: root.backend.cellWidth
        cellHeight: root.backend.cellHeight
        boundsBehavior: Flickable.StopAtBounds
        bottomMargin: 24
        model: root.backend.shownEntries
        // The view makes its header and delegates in a context of its own; Qt 6.4 has no bound
        // components for a view header, so their plain use of this file\'s ids stays (the view owns them).
        // qmllint disable unqualified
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
                    visible: root.backend.backButton.opacity > 0
                    opacity: root.backend.backButton.opacity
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
                    text: root.backend.categoryLabel
                    font.pixelSize: 26
                    font.weight: Font.DemiBold
                }
            }
            Item {
                visible: root.backend.spacerVisible
                width: 1
                height: 4
            }
            ListView {
                id: filters
                objectName: "filterBar"
                visible: root.backend.filterSelector.visible
                width: parent.width
                height: visible ? 36 : 0
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: root.backend.filters
                delegate: FilterButton {
                    required property MusicCategoryEntry object
                    backend: object
                }
            }
            UiText {
                objectName: "gridEmpty"
                visible: text !== ""
                width: parent.width - 15
                topPadding: 24
                wrapMode: Text.WordWrap
                text: root.backend.emptyText
                color: Theme.textMuted
                font.pixelSize: 16
                lineHeight: 1.3
            }
        }
        delegate: Item {
            required property MeditationEntry object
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
// qmllint enable unqualified
