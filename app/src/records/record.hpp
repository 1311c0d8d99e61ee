// app/src/records/record.hpp
#pragma once
// Describe a record once; one generic reader and one generic writer serve it.
//
//   struct Point { std::uint32_t x = 0; std::optional<std::string> label; };
//   inline const auto& describe(Tag<Point>) {
//       static const auto d = record<Point>("Point",
//           required("x", &Point::x),
//           defaulted("label", &Point::label));
//       return d;
//   }
//   ReadResult<Point> p = read_json<Point>(text);   // value or ReadError
//   std::string text = write_json(point);           // the pretty form
//
// `describe` is found by argument-dependent lookup, so it sits beside its
// type. Enumerations list their stored texts in the order of their
// enumerators (which must be 0, 1, 2, …):
//   constexpr auto describe(Tag<Theme>) { return enumeration<Theme>("dark", "light", "system"); }
// Enumerations with data are a std::variant whose alternatives are struct
// variants (`record<T>(…)` with `RecordStyle::StructVariant`), newtype
// variants (`newtype<T>(&T::value)`) or unit variants (`unit_variant<T>()`):
//   using Item = std::variant<UserItem, ToolItem>;
//   inline const auto& describe(Tag<Item>) { static const auto d = tagged<Item>("Item", "User", "Tool"); return d; }
// or, for a record holding the variant, tagged("Item", &Item::value, "User", "Tool").
//
// Plain values need no description: bool, std::string, the integer types
// (u8…u64, i8…i64), float, std::optional<T>, std::vector<T> and
// std::map<std::string, T>. A field may name another codec, such as `Usize`,
// as its first template argument: `required<Usize>("color", &T::color)`.
//
// Readers and writers are pure functions of their input (any thread).
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/src/records/json_reader.hpp"
#include "app/src/records/json_writer.hpp"
#include "platform/src/result.hpp"

namespace qov::records {

template <class T>
struct Tag {};

// A value codec: `static bool read(JsonReader&, T&)` (false with the
// reader's error set) and `static void write(JsonWriter&, const T&)`.
template <class T>
struct Codec;

template <class T>
concept Described = requires { describe(Tag<T>{}); };

// ------------------------------------------------------------ error texts

std::string unknown_variant_text(std::string_view found, const std::string_view* texts, std::size_t count);
std::string invalid_length_text(std::size_t length, std::string_view expected);
std::string struct_expected_text(std::string_view prefix, std::string_view name, std::size_t fields);

// ------------------------------------------------------------ plain values

template <>
struct Codec<bool> {
    static bool read(JsonReader& r, bool& out) { return r.read_bool(out); }
    static void write(JsonWriter& w, bool value) { w.bool_value(value); }
};

template <>
struct Codec<std::string> {
    static bool read(JsonReader& r, std::string& out) { return r.read_string(out); }
    static void write(JsonWriter& w, const std::string& value) { w.string_value(value); }
};

// Integers: a number of another kind or range fails with the width's name.
bool read_integer(JsonReader& r, std::int64_t min, std::uint64_t max, std::string_view name, JsonNumber& out);

template <class I>
constexpr std::string_view integer_name() {
    constexpr bool is_signed = std::is_signed_v<I>;
    switch (sizeof(I)) {
    case 1: return is_signed ? "i8" : "u8";
    case 2: return is_signed ? "i16" : "u16";
    case 4: return is_signed ? "i32" : "u32";
    default: return is_signed ? "i64" : "u64";
    }
}

template <class I, const std::string_view& Name>
struct IntegerCodec {
    static bool read(JsonReader& r, I& out) {
        JsonNumber number;
        if (!read_integer(r, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), Name, number)) return false;
        out = number.kind == JsonNumber::Kind::Unsigned ? static_cast<I>(number.unsigned_value)
                                                        : static_cast<I>(number.negative_value);
        return true;
    }
    static void write(JsonWriter& w, I value) {
        if constexpr (std::is_signed_v<I>) w.signed_value(value);
        else w.unsigned_value(value);
    }
};

