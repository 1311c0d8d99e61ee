// platform/src/cmark_on_demand.cpp
// The markdown parser's calls (cmark-gfm and its extensions), loading both
// at the first one: the first frame renders no markdown, and the loader's
// work on them came before it otherwise.
#include "platform/src/cmark_on_demand.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cmark-gfm/buffer.h>

#include "platform/src/calls_on_demand.hpp"

namespace {

// The one list behind both the record's pointers and their lookup. A new call needs an entry here
// and a forwarder below; a name the library does not export leaves the whole record not ready,
// which turns every forwarder off.
#define QOV_CMARK_CALLS(X)                                                                             \
    X(cmark_find_syntax_extension) X(cmark_get_default_mem_allocator)                                  \
    X(cmark_gfm_core_extensions_ensure_registered) X(cmark_gfm_extensions_get_table_alignments)        \
    X(cmark_gfm_extensions_get_table_columns) X(cmark_gfm_extensions_get_table_row_is_header)          \
    X(cmark_gfm_extensions_get_tasklist_item_checked) X(cmark_iter_free) X(cmark_iter_get_node)        \
    X(cmark_iter_new) X(cmark_iter_next) X(cmark_iter_reset) X(cmark_node_append_child)                \
    X(cmark_node_first_child) X(cmark_node_free) X(cmark_node_get_fence_info) X(cmark_node_get_fenced) \
    X(cmark_node_get_heading_level) X(cmark_node_get_list_start) X(cmark_node_get_list_tight)          \
    X(cmark_node_get_list_type) X(cmark_node_get_literal) X(cmark_node_get_start_column)               \
    X(cmark_node_get_start_line) X(cmark_node_get_syntax_extension) X(cmark_node_get_type)             \
    X(cmark_node_get_type_string) X(cmark_node_get_url) X(cmark_node_insert_after) X(cmark_node_next)  \
    X(cmark_node_parent) X(cmark_node_prepend_child) X(cmark_node_previous)                            \
    X(cmark_node_set_syntax_extension) X(cmark_node_unlink) X(cmark_parser_attach_syntax_extension)    \
    X(cmark_parser_feed) X(cmark_parser_finish) X(cmark_parser_free) X(cmark_parser_new)               \
    X(cmark_parser_new_with_mem) X(cmark_render_html) X(cmark_strbuf_put) X(cmark_strbuf_putc)         \
    X(cmark_syntax_extension_free) X(cmark_syntax_extension_get_private) X(cmark_syntax_extension_new) \
    X(cmark_syntax_extension_set_html_render_func) X(cmark_syntax_extension_set_private)

// Each member bears the name of the function it points to. In a forwarder, cmark().cmark_node_next
// is therefore the library's pointer, while the plain name would be the forwarder itself and
// recurse.
struct Cmark {
    QOV_CMARK_CALLS(QOV_CALL_POINTER)
    // The extensions' node types, as the library holds them.
    const cmark_node_type* table = nullptr;
    // These are addresses, not values: the library fills the types in when the extensions are
    // registered, which can be after this record was loaded.
    const cmark_node_type* table_row = nullptr;
    const cmark_node_type* table_cell = nullptr;
    const cmark_node_type* strikethrough = nullptr;
    bool ready = false;  // every call and node type found
};

// The record is filled once, at the first call from any thread, while other callers wait for it. A
// failed load is kept too and not tried again. The library is never closed, so the pointers stay
// valid for the life of the process.
const Cmark& cmark() {
    // The extensions' library brings the parser's in with it.
    static const Cmark loaded = load_calls<Cmark>("libcmark-gfm-extensions.so.0.29.0.gfm.6", [](Cmark& calls,
                                                                                              void* library) {
        // The macro declares `found` and expects the names `calls` and `library`, so the lambda's
        // parameters must keep them. The lookup goes through the library's handle, which searches
        // it and its dependencies and so does not pick up the forwarders of the same names below.
        // The pointers get their types from the headers, which must therefore match the library
        // that was opened.
        QOV_FIND_CALLS(QOV_CMARK_CALLS)
        calls.table = static_cast<const cmark_node_type*>(dlsym(library, "CMARK_NODE_TABLE"));
        // The exported symbol is a variable, so dlsym gives its address and not the type number
        // itself.
        calls.table_row = static_cast<const cmark_node_type*>(dlsym(library, "CMARK_NODE_TABLE_ROW"));
        calls.table_cell = static_cast<const cmark_node_type*>(dlsym(library, "CMARK_NODE_TABLE_CELL"));
        calls.strikethrough = static_cast<const cmark_node_type*>(dlsym(library, "CMARK_NODE_STRIKETHROUGH"));
        // All or nothing: a forwarder tests only `ready` and then calls its pointer without a null
        // check.
        return found && calls.table && calls.table_row && calls.table_cell && calls.strikethrough;
    });
    return loaded;
}

} // namespace

