import QtQuick
import QtQuick.Controls

// A control without a look of its own: tap, Enter, Return or Space activates it;
// it shows a ring while it has keyboard focus.
AbstractButton {
    id: control
    property real ringRadius: Theme.radius
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: true
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    // An assistive tool's default action is the same as a tap.
    Accessible.onPressAction: control.clicked()
    background: Rectangle {
        color: "transparent"
        radius: control.ringRadius
        border.width: control.visualFocus || control.activeFocus && control.focusReason === Qt.TabFocusReason ? 2 : 0
        border.color: Theme.focusRing
    }
}
