import QtQuick

// A panel's outcome or error text; each of the server's texts on its own line.
UiText {
    width: parent ? parent.width : 300
    visible: text !== ""
    wrapMode: Text.WordWrap
    elide: Text.ElideNone
    color: "#f2b8a2"
    font.pixelSize: Theme.fontLabel
    lineHeight: 1.25
    Accessible.role: Accessible.AlertMessage
}
