import QtQuick
import QtQuick.Controls
import Duzuzuda.Ui

// A control without a look of its own: tap, Enter, Return or Space activates it;
// it shows a ring while it has keyboard focus.
AbstractButton {
    id: control
    property real ringRadius: Theme.radius
    // How far the ring stands outside the control; 0 inside a view that clips at its edges.
    property real ringOutset: 3
    // The ring shows while the keys move the focus, not after a click or a tap. (Read first, the
    // singleton is there from the first control on.)
    readonly property bool focusShown: KeyboardFocus.shown && activeFocus
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: true
    hoverEnabled: true
    Accessible.role: Accessible.Button
    // Hidden with its panel, it is not offered to assistive tools either.
    Accessible.ignored: !visible
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    // An assistive tool's default action is the same as a tap.
    Accessible.onPressAction: control.clicked()
    // The keys moving here scroll the control into view; the focus coming back to it with its
    // screen (after a description or a session) leaves the list where the user had it. (The
    // focus signal comes before the active-focus one.)
    property bool focusMoved: false
    onFocusChanged: focusMoved = focus
    onActiveFocusChanged: {
        if (!activeFocus)
            return
        if (focusMoved && KeyboardFocus.shown)
            KeyboardFocus.reveal(control)
        focusMoved = false
    }

    // Over the control's own drawing, so a filled button shows it too: a light ring with a dark
    // edge inside it, seen on the dark screens and on the accent fill alike.
    Rectangle {
        objectName: "focusRing"
        z: 100
        visible: control.focusShown
        anchors.fill: parent
        anchors.margins: -control.ringOutset
        radius: control.ringRadius + control.ringOutset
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
    }
}
