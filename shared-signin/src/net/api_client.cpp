/*
 * Exchanges sign-in credentials with the platform over JSON posts: a refresh token for a new pair,
 * an access token for a ticket, and a ticket for a client session. These three calls share one
 * path, in which exchange sends the body, read_json_answer sorts the reply into a document or an
 * error kind, and string_member picks out the required fields. Logout posts directly and ignores
 * the reply. Nothing is stored here; the caller supplies the client and keeps the returned tokens.
 */
#include "net/api_client.h"

#include <array>

#include "settings.h"

namespace velun::signin {
namespace {

using nlohmann::json;

std::string endpoint(std::string_view path) {
    // Origin and path are joined as they are, so the slash between them must come from one of the
    // two.
    std::string url(velun::settings::PLATFORM_ORIGIN);
    url.append(path);
    return url;
}

// json objects keep their keys sorted, so dump() writes them in ascending byte order.
std::string compact(const json& body) {
    // An indent of -1 gives a single line. The replace handler swaps invalid UTF-8 for U+FFFD,
    // where the default would throw.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::expected<json, NetErrorKind> exchange(HttpClient& client, std::string_view path,
                                           const json& body,
                                           std::span<const HeaderField> headers = {}) {
    auto answer = post_json(client, endpoint(path), compact(body), headers);
    if (!answer) return std::unexpected(NetErrorKind::Unavailable);
    return read_json_answer(*answer);
}

// The pointer refers into doc, so copy the string before doc goes away. A missing key and a value
// of another type both give null.
const std::string* string_member(const json& doc, std::string_view key) {
    if (!doc.is_object()) return nullptr;
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

}  // namespace

// The status is judged before the body, so a 401 with a truncated body is still Refused, and a 503
// is Unavailable whatever it carries.
std::expected<json, NetErrorKind> read_json_answer(const HttpAnswer& answer) {
    if (answer.status == 401 || answer.status == 403) return std::unexpected(NetErrorKind::Refused);
    if (answer.status < 200 || answer.status > 299)
        return std::unexpected(NetErrorKind::Unavailable);
    if (!answer.body_complete) return std::unexpected(NetErrorKind::BadReply);
    json doc = json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return std::unexpected(NetErrorKind::BadReply);
    return doc;
}

std::expected<TokenPair, NetErrorKind> refresh_session(HttpClient& client,
                                                       std::string_view refresh_token) {
    auto doc = exchange(client, REFRESH_PATH, json{{"refreshToken", refresh_token}});
    if (!doc) return std::unexpected(doc.error());
    const std::string* token = string_member(*doc, "token");
    const std::string* refresh = string_member(*doc, "refreshToken");
    // Both tokens are required; a reply with only one of them yields no partial pair.
    if (!token || !refresh) return std::unexpected(NetErrorKind::BadReply);
    return TokenPair{*token, *refresh};
}

std::expected<std::string, NetErrorKind> mint_ticket(HttpClient& client,
                                                     std::string_view access_token) {
    std::string authorization = "Bearer ";
    authorization.append(access_token);
    const std::array<HeaderField, 1> headers{HeaderField{"Authorization", authorization}};
    auto doc = exchange(client, TICKET_PATH, json{{"panel", TICKET_PANEL}}, headers);
    // The credential is not needed any more; do not leave it in freed memory.
    volatile char* p = authorization.data();
    // Writing through volatile keeps the compiler from dropping stores to a string that is not
    // read again. The wipe comes before the error check, so it happens on failure too.
    for (std::size_t i = 0; i < authorization.size(); ++i) p[i] = 0;
    if (!doc) return std::unexpected(doc.error());
    const std::string* ticket = string_member(*doc, "ticket");
    if (!ticket || ticket->size() < MIN_TICKET_BYTES)
        return std::unexpected(NetErrorKind::BadReply);
    return *ticket;
}

std::expected<ClientSession, NetErrorKind> redeem_ticket(HttpClient& client,
                                                         std::string_view ticket) {
    auto doc = exchange(client, CLIENT_SESSION_PATH, json{{"ticket", ticket}});
    if (!doc) return std::unexpected(doc.error());
    const std::string* user_id = nullptr;
    if (doc->is_object()) {
        auto user = doc->find("user");
        // string_member returns null if "user" is not an object, so the check below covers that
        // case as well.
        if (user != doc->end()) user_id = string_member(*user, "id");
    }
    const std::string* token = string_member(*doc, "token");
    const std::string* refresh = string_member(*doc, "refreshToken");
    if (!user_id || user_id->empty() || !token || !refresh)
        return std::unexpected(NetErrorKind::BadReply);
    return ClientSession{*user_id, *token, *refresh};
}

// Best effort: the caller is not told whether the server got the request.
void logout_everywhere(HttpClient& client, std::string_view refresh_token) {
    const json body{{"everywhere", true}, {"refreshToken", refresh_token}};
    (void)post_json(client, endpoint(LOGOUT_PATH), compact(body), {});
}

}  // namespace velun::signin
