/*
 * Builds, checks, writes and reads the JSON text of one sign-in record. Reading runs in two
 * stages: record_from accepts members by JSON type and integer range, then shared_record_is_valid
 * judges the version, user id and token. make_shared_record applies the same id and token checks
 * before it stamps a new record, while shared_record_json writes what it is given without checking
 * it. A refused input comes back as an empty optional with no reason attached.
 */
#include "store/shared_record.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "store/stamp.h"

namespace velun::signin {
namespace {

using nlohmann::json;

bool is_ascii_alnum(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_refresh_token(std::string_view token) noexcept {
    return token.size() >= MIN_REFRESH_TOKEN_BYTES && token.size() <= MAX_REFRESH_TOKEN_BYTES &&
           is_token_chars(token);
}

// The range check must come before the cast: 257 would otherwise narrow to 1 and pass as the
// current version. A 2 gets through here and is refused later by shared_record_is_valid; 1.0 is a
// float to the parser and is refused here.
std::optional<std::uint8_t> as_version(const json& j) {
    if (j.is_number_unsigned()) {
        const auto n = j.get<std::uint64_t>();
        if (n <= 255) return static_cast<std::uint8_t>(n);
    } else if (j.is_number_integer()) {
        // nlohmann stores "-0" as a signed zero; other negatives are out of range.
        if (j.get<std::int64_t>() == 0) return std::uint8_t{0};
    }
    return std::nullopt;
}

std::optional<std::int64_t> as_stamp(const json& j) {
    if (j.is_number_unsigned()) {
        const auto n = j.get<std::uint64_t>();
        // A larger value would turn negative in the cast. Negative stamps that are written as such
        // take the signed branch below and are accepted.
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(n);
        }
        return std::nullopt;
    }
    if (j.is_number_integer()) return j.get<std::int64_t>();
    return std::nullopt;
}

std::optional<SharedRecord> record_from(const json* v, const json* user_id, const json* token,
                                        const json* updated_at) {
    if (!v || !user_id || !token) return std::nullopt;
    auto version = as_version(*v);
    if (!version || !user_id->is_string() || !token->is_string()) return std::nullopt;
    SharedRecord r;
    r.v = *version;
    r.user_id = user_id->get<std::string>();
    r.refresh_token = token->get<std::string>();
    r.updated_at = 0;
    // A null pointer means the member is absent and leaves the stamp at 0. A JSON null is a
    // present value of the wrong type, so it refuses the whole record.
    if (updated_at) {
        auto stamp = as_stamp(*updated_at);
        if (!stamp) return std::nullopt;
        r.updated_at = *stamp;
    }
    return r;
}

}  // namespace

bool is_user_id(std::string_view text) noexcept {
    if (text.empty() || text.size() > MAX_USER_ID_BYTES) return false;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!is_ascii_alnum(c) && c != '_' && c != '-') return false;
    }
    return true;
}

bool is_token_chars(std::string_view text) noexcept {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.' && c != '/' && c != '=' &&
            c != '_' && c != '~') {
            return false;
        }
    }
    return true;
}

bool shared_record_is_valid(const SharedRecord& record) noexcept {
    return record.v == RECORD_VERSION && is_user_id(record.user_id) &&
           is_refresh_token(record.refresh_token);
}

std::optional<SharedRecord> make_shared_record(std::string_view user_id,
                                               std::string_view refresh_token) {
    if (!is_user_id(user_id) || !is_refresh_token(refresh_token)) return std::nullopt;
    return SharedRecord{RECORD_VERSION, std::string(user_id), std::string(refresh_token),
                        now_millis()};
}

std::string shared_record_json(const SharedRecord& record) {
    // Built by hand: json objects sort their keys, and the member order here is fixed.
    const auto text = [](const std::string& s) {
        // The default error handler throws on invalid UTF-8; this one writes a replacement
        // character instead. Valid records hold only ASCII, so their text is unaffected.
        return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
    };
    std::string out = "{\"v\":";
    out += std::to_string(record.v);
    out += ",\"user_id\":" + text(record.user_id);
    out += ",\"refresh_token\":" + text(record.refresh_token);
    out += ",\"updated_at\":" + std::to_string(record.updated_at);
    out += '}';
    return out;
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
    // nlohmann skips a leading byte-order mark; a stored record never has one.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;

    // nlohmann keeps the last of repeated keys silently, so the four keys of the record
    // are counted at the top level while parsing.
    constexpr std::array<std::string_view, 4> keys{"v", "user_id", "refresh_token", "updated_at"};
    std::array<int, 4> seen{};
    bool repeated = false;
    const json::parser_callback_t count_keys = [&](int depth, json::parse_event_t event,
                                                   json& parsed) {
        // Keys of the outermost object arrive at depth 1, so in {"v":1,"x":{"v":2}} the inner "v"
        // is not counted. Repeats of unknown keys are tolerated.
        if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const auto& key = parsed.get_ref<const std::string&>();
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (key == keys[i] && ++seen[i] > 1) repeated = true;
            }
        }
        // Returning false would drop the key's value from the document; a repeat is refused after
        // the parse instead.
        return true;
    };
    // Without exceptions, malformed, empty or trailing text yields a discarded value, tested next.
    const json doc = json::parse(text.begin(), text.end(), count_keys, /*allow_exceptions=*/false);
    if (doc.is_discarded() || repeated) return std::nullopt;

    std::optional<SharedRecord> record;
    if (doc.is_object()) {
        const auto member = [&](std::string_view key) -> const json* {
            auto it = doc.find(key);
            return it == doc.end() ? nullptr : &*it;
        };
        record = record_from(member("v"), member("user_id"), member("refresh_token"),
                             member("updated_at"));
    } else if (doc.is_array() && (doc.size() == 3 || doc.size() == 4)) {
        // Array elements are taken by position, so [1, id, token] reads as a record with stamp 0.
        record = record_from(&doc[0], &doc[1], &doc[2], doc.size() == 4 ? &doc[3] : nullptr);
    }
    if (!record || !shared_record_is_valid(*record)) return std::nullopt;
    return record;
}

}  // namespace velun::signin
