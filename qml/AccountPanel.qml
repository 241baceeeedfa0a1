import QtQuick

// The account tab (a plain stand-in until the account screens arrive); it opens
// the daily reminder's panel.
FocusScope {
    id: root
    required property var backend
    readonly property var reminders: backend ? backend.reminders : null
    visible: backend ? backend.visible : false
    Accessible.role: Accessible.Pane
    Accessible.name: "Account"

    Column {
        anchors.centerIn: parent
        spacing: 16
        Icon { anchors.horizontalCenter: parent.horizontalCenter; glyph: Theme.iconAccount; font.pixelSize: 40; color: Theme.textMuted }
        UiText { anchors.horizontalCenter: parent.horizontalCenter; text: "Your account"; font.pixelSize: 20 }
        PrimaryButton {
            objectName: "reminderButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.reminders !== null
            text: "Daily reminder"
            Accessible.name: "Daily reminder settings"
            onClicked: root.reminders.visible = true
        }
    }

    Loader {
        anchors.fill: parent
        active: root.reminders !== null && root.reminders.visible
        sourceComponent: ReminderPanelView {
            panel: root.reminders
            focus: true
        }
        onLoaded: item.forceActiveFocus()
    }

    Connections {
        target: root.reminders
        function onBackRequested() { root.reminders.visible = false }
    }
}
