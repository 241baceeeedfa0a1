import QtQuick

// A sub-panel's title with a back (or close) button before it.
Item {
    id: header
    property alias title: caption.text
    property string glyph: Theme.iconBack
    property string backName: "Back"
    property alias backButton: back
    signal back()
    width: parent ? parent.width : 300
    height: 52

    TapArea {
        id: back
        objectName: "backButton"
        width: 44
        height: 44
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        ringRadius: 22
        Accessible.name: header.backName
        contentItem: Icon { glyph: header.glyph; font.pixelSize: 20 }
        onClicked: header.back()
    }
    UiText {
        id: caption
        anchors.left: back.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: Theme.fontHeading
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
    }
}
