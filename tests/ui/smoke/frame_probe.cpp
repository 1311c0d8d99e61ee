// Measures a window program from outside, on the X display of $DISPLAY.
//
//   frame_probe start <seconds> <program> [arguments…]
//     Starts the program and prints, in milliseconds from its exec, when its
//     first window mapped and when that window first showed more than one
//     colour (waiting up to 30 s for it); <seconds> after its exec, and at
//     least 1 s after that frame, its resident memory, split into the GL
//     driver's libraries and the rest; then stops it.
//   frame_probe watch <window id> <pixels> <timeout seconds>
//     Prints the wall-clock time (ns since the epoch) at which more than
//     <pixels> pixels of the window differ from how it looked at the start;
//     "watching" on standard error says the start was taken.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollPeriod = std::chrono::milliseconds(2);
constexpr int kMinWindowSide = 100;
constexpr auto kFirstFrameTimeout = std::chrono::seconds(30);
constexpr auto kRestAfterFrame = std::chrono::seconds(1);  // smaller top-level windows are not the program's

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::set<Window> mapped_top_levels(Display* display) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::set<Window> windows;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return windows;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width >= kMinWindowSide && attributes.height >= kMinWindowSide)
            windows.insert(children[i]);
    }
    if (children) XFree(children);
    return windows;
}

// Copies of a window's pixels through shared memory where the server
// offers it: a plain GetImage of a 1000 x 680 window takes 25-35 ms here,
// which would see a large window's frame later than a small one's.
class WindowReader {
public:
    explicit WindowReader(Display* display) : display_(display) {
        int major = 0, minor = 0;
        Bool pixmaps = False;
        has_shm_ = XShmQueryVersion(display, &major, &minor, &pixmaps) == True;
    }
    ~WindowReader() { release(); }
    WindowReader(const WindowReader&) = delete;
    WindowReader& operator=(const WindowReader&) = delete;

    // The window's pixels, or none while it cannot be read (unmapped, resizing).
    std::optional<std::vector<unsigned long>> pixels(Window window) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
        if (XImage* image = shared_image(attributes)) {
            if (!XShmGetImage(display_, window, image, 0, 0, AllPlanes)) return std::nullopt;
            return words(*image);
        }
        XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        std::vector<unsigned long> pixels = words(*image);
        XDestroyImage(image);
        return pixels;
    }

