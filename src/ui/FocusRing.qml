import QtQuick
import Duzuzuda.Ui

// The ring a control shows while the keys are on it, drawn over the control's own drawing so a
// filled button shows it too: a light ring with a dark edge inside it, seen on the dark screens
// and on the accent fill alike. It also brings the control into view when the keys move to it.
// Declared as a direct child of its control.
Rectangle {
    id: ring
    required property Item control
    property real controlRadius: Theme.radius
    // How far the ring stands outside the control; 0 inside a view that clips at its edges.
    property real outset: 3
    // The ring shows while the keys move the focus, not after a click or a tap. (Read first, the
    // singleton is there from the first control on.)
    readonly property bool shown: KeyboardFocus.shown && control.activeFocus
    objectName: "focusRing"
    z: 100
    visible: shown
    anchors.fill: parent
    anchors.margins: -outset
    radius: controlRadius + outset
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: Math.max(0, parent.radius - 2)
        color: "transparent"
        border.width: 1
        border.color: Theme.background
    }

    // The keys moving here scroll the control into view; the focus coming back to it with its
    // screen (after a description or a session) leaves the list where the user had it. (The
    // focus signal comes before the active-focus one.)
    property bool focusMoved: false
    Connections {
        target: ring.control
        function onFocusChanged() { ring.focusMoved = ring.control.focus }
        function onActiveFocusChanged() {
            if (!ring.control.activeFocus)
                return
            if (ring.focusMoved && KeyboardFocus.shown)
                KeyboardFocus.reveal(ring.control)
            ring.focusMoved = false
        }
    }
}
