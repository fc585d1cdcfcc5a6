#include "platform/dialogs.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

#include "core/lines.h"
#include "core/log.h"
#include "core/unicode.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/linux/x11_front.h"

// Last: Xlib's macros (None, Status, True...) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

FileDialog& FileDialog::set_title(std::string text) {
    title = std::move(text);
    return *this;
}

FileDialog& FileDialog::set_directory(std::string folder) {
    start_folder = std::move(folder);
    return *this;
}

FileDialog& FileDialog::add_filter(std::string name, std::vector<std::string> extensions) {
    filters.push_back({std::move(name), std::move(extensions)});
    return *this;
}

namespace {

// Extensions match without regard to case, as they do on Windows: "exe" -> "*.[eE][xX][eE]".
std::string glob_of(std::string_view ext) {
    if (ext == "*") return "*";
    std::string out = "*.";
    for (char c : ext) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') out += '\\';
            out += c;
            continue;
        }
        char lower = char(c | 0x20), upper = char(c & ~0x20);
        out += '[';
        out += lower;
        out += upper;
        out += ']';
    }
    return out;
}

std::vector<std::string> globs_of(const DialogFilter& filter) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& ext : filter.extensions)
        if (seen.insert(unicode_lower(ext)).second) out.push_back(glob_of(ext));
    return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

std::optional<std::string> host_start_folder(const FileDialog& dialog) {
    if (!dialog.start_folder || dialog.start_folder->empty()) return std::nullopt;
    return host_path(*dialog.start_folder);
}

// Answers from a dialog program: one path per line.
std::vector<std::string> answer_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (std::string_view line : split_lines(out))
        if (!line.empty()) lines.push_back(from_host_path(line));
    return lines;
}

// Where a dialog's window must stay, in pixels: at most this size, on this screen.
struct WindowFit {
    int max_width = 0, max_height = 0;
    DialogScreen screen;
};

// Watches a dialog program's windows while it runs: those whose _NET_WM_PID is the program's.
// - They are kept above the launcher's window. The window manager keeps a transient window over
//   its owner, so a click on the full-screen launcher cannot bury the dialog. zenity takes an
//   owner on its command line but does not use it, so its window is marked here once it shows.
// - They are kept within the launcher's screen. zenity's file dialog takes the size its toolkit
//   remembers, whatever it is asked for, and that can be larger than the screen, its buttons off
//   it with no window manager to move it: a window larger than the size asked for is brought to
//   that size, in the middle of the screen.
// - With no window manager to place them, they are kept in the middle of the launcher's screen:
//   left alone, zenity comes up at the screen's top-left corner over the launcher's tabs. They
//   are placed from the time they are found, so most show where they stay.
class DialogWindows {
public:
    // The connection is made before the dialog starts, so that none is opened while the dialog
    // shows. Errors about the windows it looks at, which may vanish as it looks, are its own and
    // dropped; a server that goes away under it ends only the watch.
    DialogWindows(std::optional<uint64_t> owner, std::optional<WindowFit> fit) : owner_(owner), fit_(fit) {
        if (!wanted()) return;
        connection_ = X11Connection::open();
        if (!connection_) return;
        display_ = connection_->display();
        managed_ = x11_window_manager_on(display_);
    }
    DialogWindows(const DialogWindows&) = delete;
    DialogWindows& operator=(const DialogWindows&) = delete;

    bool wanted() const { return owner_ || fit_; }

    // Called while the dialog program runs.
    void look_for(int pid) {
        // No X display, or one that is gone: nothing to keep in order, nothing more sent.
        if (!connection_ || connection_->gone()) return;
        // Toolkits make a hidden window of their own first: the program's windows are looked for
        // until one of them shows.
        if (!shown_) {
            const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", True);
            if (pid_atom == None) return;  // no program has said whose its windows are yet
            for (::Window w : top_windows())
                if (std::ranges::find(found_, w) == found_.end() && cardinal(w, pid_atom) == uint64_t(pid)) {
                    if (owner_) XSetTransientForHint(display_, w, ::Window(*owner_));
                    found_.push_back(w);
                }
        }
        for (::Window w : found_) {
            XWindowAttributes attrs{};
            if (lost()) return;
            if (!XGetWindowAttributes(display_, w, &attrs) || attrs.override_redirect) continue;
            const bool viewable = attrs.map_state == IsViewable;
            shown_ = shown_ || viewable;
            if (fit_ && (viewable || !managed_)) place(w, attrs);
        }
        if (!lost()) XFlush(display_);
    }

private:
    void place(::Window w, const XWindowAttributes& attrs) {
        const int width = std::min(attrs.width, fit_->max_width), height = std::min(attrs.height, fit_->max_height);
        const bool larger = width != attrs.width || height != attrs.height;
        if (managed_ && !larger) return;  // the window manager places it
        const DialogScreen& screen = fit_->screen;
        const int x = screen.x + (int(screen.width) - width) / 2, y = screen.y + (int(screen.height) - height) / 2;
        // With no manager the window is the root's child, so its place is on the screen.
        if (!larger && attrs.x == x && attrs.y == y) return;
        XMoveResizeWindow(display_, w, x, y, unsigned(width), unsigned(height));
    }