namespace qov::platform {

// Reads the library's variables anew at each call. A result taken before the extensions were
// registered still holds CMARK_NODE_NONE, so callers should not keep it from that early.
CmarkExtensionTypes cmark_extension_types() {
    if (!cmark().ready) return {};
    return {*cmark().table, *cmark().table_row, *cmark().table_cell, *cmark().strikethrough};
}

} // namespace qov::platform

// Without the library a call does nothing and answers none, zero or false.
extern "C" {

// The extensions have to be registered first, or their names are not found. Null thus means either
// an unknown name or no library.
cmark_syntax_extension* cmark_find_syntax_extension(const char* name) {
    if (!cmark().ready) return {};
    return cmark().cmark_find_syntax_extension(name);
}

// Null without the library, so a caller that frees through the allocator must test it before using
// its function pointers.
cmark_mem* cmark_get_default_mem_allocator() {
    if (!cmark().ready) return {};
    return cmark().cmark_get_default_mem_allocator();
}

// Has to run before the extensions are looked up by name and before their node types are read.
void cmark_gfm_core_extensions_ensure_registered() {
    if (cmark().ready) cmark().cmark_gfm_core_extensions_ensure_registered();
}

// The array has one entry per column and carries no length; the count comes from
// cmark_gfm_extensions_get_table_columns. Without the library that count is 0, which agrees with
// the null given here.
uint8_t* cmark_gfm_extensions_get_table_alignments(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_gfm_extensions_get_table_alignments(node);
}

uint16_t cmark_gfm_extensions_get_table_columns(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_gfm_extensions_get_table_columns(node);
}

int cmark_gfm_extensions_get_table_row_is_header(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_gfm_extensions_get_table_row_is_header(node);
}

bool cmark_gfm_extensions_get_tasklist_item_checked(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_gfm_extensions_get_tasklist_item_checked(node);
}

void cmark_iter_free(cmark_iter* iter) {
    if (cmark().ready) cmark().cmark_iter_free(iter);
}

// The node still belongs to its tree; the iterator only points at it.
cmark_node* cmark_iter_get_node(cmark_iter* iter) {
    if (!cmark().ready) return {};
    return cmark().cmark_iter_get_node(iter);
}

// Null without the library, which is the point where a walk has to stop: see cmark_iter_next.
cmark_iter* cmark_iter_new(cmark_node* root) {
    if (!cmark().ready) return {};
    return cmark().cmark_iter_new(root);
}

// The zero given without the library is CMARK_EVENT_NONE, not CMARK_EVENT_DONE. A loop that runs
// until DONE would not end on it, so the iterator must be checked for null before the loop starts.
cmark_event_type cmark_iter_next(cmark_iter* iter) {
    if (!cmark().ready) return {};
    return cmark().cmark_iter_next(iter);
}

void cmark_iter_reset(cmark_iter* iter, cmark_node* current, cmark_event_type event_type) {
    if (cmark().ready) cmark().cmark_iter_reset(iter, current, event_type);
}

// The library answers 1 for success, so the 0 given without it reads as a refusal and the child
// stays with the caller.
int cmark_node_append_child(cmark_node* node, cmark_node* child) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_append_child(node, child);
}

cmark_node* cmark_node_first_child(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_first_child(node);
}

// Frees the node with everything below it, so pointers to its children are dead afterwards.
void cmark_node_free(cmark_node* node) {
    if (cmark().ready) cmark().cmark_node_free(node);
}

const char* cmark_node_get_fence_info(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_get_fence_info(node);
}

// Without the library the three out parameters are left unwritten; the caller should read them
// only when the result is not 0.
int cmark_node_get_fenced(cmark_node* node, int* length, int* offset, char* character) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_get_fenced(node, length, offset, character);
}

int cmark_node_get_heading_level(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_get_heading_level(node);
}

int cmark_node_get_list_start(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_get_list_start(node);
}

int cmark_node_get_list_tight(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_get_list_tight(node);
}

// Zero is CMARK_NO_LIST, the same answer as for a node that is not a list.
cmark_list_type cmark_node_get_list_type(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_get_list_type(node);
}

// Can be null, so it must be tested before a string is built from it. Otherwise the text belongs
// to the node and must not be used after the node is freed.
const char* cmark_node_get_literal(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_get_literal(node);
}

