// ui/src/kept_program.cpp
#include "ui/src/kept_program.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "platform/src/file_io.hpp"
#include "platform/src/thread.hpp"

namespace qov::ui::detail {
namespace {

namespace fs = std::filesystem;

// A driver's binary of two small shaders is a few kilobytes.
constexpr std::uint64_t kMaxKeptBytes = 1u << 20;
// Opens every kept file. Changing this text makes parse_kept refuse files written before, which
// are then replaced after a link from source.
constexpr std::string_view kMagic = "qov toolkit program 1\n";

// Entry points looked up at run time. program_binary_functions hands them out only when all four
// were found, so their users call them unchecked.
struct Gl {
    PFNGLGETPROGRAMIVPROC get_program = nullptr;
    PFNGLPROGRAMBINARYPROC program_binary = nullptr;
    PFNGLGETPROGRAMBINARYPROC get_program_binary = nullptr;
    PFNGLPROGRAMPARAMETERIPROC program_parameter = nullptr;
};

// What the two hooks share: `bytes` serves one link attempt, while `file` and `gl` stay for later
// ones. An empty `file` means nothing is written.
struct Kept {
    std::string bytes;
    fs::path file;
    Gl gl;
};
Kept g_kept;  // UI thread only

// `F` must be the exact type of the function named, as the cast checks nothing. GLFW needs a
// current context here.
template <class F> F proc(const char* name) { return reinterpret_cast<F>(glfwGetProcAddress(name)); }

std::optional<Gl> program_binary_functions() {
    // Stays 0 if the driver does not know the query, which then counts as having no formats.
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    if (formats <= 0) return std::nullopt;
    Gl gl{proc<PFNGLGETPROGRAMIVPROC>("glGetProgramiv"), proc<PFNGLPROGRAMBINARYPROC>("glProgramBinary"),
          proc<PFNGLGETPROGRAMBINARYPROC>("glGetProgramBinary"),
          proc<PFNGLPROGRAMPARAMETERIPROC>("glProgramParameteri")};
    if (!gl.get_program || !gl.program_binary || !gl.get_program_binary || !gl.program_parameter) return std::nullopt;
    return gl;
}

// glProgramBinary raises a GL error for a format the driver does not list, so the stored one is
// looked up first.
bool takes_format(GLenum format) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &count);
    std::vector<GLint> formats(static_cast<std::size_t>(std::max(count, 0)));
    if (!formats.empty()) glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, formats.data());
    for (GLint f : formats)
        if (static_cast<GLenum>(f) == format) return true;
    return false;
}

std::string_view gl_text(GLenum name) {
    const GLubyte* text = glGetString(name);
    // glGetString may answer null, from which a string_view must not be made.
    return text ? reinterpret_cast<const char*>(text) : "";
}

// A binary fits only the driver that made it, and only these sources.
std::string program_key(const char* version, const char* vertex, const char* fragment) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (std::string_view part : {gl_text(GL_VENDOR), gl_text(GL_RENDERER), gl_text(GL_VERSION),
                                  std::string_view(IMGUI_VERSION), std::string_view(version),
                                  std::string_view(vertex), std::string_view(fragment)}) {
        for (char c : part) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        // Ends each part with a byte that UTF-8 text never contains, so that "ab", "c" and "a",
        // "bc" do not run together into the same input.
        hash = (hash ^ 0xffu) * 1099511628211ull;
    }
    char text[17];
    // A 64-bit value has at most 16 hex digits, so this cannot run out of room. Nothing is padded
    // or terminated; `end` marks the length.
    auto [end, error] = std::to_chars(text, text + 16, hash, 16);
    (void)error;
    return std::string(text, end);
}

// `payload` is a view into the bytes given to parse_kept, which must outlive it.
struct Binary {
    GLenum format = 0;
    std::string_view payload;
};

// "<magic><key>\n<format>\n<payload>"
std::optional<Binary> parse_kept(std::string_view bytes, std::string_view key) {
    if (!bytes.starts_with(kMagic)) return std::nullopt;
    bytes.remove_prefix(kMagic.size());
    // Only the first two line ends after the magic are looked for; the payload is binary and may
    // hold newlines of its own.
    const std::size_t key_end = bytes.find('\n');
    if (key_end == std::string_view::npos || bytes.substr(0, key_end) != key) return std::nullopt;
    bytes.remove_prefix(key_end + 1);
    const std::size_t format_end = bytes.find('\n');
    if (format_end == std::string_view::npos) return std::nullopt;
    Binary binary;
    auto [end, error] = std::from_chars(bytes.data(), bytes.data() + format_end, binary.format);
    // The whole line must be the number: "12x" stops short of the line's end and is refused, as
    // are an empty line and a value too large for GLenum.
    if (error != std::errc() || end != bytes.data() + format_end) return std::nullopt;
    binary.payload = bytes.substr(format_end + 1);
    if (binary.payload.empty()) return std::nullopt;
    return binary;
}

