import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// The splash: held at least 1.5 s, then faded out by the screen flow.
Item {
    id: root
    required property UiElement backend
    visible: backend.visible
    opacity: backend.opacity
    Accessible.role: Accessible.Pane
    Accessible.name: "Duzuzuda is starting"

    // Takes every tap while it is up.
    MouseArea { anchors.fill: parent }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#1f3147" }
            GradientStop { position: 0.55; color: "#121a27" }
            GradientStop { position: 1.0; color: Theme.background }
        }
    }

    Rectangle {
        id: halo
        width: Math.min(parent.width, parent.height) * 0.46
        height: width
        radius: width / 2
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -parent.height * 0.06
        color: "#142233"
        border.color: Theme.accent
        border.width: 2
        opacity: 0.9
        // One slow breath in as the app opens; it ends on its own.
        scale: 0.9
        NumberAnimation {
            target: halo
            property: "scale"
            from: 0.9
            to: 1.0
            duration: 1400
            easing.type: Easing.OutCubic
            running: true
        }

        Rectangle {
            anchors.centerIn: parent
            // Wide enough that the word sits inside it too.
            width: parent.width * 0.8
            height: width
            radius: width / 2
            color: "transparent"
            border.color: Theme.accent
            border.width: 1
            opacity: 0.45
        }
    }

    // The word stays inside the circle whatever the window's size: its size follows the
    // circle, shrunk further when it would come near the circle's edge.
    UiText {
        anchors.centerIn: halo
        width: halo.width * 0.64
        horizontalAlignment: Text.AlignHCenter
        text: "Duzuzuda"
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 8
        elide: Text.ElideNone
        font.pixelSize: Math.round(halo.width * 0.14)
        font.weight: Font.Light
        font.letterSpacing: 2
    }

    UiText {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: parent.height * 0.12
        text: "Breathe in, breathe out"
        color: Theme.textMuted
        font.pixelSize: Theme.fontLead
    }
}
