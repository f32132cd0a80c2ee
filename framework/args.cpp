/*
 * Reads typed command arguments out of a request's payload and turns a missing or mistyped one
 * into an error text that names the key and the command. A shared lookup finds the raw value; the
 * optional readers of scalar values pass it through a converter, and the required number readers
 * wrap the optional ones. Strings, lists and raw JSON check the looked-up value themselves where
 * null must be treated differently. Errors come back as strings in std::expected, already complete
 * for the caller to pass on.
 */
#include "args.h"

#include <cmath>
#include <limits>

namespace fw::args {
namespace {

// Words the found value for type_error: the number 5 becomes "integer `5`", while arrays and
// objects are named without their contents.
std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            // dump() gives the short form, 1.5, where std::to_string would print 1.500000.
            return "floating point `" + v.dump() + "`";
        case Json::value_t::string:
            // dump() keeps the quotes and escapes, so the text "5" cannot be mistaken for the
            // integer 5.
            return "string " + v.dump();
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// The value under key; nullptr when absent. A byte payload has no keys at all.
std::expected<const Json*, std::string> lookup(const Request& r, std::string_view key) {
    if (std::holds_alternative<std::vector<std::uint8_t>>(r.payload)) {
        return std::unexpected(invalid_args(key, r.command,
                                            "command " + r.command + " expected a value for key " +
                                                std::string(key) +
                                                " but the IPC call used a bytes payload"));
    }
    const Json& obj = std::get<Json>(r.payload);
    // JSON that is not an object counts as having no keys: optional arguments read as not given
    // and required ones as missing.
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end()) return nullptr;
    // The pointer leads into the request's own payload, so it holds only while the request lives
    // and that payload is unchanged. A key holding JSON null gives a real pointer, not nullptr,
    // which lets callers tell null from absent.
    return &*it;
}

// Absent and null both mean "not given" for optional arguments.
template <typename T, typename Conv>
std::expected<std::optional<T>, std::string> optional_of(const Request& r, std::string_view key,
                                                         Conv conv) {
    // Three layers are peeled here: v may be an error, *v may be nullptr for an absent key, and
    // **v is the value itself.
    auto v = lookup(r, key);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr || (*v)->is_null()) return std::optional<T>{};
    auto out = conv(**v);
    // A converter returns only the reason; the key and command are added here. For key "width",
    // command "resize" and value true, to_f64 leads to "invalid args `width` for command `resize`:
    // invalid type: boolean `true`, expected f64".
    if (!out) return std::unexpected(invalid_args(key, r.command, out.error()));
    return std::optional<T>(*out);
}

std::string missing_key(const Request& r, std::string_view key) {
    return invalid_args(key, r.command,
                        "command " + r.command + " missing required key " + std::string(key));
}

// A required form of an optional one: "not given" (absent or null) is missing.
template <typename T>
std::expected<T, std::string> required(const Request& r, std::string_view key,
                                       std::expected<std::optional<T>, std::string> v) {
    // This error already names the key and command, so it is passed on without being wrapped
    // again.
    if (!v) return std::unexpected(std::move(v.error()));
    if (!*v) return std::unexpected(missing_key(r, key));
    return std::move(**v);
}

// Integers are accepted as well as fractions; those beyond 2^53 may be rounded to the nearest
// double.
std::expected<double, std::string> to_f64(const Json& v) {
    if (!v.is_number()) return std::unexpected(type_error(v, "f64"));
    return v.get<double>();
}

}  // namespace

std::string invalid_args(std::string_view key, std::string_view cmd, std::string_view reason) {
    std::string s = "invalid args `";
    s.append(key).append("` for command `").append(cmd).append("`: ").append(reason);
    return s;
}

std::string type_error(const Json& found, std::string_view expected) {
    std::string s = "invalid type: " + describe(found) + ", expected ";
    // Only these two type names are turned into a phrase. Any other text is appended as it stands,
    // so callers pass wording that reads well after "expected", such as "u64" or "a sequence".
    if (expected == "string")
        s += "a string";
    else if (expected == "bool")
        s += "a boolean";
    else
        s.append(expected);
    return s;
}

namespace {

// Shared by the copying and the moving string reader, so both fail with the same messages.
std::expected<const Json*, std::string> required_string_value(const Request& r,
                                                              std::string_view key) {
    auto v = lookup(r, key);
    if (!v) return std::unexpected(v.error());
    // Only an absent key is missing here. A null goes on to the type check and yields "invalid
    // type: null, expected a string", unlike the required numbers, where null also counts as
    // missing.
    if (*v == nullptr) return std::unexpected(missing_key(r, key));
    if (!(*v)->is_string())
        return std::unexpected(invalid_args(key, r.command, type_error(**v, "string")));
    return *v;
}

}  // namespace