template <class I>
inline constexpr std::string_view kIntegerName = integer_name<I>();

template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
struct Codec<I> : IntegerCodec<I, kIntegerName<I>> {};

// A machine-word count named as such in errors ("usize").
inline constexpr std::string_view kUsizeName = "usize";
using Usize = IntegerCodec<std::size_t, kUsizeName>;

// Any JSON number, converted to the nearest finite 32-bit value. Beyond the
// float range it saturates rather than becoming infinite, which would be
// written as null and then fail to read back.
bool read_float32(JsonReader& r, float& out);

template <>
struct Codec<float> {
    static bool read(JsonReader& r, float& out) { return read_float32(r, out); }
    static void write(JsonWriter& w, float value) { w.float32_value(value); }
};

template <class T, class C = Codec<T>>
struct OptionalCodec {
    static bool read(JsonReader& r, std::optional<T>& out) {
        if (r.peek() == 'n') {
            out.reset();
            return r.take_null();
        }
        T value{};
        if (!C::read(r, value)) return false;
        out = std::move(value);
        return true;
    }
    static void write(JsonWriter& w, const std::optional<T>& value) {
        if (value) C::write(w, *value);
        else w.null_value();
    }
};

template <class T>
struct Codec<std::optional<T>> : OptionalCodec<T> {};

template <class T, class C = Codec<T>>
struct VectorCodec {
    static bool read(JsonReader& r, std::vector<T>& out) {
        out.clear();
        if (!r.begin_array()) return false;
        bool ok = true;
        while (ok && r.next_element()) {
            T element{};
            ok = C::read(r, element);
            if (ok) out.push_back(std::move(element));
        }
        ok = r.end_array() && ok;
        if (!ok) r.fix_position();
        return ok;
    }
    static void write(JsonWriter& w, const std::vector<T>& values) {
        w.begin_array();
        for (const T& value : values) C::write(w, value);
        w.end_array();
    }
};

template <class T>
struct Codec<std::vector<T>> : VectorCodec<T> {};

// A table keyed by text; a repeated key keeps the last value.
template <class T>
struct Codec<std::map<std::string, T>> {
    static bool read(JsonReader& r, std::map<std::string, T>& out) {
        out.clear();
        if (!r.begin_object()) return false;
        std::string key;
        bool ok = true;
        while (ok && r.next_key(key)) {
            T value{};
            ok = r.value_colon() && Codec<T>::read(r, value);
            if (ok) out[key] = std::move(value);
        }
        ok = r.end_object() && ok;
        if (!ok) r.fix_position();
        return ok;
    }
    static void write(JsonWriter& w, const std::map<std::string, T>& values) {
        w.begin_object();
        for (const auto& [key, value] : values) {
            w.key(key);
            Codec<T>::write(w, value);
        }
        w.end_object();
    }
};

// ------------------------------------------------------------ records

// How a missing value is settled. `Defaulted`: a missing key and a missing
// trailing array element both take the field's default. `NullIfMissing`: a
// missing key reads as the default (an absent optional), but the array form
// must hold the value. `Required`: both fail.
enum class Presence : std::uint8_t { Required, Defaulted, NullIfMissing };

template <class Owner, class M, class C>
struct Field {
    using Member = M;
    using Coder = C;
    std::string_view key;
    M Owner::*member;
    Presence presence;
    M fallback;
};

template <class C, class M>
using CodecFor = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;

template <class C = void, class Owner, class M>
Field<Owner, M, CodecFor<C, M>> required(std::string_view key, M Owner::*member) {
    return {key, member, Presence::Required, M{}};
}

template <class C = void, class Owner, class M>
Field<Owner, M, CodecFor<C, M>> defaulted(std::string_view key, M Owner::*member,
                                          std::type_identity_t<M> fallback = M{}) {
    return {key, member, Presence::Defaulted, std::move(fallback)};
}

template <class C = void, class Owner, class M>
Field<Owner, M, CodecFor<C, M>> null_if_missing(std::string_view key, M Owner::*member) {
    return {key, member, Presence::NullIfMissing, M{}};
}

