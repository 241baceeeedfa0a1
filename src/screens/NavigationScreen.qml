import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// The main screen: one content panel at a time and the tab bar at the bottom.
FocusScope {
    id: root
    required property NavigationCanvas backend
    // The account tab's drawing, from the account screens' module (the window brings it).
    required property Component accountView
    visible: backend.visible
    focus: visible
    Accessible.role: Accessible.Pane
    Accessible.name: "Duzuzuda"

    Rectangle { anchors.fill: parent; color: Theme.background }

    // Ctrl+1 to Ctrl+4 open the tabs in their order and take the keys into the panel shown.
    Shortcut {
        sequence: "Ctrl+1"
        enabled: root.activeFocus && tabBar.visible
        onActivated: { root.backend.tapHome(); content.forceActiveFocus() }
    }
    Shortcut {
        sequence: "Ctrl+2"
        enabled: root.activeFocus && tabBar.visible
        onActivated: { root.backend.tapMeditate(); content.forceActiveFocus() }
    }
    Shortcut {
        sequence: "Ctrl+3"
        enabled: root.activeFocus && tabBar.visible
        onActivated: { root.backend.tapMusic(); content.forceActiveFocus() }
    }
    Shortcut {
        sequence: "Ctrl+4"
        enabled: root.activeFocus && tabBar.visible
        onActivated: { root.backend.tapAccount(); content.forceActiveFocus() }
    }

    // The panel shown keeps the keys while no description covers it.
    FocusScope {
        id: content
        focus: !root.backend.descriptionPanel.visible
        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        // The panels and the tab bar show and hide together; keeping the bar's room while both
        // are hidden (a description or a session in front) keeps the lists where they were.
        anchors.bottom: tabBar.top
        visible: root.backend.mainPanels.visible

        HomeView {
            anchors.fill: parent
            backend: root.backend.homePanel
            focus: visible
        }
        TilesView {
            anchors.fill: parent
            backend: root.backend.largeCategoriesPanel
            focus: visible
        }
        CategoryGridView {
            anchors.fill: parent
            backend: root.backend.categoryPanel
            focus: visible
        }
        // The account tab's menu and forms: a readable column in the middle of a wide window.
        Loader {
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, Theme.readableWidth)
            focus: root.backend.accountPanel.visible
            sourceComponent: root.accountView
        }
    }

    // One group for the Tab key: Tab comes to the selected tab, the arrows move along the bar.
    FocusScope {
        id: tabBar
        objectName: "tabBar"
        visible: root.backend.buttonPanel.visible
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // Room for the icon and a label at the system's text size.
        height: Math.max(72, 44 + Theme.fontCaption * 1.6)
        Accessible.role: Accessible.PageTabList
        Accessible.name: "Tabs"
        Rectangle { anchors.fill: parent; color: Theme.surface }
        Rectangle { width: parent.width; height: 1; color: "#263146" }

        Row {
            id: tabRow
            // Four equal tabs: across a phone-wide bar, at a natural width in the middle of a wide one.
            readonly property real tabWidth: Math.min(tabBar.width / 4, Theme.tabMaxWidth)
            anchors.horizontalCenter: parent.horizontalCenter
            height: parent.height
            TabBarButton {
                objectName: "homeTab"
                id: homeTab
                KeyNavigation.right: meditateTab
                width: tabRow.tabWidth
                height: tabBar.height
                backend: root.backend.homeButton
                glyph: Theme.iconHome
                label: "Home"
                onClicked: root.backend.tapHome()
            }
            TabBarButton {
                objectName: "meditateTab"
                id: meditateTab
                KeyNavigation.left: homeTab
                KeyNavigation.right: musicTab
                width: tabRow.tabWidth
                height: tabBar.height
                backend: root.backend.meditateButton
                glyph: Theme.iconTiles
                label: "Explore"
                onClicked: root.backend.tapMeditate()
            }
            TabBarButton {
                objectName: "musicTab"
                id: musicTab
                KeyNavigation.left: meditateTab
                KeyNavigation.right: accountTab
                width: tabRow.tabWidth
                height: tabBar.height
                backend: root.backend.musicButton
                glyph: Theme.iconMusic
                label: "Music"
                onClicked: root.backend.tapMusic()
            }
            TabBarButton {
                objectName: "accountTab"
                id: accountTab
                KeyNavigation.left: musicTab
                width: tabRow.tabWidth
                height: tabBar.height
                backend: root.backend.accountButton
                glyph: Theme.iconAccount
                label: "Account"
                onClicked: root.backend.tapAccount()
            }
        }
    }

    DescriptionView {
        objectName: "description"
        anchors.fill: parent
        backend: root.backend.descriptionPanel
        focus: visible
    }
}
