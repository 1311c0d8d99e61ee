// app/src/markdown_view/code_runs.hpp
#pragma once
#include <memory>
#include <string>

#include "app/src/syntax/highlight.hpp"
#include "platform/src/channel.hpp"

namespace qov::markdown_view {

// A code body's lines with their runs, as tokenized for one form of the body.
using CodeRuns = std::shared_ptr<const syntax::HighlightedText>;

// Tokenizes `body` as `syntax` on the code worker, going on from `previous`
// (an earlier form of the same block, or null) so a block that grew as the
// answer streamed re-tokenizes only its changed lines. The one result comes
// on the receiver and wakes the frame; a job whose receiver is gone before
// the worker reaches it is skipped. The worker takes jobs in order.
platform::Receiver<CodeRuns> start_code_highlight(std::shared_ptr<const std::string> body, std::string syntax,
                                                  CodeRuns previous);

} // namespace qov::markdown_view