// Struct: an object or an array of the values ("struct Name").
// StructVariant: the payload of a tagged variant ("struct variant Name").
// Tuple: an array of exactly the values ("a tuple of size N").
enum class RecordStyle : std::uint8_t { Struct, StructVariant, Tuple };

template <class T, class... F>
struct RecordDesc {
    std::string_view name;
    RecordStyle style;
    std::tuple<F...> fields;
    std::string expected;         // for invalid-type errors
    std::string expected_length;  // for invalid-length errors
};

template <class T, class... F>
RecordDesc<T, F...> record(std::string_view name, RecordStyle style, F... fields) {
    constexpr std::size_t count = sizeof...(F);
    if (style == RecordStyle::Tuple) {
        std::string tuple = "a tuple of size " + std::to_string(count);
        return {name, style, {std::move(fields)...}, tuple, tuple};
    }
    const std::string_view prefix = style == RecordStyle::Struct ? "struct " : "struct variant ";
    return {name, style, {std::move(fields)...}, std::string(prefix) + std::string(name),
            struct_expected_text(prefix, name, count)};
}

template <class T, class... F>
RecordDesc<T, F...> record(std::string_view name, F... fields) {
    return record<T>(name, RecordStyle::Struct, std::move(fields)...);
}

namespace detail {

// Calls fn(field) for the field at a run-time index.
template <class Tuple, class Fn, std::size_t... I>
bool visit_field(const Tuple& fields, std::size_t index, Fn&& fn, std::index_sequence<I...>) {
    bool result = false;
    ((index == I ? (result = fn(std::get<I>(fields)), 0) : 0), ...);
    return result;
}

template <class T, class... F>
bool read_field(JsonReader& r, T& out, const RecordDesc<T, F...>& d, std::size_t index) {
    return visit_field(d.fields, index, [&](const auto& f) {
        using Field = std::decay_t<decltype(f)>;
        return Field::Coder::read(r, out.*(f.member));
    }, std::index_sequence_for<F...>{});
}

template <class T, class... F>
std::size_t field_index(const RecordDesc<T, F...>& d, std::string_view key) {
    std::size_t index = sizeof...(F);
    std::size_t i = 0;
    std::apply([&](const auto&... f) { ((f.key == key && index == sizeof...(F) ? index = i : 0, ++i), ...); },
               d.fields);
    return index;
}

} // namespace detail

// The members of an object already open (after `begin_object`, with any
// leading members of the caller's own consumed); `taken` names a member the
// caller read, which may not come again. Consumes the closing brace.
template <class T, class... F>
bool read_record_members(JsonReader& r, T& out, const RecordDesc<T, F...>& d, std::string_view taken = {}) {
    constexpr std::size_t count = sizeof...(F);
    std::array<bool, count> seen{};
    std::string key;
    bool ok = true;
    while (ok && r.next_key(key)) {
        const std::size_t index = detail::field_index(d, key);
        if (!taken.empty() && key == taken) {
            ok = r.fail_text("duplicate field `" + key + "`");
        } else if (index == count) {
            ok = r.value_colon() && r.skip_value();
        } else if (seen[index]) {
            ok = r.fail_text("duplicate field `" + key + "`");
        } else {
            seen[index] = true;
            ok = r.value_colon() && detail::read_field(r, out, d, index);
        }
    }
    ok = ok && !r.failed();
    // Missing keys are settled in declaration order; the first required one
    // fails.
    std::size_t i = 0;
    auto settle = [&](const auto& f) {
        if (!ok || seen[i]) return;
        if (f.presence == Presence::Required) ok = r.fail_text("missing field `" + std::string(f.key) + "`");
        else out.*(f.member) = f.fallback;
    };
    std::apply([&](const auto&... f) { ((settle(f), ++i), ...); }, d.fields);
    return r.end_object() && ok;
}

