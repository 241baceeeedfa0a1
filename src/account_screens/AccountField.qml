import QtQuick
import Duzuzuda.Ui
import Duzuzuda.AccountScreens
import QtQuick.Controls

// A labelled text input of the account screens. `accepted` fires on Enter or Return.
Column {
    id: field
    property alias label: caption.text
    property alias text: input.text
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    property alias input: input
    signal edited(string text)
    signal accepted()
    spacing: 6
    width: parent ? parent.width : 300

    UiText {
        id: caption
        color: Theme.textMuted
        font.pixelSize: Theme.fontNote
    }
    TextField {
        id: input
        width: parent.width
        height: 48
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontLead
        leftPadding: 14
        rightPadding: 14
        selectByMouse: true
        placeholderTextColor: Theme.textMuted
        activeFocusOnTab: true
        Accessible.name: field.label
        // Read by assistive tools as what labels the field (and names it where Qt withholds the
        // name of a password field).
        property Item labelledBy: caption
        Accessible.ignored: !visible
        onActiveFocusChanged: if (activeFocus && KeyboardFocus.shown) KeyboardFocus.reveal(input)
        passwordCharacter: "\u2022"
        background: Rectangle {
            radius: Theme.smallRadius
            color: Theme.surfaceRaised
            border.width: input.activeFocus ? 2 : 1
            border.color: input.activeFocus ? Theme.focusRing : "#2c3850"
        }
        onTextEdited: field.edited(text)
        onAccepted: field.accepted()
    }
}