    // The first 32-bit number of a window's property, or none.
    std::optional<uint64_t> cardinal(::Window w, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<uint64_t> out;
        if (XGetWindowProperty(display_, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                Success &&
            type == XA_CARDINAL && format == 32 && count == 1)
            out = uint64_t(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return out;
    }

    // The managed windows when a window manager lists them, else the root's children.
    std::vector<::Window> top_windows() {
        std::vector<::Window> out;
        const ::Window root = DefaultRootWindow(display_);
        const Atom list = XInternAtom(display_, "_NET_CLIENT_LIST", True);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (list != None &&
            XGetWindowProperty(display_, root, list, 0, 65536, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            type == XA_WINDOW && format == 32) {
            auto* ids = reinterpret_cast<unsigned long*>(data);
            out.assign(ids, ids + count);
        }
        if (data) XFree(data);
        if (!out.empty()) return out;
        ::Window root_back = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(display_, root, &root_back, &parent, &children, &n)) out.assign(children, children + n);
        if (children) XFree(children);
        return out;
    }

    bool lost() const { return connection_->lost(); }

    std::unique_ptr<X11Connection> connection_;
    Display* display_ = nullptr;
    std::optional<uint64_t> owner_;
    std::optional<WindowFit> fit_;
    std::vector<::Window> found_;  // the program's windows
    bool managed_ = true;          // a window manager runs
    bool shown_ = false;           // one of them has shown
};

// Far more than any list of picked paths: a dialog program that answers past it is broken or
// hostile, and is ended rather than read on.
constexpr size_t kMaxDialogAnswer = size_t(1) << 20;

// The scale a toolkit takes from the environment variable, when it is set to a number it takes.
std::optional<double> scale_in_environment(const char* name, bool whole) {
    const char* text = std::getenv(name);
    if (!text) return std::nullopt;
    const std::string_view s(text);
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value) || value <= 0) return std::nullopt;
    return whole ? std::max(1.0, std::floor(value)) : value;
}

// The scale a dialog is given where the environment names none: the launcher's own from a factor
// of 2 up. GTK draws at whole factors only.
std::optional<double> given_scale(const FileDialog& dialog, bool whole) {
    if (!dialog.screen || !(dialog.screen->scale >= 2) || !std::isfinite(dialog.screen->scale)) return std::nullopt;
    return whole ? std::floor(dialog.screen->scale) : dialog.screen->scale;
}

// The size a dialog is asked for, in its own units (pixels over the scale it draws at, which the
// variable named says), and the scale: room for a list of files, and never more than most of the
// screen, so that its buttons stay on it.
struct DialogSize {
    int width = 0, height = 0;
    double units = 1.0;
};

std::optional<DialogSize> dialog_size(const FileDialog& dialog, const char* scale_name, bool whole) {
    if (!dialog.screen || dialog.screen->width == 0 || dialog.screen->height == 0) return std::nullopt;
    const double units = std::getenv(scale_name) ? scale_in_environment(scale_name, whole).value_or(1.0)
                                                 : given_scale(dialog, whole).value_or(1.0);
    const int w = int(std::min(1000.0, dialog.screen->width / units * 0.85));
    const int h = int(std::min(700.0, dialog.screen->height / units * 0.85));
    if (w < 1 || h < 1) return std::nullopt;
    return DialogSize{w, h, units};
}

DialogEnvironment scale_environment(const FileDialog& dialog, const char* name, bool whole) {
    if (std::getenv(name)) return {};
    auto scale = given_scale(dialog, whole);
    if (!scale) return {};
    return {{name, fmt::format("{}", *scale)}};
}

// Ends the host's part in a dialog however the showing ends.
class HostedDialog {
public:
    explicit HostedDialog(std::shared_ptr<DialogHost> host) : host_(std::move(host)) {}
    ~HostedDialog() {
        if (host_) host_->closed();
    }
    HostedDialog(const HostedDialog&) = delete;
    HostedDialog& operator=(const HostedDialog&) = delete;
    DialogHost* get() const { return host_.get(); }

private:
    std::shared_ptr<DialogHost> host_;
};

