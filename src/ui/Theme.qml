pragma Singleton
import QtQuick
import Duzuzuda.Ui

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

    // Text sizes, in logical pixels at the design's text size, each grown or shrunk with the
    // system's text size (TextScale). Icon glyphs keep the size of the controls they sit in.
    readonly property real textScale: TextScale.factor
    readonly property int fontCaption: Math.round(11 * textScale)     // tab labels, badges
    readonly property int fontSmall: Math.round(12 * textScale)       // a card's length, units
    readonly property int fontNote: Math.round(13 * textScale)        // field labels, times, small print
    readonly property int fontLabel: Math.round(14 * textScale)       // card names, filters, errors
    readonly property int fontBody: Math.round(15 * textScale)        // running text, text buttons
    readonly property int fontLead: Math.round(16 * textScale)        // descriptions, main buttons
    readonly property int fontEmphasis: Math.round(17 * textScale)    // a value standing out in a panel
    readonly property int fontSubheading: Math.round(18 * textScale)  // a panel's own heading
    readonly property int fontRowTitle: Math.round(19 * textScale)    // a home row's title
    readonly property int fontHeading: Math.round(22 * textScale)     // a sub-panel's title, a tile's name
    readonly property int fontFigure: Math.round(26 * textScale)      // a grid's title, statistics
    readonly property int fontTitle: Math.round(28 * textScale)       // a screen's title
    readonly property int fontDisplay: Math.round(30 * textScale)     // the player's name, big numbers
    readonly property string iconFamily: "FontAwesome"

    readonly property int radius: 18
    readonly property int smallRadius: 12
    readonly property int margin: 20
    readonly property int spacing: 14
    // A wide window keeps running text, forms and the player's controls this wide, centred.
    readonly property int readableWidth: 720
    // Forms and a screen's stacked buttons, centred on a wide window.
    readonly property int formWidth: 480
    // Tabs share the bar's width up to this much each; a wide window centres them.
    readonly property int tabMaxWidth: 132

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