namespace detail {

template <class T, class... F>
bool read_record_object(JsonReader& r, T& out, const RecordDesc<T, F...>& d) {
    return r.begin_object() && read_record_members(r, out, d);
}

} // namespace detail

// The array form from an array already open (after `begin_array`, with any
// leading elements of the caller's own consumed): the remaining elements are
// the fields in declaration order; a short array settles the missing fields,
// a longer one fails. Consumes the closing bracket.
template <class T, class... F>
bool read_record_elements(JsonReader& r, T& out, const RecordDesc<T, F...>& d) {
    bool ok = true;
    bool ended = false;
    std::size_t i = 0;
    auto element = [&](const auto& f) {
        if (!ok) return;
        if (!ended && !r.next_element()) {
            ended = true;
            ok = !r.failed();
            if (!ok) return;
        }
        if (!ended) ok = std::decay_t<decltype(f)>::Coder::read(r, out.*(f.member));
        else if (f.presence == Presence::Defaulted) out.*(f.member) = f.fallback;
        else ok = r.fail_text(invalid_length_text(i, d.expected_length));
    };
    std::apply([&](const auto&... f) { ((element(f), ++i), ...); }, d.fields);
    return r.end_array() && ok;
}

template <class T, class... F>
bool read_record(JsonReader& r, T& out, const RecordDesc<T, F...>& d) {
    const char next = r.peek();
    bool ok = false;
    if (next == '{' && d.style != RecordStyle::Tuple) {
        ok = detail::read_record_object(r, out, d);
    } else if (next == '[') {
        ok = r.begin_array() && read_record_elements(r, out, d);
    } else {
        return r.invalid_type_here(d.expected);
    }
    if (!ok) r.fix_position();
    return ok;
}

template <class T, class... F>
void write_record(JsonWriter& w, const T& value, const RecordDesc<T, F...>& d) {
    if (d.style == RecordStyle::Tuple) {
        w.begin_array();
        std::apply([&](const auto&... f) { (std::decay_t<decltype(f)>::Coder::write(w, value.*(f.member)), ...); },
                   d.fields);
        w.end_array();
        return;
    }
    w.begin_object();
    std::apply([&](const auto&... f) {
        ((w.key(f.key), std::decay_t<decltype(f)>::Coder::write(w, value.*(f.member))), ...);
    }, d.fields);
    w.end_object();
}

// ------------------------------------------------------------ enumerations

template <class E, std::size_t N>
struct EnumDesc {
    std::array<std::string_view, N> texts;
};

template <class E, class... S>
constexpr EnumDesc<E, sizeof...(S)> enumeration(S... texts) {
    return {{std::string_view(texts)...}};
}

// The stored text of an enumerator, and the enumerator of a stored text.
template <class E>
std::string_view enum_text(E value) {
    return describe(Tag<E>{}).texts[static_cast<std::size_t>(value)];
}

