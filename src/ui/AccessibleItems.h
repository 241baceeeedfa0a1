#pragma once

namespace dz {

// What assistive tools read of the app's items, where Qt 6.4 Quick gives them too much:
// - a text input that does not show what is typed (a password field) offers a bullet for each
//   character, never the characters: as its value, through its text interface and in the text
//   change events (Qt gives all three the text itself);
// - a plain label (a text item, or any item in the label's role) is read but not offered as a
//   place for the focus (Qt reports every one focusable, whatever Accessible.focusable says).
// And an item that names the item labelling it in a `labelledBy` property (Item) is told to be
// labelled by it, and takes its words as its name where it has none: Qt withholds a password
// field's own name once an assistive tool connects.
// Everything else is Qt's own interface. install() is called once, before the window loads.
class AccessibleItems {
public:
    static void install();
};

} // namespace dz