// True when `program` is linked and ready. On false the caller has to link from source; the
// retrievable hint set here counts only for a link made after it, and lets keep_linked fetch the
// binary.
bool link_kept(unsigned int program, const char* version, const char* vertex, const char* fragment) {
    const Gl& gl = g_kept.gl;
    // Held in a local until the end because the payload handed to the driver points into it.
    std::string bytes = std::move(g_kept.bytes);  // a second context compiles anew
    if (std::optional<Binary> binary = parse_kept(bytes, program_key(version, vertex, fragment));
        binary && takes_format(binary->format)) {
        gl.program_binary(program, binary->format, binary->payload.data(),
                          static_cast<GLsizei>(binary->payload.size()));
        GLint linked = GL_FALSE;
        // A driver may refuse a binary even in a format it lists, and the link status is where
        // that shows.
        gl.get_program(program, GL_LINK_STATUS, &linked);
        if (linked == GL_TRUE) return true;
    }
    // Whatever the driver refused (an update, a damaged file) is replaced.
    if (!g_kept.file.empty()) gl.program_parameter(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    return false;
}

// Meant for after a link from source. Each early return merely leaves the file as it was.
void keep_linked(unsigned int program, const char* version, const char* vertex, const char* fragment) {
    if (g_kept.file.empty()) return;
    const Gl& gl = g_kept.gl;
    GLint linked = GL_FALSE, length = 0;
    gl.get_program(program, GL_LINK_STATUS, &linked);
    gl.get_program(program, GL_PROGRAM_BINARY_LENGTH, &length);
    // A length of 0 means the driver has no binary to give. The sign is tested before the cast,
    // which would turn a negative length into a huge one.
    if (linked != GL_TRUE || length <= 0 || static_cast<std::uint64_t>(length) > kMaxKeptBytes) return;
    std::string payload(static_cast<std::size_t>(length), '\0');
    GLenum format = 0;
    GLsizei written = 0;
    gl.get_program_binary(program, length, &written, &format, payload.data());
    if (written <= 0) return;
    // The driver may write less than it announced; the zeros left at the end are not part of the
    // binary.
    payload.resize(static_cast<std::size_t>(written));
    // Must mirror parse_kept: magic, key line, format in decimal, then the raw payload to the end.
    std::string bytes = std::string(kMagic) + program_key(version, vertex, fragment) + "\n" +
                        std::to_string(format) + "\n" + payload;
    // All GL calls are done by now, as the context is current on this thread only. The worker owns
    // copies of the path and bytes and never touches `g_kept`.
    platform::spawn_detached(
        [file = g_kept.file, bytes = std::move(bytes)] {
            // Not kept: the next run compiles again. Like every file in the
            // data folder, the user's alone; a link there redirects nothing.
            (void)platform::write_file_atomic(
                file, bytes,
                {.access = platform::FileAccess::OwnerOnly, .link = platform::LinkAtTarget::Replace});
        },
        "keep-program");
}

} // namespace

std::string read_kept_program(const fs::path& file) {
    if (file.empty()) return {};
    Result<std::string> bytes = platform::read_file_text(file, kMaxKeptBytes);
    // A failed read becomes an empty string, which parse_kept refuses for want of the magic, so
    // the program is linked from source.
    return bytes ? std::move(*bytes) : std::string();
}

void link_toolkit_program_through(std::string kept, fs::path file) {
    std::optional<Gl> gl = program_binary_functions();
    if (!gl) {
        // With the hooks null neither function runs, so the null pointers in `g_kept.gl` are never
        // called.
        qov_link_kept_program = nullptr;
        qov_keep_linked_program = nullptr;
        return;
    }
    // Filled before the hooks are set, since both call through `g_kept.gl` without checking it.
    g_kept = {std::move(kept), std::move(file), *gl};
    qov_link_kept_program = link_kept;
    qov_keep_linked_program = keep_linked;
}

} // namespace qov::ui::detail
