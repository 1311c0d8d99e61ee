// tests/shell/vt_parser_test.cpp
#include "platform/src/text.hpp"
#include "shell/src/vt_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qov::shell {
namespace {

// The lines a recording sink writes down: adjacent prints of any kind make
// one line, as how the parser batches text is not part of the grammar.
class ActionLines : public VtActions {
public:
    std::vector<std::string> lines;

protected:
    void record(std::string line) {
        lines.push_back(std::move(line));
        printing_ = false;
    }
    void append_print(const std::string& text) {
        if (!printing_) lines.emplace_back("print ");
        lines.back() += text;
        printing_ = true;
    }

private:
    bool printing_ = false;  // the last line is a print that more text extends
};

// Writes down every action as one line of text.
class RecordingActions final : public ActionLines {
public:
    void print(char32_t ch) override { append_print(utf8(ch)); }
    void print_ascii(std::string_view run) override { append_print(std::string(run)); }
    void print_text(std::u32string_view run, std::string_view) override {
        std::string text;
        for (char32_t ch : run) text += utf8(ch);
        append_print(text);
    }
    void execute(std::uint8_t byte) override { record("exec " + hex(byte)); }
    void csi_dispatch(const VtParams& params, const VtIntermediates& im, char final_byte) override {
        record("csi " + sequence(params, im, final_byte));
    }
    void esc_dispatch(const VtIntermediates& im, char final_byte) override {
        record("esc " + intermediates(im) + "|" + final_byte);
    }
    void osc_dispatch(std::string_view text, bool ended_by_bel) override {
        record("osc '" + std::string(text) + (ended_by_bel ? "' bel" : "' st"));
    }
    void dcs_dispatch(const VtParams& params, const VtIntermediates& im, char final_byte,
                      std::string_view data) override {
        record("dcs " + sequence(params, im, final_byte) + " '" + std::string(data) + "'");
    }

private:
    static std::string hex(std::uint8_t byte) {
        constexpr char kDigits[] = "0123456789abcdef";
        return {kDigits[byte >> 4], kDigits[byte & 0xF]};
    }
    static std::string utf8(char32_t ch) {
        std::string out;
        platform::append_utf8(out, ch);
        return out;
    }
    static std::string intermediates(const VtIntermediates& im) { return std::string(im.bytes.data(), im.count); }
    // "<intermediates>|<params>|<final>", ':' before a sub-parameter.
    static std::string sequence(const VtParams& params, const VtIntermediates& im, char final_byte) {
        std::string out = intermediates(im) + "|";
        for (std::size_t i = 0; i < params.count; ++i) {
            if (i > 0) out += params.is_sub[i] ? ':' : ';';
            out += std::to_string(params.values[i]);
        }
        return out + "|" + final_byte;
    }
};

std::vector<std::string> record(const std::vector<std::string_view>& feeds) {
    VtParser parser;
    RecordingActions actions;
    for (std::string_view feed : feeds) vt_feed(parser, actions, feed);
    return actions.lines;
}

struct GrammarCase {
    std::string input;
    std::vector<std::string> actions;
};

std::string many_params(int count) {
    std::string text = "\x1b[";
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + (i < count ? ";" : "m");
    return text;
}

std::string numbers_to(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + (i < count ? ";" : "");
    return text;
}

const std::vector<GrammarCase>& grammar_cases() {
    static const std::vector<GrammarCase> cases = {
        {"ab \xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80!", {"print ab \xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80!"}},
        {"a\xff" "b\xe2\x82" "c\xed\xa0\x80", {"print a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\xef\xbf\xbd"}},
        {"a\r\n\tb\x07\x08\x7f", {"print a", "exec 0d", "exec 0a", "exec 09", "print b", "exec 07", "exec 08"}},
        {"\x1b" "7\x1b(B\x1b#8\x1b" "c", {"esc |7", "esc (|B", "esc #|8", "esc |c"}},
        {"\x1b[m\x1b[1;31mx\x1b[;5H\x1b[2;J", {"csi ||m", "csi |1;31|m", "print x", "csi |0;5|H", "csi |2;0|J"}},
        {"\x1b[?1049h\x1b[>c\x1b[?2026$p\x1b[=1;2c", {"csi ?|1049|h", "csi >||c", "csi ?$|2026|p", "csi =|1;2|c"}},
        {"\x1b[ q\x1b[2 q\x1b[!p", {"csi  ||q", "csi  |2|q", "csi !||p"}},
        {"\x1b[4:3m\x1b[38:2::10:20:30m\x1b[38;5;9m", {"csi |4:3|m", "csi |38:2:0:10:20:30|m", "csi |38;5;9|m"}},
        {"\x1b]0;title\x07x", {"osc '0;title' bel", "print x"}},
        {"\x1b]8;;http://a\x1b\\x", {"osc '8;;http://a' st", "esc |\\", "print x"}},
        {"\x1bP$qm\x1b\\\x1bP1;2+q544e\x1b\\", {"dcs $||q 'm'", "esc |\\", "dcs +|1;2|q '544e'", "esc |\\"}},
        {"\x1b_app\x1b\\\x1b^pm\x1b\\x", {"esc |\\", "esc |\\", "print x"}},
        {"\x1b[99999999;65536m", {"csi |65535;65535|m"}},
        {many_params(40), {"csi |" + numbers_to(32) + "|m"}},
        {"\x1b]0;" + std::string(2000, 'a') + "\x07x", {"print x"}},
        {"\x1b[1\n2H", {"exec 0a", "csi |12|H"}},
        {"\x1b[1\x1b[2J", {"csi |2|J"}},
        {"\x1b[12\x18x\x1b]0;t\x1ay\x1b(\x18z", {"exec 18", "print x", "exec 1a", "print y", "exec 18", "print z"}},
        {"\x1b[1?2hx\x1b[1$2hy", {"print xy"}},
    };
    return cases;
}

std::vector<std::string> record_scan(const std::vector<std::string_view>& feeds) {
    VtParser parser;
    RecordingActions actions;
    for (std::string_view feed : feeds) vt_scan(parser, actions, feed);
    return actions.lines;
}

// The sequences alone: what a scan that skips text must see.
std::vector<std::string> sequences_of(std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("print ") || line.starts_with("exec "); });
    return lines;
}

