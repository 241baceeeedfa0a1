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
    readonly property bool focusShown: ring.shown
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

    FocusRing {
        id: ring
        control: control
        controlRadius: control.ringRadius
        outset: control.ringOutset
    }
}
