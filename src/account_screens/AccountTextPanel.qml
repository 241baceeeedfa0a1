import QtQuick
import Duzuzuda.Ui
import Duzuzuda.AccountScreens

// A sub-panel of the account tab that shows one text, whose links open their addresses.
FocusScope {
    id: view
    required property UiElement panel
    required property OpenHyperlink hyperlinks
    property alias title: header.title
    property alias text: body.text
    signal back()
    visible: panel.visible
    focus: visible
    Keys.onEscapePressed: view.back()
    Accessible.role: Accessible.Pane
    Accessible.name: title

    PanelHeader {
        id: header
        x: Theme.margin
        width: parent.width - 2 * Theme.margin
        onBack: view.back()
    }
    Flickable {
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.margin
        anchors.rightMargin: Theme.margin
        contentHeight: body.height + 24
        clip: true
        UiText {
            id: body
            objectName: "panelText"
            width: parent.width
            textFormat: Text.StyledText
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            lineHeight: 1.35
            color: Theme.text
            linkColor: Theme.accent
            // Read as words: the line breaks of the markup as new lines, no tags.
            Accessible.name: body.text.replace(/<br\s*\/?>/gi, "\n").replace(/<[^>]*>/g, "")
                                 .replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, "\"")
                                 .replace(/&#39;/g, "'").replace(/&nbsp;/g, " ").replace(/&amp;/g, "&")
            TapHandler {
                onTapped: (point) => view.hyperlinks.click(body.linkAt(point.position.x, point.position.y))
            }
        }
    }
}