private:
    XImage* shared_image(const XWindowAttributes& attributes) {
        if (!has_shm_) return nullptr;
        if (image_ && image_->width == attributes.width && image_->height == attributes.height &&
            image_->depth == attributes.depth)
            return image_;
        release();
        image_ = XShmCreateImage(display_, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                                 nullptr, &segment_, static_cast<unsigned>(attributes.width),
                                 static_cast<unsigned>(attributes.height));
        if (!image_) return nullptr;
        segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
                                IPC_CREAT | 0600);
        segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
        segment_.readOnly = False;
        // Removed now, freed once both sides detach.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        if (image_->data == reinterpret_cast<char*>(-1) || !XShmAttach(display_, &segment_)) {
            has_shm_ = false;
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
            return nullptr;
        }
        XSync(display_, False);
        return image_;
    }

    void release() {
        if (!image_) return;
        XShmDetach(display_, &segment_);
        XSync(display_, False);
        shmdt(segment_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }

    // Each pixel as XGetPixel gives it, read straight where it is a
    // native 32-bit word (XGetPixel itself costs ~40 ms on such a window).
    static std::vector<unsigned long> words(XImage& image) {
        std::vector<unsigned long> pixels;
        pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
        const std::uint16_t one = 1;
        const bool little_endian = *reinterpret_cast<const unsigned char*>(&one) == 1;
        const bool native = image.bits_per_pixel == 32 && image.byte_order == (little_endian ? LSBFirst : MSBFirst);
        const std::uint32_t mask = image.depth >= 32 ? 0xffffffffu : (1u << image.depth) - 1;
        for (int y = 0; y < image.height; ++y) {
            const char* row = image.data + static_cast<std::ptrdiff_t>(y) * image.bytes_per_line;
            for (int x = 0; x < image.width; ++x) {
                if (!native) {
                    pixels.push_back(XGetPixel(&image, x, y));
                    continue;
                }
                std::uint32_t word;
                std::memcpy(&word, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
                pixels.push_back(word & mask);
            }
        }
        return pixels;
    }

    Display* display_;
    bool has_shm_ = false;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
};

bool has_two_colours(const std::vector<unsigned long>& pixels) {
    for (unsigned long pixel : pixels)
        if (pixel != pixels.front()) return true;
    return false;
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The software GL driver's code and its compiler: mapped by every GL
// program alike, so the program's own memory is what remains.
bool is_gl_driver_mapping(const std::string& path) {
    for (const char* part : {"libLLVM", "libgallium", "swrast", "_dri.so", "/dri/", "libGLX_mesa", "libglapi", "libz3"})
        if (path.find(part) != std::string::npos) return true;
    return false;
}

struct Resident {
    long driver_kib = 0, rest_kib = 0;
};

// Sums each mapping's Rss line from /proc/PID/smaps under the path of the
// header line before it.
Resident resident_split(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    Resident resident;
    std::string line, path;
    while (std::getline(smaps, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            long kib = std::atol(line.c_str() + 4);
            (is_gl_driver_mapping(path) ? resident.driver_kib : resident.rest_kib) += kib;
        } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
            // "start-end perms offset dev inode   path"
            std::size_t fields = 0, at = 0;
            while (fields < 5 && at != std::string::npos) {
                at = line.find_first_not_of(' ', line.find(' ', at));
                ++fields;
            }
            path = at == std::string::npos ? "" : line.substr(at);
        }
    }
    return resident;
}

int probe_start(Display* display, double seconds, char** argv) {
    std::set<Window> before = mapped_top_levels(display);
    WindowReader reader(display);
    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    // A loaded machine starts slowly: the first frame may come late.
    const Clock::time_point frame_deadline = start + kFirstFrameTimeout;
    std::optional<Window> window;
    double mapped_ms = -1, first_frame_ms = -1;
    while (Clock::now() < frame_deadline && first_frame_ms < 0) {
        if (!window) {
            for (Window candidate : mapped_top_levels(display))
                if (!before.contains(candidate)) window = candidate;
            if (window) mapped_ms = ms_since(start);
        } else if (auto pixels = reader.pixels(*window); pixels && has_two_colours(*pixels)) {
            first_frame_ms = ms_since(start);
        }
        std::this_thread::sleep_for(kPollPeriod);
    }
    const Clock::time_point rest = std::max(
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
        Clock::now() + kRestAfterFrame);
    std::this_thread::sleep_until(rest);
    long rss = resident_kib(pid);
    Resident split = resident_split(pid);
    std::printf("program=%s mapped_ms=%.0f first_frame_ms=%.0f rss_mb=%.1f gl_driver_mb=%.1f own_mb=%.1f\n",
                argv[0], mapped_ms, first_frame_ms, rss / 1024.0, split.driver_kib / 1024.0, split.rest_kib / 1024.0);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return first_frame_ms < 0 ? 1 : 0;
}

int probe_watch(Display* display, Window window, long threshold, double timeout_seconds) {
    WindowReader reader(display);
    std::optional<std::vector<unsigned long>> baseline = reader.pixels(window);
    if (!baseline) return 1;
    std::fprintf(stderr, "watching\n");
    std::fflush(stderr);
    Clock::time_point start = Clock::now();
    while (ms_since(start) < timeout_seconds * 1000) {
        std::optional<std::vector<unsigned long>> now = reader.pixels(window);
        auto seen = std::chrono::system_clock::now();
        if (now && now->size() == baseline->size()) {
            long changed = 0;
            for (std::size_t i = 0; i < now->size(); ++i) changed += (*now)[i] != (*baseline)[i];
            if (changed > threshold) {
                std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                 seen.time_since_epoch())
                                                                 .count()));
                return 0;
            }
        }
        std::this_thread::sleep_for(kPollPeriod);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "frame_probe: no X display\n");
        return 2;
    }
    std::string mode = argc > 1 ? argv[1] : "";
    int status = 2;
    if (mode == "start" && argc > 3) status = probe_start(display, std::atof(argv[2]), argv + 3);
    else if (mode == "watch" && argc == 5)
        status = probe_watch(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)), std::atol(argv[3]),
                             std::atof(argv[4]));
    else std::fprintf(stderr, "usage: frame_probe start <seconds> <program> [args…] | watch <window> <pixels> <timeout>\n");
    XCloseDisplay(display);
    return status;
}
