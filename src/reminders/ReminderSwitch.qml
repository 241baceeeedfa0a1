import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Reminders

// The on/off switch: a track with a knob that slides on "SwitchOn"/"SwitchOff"
// and is placed at once on "StartOn"/"StartOff".
Item {
    id: root
    required property Switch backend
    // What assistive tools call it.
    property string name: "Daily reminder"
    width: 64
    height: 36
    activeFocusOnTab: true

    Accessible.role: Accessible.CheckBox
    Accessible.name: root.name
    Accessible.checkable: true
    Accessible.checked: backend.isOn
    Accessible.onPressAction: backend.tap()
    Keys.onSpacePressed: backend.tap()
    Keys.onReturnPressed: backend.tap()
    Keys.onEnterPressed: backend.tap()

    property real knobX: 4
    property color trackColor: "#55677a"

    Connections {
        target: root.backend
        function onAnimationTriggered(name) {
            slide.stop()
            const on = name === "StartOn" || name === "SwitchOn"
            if (name === "StartOn" || name === "StartOff") {
                root.knobX = on ? root.width - knob.width - 4 : 4
                root.trackColor = on ? "#7fb8a4" : "#55677a"
            } else {
                slide.toX = on ? root.width - knob.width - 4 : 4
                slide.toColor = on ? "#7fb8a4" : "#55677a"
                slide.start()
            }
        }
    }

    ParallelAnimation {
        id: slide
        property real toX
        property color toColor
        NumberAnimation { target: root; property: "knobX"; to: slide.toX; duration: 180; easing.type: Easing.OutCubic }
        ColorAnimation { target: root; property: "trackColor"; to: slide.toColor; duration: 180 }
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.trackColor
        border.width: root.activeFocus ? 2 : 0
        border.color: Theme.focusRing
    }
    Rectangle {
        id: knob
        x: root.knobX
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        radius: 14
        color: "#f2f6fa"
    }
    MouseArea {
        anchors.fill: parent
        onClicked: root.backend.tap()
    }
}
