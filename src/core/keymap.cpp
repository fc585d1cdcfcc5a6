/*
 * Turns key presses into actions and makes pasted text fit a field. key_action looks first at the
 * physical key, then at Tab, then at the table of named keys, and the first that matches decides.
 * An open dialog has its own smaller mapping, which uses neither the modifiers nor the table.
 */
#include "core/keymap.h"

namespace {

struct NamedKeyAction {
    NamedKey key;
    Action action;
    bool repeats;  // whether a held key acts again on each automatic repeat
};

// The keys by their meaning under the layout (Tab, which depends on Shift, apart).
constexpr NamedKeyAction kNamedKeys[] = {
    {NamedKey::Enter, Action::Accept, false},     {NamedKey::Space, Action::Accept, false},
    {NamedKey::Backspace, Action::Back, false},   {NamedKey::Escape, Action::Back, false},
    {NamedKey::Delete, Action::Remove, false},    {NamedKey::ContextMenu, Action::Options, false},
    {NamedKey::F1, Action::Settings, false},      {NamedKey::F11, Action::Fullscreen, false},
    {NamedKey::ArrowUp, Action::Up, true},        {NamedKey::ArrowDown, Action::Down, true},
    {NamedKey::ArrowLeft, Action::Left, true},    {NamedKey::ArrowRight, Action::Right, true},
    {NamedKey::Home, Action::First, true},        {NamedKey::End, Action::Last, true},
    {NamedKey::PageUp, Action::PageLeft, true},   {NamedKey::PageDown, Action::PageRight, true},
};

}  // namespace

std::optional<Action> key_action(const KeyEvent& key, uint32_t modifiers) {
    const bool control = modifiers & kModControl;
    const bool shift = modifiers & kModShift;

    // The letter shortcuts stay on their key positions whatever the layout types there.
    std::optional<Action> shortcut;
    // Control matters to F alone: Ctrl+F gives Search and plain F gives Favourite, while the other
    // keys act the same with or without it.
    switch (key.physical) {
        case KeyCode::F: shortcut = control ? Action::Search : Action::Favourite; break;
        case KeyCode::I: shortcut = Action::Details; break;
        case KeyCode::O: shortcut = Action::Options; break;
        case KeyCode::Q: shortcut = Action::QuickMenu; break;
        case KeyCode::S: shortcut = Action::Settings; break;
        case KeyCode::Slash: shortcut = Action::Search; break;
        default: break;
    }
    // A held shortcut key ends here with no action instead of falling through to the named keys.
    if (shortcut) return key.repeat ? std::nullopt : shortcut;

    if (key.named == NamedKey::Tab) {
        if (key.repeat) return std::nullopt;
        return shift ? Action::PrevView : Action::NextView;
    }
    // A held ArrowDown gives Down on each repeat; a held Enter gives Accept once, as its repeats
    // answer nothing.
    for (const NamedKeyAction& k : kNamedKeys)
        if (k.key == key.named) return key.repeat && !k.repeats ? std::nullopt : std::optional(k.action);
    return std::nullopt;
}

std::optional<Action> dialog_key_action(const KeyEvent& key) {
    switch (key.named) {
        case NamedKey::Enter:
        case NamedKey::Space: return Action::Accept;
        case NamedKey::Tab:
        case NamedKey::ArrowRight: return Action::Right;
        case NamedKey::ArrowLeft: return Action::Left;
        case NamedKey::ArrowUp: return Action::Up;
        case NamedKey::ArrowDown: return Action::Down;
        case NamedKey::Backspace:
        case NamedKey::Escape: return Action::Back;
        default: return std::nullopt;
    }
}

bool is_paste_key(const KeyEvent& key, uint32_t modifiers) {
    // The typed character decides, not the key position, and the capital counts too because Shift
    // or Caps Lock may be on.
    return (modifiers & kModControl) && (key.character == "v" || key.character == "V");
}

// Pasting "a\r\nb\rc" gives "a b c" in a single-line field and "a\nb\rc" in a multi-line one. The
// output is never longer than the input, so the reserve covers it.
std::string pasted_text_for_field(std::string_view text, bool multiline) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool pair = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (multiline) {
            // A lone carriage return is left for the field, which drops control characters.
            if (pair) {
                out += '\n';
                ++i;
            } else {
                out += c;
            }
        } else if (c == '\r' || c == '\n') {
            // One blank per line break, whether it came as CR LF or alone.
            out += ' ';
            // Steps over the line feed of the pair, which would otherwise add a second blank.
            if (pair) ++i;
        } else {
            out += c;
        }
    }
    return out;
}