std::expected<std::string, std::string> required_string(const Request& r, std::string_view key) {
    auto v = required_string_value(r, key);
    if (!v) return std::unexpected(v.error());
    return (*v)->get<std::string>();
}

// Moves the text out of the request to spare a copy, leaving the key present with a moved-from
// string. Read each key this way at most once, and after any other reader that needs it.
std::expected<std::string, std::string> take_string(Request& r, std::string_view key) {
    auto v = required_string_value(r, key);
    if (!v) return std::unexpected(v.error());
    // The value is looked up again because the checked pointer is const. No test for the end is
    // needed, since the call above has proved that the payload is an object holding this key as a
    // string.
    Json& value = *std::get<Json>(r.payload).find(key);
    return std::move(*value.get_ptr<Json::string_t*>());
}

std::expected<std::optional<std::string>, std::string> optional_string(const Request& r,
                                                                       std::string_view key) {
    return optional_of<std::string>(r, key,
                                    [](const Json& v) -> std::expected<std::string, std::string> {
                                        if (!v.is_string())
                                            return std::unexpected(type_error(v, "string"));
                                        return v.get<std::string>();
                                    });
}

std::expected<std::optional<double>, std::string> optional_f64(const Request& r,
                                                               std::string_view key) {
    return optional_of<double>(r, key, to_f64);
}

std::expected<std::optional<float>, std::string> optional_f32(const Request& r,
                                                              std::string_view key) {
    return optional_of<float>(r, key, [](const Json& v) -> std::expected<float, std::string> {
        if (!v.is_number()) return std::unexpected(type_error(v, "f32"));
        // Integers convert directly; a fraction rounds to the nearest 32-bit value.
        if (v.is_number_unsigned()) return static_cast<float>(v.get<std::uint64_t>());
        // is_number_integer is also true for unsigned values, so the unsigned case has to be
        // handled first; read as signed, a value above the int64 maximum would come out negative.
        if (v.is_number_integer()) return static_cast<float>(v.get<std::int64_t>());
        return static_cast<float>(v.get<double>());
    });
}

std::expected<std::optional<std::uint64_t>, std::string> optional_u64(const Request& r,
                                                                      std::string_view key) {
    return optional_of<std::uint64_t>(
        r, key, [](const Json& v) -> std::expected<std::uint64_t, std::string> {
            if (v.is_number_unsigned()) return v.get<std::uint64_t>();
            // A non-negative number can still be stored as signed, for instance when the JSON was
            // built from an int, so it is accepted here too.
            if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
                return static_cast<std::uint64_t>(v.get<std::int64_t>());
            // A negative integer has the right type but a wrong value, so -1 yields "invalid
            // value: integer `-1`, expected u64". A floating point number falls through to the
            // type error, even a whole one such as 3.0.
            if (v.is_number_integer()) {
                return std::unexpected("invalid value: integer `" +
                                       std::to_string(v.get<std::int64_t>()) + "`, expected u64");
            }
            return std::unexpected(type_error(v, "u64"));
        });
}

std::expected<std::optional<bool>, std::string> optional_bool(const Request& r,
                                                              std::string_view key) {
    return optional_of<bool>(r, key, [](const Json& v) -> std::expected<bool, std::string> {
        if (!v.is_boolean()) return std::unexpected(type_error(v, "bool"));
        return v.get<bool>();
    });
}

std::expected<std::uint64_t, std::string> required_u64(const Request& r, std::string_view key) {
    // Conversion runs first, so a mistyped value keeps its type error and only an absent or null
    // one is reported as missing.
    return required(r, key, optional_u64(r, key));
}

std::expected<double, std::string> required_f64(const Request& r, std::string_view key) {
    return required(r, key, optional_f64(r, key));
}

// All or nothing: the first item that is not a string refuses the whole list, and the error
// describes that item but not its position. An empty array is a valid, empty result, while null is
// a type error.
std::expected<std::vector<std::string>, std::string> required_string_list(const Request& r,
                                                                          std::string_view key) {
    auto v = lookup(r, key);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr) return std::unexpected(missing_key(r, key));
    if (!(*v)->is_array())
        return std::unexpected(invalid_args(key, r.command, type_error(**v, "a sequence")));
    std::vector<std::string> out;
    out.reserve((*v)->size());
    for (const Json& item : **v) {
        if (!item.is_string())
            return std::unexpected(invalid_args(key, r.command, type_error(item, "string")));
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::expected<std::optional<Json>, std::string> optional_json(const Request& r,
                                                              std::string_view key) {
    auto v = lookup(r, key);
    if (!v) return std::unexpected(v.error());
    // Only an absent key gives nullopt. An explicit null is returned as a JSON null, unlike in the
    // other optional readers, so the command can tell the two apart. The value is a copy,
    // independent of the request.
    if (*v == nullptr) return std::optional<Json>{};
    return std::optional<Json>(**v);
}

}  // namespace fw::args