std::optional<std::vector<std::string>> show(const FileDialog& dialog, DialogMode mode) {
    struct Program {
        const char* name;
        std::vector<std::string> (*arguments)(const FileDialog&, DialogMode);
        DialogEnvironment (*environment)(const FileDialog&);
        const char* scale_name;
        bool whole_scale;
    };
    const HostedDialog host(dialog.host);
    if (host.get()) host.get()->titled(dialog.title.value_or(""));
    // A launcher that is closing opens no more dialogs.
    if (host.get() && !host.get()->wait(std::chrono::milliseconds(0))) return std::nullopt;
    for (Program p : {Program{"zenity", zenity_arguments, zenity_environment, "GDK_SCALE", true},
                      Program{"kdialog", kdialog_arguments, kdialog_environment, "QT_SCALE_FACTOR", false}}) {
        auto exe = find_program(p.name);
        if (!exe) continue;
        std::vector<std::string> argv = p.arguments(dialog, mode);
        argv.insert(argv.begin(), *exe);
        std::optional<WindowFit> fit;
        if (auto size = dialog_size(dialog, p.scale_name, p.whole_scale))
            fit = WindowFit{int(std::lround(size->width * size->units)), int(std::lround(size->height * size->units)),
                            *dialog.screen};
        DialogWindows windows(dialog.owner, fit);
        CaptureOptions options;
        if (windows.wanted()) options.while_running = [&](int pid) { windows.look_for(pid); };
        bool closing = false;
        if (host.get())
            options.wait = [&](std::chrono::milliseconds most) {
                if (host.get()->wait(most)) return true;
                closing = true;
                return false;
            };
        options.env_set = p.environment(dialog);
        // What the dialog program starts goes with it when it is ended.
        options.own_process_group = true;
        auto ran = run_program_capture(argv, kMaxDialogAnswer, options);
        if (!ran) continue;  // could not start: try the next program
        if (closing) {
            log_info(fmt::format("The file dialog ({}) was closed: URVO is closing", p.name));
            return std::nullopt;
        }
        if (ran->too_long) {
            log_warn(fmt::format("The file dialog ({}) answered with more than {} bytes: taken as cancelled",
                                 p.name, kMaxDialogAnswer));
            return std::nullopt;
        }
        if (ran->exit_code != 0) return std::nullopt;  // cancelled or closed
        std::vector<std::string> paths = answer_lines(ran->out);
        if (paths.empty()) return std::nullopt;
        return paths;
    }
    log_warn("No file dialog is available: install zenity or kdialog");
    return std::nullopt;
}

}  // namespace

std::vector<std::string> zenity_arguments(const FileDialog& dialog, DialogMode mode) {
    std::vector<std::string> args = {"--file-selection"};
    if (dialog.title) args.push_back("--title=" + *dialog.title);
    if (dialog.owner) args.push_back("--attach=" + std::to_string(*dialog.owner));
    if (mode == DialogMode::Folder) args.push_back("--directory");
    if (mode == DialogMode::SeveralFiles) {
        args.push_back("--multiple");
        args.push_back("--separator=\n");
    }
    if (auto size = dialog_size(dialog, "GDK_SCALE", true)) {
        args.push_back("--width=" + std::to_string(size->width));
        args.push_back("--height=" + std::to_string(size->height));
    }
    if (auto folder = host_start_folder(dialog)) args.push_back("--filename=" + *folder + (folder->ends_with('/') ? "" : "/"));
    if (mode != DialogMode::Folder)
        for (const DialogFilter& f : dialog.filters) args.push_back("--file-filter=" + f.name + " | " + joined(globs_of(f), " "));
    return args;
}

std::vector<std::string> kdialog_arguments(const FileDialog& dialog, DialogMode mode) {
    std::vector<std::string> args;
    if (dialog.title) {
        args.push_back("--title");
        args.push_back(*dialog.title);
    }
    if (dialog.owner) {
        args.push_back("--attach");
        args.push_back(std::to_string(*dialog.owner));
    }
    if (auto size = dialog_size(dialog, "QT_SCALE_FACTOR", false)) {
        args.push_back("--geometry");
        args.push_back(fmt::format("{}x{}", size->width, size->height));
    }
    std::string start = host_start_folder(dialog).value_or("");
    if (mode == DialogMode::Folder) {
        args.push_back("--getexistingdirectory");
        args.push_back(start);
        return args;
    }
    args.push_back("--getopenfilename");
    args.push_back(start);
    std::vector<std::string> filters;
    for (const DialogFilter& f : dialog.filters) filters.push_back(joined(globs_of(f), " ") + "|" + f.name);
    args.push_back(joined(filters, "\n"));
    if (mode == DialogMode::SeveralFiles) {
        args.push_back("--multiple");
        args.push_back("--separate-output");
    }
    return args;
}

DialogEnvironment zenity_environment(const FileDialog& dialog) { return scale_environment(dialog, "GDK_SCALE", true); }

DialogEnvironment kdialog_environment(const FileDialog& dialog) {
    return scale_environment(dialog, "QT_SCALE_FACTOR", false);
}

std::optional<std::string> pick_file(const FileDialog& dialog) {
    auto paths = show(dialog, DialogMode::OneFile);
    if (!paths) return std::nullopt;
    return paths->front();
}

std::optional<std::vector<std::string>> pick_files(const FileDialog& dialog) { return show(dialog, DialogMode::SeveralFiles); }

std::optional<std::string> pick_folder(const FileDialog& dialog) {
    auto paths = show(dialog, DialogMode::Folder);
    if (!paths) return std::nullopt;
    return paths->front();
}
