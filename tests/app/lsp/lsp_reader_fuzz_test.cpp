/*
 * Runs the fuzz entry point as a normal gtest by handing it to run_fuzz_rounds with a set of
 * seeds. The seeds mix well-formed messages with odd ones, such as 300 nested arrays, or a body
 * that is not JSON ahead of a valid message.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fuzz_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The length is taken from the body in bytes, so even a broken body gets a matching header.
std::string framed(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

} // namespace

TEST(LspReaderFuzz, FramedBodiesOfAnyBytes) {
    const std::string diagnostics =
        R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///a%20b","diagnostics":[)"
        R"({"range":{"start":{"line":2}},"severity":1,"message":"x"}]}})";
    const std::vector<std::string> seeds = {
        framed(R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{}}})") + framed(diagnostics),
        framed(R"({"jsonrpc":"2.0","id":7,"method":"workspace/configuration","params":{"items":[{},{}]}})"),
        framed(std::string(300, '[') + std::string(300, ']')) + framed("{nope") + framed(diagnostics),
        "Content-Type: x\r\nContent-Length:+2\r\n\r\n{}" + framed(R"({"id":2,"result":null})"),
    };
    qov::test::run_fuzz_rounds(LLVMFuzzerTestOneInput, seeds, 20000);
}