template <class E>
std::optional<E> enum_from_text(std::string_view text) {
    const auto& texts = describe(Tag<E>{}).texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

// Reads the variant text of a string, or of a one-key object's key (then
// `expected` is "variant identifier"); gives its index, or false with the
// unknown-variant error.
bool read_variant_name(JsonReader& r, const std::string_view* texts, std::size_t count,
                       std::string_view expected, std::size_t& index);

template <class E, std::size_t N>
bool read_enum(JsonReader& r, E& out, const EnumDesc<E, N>& d) {
    std::size_t index = 0;
    const char next = r.peek();
    if (next == '"') {
        if (!read_variant_name(r, d.texts.data(), N, "a string", index)) return false;
    } else if (next == '{') {
        if (!r.begin_object()) return false;
        const bool ok = read_variant_name(r, d.texts.data(), N, "variant identifier", index) &&
                        r.value_colon() && r.read_null("unit");
        if (!r.end_tagged_object() || !ok) return false;
    } else if (next == '\0') {
        return r.expected_value_here();
    } else {
        // null, a number, a boolean or an array: the wrong type, named.
        return r.invalid_type_here("variant identifier");
    }
    out = static_cast<E>(index);
    return true;
}

template <class E, std::size_t N>
void write_enum(JsonWriter& w, E value, const EnumDesc<E, N>& d) {
    w.string_value(d.texts[static_cast<std::size_t>(value)]);
}

// ------------------------------------------------------------ tagged variants

template <class T, class M, class C>
struct NewtypeDesc {
    M T::*member;
};

// A variant payload that is one value (a text, a number, …).
template <class C = void, class T, class M>
NewtypeDesc<T, M, CodecFor<C, M>> newtype(M T::*member) {
    return {member};
}

template <class T>
struct UnitDesc {};

// A variant without payload.
template <class T>
constexpr UnitDesc<T> unit_variant() {
    return {};
}

// A tagged variant: the std::variant V itself (T = V), or a record T that
// holds one as a member.
template <class T, class V, std::size_t N>
struct TaggedDesc {
    std::string_view name;
    V T::*member;
    std::array<std::string_view, N> texts;

    V& variant_of(T& value) const {
        if constexpr (std::is_same_v<T, V>) return value;
        else return value.*member;
    }
    const V& variant_of(const T& value) const {
        if constexpr (std::is_same_v<T, V>) return value;
        else return value.*member;
    }
};

template <class V, class... S>
TaggedDesc<V, V, sizeof...(S)> tagged(std::string_view name, S... texts) {
    static_assert(sizeof...(S) == std::variant_size_v<V>, "one text per alternative");
    return {name, nullptr, {std::string_view(texts)...}};
}

template <class T, class V, class... S>
TaggedDesc<T, V, sizeof...(S)> tagged(std::string_view name, V T::*member, S... texts) {
    static_assert(sizeof...(S) == std::variant_size_v<V>, "one text per alternative");
    return {name, member, {std::string_view(texts)...}};
}

template <class D>
struct DescTraits {
    static constexpr bool is_record = false;
};
template <class T, class... F>
struct DescTraits<RecordDesc<T, F...>> {
    static constexpr bool is_record = true;
};

template <class T>
decltype(auto) description_of() {
    return describe(Tag<T>{});
}

// What a plain string where a payload belongs fails with.
template <class A>
std::string_view missing_payload_kind() {
    using D = std::decay_t<decltype(description_of<A>())>;
    if constexpr (DescTraits<D>::is_record) return "struct variant";
    else if constexpr (std::is_same_v<D, UnitDesc<A>>) return "";
    else return "newtype variant";
}

template <class T, class V, std::size_t N>
bool read_tagged(JsonReader& r, T& holder, const TaggedDesc<T, V, N>& d) {
    V& out = d.variant_of(holder);
    std::size_t index = 0;
    const char next = r.peek();
    if (next == '"') {
        if (!read_variant_name(r, d.texts.data(), N, "a string", index)) return false;
        const std::string_view kind = [&]<std::size_t... I>(std::index_sequence<I...>) {
            std::string_view k;
            ((index == I ? (k = missing_payload_kind<std::variant_alternative_t<I, V>>(), 0) : 0), ...);
            return k;
        }(std::make_index_sequence<N>{});
        if (!kind.empty()) return r.fail_text("invalid type: unit variant, expected " + std::string(kind));
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((index == I ? (out.template emplace<I>(), 0) : 0), ...);
        }(std::make_index_sequence<N>{});
        return true;
    }
    if (next != '{') return r.expected_value_here();
    if (!r.begin_object()) return false;
    const bool named = read_variant_name(r, d.texts.data(), N, "variant identifier", index) && r.value_colon();
    const bool ok = named && [&]<std::size_t... I>(std::index_sequence<I...>) {
        bool result = false;
        ((index == I ? (result = Codec<std::variant_alternative_t<I, V>>::read(r, out.template emplace<I>()), 0)
                     : 0),
         ...);
        return result;
    }(std::make_index_sequence<N>{});
    return r.end_tagged_object() && ok;
}

