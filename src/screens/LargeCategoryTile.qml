import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// A large category: a wide picture with its name; a tap opens its meditations.
TapArea {
    id: tile
    objectName: "largeCategoryTile"
    required property LargeCategoryEntry backend
    // A list entry can be destroyed a moment before its delegate (the view lets go of the
    // row first and of the item later), so the bindings here allow for it being gone.
    implicitHeight: width * 0.5
    Accessible.name: backend ? backend.title : ""
    onClicked: if (backend) backend.tap()

    OnScreenProbe {
        anchors.fill: parent
        watch: tile.backend ? tile.backend.watch : null
    }

    contentItem: Rectangle {
        radius: Theme.radius
        color: Theme.surface
        Item {
            anchors.fill: parent
            opacity: tile.backend ? tile.backend.fadeInCanvas.opacity : 0
            PictureItem {
                anchors.fill: parent
                picture: tile.backend ? tile.backend.image : null
                radius: Theme.radius
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.radius
            gradient: Gradient {
                GradientStop { position: 0.45; color: "#00000000" }
                GradientStop { position: 1.0; color: "#b0000000" }
            }
        }
        UiText {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 18
            text: tile.backend ? tile.backend.title : ""
            font.pixelSize: Theme.fontHeading
            font.weight: Font.DemiBold
        }
    }
}
