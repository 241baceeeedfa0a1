import QtQuick

// Text in the app's typeface.
Text {
    color: Theme.text
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontBody
    wrapMode: Text.NoWrap
    elide: Text.ElideRight
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    // A label is read, never focused; hidden with its panel, it is not offered at all.
    Accessible.focusable: false
    Accessible.ignored: !visible
}
