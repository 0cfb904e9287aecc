// The keyboard source on X11: one X connection of its own, listening to the
// window the window library made. It reads each key by its keycode, which it
// turns into a position with the server's own key names, so the note keys
// stay where they are under any layout; Shift comes from the event's state,
// as it was when the key went down. The loop sleeps in poll() on this
// connection, so a key press wakes it at once and is never left unread.
#include "input/keyboard_source.h"

#include "music/data.h"
#include "input/keys.h"
#include "platform/bench_trace.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

namespace {

constexpr int keycodes = 256;

std::function<void()> last_words;  // the main thread's alone
std::thread::id main_thread;
std::atomic<bool> lost_elsewhere{false};

// How long a thread other than the main one that met the lost display waits
// for the main thread to end the program, before it ends it itself (without
// the last words, which are the main thread's to say).
constexpr auto main_thread_grace = std::chrono::seconds(2);

[[noreturn]] void sayLostAndEnd(bool lastWords) {
    std::fputs("maqam: the connection to the X display was lost; ending\n", stderr);
    if (lastWords && last_words) last_words();
    std::_Exit(1);
}

// Xlib ends the program when this returns, whatever any other thread is
// doing. The main thread says its last words and ends the program. Another
// thread (the painter's, say, inside a frame) holds the window library's
// connection locked: it tells the main thread, which looks for that wherever
// it could wait for this thread, and waits for the main thread to end the
// program.
int displayLost(Display*) {
    if (std::this_thread::get_id() == main_thread) sayLostAndEnd(true);
    lost_elsewhere.store(true);
    std::this_thread::sleep_for(main_thread_grace);
    sayLostAndEnd(false);
}

}  // namespace

struct KeyboardSource::Impl {
    Display* display = nullptr;
    int xkbEventBase = 0;
    XkbDescPtr keyboard = nullptr;  // the keymap with the server's key names
    int group = 0;                  // the layout in use (XKB group)
    // What one keycode does: a note key, a maqam key or nothing.
    struct KeyRole {
        int keyIndex = -1;
        std::string maqam;
    };
    std::array<KeyRole, keycodes> roles;
    std::array<int, number_of_keys> noteKeycodes{};  // keycode of each note key, 0 if none
    std::deque<KeyboardEvent> events;
    bool exposed = false;  // the window was exposed since the last wait
    bool windowChanged = false;  // exposed, resized or focused since the last wait

    explicit Impl(Window window);
    ~Impl();
    void loadKeymap();
    void take(XEvent& event);
    void readPending();
    void push(KeyboardEvent::Type type, int keyIndex = -1, bool raised = false, std::string maqam = {}) {
        events.push_back({type, keyIndex, raised, std::move(maqam)});
    }
};

KeyboardSource::Impl::Impl(Window window) {
    int error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
    display = XkbOpenDisplay(nullptr, &xkbEventBase, &error, &major, &minor, &reason);
    if (!display) return;
    // Releases wake the loop too: the key map shows a key let go at once.
    XSelectInput(display, window,
                 KeyPressMask | KeyReleaseMask | ExposureMask | StructureNotifyMask | FocusChangeMask);
    // A held key repeats as presses alone, with no release between them.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    // A new keymap (setxkbmap, another keyboard) or a switch of layout.
    const unsigned long keymapChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, keymapChanges, keymapChanges);
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) group = state.group;
    loadKeymap();
    XFlush(display);
}

KeyboardSource::Impl::~Impl() {
    if (keyboard) XkbFreeKeyboard(keyboard, 0, True);
    if (display) XCloseDisplay(display);
}

void KeyboardSource::Impl::loadKeymap() {
    if (keyboard) XkbFreeKeyboard(keyboard, 0, True);
    roles = {};
    noteKeycodes = {};
    keyboard = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!keyboard) return;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) != Success || !keyboard->names ||
        !keyboard->names->keys)
        return;
    for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && code < keycodes; ++code) {
        const char* name = keyboard->names->keys[code].name;
        const std::string position(name, strnlen(name, XkbKeyNameLength));
        if (const auto key = noteKeyAt(position)) {
            roles[code].keyIndex = *key;
            noteKeycodes[*key] = code;
        } else if (const auto maqam = maqamKeyAt(position)) {
            roles[code].maqam = *maqam;
        }
    }
}

void KeyboardSource::Impl::readPending() {
    while (display && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        take(event);
    }
}

