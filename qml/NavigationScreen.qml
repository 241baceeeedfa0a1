import QtQuick
import Duzuzuda.Screens

// The main screen: one content panel at a time and the tab bar at the bottom.
FocusScope {
    id: root
    readonly property var backend: UserInterfaceManager.navigation
    visible: backend ? backend.visible : false
    focus: visible
    Accessible.role: Accessible.Pane
    Accessible.name: "Duzuzuda"

    Rectangle { anchors.fill: parent; color: Theme.background }

    Item {
        id: content
        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: tabBar.visible ? tabBar.top : parent.bottom
        visible: root.backend ? root.backend.mainPanels.visible : false

        HomeView {
            anchors.fill: parent
            backend: root.backend ? root.backend.homePanel : null
        }
        TilesView {
            anchors.fill: parent
            backend: root.backend ? root.backend.largeCategoriesPanel : null
        }
        CategoryGridView {
            anchors.fill: parent
            backend: root.backend ? root.backend.categoryPanel : null
        }
        AccountPanel {
            anchors.fill: parent
            backend: root.backend ? root.backend.accountPanel : null
        }
    }

    Rectangle {
        id: tabBar
        objectName: "tabBar"
        visible: root.backend ? root.backend.buttonPanel.visible : false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 72
        color: Theme.surface
        Accessible.role: Accessible.PageTabList
        Accessible.name: "Tabs"
        Rectangle { width: parent.width; height: 1; color: "#263146" }

        Row {
            anchors.fill: parent
            TabBarButton {
                objectName: "homeTab"
                width: tabBar.width / 4
                height: tabBar.height
                backend: root.backend ? root.backend.homeButton : null
                glyph: Theme.iconHome
                label: "Home"
                onClicked: root.backend.tapHome()
            }
            TabBarButton {
                objectName: "meditateTab"
                width: tabBar.width / 4
                height: tabBar.height
                backend: root.backend ? root.backend.meditateButton : null
                glyph: Theme.iconTiles
                label: "Duzuzuda"
                onClicked: root.backend.tapMeditate()
            }
            TabBarButton {
                objectName: "musicTab"
                width: tabBar.width / 4
                height: tabBar.height
                backend: root.backend ? root.backend.musicButton : null
                glyph: Theme.iconMusic
                label: "Music"
                onClicked: root.backend.tapMusic()
            }
            TabBarButton {
                objectName: "accountTab"
                width: tabBar.width / 4
                height: tabBar.height
                backend: root.backend ? root.backend.accountButton : null
                glyph: Theme.iconAccount
                label: "Account"
                onClicked: root.backend.tapAccount()
            }
        }
    }

    DescriptionView {
        objectName: "description"
        anchors.fill: parent
        backend: root.backend ? root.backend.descriptionPanel : null
        focus: visible
    }
}