// Each case fed whole, cut in two at every byte, and a byte at a time: the
// fast paths and the table must agree on every one, and a scan must read
// the same sequences.
TEST(VtParser, RecordsTheGrammarWholeAndAtEverySplit) {
    for (const GrammarCase& c : grammar_cases()) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        const std::string_view input = c.input;
        const std::vector<std::string> sequences = sequences_of(c.actions);
        EXPECT_EQ(record({input}), c.actions);
        EXPECT_EQ(sequences_of(record_scan({input})), sequences);
        for (std::size_t cut = 1; cut < input.size(); ++cut) {
            EXPECT_EQ(record({input.substr(0, cut), input.substr(cut)}), c.actions) << "cut at " << cut;
            EXPECT_EQ(sequences_of(record_scan({input.substr(0, cut), input.substr(cut)})), sequences) << "scan cut at " << cut;
        }
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < input.size(); ++i) bytes.push_back(input.substr(i, 1));
        EXPECT_EQ(record(bytes), c.actions) << "a byte at a time";
        EXPECT_EQ(sequences_of(record_scan(bytes)), sequences) << "scanned a byte at a time";
    }
}

// Writes down the raw bytes each action came from, found through the views
// the runs carry and the parser's `start` and `end`, so a sink can keep the
// output as it came.
class ByteRecorder final : public ActionLines {
public:
    const VtParser* parser = nullptr;
    std::string stream;         // every chunk fed so far
    std::string_view chunk;     // the one being fed
    std::size_t chunk_base = 0; // where it starts in `stream`

    void print(char32_t) override { append_print(bytes_of_action()); }
    void print_ascii(std::string_view run) override { append_print(bytes_of_run(run)); }
    void print_text(std::u32string_view, std::string_view bytes) override { append_print(bytes_of_run(bytes)); }
    void execute(std::uint8_t) override { record("exec " + stream.substr(chunk_base + parser->end - 1, 1)); }
    void csi_dispatch(const VtParams&, const VtIntermediates&, char) override { record("seq " + bytes_of_action()); }
    void esc_dispatch(const VtIntermediates&, char) override { record("seq " + bytes_of_action()); }
    void osc_dispatch(std::string_view, bool) override { record("seq " + bytes_of_action()); }
    void dcs_dispatch(const VtParams&, const VtIntermediates&, char, std::string_view) override {
        record("seq " + bytes_of_action());
    }

private:
    std::string bytes_of_action() const {
        const auto from = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(chunk_base) + parser->start);
        return stream.substr(from, chunk_base + parser->end - from);
    }
    // A run must be a view of the chunk itself, not a copy.
    std::string bytes_of_run(std::string_view run) const {
        EXPECT_TRUE(run.data() >= chunk.data() && run.data() + run.size() <= chunk.data() + chunk.size());
        return std::string(run);
    }
};

std::vector<std::string> record_bytes(const std::vector<std::string_view>& feeds) {
    VtParser parser;
    ByteRecorder actions;
    actions.parser = &parser;
    for (std::string_view feed : feeds) {
        actions.chunk_base = actions.stream.size();
        actions.stream += feed;
        actions.chunk = feed;
        vt_feed(parser, actions, feed);
    }
    return actions.lines;
}

// Malformed and cut characters keep their own bytes; a sequence runs from
// its ESC to its final byte, a string ended by ESC \ stops before that ESC,
// and a control inside a sequence stands apart from it.
TEST(VtParser, HandsEachActionItsBytesWholeAndAtEverySplit) {
    const GrammarCase cases[] = {
        {"ab \xc3\xa9\xe4\xb8\xad!", {"print ab \xc3\xa9\xe4\xb8\xad!"}},
        {"a\xff" "b\xe2\x82" "c\xed\xa0\x80", {"print a\xff" "b\xe2\x82" "c\xed\xa0\x80"}},
        {"x\x1b[1;31my\x1b" "7\x1b(B\n", {"print x", "seq \x1b[1;31m", "print y", "seq \x1b" "7", "seq \x1b(B", "exec \n"}},
        {"\x1b[?1049h\x1b[2 q\x1b[1\n2H", {"seq \x1b[?1049h", "seq \x1b[2 q", "exec \n", "seq \x1b[1\n2H"}},
        {"\x1b]0;t\x07\x1b]8;;u\x1b\\z", {"seq \x1b]0;t\x07", "seq \x1b]8;;u", "seq \x1b\\", "print z"}},
        {"\x1bP$qm\x1b\\", {"seq \x1bP$qm", "seq \x1b\\"}},
    };
    for (const GrammarCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        const std::string_view input = c.input;
        EXPECT_EQ(record_bytes({input}), c.actions);
        for (std::size_t cut = 1; cut < input.size(); ++cut)
            EXPECT_EQ(record_bytes({input.substr(0, cut), input.substr(cut)}), c.actions) << "cut at " << cut;
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < input.size(); ++i) bytes.push_back(input.substr(i, 1));
        EXPECT_EQ(record_bytes(bytes), c.actions) << "a byte at a time";
    }
}

} // namespace
} // namespace qov::shell
