import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// The home panel: a row per category, then the favourites.
FocusScope {
    id: root
    required property SelectMeditationPanel backend
    visible: backend.visible
    Accessible.role: Accessible.Pane
    Accessible.name: "Home"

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
        objectName: "homeList"
        focus: true
        anchors.fill: parent
        spacing: 28
        topMargin: 8
        bottomMargin: 24
        boundsBehavior: Flickable.StopAtBounds
        model: root.backend.rows
        // A phone's rows show 164-px cards with the next one peeking in at the edge. A wider
        // window grows them, to at most 260 px, until whole cards and a third of the next fill the
        // width: the rows use the window and still show that they scroll on.
        readonly property real cardWidth: {
            const room = width - 2 * Theme.margin + Theme.spacing
            const whole = Math.ceil(room / (260 + Theme.spacing) - 1 / 3)
            const grown = Math.floor(room / (whole + 1 / 3)) - Theme.spacing
            return whole < 3 || grown < 200 ? 164 : grown
        }
        // The view makes its header and delegates in a context of its own; Qt 6.4 has no bound
        // components for a view header, so their plain use of this file\'s ids stays (the view owns them).
        // qmllint disable unqualified
        header: Column {
            width: list.width
            bottomPadding: 20
            UiText {
                x: Theme.margin
                width: parent.width - 2 * Theme.margin
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
                text: "Take a breath"
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
            }
            UiText {
                x: Theme.margin
                width: parent.width - 2 * Theme.margin
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
                text: "A few quiet minutes are waiting for you."
                color: Theme.textMuted
                font.pixelSize: Theme.fontBody
            }
        }
        delegate: CategoryRow {
            required property CategoryEntry object
            required property int index
            backend: object
            width: list.width
            cardWidth: list.cardWidth
            onEntryFocused: list.currentIndex = index
            // The keys never rest on a row that is not shown.
            readonly property bool shown: object !== null && object.visible
            onShownChanged: Qt.callLater(list.keepOnAShownRow)
            ListView.onIsCurrentItemChanged: Qt.callLater(list.keepOnAShownRow)
        }
        // Up and Down go to the next row shown.
        Keys.onUpPressed: (event) => { event.accepted = list.moveCurrent(-1) }
        Keys.onDownPressed: (event) => { event.accepted = list.moveCurrent(1) }
        function moveCurrent(step: int): bool {
            for (let i = currentIndex + step; i >= 0 && i < count; i += step) {
                const row = itemAtIndex(i) as CategoryRow
                if (row === null || (row.backend !== null && row.backend.visible)) {
                    currentIndex = i
                    return true
                }
            }
            return false
        }
        function keepOnAShownRow() {
            const current = currentItem as CategoryRow
            if (current !== null && current.backend !== null && current.backend.visible)
                return
            for (let i = 0; i < count; ++i) {
                const row = itemAtIndex(i) as CategoryRow
                if (row !== null && row.backend !== null && row.backend.visible) {
                    currentIndex = i
                    return
                }
            }
        }
    }

    UiText {
        visible: root.backend.empty
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.margin * 2
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: root.backend.emptyText
        color: Theme.textMuted
        font.pixelSize: Theme.fontLead
        lineHeight: 1.3
    }
}
// qmllint enable unqualified
