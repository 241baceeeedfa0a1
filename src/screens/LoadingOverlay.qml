import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// The busy overlay, on top of every screen while it is shown.
Item {
    id: root
    required property LoadingScreen backend
    visible: backend.visible
    Accessible.role: Accessible.Indicator
    Accessible.name: "Loading"

    Rectangle { anchors.fill: parent; color: Theme.scrim }
    // Nothing below can be tapped while it is up.
    MouseArea { anchors.fill: parent; hoverEnabled: true }

    Canvas {
        id: arc
        width: 64
        height: 64
        anchors.centerIn: parent
        rotation: root.backend.angle
        property real sweep: root.backend.sweep
        onSweepChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 4
            ctx.lineCap = "round"
            ctx.strokeStyle = "#33ffffff"
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - 4, 0, Math.PI * 2)
            ctx.stroke()
            ctx.strokeStyle = Theme.accent
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - 4, 0, sweep * Math.PI / 180)
            ctx.stroke()
        }
    }

    UiText {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: arc.bottom
        anchors.topMargin: 18
        text: "One moment…"
        color: Theme.textMuted
    }
}
