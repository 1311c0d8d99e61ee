// app/src/records/chat_item_json.hpp
#pragma once
// How transcript items map onto JSON; for the conversation document's reader
// and writer only. Callers use conversation.hpp.
#include "app/src/records/chat_item.hpp"
#include "app/src/records/record.hpp"

namespace qov::records {

// Tells the generic record code how a chat item, its alternatives and the smaller records inside
// them look in JSON, through overloads of describe that are picked by their Tag argument. A
// description pairs stored names with member pointers, while an enumeration lists its texts by
// position. Two codecs cover values stored in a form of their own: shared text as a plain string
// and a task's state as a number. The record descriptions are function-local statics, built on the
// first call and returned by reference. Return types are deduced, so an overload must be defined
// ahead of the code that calls it; the one for ChatItem, which draws on the others, comes last.
constexpr auto describe(Tag<ToolStatus>) { return enumeration<ToolStatus>("Running", "Ok", "Denied", "Failed", "Refused"); }
constexpr auto describe(Tag<WorkerNoteKind>) {
    // Texts pair with enumerators by position only. Inserting or swapping one here without the
    // same change in the enum gives stored notes another meaning.
    return enumeration<WorkerNoteKind>("started", "working", "complete", "blocked", "resumed", "failed");
}

// Stored as the string it holds.
template <>
struct Codec<SharedText> {
    static bool read(JsonReader& r, SharedText& out) {
        // Read into a local first, so that a failed read leaves the caller's text as it was.
        std::string text;
        if (!r.read_string(text)) return false;
        out = SharedText(text);
        return true;
    }
    static void write(JsonWriter& w, const SharedText& text) { w.string_value(text.view()); }
};

// A task's state is stored as a number; 1 and 2 are the only states besides
// pending, so any other number in range reads as pending.
struct TaskStateCodec {
    static bool read(JsonReader& r, TaskState& out) {
        // Going through the 8-bit codec makes the number's range part of the check: 7 is read and
        // becomes Pending, while a value the codec refuses, such as 300, fails the whole read.
        std::uint8_t number = 0;
        if (!Codec<std::uint8_t>::read(r, number)) return false;
        out = number == 1 ? TaskState::InProgress : number == 2 ? TaskState::Done : TaskState::Pending;
        return true;
    }
    // Writes the enumerator's own numeric value, so renumbering TaskState changes the stored form
    // and must be matched by the 1 and 2 tested in read. An unknown number is not kept: 7 is read
    // as Pending and written back as Pending's number.
    static void write(JsonWriter& w, TaskState state) { w.unsigned_value(static_cast<std::uint8_t>(state)); }
};

inline const auto& describe(Tag<Thumbnail>) {
    // Initialising a function-local static is thread-safe in C++, which matters because documents
    // may be read on any thread.
    static const auto d = record<Thumbnail>("Thumbnail", RecordStyle::Tuple, required("media_type", &Thumbnail::media_type),
                                            required("data", &Thumbnail::data));
    return d;
}

inline const auto& describe(Tag<TaskItem>) {
    // The state names its codec explicitly, so it goes through TaskStateCodec; the text uses the
    // codec chosen for its type.
    static const auto d = record<TaskItem>("TaskItem", RecordStyle::Tuple, required<TaskStateCodec>("state", &TaskItem::state),
                                           required("text", &TaskItem::text));
    return d;
}

inline const auto& describe(Tag<DiffLine>) {
    static const auto d = record<DiffLine>("DiffLine", RecordStyle::Tuple, required("kind", &DiffLine::kind),
                                           required("text", &DiffLine::text));
    return d;
}

// User and Notice are described by a member pointer alone. No member name is given, so renaming
// the member in C++ leaves the stored form as it is.
inline auto describe(Tag<ChatItem::User>) { return newtype(&ChatItem::User::text); }
inline auto describe(Tag<ChatItem::Notice>) { return newtype(&ChatItem::Notice::text); }

inline const auto& describe(Tag<ChatItem::Images>) {
    using I = ChatItem::Images;
    static const auto d = record<I>("ChatItem::Images", RecordStyle::StructVariant, required("thumbs", &I::thumbs));
    return d;
}

inline const auto& describe(Tag<ChatItem::Assistant>) {
    using A = ChatItem::Assistant;
    static const auto d = record<A>("ChatItem::Assistant", RecordStyle::StructVariant, required("text", &A::text),
                                    defaulted("thinking", &A::thinking), required("done", &A::done),
                                    null_if_missing("usage", &A::usage), null_if_missing("feedback", &A::feedback),
                                    defaulted("think_secs", &A::think_secs));
    return d;
}

inline const auto& describe(Tag<ChatItem::Tasks>) {
    using T = ChatItem::Tasks;
    static const auto d = record<T>("ChatItem::Tasks", RecordStyle::StructVariant, required("items", &T::items));
    return d;
}

inline const auto& describe(Tag<ChatItem::Tool>) {
    using T = ChatItem::Tool;
    static const auto d = record<T>("ChatItem::Tool", RecordStyle::StructVariant, required("title", &T::title),
                                    required("detail", &T::detail), required("status", &T::status),
                                    defaulted("output", &T::output), defaulted("interrupted", &T::interrupted),
                                    defaulted("place", &T::place));
    return d;
}

inline const auto& describe(Tag<ChatItem::Shell>) {
    using S = ChatItem::Shell;
    static const auto d = record<S>("ChatItem::Shell", RecordStyle::StructVariant, required("command", &S::command),
                                    required("output", &S::output), null_if_missing("exit", &S::exit));
    return d;
}

inline const auto& describe(Tag<ChatItem::Question>) {
    using Q = ChatItem::Question;
    static const auto d = record<Q>("ChatItem::Question", RecordStyle::StructVariant, required("question", &Q::question),
                                    defaulted("options", &Q::options), defaulted("answer", &Q::answer),
                                    defaulted("abandoned", &Q::abandoned));
    return d;
}

inline const auto& describe(Tag<ChatItem::Approval>) {
    using A = ChatItem::Approval;
    // The kind has a fallback text of its own, "command", given here and not taken from the
    // struct; the other defaulted members name none.
    static const auto d = record<A>("ChatItem::Approval", RecordStyle::StructVariant, required("command", &A::command),
                                    defaulted("kind", &A::kind, "command"), null_if_missing("decided", &A::decided),
                                    defaulted("interrupted", &A::interrupted),
                                    defaulted("place", &A::place));
    return d;
}

inline const auto& describe(Tag<ChatItem::Diff>) {
    using D = ChatItem::Diff;
    // The counts of added and removed lines are stored members beside the lines. Nothing here
    // derives one from the other, so the code that builds the item must keep them in agreement.
    static const auto d = record<D>("ChatItem::Diff", RecordStyle::StructVariant, required("path", &D::path),
                                    required("adds", &D::adds), required("dels", &D::dels), required("lines", &D::lines),
                                    defaulted("place", &D::place));
    return d;
}

inline const auto& describe(Tag<ChatItem::Pdf>) {
    using P = ChatItem::Pdf;
    static const auto d = record<P>("ChatItem::Pdf", RecordStyle::StructVariant, required("path", &P::path),
                                    defaulted("backend", &P::backend));
    return d;
}

inline const auto& describe(Tag<ChatItem::WorkerNote>) {
    using W = ChatItem::WorkerNote;
    static const auto d = record<W>("ChatItem::WorkerNote", RecordStyle::StructVariant, required("name", &W::name),
                                    required("kind", &W::kind), required("detail", &W::detail));
    return d;
}

inline const auto& describe(Tag<ChatItem>) {
    // The names belong to the alternatives of ChatItem::value by position, so a new alternative
    // needs its name at the same place in this list. User and Notice share the same form of
    // description and are told apart only by these names.
    static const auto d = tagged("ChatItem", &ChatItem::value, "User", "Images", "Assistant", "Tasks", "Tool", "Shell",
                                 "Question", "Approval", "Diff", "Pdf", "Notice", "WorkerNote");
    return d;
}

} // namespace qov::records
