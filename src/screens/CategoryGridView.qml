import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// The meditations of one large category, or the music with its filters.
FocusScope {
    id: root
    objectName: "categoryPanel"
    required property MeditationsByCategoryPanel backend
    visible: backend.visible
    Accessible.role: Accessible.Pane
    Accessible.name: backend.categoryLabel
    // Escape goes back to all categories where the panel offers the way back.
    Keys.onEscapePressed: (event) => {
        if (root.backend.backButton.opacity > 0)
            root.backend.back()
        else
            event.accepted = false
    }

    Connections {
        target: root.backend
        function onScrollToTop() { toTop.restart() }
    }
    // Once the view has taken the new rows.
    Timer {
        id: toTop
        interval: 0
        onTriggered: {
            grid.positionViewAtBeginning()
            grid.pinnedToTop = true
        }
    }
    // The header settles after the grid has been put at its top (the filters arrive after the
    // title): the grid stays at its top, its title whole, until the user scrolls it.
    Connections {
        target: grid.headerItem
        function onHeightChanged() {
            if (grid.pinnedToTop)
                grid.positionViewAtBeginning()
        }
    }
    // The room the grid may take; the back end sizes the cells from it.
    readonly property real available: width - 15
    Binding {
        target: root.backend
        property: "containerWidth"
        value: root.available
        when: root.backend !== null
    }

    // As many whole columns as fit, the block of them in the middle of a wide window.
    GridView {
        id: grid
        objectName: "categoryGrid"
        focus: true
        readonly property int columns: Math.max(1, Math.floor(root.available / cellWidth))
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        x: 15 + Math.max(0, Math.floor((root.available - width) / 2))
        width: Math.min(root.available, columns * cellWidth)
        cellWidth: root.backend.cellWidth
        cellHeight: root.backend.cellHeight
        boundsBehavior: Flickable.StopAtBounds
        property bool pinnedToTop: true
        onMovementStarted: pinnedToTop = false
        onMovementEnded: pinnedToTop = atYBeginning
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
                    objectName: "gridTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.backend.categoryLabel
                    font.pixelSize: Theme.fontFigure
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
                // Across the whole panel, so the filters scroll out at the window's edges instead
                // of being cut off short of them; the first and last line up with the grid.
                x: -grid.x
                width: root.width
                leftMargin: grid.x
                rightMargin: grid.x
                // From the back end, not from `visible`: hidden with the whole screen (a session
                // on top), the bar would give up its height and the header come back cut off.
                height: root.backend.filterSelector.visible ? Math.max(36, Theme.fontLabel + 22) : 0
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: root.backend.filters
                delegate: FilterButton {
                    required property MusicCategoryEntry object
                    required property int index
                    backend: object
                    ringOutset: 0
                    // One stop of the Tab key for the bar; the arrows move along it.
                    activeFocusOnTab: activeFocus || ListView.isCurrentItem
                    onActiveFocusChanged: if (activeFocus) filters.currentIndex = index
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
                font.pixelSize: Theme.fontLead
                lineHeight: 1.3
            }
        }
        delegate: FocusScope {
            id: cell
            required property MeditationEntry object
            required property int index
            width: grid.cellWidth
            height: grid.cellHeight
            EntryCard {
                entry: cell.object
                width: grid.cellWidth - 15
                pictureHeight: grid.cellHeight - 60
                focus: true
                // One stop of the Tab key for the grid, at the meditation the arrows were last on.
                activeFocusOnTab: activeFocus || cell.GridView.isCurrentItem
                onActiveFocusChanged: if (activeFocus) grid.currentIndex = cell.index
            }
        }
    }
}
// qmllint enable unqualified
