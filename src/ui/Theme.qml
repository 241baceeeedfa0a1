pragma Singleton
import QtQuick

// The look of the app in one place: a calm, dark palette with one accent.
QtObject {
    readonly property color background: "#0e131d"
    readonly property color surface: "#182131"
    readonly property color surfaceRaised: "#202b3e"
    readonly property color text: "#eef2f7"
    readonly property color textMuted: "#95a0b3"
    readonly property color accent: "#9ec9b8"
    readonly property color accentText: "#0e1a17"
    readonly property color focusRing: "#cfe7dd"
    readonly property color scrim: "#cc0b0f18"

    readonly property string fontFamily: "Inter"
    readonly property string iconFamily: "FontAwesome"

    readonly property int radius: 18
    readonly property int smallRadius: 12
    readonly property int margin: 20
    readonly property int spacing: 14

    // Icon-font code points.
    readonly property string iconHome: "\uf015"
    readonly property string iconTiles: "\uf009"
    readonly property string iconMusic: "\uf001"
    readonly property string iconAccount: "\uf007"
    readonly property string iconBack: "\uf053"
    readonly property string iconClose: "\uf00d"
    readonly property string iconPlay: "\uf04b"
    readonly property string iconClock: "\uf017"
    readonly property string iconChevron: "\uf054"
    readonly property string iconUser: "\uf007"
    readonly property string iconBell: "\uf0f3"
    readonly property string iconCommunity: "\uf0c0"
    readonly property string iconDocument: "\uf15c"
    readonly property string iconLock: "\uf023"
    readonly property string iconHeart: "\uf004"
    readonly property string iconSignOut: "\uf08b"
    readonly property string iconFacebook: "\uf09a"
    readonly property string iconInstagram: "\uf16d"
    readonly property string iconTwitter: "\uf099"
    readonly property string iconDownload: "\uf019"
    readonly property string iconCheck: "\uf00c"
    readonly property string iconWarning: "\uf071"
}
