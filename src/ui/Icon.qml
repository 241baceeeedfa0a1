import QtQuick

// One glyph of the icon font.
Text {
    property string glyph
    text: glyph
    font.family: Theme.iconFamily
    font.pixelSize: 20
    color: Theme.text
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