void KeyboardSource::Impl::take(XEvent& event) {
    if (event.type == Expose || event.type == MapNotify) {
        exposed = windowChanged = true;
    } else if (event.type == ConfigureNotify || event.type == FocusIn) {
        windowChanged = true;
    } else if (event.type == KeyPress || event.type == KeyRelease) {
        const KeyRole& role = roles[event.xkey.keycode % keycodes];
        const bool pressed = event.type == KeyPress;
        if (role.keyIndex >= 0 && pressed) traceKeyRead();
        if (role.keyIndex >= 0)
            push(pressed ? KeyboardEvent::Type::NotePressed : KeyboardEvent::Type::NoteReleased,
                 role.keyIndex, pressed && (event.xkey.state & ShiftMask) != 0);
        else if (pressed && !role.maqam.empty())
            push(KeyboardEvent::Type::MaqamChosen, -1, false, role.maqam);
    } else if (event.type == FocusOut && event.xfocus.detail != NotifyInferior) {
        push(KeyboardEvent::Type::FocusLost);
    } else if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        loadKeymap();
        push(KeyboardEvent::Type::LayoutChanged);
    } else if (event.type == xkbEventBase) {
        const auto& xkb = reinterpret_cast<const XkbAnyEvent&>(event);
        if (xkb.xkb_type == XkbStateNotify) {
            const auto& state = reinterpret_cast<const XkbStateNotifyEvent&>(event);
            if (state.group == group) return;
            group = state.group;
        } else {
            loadKeymap();
        }
        push(KeyboardEvent::Type::LayoutChanged);
    }
}

KeyboardSource::KeyboardSource(sf::WindowHandle window) : impl_(std::make_unique<Impl>(window)) {}

KeyboardSource::~KeyboardSource() = default;

void KeyboardSource::windowEvent(const sf::Event&) {}

bool KeyboardSource::keysComeWithWindowEvents() { return false; }

void KeyboardSource::onDisplayLost(std::function<void()> lastWords) {
    last_words = std::move(lastWords);
    main_thread = std::this_thread::get_id();
    XSetIOErrorHandler(displayLost);
}

bool KeyboardSource::displayLostElsewhere() { return lost_elsewhere.load(); }

void KeyboardSource::endForLostDisplay() { sayLostAndEnd(true); }

bool KeyboardSource::next(KeyboardEvent& event) {
    if (impl_->events.empty()) return false;
    event = std::move(impl_->events.front());
    impl_->events.pop_front();
    return true;
}

KeyboardSource::Wake KeyboardSource::wait(int timeoutMs, const std::vector<int>& extraFds) {
    Wake wake;
    Display* display = impl_->display;
    // Events already read from the socket would not wake poll(): never sleep
    // on them. Every read drains what it read (readPending), so those already
    // in Xlib's queue are all there can be, and counting them reads nothing.
    const bool queued =
        !impl_->events.empty() || impl_->exposed || (display && XEventsQueued(display, QueuedAlready) > 0);
    std::vector<pollfd> fds;
    if (display) fds.push_back({ConnectionNumber(display), POLLIN, 0});
    for (int fd : extraFds) fds.push_back({fd, POLLIN, 0});
    bool readable = false;
    if (poll(fds.data(), fds.size(), queued ? 0 : timeoutMs) > 0) {
        readable = display && fds[0].revents != 0;
        if (readable) traceKeyboardWoke();
        for (std::size_t i = display ? 1 : 0; i < fds.size(); ++i)
            if (fds[i].revents != 0) wake.readyFds.push_back(fds[i].fd);
    }
    // Keyboard events wait in the queue for next(). The connection is read
    // only when it has something: each read is a system call, and the loop
    // passes hundreds of times a second while keys repeat.
    if (readable || queued) impl_->readPending();
    wake.exposed = impl_->exposed;
    wake.windowChanged = impl_->windowChanged;
    impl_->exposed = impl_->windowChanged = false;
    return wake;
}

std::vector<char32_t> KeyboardSource::printedLetters() const {
    std::vector<char32_t> letters(number_of_keys, 0);
    const XkbDescPtr keyboard = impl_->keyboard;
    if (!keyboard || !keyboard->map) return letters;
    for (int key = 0; key < number_of_keys; ++key) {
        const int code = impl_->noteKeycodes[key];
        if (code == 0) continue;
        const int groups = XkbKeyNumGroups(keyboard, code);
        if (groups == 0) continue;
        // A key with fewer layouts than the keyboard prints its first one, as XKB wraps groups.
        const int group = impl_->group % groups;
        const KeySym symbol = XkbKeySymEntry(keyboard, code, 0, group);
        KeySym lower = NoSymbol, upper = NoSymbol;
        XConvertCase(symbol, &lower, &upper);
        // The capital only where it is this letter's own: a Greek final
        // sigma stays as it is printed, or its key would read like the
        // sigma key beside it.
        KeySym upperLowered = NoSymbol, ignored = NoSymbol;
        XConvertCase(upper, &upperLowered, &ignored);
        const KeySym printed = upperLowered == symbol ? upper : symbol;
        letters[key] = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(printed));
    }
    return letters;
}
