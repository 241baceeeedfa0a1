#pragma once

namespace dz {

// What assistive tools read of the app's items, where Qt 6.4 Quick gives them too much:
// - a text input that does not show what is typed (a password field) offers a bullet for each
//   character, never the characters: as its value, through its text interface and in the text
//   change events (Qt gives all three the text itself);
// - a plain label (a text item, or any item in the label's role) is read but not offered as a
//   place for the focus (Qt reports every one focusable, whatever Accessible.focusable says).
// Everything else is Qt's own interface. install() is called once, before the window loads.
class AccessibleItems {
public:
    static void install();
};

} // namespace dz
