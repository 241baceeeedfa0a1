import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// A meditation's page: the banner over a blurred backdrop made from the banner
// itself, the name, the length, the description and Play.
FocusScope {
    id: root
    required property DescriptionPanel backend
    visible: backend.visible
    Accessible.role: Accessible.Pane
    Accessible.name: backend.title
    Keys.onEscapePressed: backend.back()
    onVisibleChanged: if (visible) play.forceActiveFocus()

    Rectangle { anchors.fill: parent; color: Theme.background }

    // The whole banner shrunk to 10 x 8 and stretched: a soft full-screen backdrop.
    Item {
        anchors.fill: parent
        opacity: root.backend.bottomGroup.opacity
        PictureItem {
            anchors.fill: parent
            picture: root.backend.bottomImage
            fillMode: PictureItem.Stretch
        }
        Rectangle { anchors.fill: parent; color: "#e00e131d" }
    }

    Item {
        id: bannerArea
        width: parent.width
        height: 290
        PictureItem {
            anchors.fill: parent
            picture: root.backend.bannerImage
            opacity: root.backend.bannerImage.alpha
        }
        // The banner's bottom strip, shrunk to 30 x 6 and stretched over the same
        // place: frosted glass under the name.
        Item {
            id: strip
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 104
            opacity: root.backend.blurGroup.opacity
            PictureItem {
                anchors.fill: parent
                picture: root.backend.blurImage
                fillMode: PictureItem.Stretch
            }
            Rectangle { anchors.fill: parent; color: "#730e131d" }
        }
        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: Theme.margin
            anchors.bottomMargin: 16
            spacing: 6
            UiText {
                width: parent.width
                text: root.backend.minutes
                color: Theme.accent
                font.pixelSize: 13
                font.weight: Font.DemiBold
                font.letterSpacing: 1.5
            }
            UiText {
                width: parent.width
                text: root.backend.title
                font.pixelSize: 28
                font.weight: Font.DemiBold
            }
        }
    }

    TapArea {
        id: backButton
        objectName: "descriptionBack"
        x: 16
        y: 16
        width: 44
        height: 44
        ringRadius: 22
        Accessible.name: "Back"
        KeyNavigation.tab: play
        onClicked: root.backend.back()
        contentItem: Rectangle {
            radius: 22
            color: "#99101622"
            Icon { anchors.centerIn: parent; glyph: Theme.iconBack; font.pixelSize: 16 }
        }
    }

    Flickable {
        anchors.top: bannerArea.bottom
        anchors.topMargin: 18
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: details.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: details
            x: Theme.margin
            width: parent.width - 2 * Theme.margin
            spacing: 14

            UiText {
                width: parent.width
                text: root.backend.description
                color: "#c3cbd8"
                font.pixelSize: 16
                wrapMode: Text.WordWrap
                lineHeight: 1.35
                elide: Text.ElideNone
            }
            Item { width: 1; height: 8 }
            TapArea {
                id: play
                objectName: "descriptionPlay"
                width: parent.width
                height: 56
                ringRadius: 28
                Accessible.name: "Play " + root.backend.title
                KeyNavigation.tab: backButton
                onClicked: root.backend.play()
                contentItem: Rectangle {
                    radius: 28
                    color: Theme.accent
                    Row {
                        anchors.centerIn: parent
                        spacing: 10
                        Icon { glyph: Theme.iconPlay; color: Theme.accentText; font.pixelSize: 16 }
                        UiText {
                            text: root.backend.playText
                            color: Theme.accentText
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            font.letterSpacing: 2
                        }
                    }
                }
            }
        }
    }
}
