// platform/src/cmark_on_demand.hpp
#pragma once
#include <cmark-gfm.h>

namespace qov::platform {

// The markdown parser loads at its first call. The node types of the table
// and strikethrough extensions, which their library sets when they are
// registered and exports only as data, come from here instead;
// CMARK_NODE_NONE before that or when it cannot be loaded.
struct CmarkExtensionTypes {
    cmark_node_type table = CMARK_NODE_NONE, table_row = CMARK_NODE_NONE, table_cell = CMARK_NODE_NONE,
                    strikethrough = CMARK_NODE_NONE;
};
CmarkExtensionTypes cmark_extension_types();

} // namespace qov::platform
