import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// The large categories as wide tiles.
FocusScope {
    id: root
    required property LargeCategoryPanel backend
    // The tile of a phone-wide window; a wider window fits as many of at least this width as it can.
    readonly property real minimumTileWidth: 340
    visible: backend.visible
    Accessible.role: Accessible.Pane
    Accessible.name: "Explore"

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

    // One column of wide tiles on a phone; more side by side as the window widens, so a
    // tile never grows past about twice the phone's.
    GridView {
        id: list
        objectName: "tilesList"
        focus: true
        readonly property int columns: Math.max(1, Math.floor((width + Theme.spacing) / (root.minimumTileWidth + Theme.spacing)))
        anchors.fill: parent
        anchors.leftMargin: Theme.margin
        // Each cell carries the gap on its right; the last one's lies in the margin.
        anchors.rightMargin: Theme.margin - Theme.spacing
        cellWidth: Math.floor(width / columns)
        cellHeight: Math.round((cellWidth - Theme.spacing) * 0.5) + Theme.spacing
        topMargin: 8
        bottomMargin: 24
        boundsBehavior: Flickable.StopAtBounds
        model: root.backend.tiles
        // The view makes its header and delegates in a context of its own; Qt 6.4 has no bound
        // components for a view header, so their plain use of this file\'s ids stays (the view owns them).
        // qmllint disable unqualified
        header: Column {
            width: list.width - Theme.spacing
            bottomPadding: 20
            UiText { text: "Explore"; font.pixelSize: Theme.fontTitle; font.weight: Font.DemiBold }
            UiText {
                width: parent.width
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
                text: "Find the practice that fits today."
                color: Theme.textMuted
            }
        }
        delegate: LargeCategoryTile {
            required property LargeCategoryEntry object
            required property int index
            backend: object
            width: list.cellWidth - Theme.spacing
            height: list.cellHeight - Theme.spacing
            visible: object.visible
            // One stop of the Tab key for the list, at the tile the arrows were last on.
            activeFocusOnTab: activeFocus || GridView.isCurrentItem
            onActiveFocusChanged: if (activeFocus) list.currentIndex = index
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
        font.pixelSize: Theme.fontLead
        lineHeight: 1.3
    }
}
// qmllint enable unqualified
