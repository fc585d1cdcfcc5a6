#include "platform/dialogs.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/lines.h"
#include "core/log.h"
#include "core/unicode.h"
#include "platform/fs.h"
#include "platform/process.h"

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

// X errors about windows that vanish while they are looked at are expected; those of our own
// connection are dropped, any other goes to the handler that was there before.
Display* g_quiet_display = nullptr;
XErrorHandler g_previous_handler = nullptr;

int quiet_error(Display* display, XErrorEvent* error) {
    if (display == g_quiet_display || !g_previous_handler) return 0;
    return g_previous_handler(display, error);
}

class QuietErrors {
public:
    explicit QuietErrors(Display* display) : display_(display) {
        g_quiet_display = display;
        g_previous_handler = XSetErrorHandler(quiet_error);
    }
    ~QuietErrors() {
        XSync(display_, False);
        XSetErrorHandler(g_previous_handler);
        g_quiet_display = nullptr;
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    Display* display_;
};

// Keeps a dialog program's window above the launcher's. The window manager keeps a transient
// window over its owner, so a click on the frozen full-screen launcher cannot bury the dialog.
// zenity takes an owner on its command line but does not use it, so its window is marked here
// once it shows: the window whose _NET_WM_PID is the dialog program's.
class DialogOwnership {
public:
    explicit DialogOwnership(uint64_t owner) : owner_(::Window(owner)) {}
    ~DialogOwnership() {
        if (display_) XCloseDisplay(display_);
    }
    DialogOwnership(const DialogOwnership&) = delete;
    DialogOwnership& operator=(const DialogOwnership&) = delete;

    // Called while the dialog program runs, until its window has been marked.
    void look_for(int pid) {
        if (done_) return;
        if (!display_) {
            display_ = XOpenDisplay(nullptr);
            if (!display_) {
                done_ = true;  // no X display: nothing to keep in order
                return;
            }
        }
        QuietErrors quiet(display_);
        const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", True);
        if (pid_atom == None) return;  // no program has said whose its windows are yet
        for (::Window w : top_windows())
            if (cardinal(w, pid_atom) == uint64_t(pid)) {
                XSetTransientForHint(display_, w, owner_);
                done_ = true;
            }
        XFlush(display_);
    }

private:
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

    Display* display_ = nullptr;
    ::Window owner_;
    bool done_ = false;
};

// Far more than any list of picked paths: a dialog program that answers past it is broken or
// hostile, and is ended rather than read on.
constexpr size_t kMaxDialogAnswer = size_t(1) << 20;

std::optional<std::vector<std::string>> show(const FileDialog& dialog, DialogMode mode) {
    struct Program {
        const char* name;
        std::vector<std::string> (*arguments)(const FileDialog&, DialogMode);
    };
    for (Program p : {Program{"zenity", zenity_arguments}, Program{"kdialog", kdialog_arguments}}) {
        auto exe = find_program(p.name);
        if (!exe) continue;
        std::vector<std::string> argv = p.arguments(dialog, mode);
        argv.insert(argv.begin(), *exe);
        std::optional<DialogOwnership> ownership;
        if (dialog.owner) ownership.emplace(*dialog.owner);
        std::function<void(int)> watch;
        if (ownership) watch = [&](int pid) { ownership->look_for(pid); };
        auto ran = run_program_capture(argv, kMaxDialogAnswer, std::nullopt, watch);
        if (!ran) continue;  // could not start: try the next program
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