int cmark_node_get_start_column(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_get_start_column(node);
}

// Lines count from 1, so 0 cannot be mistaken for a real position.
int cmark_node_get_start_line(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_get_start_line(node);
}

cmark_syntax_extension* cmark_node_get_syntax_extension(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_get_syntax_extension(node);
}

// Zero is CMARK_NODE_NONE. The table and strikethrough types are not constants; compare the result
// with cmark_extension_types.
cmark_node_type cmark_node_get_type(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_get_type(node);
}

const char* cmark_node_get_type_string(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_get_type_string(node);
}

const char* cmark_node_get_url(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_get_url(node);
}

int cmark_node_insert_after(cmark_node* node, cmark_node* sibling) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_insert_after(node, sibling);
}

cmark_node* cmark_node_next(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_next(node);
}

cmark_node* cmark_node_parent(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_parent(node);
}

int cmark_node_prepend_child(cmark_node* node, cmark_node* child) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_prepend_child(node, child);
}

cmark_node* cmark_node_previous(cmark_node* node) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_previous(node);
}

int cmark_node_set_syntax_extension(cmark_node* node, cmark_syntax_extension* extension) {
    if (!cmark().ready) return {};
    return cmark().cmark_node_set_syntax_extension(node, extension);
}

// Only detaches the node from its tree: the caller then has to free it or insert it elsewhere.
void cmark_node_unlink(cmark_node* node) {
    if (cmark().ready) cmark().cmark_node_unlink(node);
}

// Attaching comes before the first text is fed, so that the extension takes part in parsing all of
// it. A 0 reads as not attached.
int cmark_parser_attach_syntax_extension(cmark_parser* parser, cmark_syntax_extension* extension) {
    if (!cmark().ready) return {};
    return cmark().cmark_parser_attach_syntax_extension(parser, extension);
}

void cmark_parser_feed(cmark_parser* parser, const char* buffer, size_t len) {
    if (cmark().ready) cmark().cmark_parser_feed(parser, buffer, len);
}

// Ends the feeding and hands over the document's root, which the caller frees with
// cmark_node_free, apart from the parser itself.
cmark_node* cmark_parser_finish(cmark_parser* parser) {
    if (!cmark().ready) return {};
    return cmark().cmark_parser_finish(parser);
}

void cmark_parser_free(cmark_parser* parser) {
    if (cmark().ready) cmark().cmark_parser_free(parser);
}

cmark_parser* cmark_parser_new(int options) {
    if (!cmark().ready) return {};
    return cmark().cmark_parser_new(options);
}

cmark_parser* cmark_parser_new_with_mem(int options, cmark_mem* mem) {
    if (!cmark().ready) return {};
    return cmark().cmark_parser_new_with_mem(options, mem);
}

// The caller owns the returned text and frees it with the allocator the tree was made with. Null
// without the library, which differs from the empty text of an empty document.
char* cmark_render_html(cmark_node* root, int options, cmark_llist* extensions) {
    if (!cmark().ready) return {};
    return cmark().cmark_render_html(root, options, extensions);
}

void cmark_strbuf_put(cmark_strbuf* buf, const unsigned char* data, bufsize_t len) {
    if (cmark().ready) cmark().cmark_strbuf_put(buf, data, len);
}

void cmark_strbuf_putc(cmark_strbuf* buf, int c) {
    if (cmark().ready) cmark().cmark_strbuf_putc(buf, c);
}

void cmark_syntax_extension_free(cmark_mem* mem, cmark_syntax_extension* extension) {
    if (cmark().ready) cmark().cmark_syntax_extension_free(mem, extension);
}

void* cmark_syntax_extension_get_private(cmark_syntax_extension* extension) {
    if (!cmark().ready) return {};
    return cmark().cmark_syntax_extension_get_private(extension);
}

cmark_syntax_extension* cmark_syntax_extension_new(const char* name) {
    if (!cmark().ready) return {};
    return cmark().cmark_syntax_extension_new(name);
}

void cmark_syntax_extension_set_html_render_func(cmark_syntax_extension* extension, cmark_html_render_func func) {
    if (cmark().ready) cmark().cmark_syntax_extension_set_html_render_func(extension, func);
}

// Without the library nothing is stored and free_func is not called, so priv stays with the
// caller.
void cmark_syntax_extension_set_private(cmark_syntax_extension* extension, void* priv, cmark_free_func free_func) {
    if (cmark().ready) cmark().cmark_syntax_extension_set_private(extension, priv, free_func);
}

} // extern "C"
