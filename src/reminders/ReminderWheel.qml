pragma ComponentBehavior: Bound
import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Reminders

// One wheel picker: a vertical Flickable whose position follows the back end's
// normalised position (1 at the top). Dragging reports the position back; when
// the drag ends the back end snaps and saves. Past either end of a wrapping wheel
// the labels go on round it, so a drag can roll the neighbouring wheel.
FocusScope {
    id: root
    required property HourSelector backend
    height: backend.viewHeight
    activeFocusOnTab: true

    // Assistive tools read the value and its range from these (a spin box's value interface;
    // Qt reads the range under either pair of names, by version).
    readonly property int value: backend.value
    readonly property int from: 0
    readonly property int to: backend.count - 1
    readonly property int minimumValue: from
    readonly property int maximumValue: to
    readonly property int stepSize: 1
    Accessible.role: Accessible.SpinBox
    Accessible.name: backend.accessibleName
    Accessible.description: backend.currentLabel
    Accessible.onPressAction: root.forceActiveFocus()
    Accessible.onIncreaseAction: backend.stepBy(1)
    Accessible.onDecreaseAction: backend.stepBy(-1)
    Keys.onUpPressed: backend.stepBy(-1)
    Keys.onDownPressed: backend.stepBy(1)

    readonly property real range: backend.contentHeight - backend.viewHeight

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: root.backend.contentHeight
        // One more lap above and below: the labels wrap there.
        topMargin: root.backend.wraps ? root.backend.count * root.backend.itemHeight : 0
        bottomMargin: root.backend.wraps ? root.backend.count * root.backend.itemHeight : 0
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        pressDelay: 0

        Binding on contentY {
            when: !flick.dragging && !flick.flicking
            value: (1 - root.backend.normalizedPosition) * root.range
            restoreMode: Binding.RestoreNone
        }

        onMovementStarted: root.backend.beginDrag()
        onContentYChanged: {
            if (flick.dragging || flick.flicking)
                root.backend.dragTo(1 - contentY / root.range)
        }
        onDraggingChanged: {
            if (!dragging) {
                flick.cancelFlick()
                root.backend.endDrag()
            }
        }

        Repeater {
            model: root.backend.count * 3
            delegate: Text {
                required property int index
                readonly property int item: index - root.backend.count
                readonly property real rowY: root.backend.topPadding + item * root.backend.itemHeight
                // Distance from the selection row, in rows.
                readonly property real away: Math.abs(rowY - flick.contentY - 3 * root.backend.itemHeight) / root.backend.itemHeight
                y: rowY
                width: flick.width
                height: root.backend.itemHeight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: root.backend.labelAt(item)
                color: "#f2f6fa"
                font.pixelSize: away < 0.5 ? Theme.fontFigure : Math.round(21 * Theme.textScale)
                font.family: "Inter"
                opacity: Math.max(0.15, 1 - away * 0.28)
                visible: away < 4 && (root.backend.wraps || (item >= 0 && item < root.backend.count))
            }
        }
    }

    // A mouse-wheel notch (120 eighths of a degree; a touchpad sends its share) moves the
    // wheel by one item, the way the arrow keys do; drags still reach the list below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        property int pending: 0
        onWheel: (wheel) => {
            pending += wheel.angleDelta.y
            while (pending >= 120) {
                pending -= 120
                root.backend.stepBy(-1)
            }
            while (pending <= -120) {
                pending += 120
                root.backend.stepBy(1)
            }
            wheel.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: 10
        border.width: root.activeFocus ? 2 : 0
        border.color: Theme.focusRing
    }
}
