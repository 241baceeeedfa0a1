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

    // The text column: the window less its margins, and no wider than reads well.
    readonly property real columnWidth: Math.min(width - 2 * Theme.margin, Theme.readableWidth)
    readonly property real columnX: Math.round((width - columnWidth) / 2)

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
        // The banner is enlarged no more than the window's width needs: a banner with pixels to
        // spare fills the area, one that is not as tall keeps to the top at the height it needs to
        // cover the width, down to the strip at least. (The placeholder fills the area.)
        PictureItem {
            objectName: "descriptionBanner"
            readonly property Picture shown: root.backend.bannerImage
            readonly property bool ownSize: !shown.empty && !shown.placeholder
            // Logical pixels of the picture, and the scale at which it just covers the width.
            readonly property real pixelWidth: shown.size.width / Screen.devicePixelRatio
            readonly property real pixelHeight: shown.size.height / Screen.devicePixelRatio
            readonly property real coverScale: Math.max(1, parent.width / Math.max(1, pixelWidth))
            width: parent.width
            height: ownSize ? Math.max(parent.height - strip.height,
                                       Math.min(parent.height, Math.ceil(pixelHeight * coverScale)))
                            : parent.height
            picture: shown
            opacity: shown.alpha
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
            x: root.columnX
            width: root.columnWidth
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            spacing: 6
            UiText {
                width: parent.width
                text: root.backend.minutes
                color: Theme.accent
                font.pixelSize: Theme.fontNote
                font.weight: Font.DemiBold
                font.letterSpacing: 1.5
            }
            UiText {
                width: parent.width
                text: root.backend.title
                font.pixelSize: Theme.fontTitle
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
        KeyNavigation.tab: keepToggle.visible ? keepToggle : play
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
            x: root.columnX
            width: root.columnWidth
            spacing: 14
            // The keep switch and Play: the column's width on a phone, a natural width centred on a wide window.
            readonly property real controlWidth: Math.min(width, 420)

            UiText {
                width: parent.width
                text: root.backend.description
                color: "#c3cbd8"
                font.pixelSize: Theme.fontLead
                wrapMode: Text.WordWrap
                lineHeight: 1.35
                elide: Text.ElideNone
            }
            Item { width: 1; height: 8 }
            // Keep on this device: the voice downloads in the background; the bar is its progress.
            TapArea {
                id: keepToggle
                objectName: "descriptionKeep"
                visible: root.backend ? root.backend.keepAvailable : false
                anchors.horizontalCenter: parent.horizontalCenter
                width: details.controlWidth
                height: 56
                ringRadius: Theme.smallRadius
                checkable: false
                Accessible.role: Accessible.CheckBox
                Accessible.checkable: true
                Accessible.checked: root.backend ? root.backend.kept : false
                Accessible.name: "Keep on this device"
                Accessible.description: root.backend ? root.backend.keepText : ""
                Accessible.onPressAction: root.backend.toggleKeep()
                Accessible.onToggleAction: root.backend.toggleKeep()
                KeyNavigation.tab: play
                onClicked: root.backend.toggleKeep()
                // Drawn by a child filling the control, not by its contentItem: the ids inside would keep
                // a contentItem from being deferred (Qt builds it at once then, and qmllint says so).
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.smallRadius
                    color: Theme.surface
                    Icon {
                        id: keepIcon
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: root.backend && root.backend.keepFailed ? Theme.iconWarning
                             : root.backend && root.backend.onDevice ? Theme.iconCheck : Theme.iconDownload
                        color: root.backend && root.backend.keepFailed ? "#e8b07a"
                             : root.backend && root.backend.kept ? Theme.accent : Theme.textMuted
                        font.pixelSize: 16
                    }
                    UiText {
                        anchors.left: keepIcon.right
                        anchors.leftMargin: 12
                        anchors.right: keepSwitch.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.backend ? root.backend.keepText : ""
                        color: root.backend && root.backend.keepFailed ? "#e8b07a" : Theme.text
                        font.pixelSize: Theme.fontBody
                    }
                    Rectangle {
                        id: keepSwitch
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 44
                        height: 26
                        radius: 13
                        color: root.backend && root.backend.kept ? Theme.accent : Theme.surfaceRaised
                        Rectangle {
                            width: 20
                            height: 20
                            radius: 10
                            y: 3
                            x: root.backend && root.backend.kept ? parent.width - width - 3 : 3
                            color: root.backend && root.backend.kept ? Theme.accentText : Theme.textMuted
                            Behavior on x { NumberAnimation { duration: 150 } }
                        }
                    }
                    Rectangle {
                        visible: root.backend ? root.backend.keepDownloading : false
                        anchors.left: parent.left
                        anchors.bottom: parent.bottom
                        anchors.leftMargin: Theme.smallRadius
                        height: 3
                        radius: 1.5
                        width: (parent.width - 2 * Theme.smallRadius) * (root.backend ? root.backend.keepProgress : 0)
                        color: Theme.accent
                    }
                }
            }
            TapArea {
                id: play
                objectName: "descriptionPlay"
                anchors.horizontalCenter: parent.horizontalCenter
                width: details.controlWidth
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
                            font.pixelSize: Theme.fontLead
                            font.weight: Font.DemiBold
                            font.letterSpacing: 2
                        }
                    }
                }
            }
        }
    }
}
