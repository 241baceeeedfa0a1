import QtQuick
import Duzuzuda.Ui

// For developers: the window's frame times (DUZUZUDA_FRAME_TIMES=1 or --frame-times).
Rectangle {
    width: readout.implicitWidth + 16
    height: readout.implicitHeight + 10
    radius: 6
    color: "#cc000000"
    Accessible.role: Accessible.StaticText
    Accessible.name: readout.text
    FrameTimeMeter { id: meter; window: Window.window }
    Text {
        id: readout
        anchors.centerIn: parent
        color: "#9effb0"
        font.family: "DejaVu Sans Mono"
        font.pixelSize: 11
        text: meter.text
    }
}
