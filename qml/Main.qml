import QtQuick
import QtQuick.Controls

// The start-up screen shown while the managers come up.
ApplicationWindow {
    id: window
    width: 390
    height: 844
    visible: true
    title: "Duzuzuda"
    color: "#1d2a3a"

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#2f4a6d" }
            GradientStop { position: 0.6; color: "#1d2a3a" }
            GradientStop { position: 1.0; color: "#121a24" }
        }
    }

    Rectangle {
        id: halo
        width: parent.width * 0.5
        height: width
        radius: width / 2
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -parent.height * 0.08
        color: "transparent"
        border.color: "#9fc3e6"
        border.width: 2
        opacity: 0.8
        SequentialAnimation on scale {
            loops: Animation.Infinite
            NumberAnimation { from: 0.92; to: 1.04; duration: 2400; easing.type: Easing.InOutSine }
            NumberAnimation { from: 1.04; to: 0.92; duration: 2400; easing.type: Easing.InOutSine }
        }
    }

    Text {
        anchors.centerIn: halo
        text: "Duzuzuda"
        color: "#f2f6fa"
        font.pixelSize: 34
        font.weight: Font.Light
        font.letterSpacing: 2
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: parent.height * 0.12
        text: typeof startup !== "undefined" && startup.loaded ? "Ready" : "Breathe in…"
        color: "#c9d8e6"
        font.pixelSize: 18
    }

    // Until the account tab holds it, the reminder panel opens from here once start-up is done.
    Button {
        id: reminderButton
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: parent.height * 0.05
        visible: typeof reminderPanel !== "undefined" && typeof startup !== "undefined" && startup.loaded
                 && !reminderPanel.visible
        text: "Daily reminder"
        Accessible.name: "Daily reminder settings"
        onClicked: reminderPanel.visible = true
    }

    Loader {
        anchors.fill: parent
        active: typeof reminderPanel !== "undefined" && reminderPanel.visible
        sourceComponent: ReminderPanelView {
            panel: reminderPanel
            focus: true
        }
        onLoaded: item.forceActiveFocus()
    }

    Connections {
        target: typeof reminderPanel !== "undefined" ? reminderPanel : null
        function onBackRequested() { reminderPanel.visible = false }
    }
}