template <class T, class V, std::size_t N>
void write_tagged(JsonWriter& w, const T& holder, const TaggedDesc<T, V, N>& d) {
    const V& value = d.variant_of(holder);
    std::visit([&](const auto& alternative) {
        using A = std::decay_t<decltype(alternative)>;
        using D = std::decay_t<decltype(description_of<A>())>;
        const std::string_view text = d.texts[value.index()];
        if constexpr (std::is_same_v<D, UnitDesc<A>>) {
            w.string_value(text);
        } else {
            w.begin_object();
            w.key(text);
            Codec<A>::write(w, alternative);
            w.end_object();
        }
    }, value);
}

// ------------------------------------------------------------ dispatch

template <Described T>
struct Codec<T> {
    static bool read(JsonReader& r, T& out) { return read_with(r, out, description_of<T>()); }
    static void write(JsonWriter& w, const T& value) { write_with(w, value, description_of<T>()); }

private:
    template <class... F>
    static bool read_with(JsonReader& r, T& out, const RecordDesc<T, F...>& d) { return read_record(r, out, d); }
    template <class... F>
    static void write_with(JsonWriter& w, const T& v, const RecordDesc<T, F...>& d) { write_record(w, v, d); }

    template <std::size_t N>
    static bool read_with(JsonReader& r, T& out, const EnumDesc<T, N>& d) { return read_enum(r, out, d); }
    template <std::size_t N>
    static void write_with(JsonWriter& w, const T& v, const EnumDesc<T, N>& d) { write_enum(w, v, d); }

    template <class V, std::size_t N>
    static bool read_with(JsonReader& r, T& out, const TaggedDesc<T, V, N>& d) { return read_tagged(r, out, d); }
    template <class V, std::size_t N>
    static void write_with(JsonWriter& w, const T& v, const TaggedDesc<T, V, N>& d) { write_tagged(w, v, d); }

    template <class M, class C>
    static bool read_with(JsonReader& r, T& out, const NewtypeDesc<T, M, C>& d) { return C::read(r, out.*(d.member)); }
    template <class M, class C>
    static void write_with(JsonWriter& w, const T& v, const NewtypeDesc<T, M, C>& d) { C::write(w, v.*(d.member)); }

    static bool read_with(JsonReader& r, T&, const UnitDesc<T>&) { return r.read_null("unit"); }
    static void write_with(JsonWriter& w, const T&, const UnitDesc<T>&) { w.null_value(); }
};

// ------------------------------------------------------------ entry points

// A record read from a whole text, or the error that stopped it.
template <class T>
class [[nodiscard]] ReadResult {
public:
    ReadResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    ReadResult(ReadError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T* operator->() const { return &value(); }
    const T& operator*() const& { return value(); }
    const ReadError& error() const { return std::get<1>(state_); }

    // As the project's Result, the failure's detail being the full message.
    Result<T> to_result() && {
        if (ok()) return std::move(*this).value();
        return fail(ErrorKind::Parse, error().message());
    }

private:
    std::variant<T, ReadError> state_;
};

// Reads one JSON value of type T from the whole text; white space may
// surround it, anything else after it fails.
template <class T>
ReadResult<T> read_json(std::string_view text) {
    JsonReader reader(text);
    T value{};
    if (!Codec<T>::read(reader, value) || !reader.end_document()) return reader.error();
    return value;
}

// Reads a value from a reader positioned at it, for callers that walk a
// larger document themselves.
template <class T>
bool read_value(JsonReader& reader, T& out) {
    return Codec<T>::read(reader, out);
}

template <class T>
void write_value(JsonWriter& writer, const T& value) {
    Codec<T>::write(writer, value);
}

// The pretty form of one value, with no line break at the end.
template <class T>
std::string write_json(const T& value) {
    JsonWriter writer;
    Codec<T>::write(writer, value);
    return std::move(writer).text();
}

// The same text handed to `sink` in pieces, never held whole.
template <class T>
void write_json_to(const T& value, JsonWriter::Sink sink) {
    JsonWriter writer(std::move(sink));
    Codec<T>::write(writer, value);
    writer.flush();
}

} // namespace qov::records
